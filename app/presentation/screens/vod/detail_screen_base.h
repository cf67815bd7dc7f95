#pragma once

#include "core/services/focus/back_key_rule.h"
#include "domain/entities/user.h"
#include "presentation/screens/vod/detail_texts.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AppDatabase;
class AppRouter;
class AppServices;
class FocusScopeRegistration;
class ParentalGate;
class SettingsService;
class XtreamCodesClient;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/parental/parental_gate.h")

// What a detail page works with; empty members are taken from the running application.
struct DetailScreenDependencies {
    AppDatabase *database = nullptr;
    SettingsService *settings = nullptr;
    ActiveUserNotifier *users = nullptr;
    std::function<std::optional<User>()> activeProfile;
    XtreamCodesClient *api = nullptr;
    AppRouter *router = nullptr;
    // The parental gate for a title (default: the PIN gate of the settings and the active
    // profile; without them every title passes).
    std::function<QCoro::Task<bool>(QString name)> gate;
    SnackBarState::OneShot oneShot;
    // Push the page's focus scope onto the focus engine.
    bool registerFocusScope = true;

    // Catalogue, settings, active profile and provider client of the running application.
    void takeFromApplication(AppServices *services);
};

// The words and places of one detail page.
struct DetailScreenTexts {
    QString tag;        // log tag
    QString scope;      // focus scope
    QString listRoute;  // where Back goes when the router cannot pop, and the not-found view's button
    QString notFound;   // the not-found view's title
    QString loadFailed; // its detail after a failed read
};

// What the movie and the series detail pages share: the item id and the router, the loading,
// not-found and extended-information flags, the title's texts, the favourite mark, the gated
// play that opens the player and reads the progress on the way back, the parental gate and the
// snack bar, the focus scope and the back key. Each page adds its row, its loading and its zones.
class DetailScreenBase : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

    // Inputs.
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY inputChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY inputChanged)

    // Views: loading, not found, the page.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingExtended READ loadingExtended NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString notFoundText READ notFoundText CONSTANT)
    Q_PROPERTY(QString notFoundDetail READ notFoundDetail NOTIFY changed)

    // The title.
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString plot READ plot NOTIFY contentChanged)
    Q_PROPERTY(QString cast READ cast NOTIFY contentChanged)
    Q_PROPERTY(QString director READ director NOTIFY contentChanged)
    Q_PROPERTY(QString genre READ genre NOTIFY contentChanged)
    Q_PROPERTY(QString releaseDate READ releaseDate NOTIFY contentChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY contentChanged)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY contentChanged)
    // {icon, text} per chip.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY contentChanged)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY contentChanged)
    Q_PROPERTY(bool isProviderProfile READ isProviderProfile NOTIFY contentChanged)
    Q_PROPERTY(bool showsPlot READ showsPlot NOTIFY contentChanged)

    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(ParentalGate *parentalGate READ parentalGate CONSTANT)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)

public:
    ~DetailScreenBase() override;

    void classBegin() override {}
    void componentComplete() override;
    // Registers the focus scope and reads the row (once). QML: when the page is complete.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();

    QString itemId() const { return m_id; }
    void setItemId(const QString &id);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);

    bool loading() const { return m_isLoading; }
    bool loadingExtended() const { return m_isLoadingExtended; }
    virtual bool found() const = 0;
    QString notFoundText() const { return m_texts.notFound; }
    // The failed-read text after a failed read; empty otherwise.
    QString notFoundDetail() const;

    virtual QString title() const = 0;
    virtual QString plot() const = 0;
    virtual QString cast() const = 0;
    virtual QString director() const = 0;
    virtual QString genre() const = 0;
    virtual QString releaseDate() const = 0;
    virtual QString posterUrl() const = 0;
    virtual QString backdropUrl() const = 0;
    virtual QVariantList chips() const = 0;
    virtual bool isFavorite() const = 0;
    bool isProviderProfile() const;
    bool showsPlot() const;

    bool playing() const { return m_playing; }
    ParentalGate *parentalGate() const { return m_parentalGate; }
    SnackBarState *snackBar() const { return m_snackBar; }

    Q_INVOKABLE void toggleFavorite();
    // Back key and the app bar's back button: pop, or the list route when the router cannot pop.
    Q_INVOKABLE bool back();
    // A back key reaching the page: acts on its release (true: the key is used).
    Q_INVOKABLE bool handleBackKey(int key, bool released, bool autoRepeat);

    QCoro::Task<void> toggleFavoriteTask();
    // Completes when the row and (for a provider-API profile) the extended information were
    // read or failed; for tests.
    QCoro::Task<void> loaded();

signals:
    void inputChanged();
    // The loading flags, the play, and each page's navigation state.
    void changed();
    // The title, its information and the favourite mark.
    void contentChanged();
    void loadFinished();

protected:
    DetailScreenBase(const DetailScreenDependencies &dependencies, DetailScreenTexts texts, QObject *parent);

    // The page's read of its row (and what hangs on it); ends with finishLoad().
    virtual QCoro::Task<void> load() = 0;
    // Adds the page's handlers to its focus scope (the back handler is there already).
    virtual void configureScope(FocusScopeRegistration &) {}
    // The favourite mark's toggle in the catalogue, and the row read again after it.
    virtual QCoro::Task<std::optional<bool>> toggleMark() = 0;
    virtual QCoro::Task<void> rereadRow() = 0;

    void run(QCoro::Task<void> task, const char *what);
    std::optional<User> profile() const;
    bool isMounted() const { return !m_disposed; }
    // The by-id reads have no profile condition: a row of another profile is not the page's.
    bool isOwnRow(const QString &userId) const;
    void finishLoad();
    void goToList();

    // Marks the provider's information as loading: false (nothing marked) for a playlist
    // profile or without a row.
    bool beginExtended();
    // The provider-API credentials of the active profile; throws when one lacks or there is no
    // provider client.
    DetailTexts::ProviderCredentials providerAccess() const;

    // The row read again by `read`, when it is still the same profile's; false when the page
    // went away or the row did not come back.
    template <typename Row>
    QCoro::Task<bool> reread(std::optional<Row> &held, QCoro::Task<std::optional<Row>> read)
    {
        QPointer<DetailScreenBase> self(this);
        std::optional<Row> row = co_await read;
        if (!self || !isMounted() || !row || !held || row->userId != held->userId)
            co_return false;
        held = std::move(row);
        co_return true;
    }

    // One play at a time: while the gate asks for `name` or the player is open, further plays
    // do nothing. The address comes from `address` (a notice when it forms none), `open` pushes
    // the player, and back from it `progress` reads what the player saved.
    QCoro::Task<void> playGated(QString name, std::function<std::optional<QString>()> address,
                                std::function<QCoro::Task<QVariant>(QString url)> open,
                                std::function<QCoro::Task<void>()> progress);

    DetailScreenDependencies m_deps;
    const DetailScreenTexts m_texts;
    QString m_id;
    QPointer<AppRouter> m_router;
    ParentalGate *m_parentalGate = nullptr;
    SnackBarState *m_snackBar = nullptr;
    std::unique_ptr<FocusScopeRegistration> m_scope;

    bool m_isLoading = true;
    bool m_isLoadingExtended = false;
    bool m_loadFailed = false;
    bool m_loadDone = false;
    bool m_started = false;
    bool m_disposed = false;
    bool m_playing = false;
    BackKeyRule m_backRule;
};
