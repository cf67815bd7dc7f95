#pragma once

#include "core/models/local_media.h"
#include "core/utils/keyboard_utils/nav_direction.h"
#include "presentation/mixins/screen/screen_controller.h"

#include <QAbstractListModel>
#include <array>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

class AppRouter;
class AppServices;
class FocusScopeRegistration;
class LocalMediaNotifier;

Q_MOC_INCLUDE("presentation/router/app_router.h")

// The cards of a local folder: the videos that match the query, in scan order. A duration or
// thumbnail that arrives updates its one row.
class LocalVideoListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the local folder screen")

public:
    enum Role { NameRole = Qt::UserRole + 1, SizeTextRole, DurationTextRole, ThumbnailRole, HasThumbnailRole, IdRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new list: rows of `videos` whose lower-cased name contains `query` (all for "").
    void reset(const QList<LocalVideo> &videos, const QString &query);
    // The same videos with new metadata: the stored list is swapped, no row changes.
    void refreshVideos(const QList<LocalVideo> &videos) { m_videos = videos; }
    // One video of the folder changed (its position in the folder's list).
    void videoChanged(int videoIndex);
    const LocalVideo *videoAt(int row) const;
    // The card drawn as selected (-1: none); only the rows that change are told.
    void setSelectedRow(int row);

private:
    int m_selectedRow = -1;
    QList<LocalVideo> m_videos;
    std::vector<int> m_rows;       // row -> video index
    std::vector<int> m_rowOfVideo; // video index -> row or -1
};

// The local folder screen ("/local-media/:id"): the videos of one folder as 16:9 cards in
// five columns, a search field, play through the movie player. The keys count the same five
// columns the grid draws; zones "grid", "search" and "back". LocalFolderScreen.qml draws.
class LocalFolderScreenState : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(QString folderId READ folderId WRITE setFolderId NOTIFY folderChanged)
    Q_PROPERTY(bool folderFound READ folderFound NOTIFY folderChanged)
    Q_PROPERTY(QString title READ title NOTIFY folderChanged)
    Q_PROPERTY(LocalVideoListModel *videos READ videos CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(QString query READ query NOTIFY listChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString focusZone READ focusZone NOTIFY selectionChanged)

public:
    static constexpr int kColumns = 5;
    static inline const QString kZoneGrid = QStringLiteral("grid");
    static inline const QString kZoneSearch = QStringLiteral("search");
    static inline const QString kZoneBack = QStringLiteral("back");
    enum FocusTarget { MainTarget = 0, SearchTarget = 1, BackTarget = 2 };
    Q_ENUM(FocusTarget)

    struct Dependencies {
        LocalMediaNotifier *local = nullptr;
        AppRouter *router = nullptr;
        bool registerFocusScope = true;
    };
    static Dependencies fromServices(AppServices *services);
    // What screens made by QML take instead of the running services (benchmarks); null: off.
    static void setDependencyOverride(std::function<Dependencies()> dependencies);

    explicit LocalFolderScreenState(QObject *parent = nullptr);
    LocalFolderScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~LocalFolderScreenState() override;

    QString folderId() const { return m_folderId; }
    void setFolderId(const QString &id);
    bool folderFound() const { return m_folderIndex >= 0; }
    QString title() const;
    LocalVideoListModel *videos() const { return m_model; }
    int count() const { return m_model->rowCount(); }
    QString emptyText() const;
    QString query() const { return m_query; }
    int selectedIndex() const { return m_selected; }
    QString focusZone() const { return m_zone; }
    QString scopeId() const { return QStringLiteral("local_folder_screen_") + m_folderId; }

    // Card width for a grid `width` wide: five columns, 16 inset each side, 16 between.
    Q_INVOKABLE static qreal cardWidthFor(qreal width) { return std::max<qreal>(1, std::floor((width - 96) / kColumns)); }
    // The scroll offset that brings the selected row into view, or null.
    Q_INVOKABLE QVariant scrollTarget(int index, qreal gridWidth, qreal offset, qreal viewportHeight) const;

    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    Q_INVOKABLE void dispose();
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    Q_INVOKABLE void searchChanged(const QString &query);
    Q_INVOKABLE void searchFocusChanged(bool focused);
    Q_INVOKABLE void backFocusChanged(bool focused);
    Q_INVOKABLE void tapVideo(int index);
    Q_INVOKABLE void tapBack();
    // Escape while a control inside the page holds the focus.
    Q_INVOKABLE void escapePressed();

    bool handleNavigation(NavDirection direction);
    bool handleSelect();
    bool handleBack();
    void popScreen();

signals:
    void folderChanged();
    void listChanged();
    void selectionChanged();
    void focusRequested(int target);
    void scrollRequested(int index);

private:
    void init();
    void onStateChanged();
    void rebuild();
    int findFolder() const;
    bool handleGridNavigation(NavDirection direction);
    bool handleSearchNavigation(NavDirection direction);
    bool handleBackButtonNavigation(NavDirection direction);
    void setZone(const QString &zone);
    void play(int index, const QString &how);
    // Held direction keys: the repeats that come between two frames move once, just before
    // the frame (one selection change, one scroll).
    bool queueRepeat(NavDirection direction);
    void applyQueuedMoves();

    Dependencies m_deps;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    LocalVideoListModel *m_model = nullptr;
    QString m_folderId;
    int m_folderIndex = -1;
    QString m_folderName;
    QStringList m_videoIds;
    QString m_query;
    int m_selected = 0;
    QString m_zone = kZoneGrid;
    QPointer<QQuickItem> m_mainItem;
    std::array<NavDirection, 16> m_queued{};
    int m_queuedCount = 0;
    bool m_applyingQueue = false;
    bool m_movedInQueue = false;
    QMetaObject::Connection m_frameHook;
};
