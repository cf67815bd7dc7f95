#pragma once

#include "core/models/network_file.h"
#include "core/utils/keyboard_utils/nav_direction.h"
#include "presentation/mixins/screen/screen_controller.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroSignal>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppRouter;
class AppServices;
class FocusScopeRegistration;
class MonotonicClock;
class NetworkMediaNotifier;
class NetworkMetadataNotifier;
class SnackBarState;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")

// The entries a network folder shows: the listing narrowed by the picker's extensions and the
// query, in listing order. Built again only when one of those changes; a thumbnail or duration
// that arrives updates its one row.
class NetworkFileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the network browser")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        KindRole,
        SizeTextRole,
        DurationTextRole,
        ThumbnailRole,
        HasThumbnailRole,
        LoadingRole,
    };

    explicit NetworkFileListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setMetadata(NetworkMetadataNotifier *metadata) { m_metadata = metadata; }
    // A new list. `extensions` (picker mode) keeps folders and files whose lower-cased name ends
    // with one of them; a non-empty `query` (lower-cased) keeps names that contain it.
    void reset(const QList<NetworkFile> &files, const QString &shareId,
               const std::optional<QStringList> &extensions, const QString &query);
    void clear();
    static bool isShown(const NetworkFile &file, const std::optional<QStringList> &extensions, const QString &query);

    const NetworkFile *fileAt(int row) const;
    // The metadata key of the video at `row`; empty for folders and other files.
    QString keyAt(int row) const;
    // One metadata entry changed: its row, when shown, is redrawn.
    void metadataChanged(const QString &key);

private:
    NetworkMetadataNotifier *m_metadata = nullptr; // outlives the screens
    QList<NetworkFile> m_files;
    std::vector<int> m_rows;    // row -> file index
    QStringList m_keys;         // row -> metadata key ("" when not a video)
    QHash<QString, int> m_rowOfKey;
};

// The network browser ("/network-browser/:id"): one saved location's folders as a grid of
// cards, walked with the direction, select and back keys through the network media state;
// plays a video in the movie player or, as a file picker, returns "network_<id>_<path>". The
// keys count the columns the grid draws; zones "grid", "search" and "back". Thumbnails are
// asked for the rows around the viewport. NetworkBrowserScreen.qml draws.
class NetworkBrowserScreenState : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(QString shareId READ shareId WRITE setShareId NOTIFY optionsChanged)
    Q_PROPERTY(bool isFilePicker READ isFilePicker WRITE setFilePicker NOTIFY optionsChanged)
    Q_PROPERTY(QVariant allowedExtensions READ allowedExtensionsValue WRITE setAllowedExtensions NOTIFY optionsChanged)
    // The router page this screen is drawn on (0: none known).
    Q_PROPERTY(int pageId READ pageId WRITE setPageId NOTIFY optionsChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY viewChanged)
    Q_PROPERTY(NetworkFileListModel *files READ files CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query NOTIFY viewChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString focusZone READ focusZone NOTIFY selectionChanged)
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
    // Why a file did not play (shown for kSnackMs).
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)

public:
    static inline const QString kZoneGrid = QStringLiteral("grid");
    static inline const QString kZoneSearch = QStringLiteral("search");
    static inline const QString kZoneBack = QStringLiteral("back");
    static inline const QString kViewLoading = QStringLiteral("loading");
    static inline const QString kViewError = QStringLiteral("error");
    static inline const QString kViewEmpty = QStringLiteral("empty");
    static inline const QString kViewGrid = QStringLiteral("grid");
    static inline const QString kShareNotFound = QStringLiteral("Share not found");
    // The key of the route result that tells the opener why the screen closed.
    static inline const QString kNoticeKey = QStringLiteral("notice");
    // Moves closer together than this scroll without animation.
    static constexpr int kFastMoveMs = 200;
    static constexpr int kSnackMs = 4000;
    // The fixed row height the prefetch counts rows with.
    static constexpr qreal kPrefetchRowHeight = 180;
    enum FocusTarget { MainTarget = 0, SearchTarget = 1, BackTarget = 2 };
    Q_ENUM(FocusTarget)

    struct Dependencies {
        NetworkMediaNotifier *media = nullptr;
        NetworkMetadataNotifier *metadata = nullptr;
        AppRouter *router = nullptr;
        bool registerFocusScope = true;
        // Null: the system's monotonic clock.
        MonotonicClock *clock = nullptr;
    };
    static Dependencies fromServices(AppServices *services);
    // What screens made by QML take instead of the running services (benchmarks); null: off.
    static void setDependencyOverride(std::function<Dependencies()> dependencies);

    explicit NetworkBrowserScreenState(QObject *parent = nullptr);
    NetworkBrowserScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~NetworkBrowserScreenState() override;

    QString shareId() const { return m_shareId; }
    void setShareId(const QString &id);
    bool isFilePicker() const { return m_picker; }
    void setFilePicker(bool picker);
    QVariant allowedExtensionsValue() const;
    void setAllowedExtensions(const QVariant &value);
    int pageId() const { return m_pageId; }
    void setPageId(int id);

    QString title() const;
    QString view() const;
    QString errorText() const;
    QString currentPath() const;
    NetworkFileListModel *files() const { return m_model; }
    int count() const { return m_model->rowCount(); }
    QString query() const { return m_query; }
    int selectedIndex() const { return m_selected; }
    // Selects a card (a pointer hover, a restored position); -1 is the back button.
    void setSelectedIndex(int index) { setSelected(index); }
    QString focusZone() const { return m_zone; }
    int columns() const { return m_columns; }
    SnackBarState *snackBar() const { return m_snackBar; }
    QString scopeId() const;
    // requestMetadata calls the prefetch made.
    int prefetchRequests() const { return m_prefetchRequests; }

    // Columns for a grid `width` wide: cards near 280 wide (180 in the phone-landscape layout),
    // 16 inset each side and 16 between, 2 to 6.
    Q_INVOKABLE static int columnsFor(qreal width, bool phoneLandscape);
    // Stores the grid's column count for `width`; returns it.
    Q_INVOKABLE int layoutGrid(qreal width, bool phoneLandscape);
    // The offset that puts row `index / columns` (rows `rowPitch` apart after `topInset`) at
    // 0.8 of the viewport for "down", 0.2 for "up", clamped to 0..maxOffset.
    Q_INVOKABLE qreal scrollTarget(int index, const QString &direction, qreal rowPitch, qreal topInset,
                                   qreal viewport, qreal maxOffset) const;
    // Asks for the thumbnails of the rows around a viewport at `offset`, `viewport` high.
    Q_INVOKABLE void prefetchVisible(qreal offset, qreal viewport);

    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    // After the first frame: connects to the location.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    Q_INVOKABLE void searchChanged(const QString &query);
    Q_INVOKABLE void searchFocusChanged(bool focused);
    Q_INVOKABLE void backFocusChanged(bool focused);
    Q_INVOKABLE void tapFile(int index);
    Q_INVOKABLE void tapBack();
    // Escape or Backspace while a control inside the page holds the focus.
    Q_INVOKABLE void escapePressed();

    bool handleNavigation(NavDirection direction, bool isKeyRepeat = false);
    bool handleSelect();
    bool handleBack();

    // The awaitable forms of the actions (tests wait on them).
    QCoro::Task<void> connectToShare();
    // Retry: what failed on this location runs again (a folder, or the connection).
    QCoro::Task<void> retryFailed();
    QCoro::Task<void> openEntry(int index);
    QCoro::Task<void> goBack();
    // Back when the location failed (moving up failed, or the connection is in error):
    // disconnects and closes the screen with a notice for its opener.
    void leaveAfterFailure(const QString &error);

signals:
    void optionsChanged();
    void viewChanged();
    void selectionChanged();
    void columnsChanged();
    void focusRequested(int target);
    // Bring `index` into view: jump when `instant`, else animate 150 ms.
    void scrollRequested(int index, const QString &direction, bool instant);
    // A thumbnail of a shown entry changed (the view may redraw).
    void prefetched(int requests);

private:
    void onStateChanged();
    void rebuildList();
    bool ownsConnection() const;
    bool isCurrentRoute() const;
    bool handleGridNavigation(NavDirection direction, bool isKeyRepeat);
    bool handleSearchNavigation(NavDirection direction);
    bool handleBackButtonNavigation(NavDirection direction);
    // Down from the search field or the back button: card 0, when there are cards.
    void enterGridAtFirstCard();
    void setZone(const QString &zone);
    void setSelected(int index);
    void closeScreen();
    void detached(QCoro::Task<void> task, const char *what);
    QCoro::Task<void> prefetchOne(NetworkFile file, QString key);
    void runPrefetch(qreal offset, qreal viewport);
    qint64 nowNs() const;

    Dependencies m_deps;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
    NetworkFileListModel *m_model = nullptr;
    QString m_shareId;
    bool m_picker = false;
    std::optional<QStringList> m_extensions;
    int m_pageId = 0;
    bool m_shareMissing = false;
    // What the list was built from: a new listing, query or filter builds it again.
    QList<NetworkFile> m_listedFiles;
    bool m_listed = false;
    QString m_query;
    int m_selected = 0;
    QString m_zone = kZoneGrid;
    int m_columns = 4;
    QHash<QString, int> m_positions;
    std::optional<qint64> m_lastMoveNs;
    bool m_lastMoveFast = false;
    // While keys move the selection fast (held keys), the prefetch waits until they settle.
    QTimer *m_settle = nullptr;
    qreal m_pendingOffset = 0;
    qreal m_pendingViewport = 0;
    QSet<QString> m_prefetching;
    int m_prefetchRequests = 0;
    SnackBarState *m_snackBar = nullptr;
};
