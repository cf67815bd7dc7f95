#pragma once

#include "core/services/focus/back_key_rule.h"
#include "core/services/focus/global_focus_engine.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/mixins/screen/screen_controller.h"
#include "data/database/records/row_records.h"
#include "domain/entities/user.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AppDatabase;
class AppRouter;
class ParentalGate;
class SettingsService;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/parental/parental_gate.h")

// The entries of one favourites tab: id, name and picture.
class FavoriteEntriesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the favourites screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { EntryIdRole = Qt::UserRole + 1, NameRole, ImageUrlRole };

    struct Entry {
        QString id;
        QString name;
        QString imageUrl;
        bool operator==(const Entry &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    const QList<Entry> &entries() const { return m_entries; }
    // Replaces the entries; the same list again changes nothing.
    void replaceAll(QList<Entry> entries);

signals:
    void countChanged();

private:
    QList<Entry> m_entries;
};

// The favourites screen ("/favorites"): the active profile's favourite channels, movies and
// series in three tabs. A channel plays in the live player after the parental gate, a movie or
// a series opens its detail page. The screen keeps the remote focus itself (tab and highlighted
// entry); FavoritesScreen.qml lays out, draws and forwards input.
//
// The lists load when the screen opens and again each time it is shown again (after a player or
// a detail page), so a title unmarked there leaves the list; the highlight keeps its place,
// clamped. With no active profile or a failed query the loading ends with an error text, and
// showing the screen again retries. One start per select: while the gate or a push is under way
// further selects and taps do nothing. Back keys follow the one back-key rule.
class FavoritesScreenState : public ScreenController, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY routerChanged)
    Q_PROPERTY(FavoriteEntriesModel *channels READ channels CONSTANT)
    Q_PROPERTY(FavoriteEntriesModel *movies READ movies CONSTANT)
    Q_PROPERTY(FavoriteEntriesModel *series READ series CONSTANT)
    Q_PROPERTY(ParentalGate *parentalGate READ parentalGate CONSTANT)
    Q_PROPERTY(int tab READ tab NOTIFY focusMoved)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusMoved)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY changed)
    Q_PROPERTY(bool starting READ isStarting NOTIFY changed)

public:
    enum Tab { LiveTab = 0, MoviesTab = 1, SeriesTab = 2 };
    Q_ENUM(Tab)

    static inline const QString kLoadError = QStringLiteral("Could not load your favourites.");

    struct Dependencies {
        AppDatabase *database = nullptr;
        SettingsService *settings = nullptr;
        ActiveUserNotifier *users = nullptr;
        std::function<std::optional<User>()> activeProfile;
        // The parental gate for a channel name (default: the PIN gate of the settings and the
        // active profile; without them every name passes).
        std::function<QCoro::Task<bool>(QString name)> gate;
        std::function<QString()> gateProfileId;
        std::function<std::optional<QString>()> gatePinHash;
        // Push the scope "favorites_screen" onto the focus engine.
        bool registerFocusScope = true;
    };

    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit FavoritesScreenState(QObject *parent = nullptr);
    explicit FavoritesScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~FavoritesScreenState() override;

    void classBegin() override {}
    void componentComplete() override;

    FavoriteEntriesModel *channels() const { return m_models[LiveTab]; }
    FavoriteEntriesModel *movies() const { return m_models[MoviesTab]; }
    FavoriteEntriesModel *series() const { return m_models[SeriesTab]; }
    FavoriteEntriesModel *model(int tab) const;
    ParentalGate *parentalGate() const { return m_parentalGate; }
    int tab() const { return m_tab; }
    int focusedIndex() const { return m_focused; }
    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    QStringList tabLabels() const;
    bool isStarting() const { return m_starting; }
    // Loads that completed (the first and every reload).
    int loadCount() const { return m_loadCount; }

    QCoro::Task<void> loadFavorites();

    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    // The page is shown again (a page above it closed): the lists load again.
    Q_INVOKABLE void shownAgain();
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    // Pointer input: a tab, an entry of a tab, the app bar's back arrow.
    Q_INVOKABLE void tabClicked(int tab);
    Q_INVOKABLE void entryClicked(int tab, int index);
    Q_INVOKABLE void backClicked();

    // The focus engine's direction override and back handler.
    bool handleEngineNavigation(NavDirection direction);
    bool handleEngineBack();

signals:
    void changed();
    void focusMoved();
    // The view keeps the highlighted entry in view; `direction` is "up", "down" or "none".
    void scrollTo(int tab, int index, const QString &direction);
    void loaded();

private:
    void setTab(int tab);
    void setFocused(int index, const QString &direction);
    void openEntry(int tab, int index);
    QCoro::Task<void> playChannel(Channel channel);
    QCoro::Task<void> openDetail(int tab, QString id);
    void finishLoad(const QString &error);
    void leave();

    Dependencies m_deps;
    FavoriteEntriesModel *m_models[3];
    ParentalGate *m_parentalGate = nullptr;
    QList<Channel> m_channelRows;
    int m_tab = LiveTab;
    int m_focused = 0;
    bool m_loading = true;
    QString m_errorText;
    quint64 m_loadGeneration = 0;
    int m_loadCount = 0;
    bool m_starting = false;
    bool m_leaving = false;
    BackKeyRule m_back;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<FocusScopeRegistration> m_scope;
    QPointer<QQuickItem> m_mainFocusItem;
};
