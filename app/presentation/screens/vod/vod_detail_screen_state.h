#pragma once

#include "core/services/focus/back_key_rule.h"
#include "data/database/records/row_records.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "domain/entities/user.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QCoroTask>
#include <QDateTime>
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
class FocusScopeRegistration;
class ParentalGate;
class SettingsService;
class XtreamCodesClient;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/parental/parental_gate.h")

// The movie detail page ("/vod/:id"): one movie row of the active profile, the provider's
// extended information for a provider-API profile, Play or Resume, the favourite mark and the
// zones the detail navigation moves through (header, actions, and info when there is a plot to
// show). VodDetailScreen.qml draws it and forwards the navigation's activations.
class VodDetailScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // Inputs.
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY inputChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY inputChanged)

    // Views: loading, not found, the page.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingExtended READ loadingExtended NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString notFoundText READ notFoundText NOTIFY changed)
    Q_PROPERTY(QString notFoundDetail READ notFoundDetail NOTIFY changed)

    // The movie.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(QString cast READ cast NOTIFY changed)
    Q_PROPERTY(QString director READ director NOTIFY changed)
    Q_PROPERTY(QString genre READ genre NOTIFY changed)
    Q_PROPERTY(QString releaseDate READ releaseDate NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY changed)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY changed)
    // {icon, text} per chip: "rating", "year", "duration", "added", "genre".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY changed)
    Q_PROPERTY(double watchProgress READ watchProgress NOTIFY changed)
    Q_PROPERTY(bool resuming READ resuming NOTIFY changed)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    Q_PROPERTY(bool isProviderProfile READ isProviderProfile NOTIFY changed)
    // The plot and the information card (provider-API profiles).
    Q_PROPERTY(bool showsPlot READ showsPlot NOTIFY changed)
    Q_PROPERTY(bool showsInfoCard READ showsInfoCard NOTIFY changed)

    // Navigation: DetailNavigationZone values, top to bottom; two action buttons.
    Q_PROPERTY(QVariantList zones READ zones NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)

    Q_PROPERTY(ParentalGate *parentalGate READ parentalGate CONSTANT)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)

public:
    static constexpr int kActionItemCount = 2;

    struct Dependencies {
        AppDatabase *database = nullptr;
        SettingsService *settings = nullptr;
        ActiveUserNotifier *users = nullptr;
        std::function<std::optional<User>()> activeProfile;
        XtreamCodesClient *api = nullptr;
        AppRouter *router = nullptr;
        // "Now" for the time-added chip.
        std::function<QDateTime()> clock;
        // The parental gate for a title (default: the PIN gate of the settings and the active
        // profile; without them every title passes).
        std::function<QCoro::Task<bool>(QString name)> gate;
        SnackBarState::OneShot oneShot;
        // Push the scope "vod_detail_screen" onto the focus engine.
        bool registerFocusScope = true;
    };

    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit VodDetailScreenState(QObject *parent = nullptr);
    explicit VodDetailScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~VodDetailScreenState() override;

    void classBegin() override {}
    void componentComplete() override;
    // Reads the row (once). QML: when the page is complete.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();

    QString itemId() const { return m_id; }
    void setItemId(const QString &id);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);

    bool loading() const { return m_isLoading; }
    bool loadingExtended() const { return m_isLoadingExtended; }
    bool found() const { return m_vod.has_value(); }
    QString notFoundText() const { return QStringLiteral("Movie not found"); }
    // "Could not load this movie." after a failed read; empty otherwise.
    QString notFoundDetail() const;

    QString title() const;
    QString plot() const;
    QString cast() const;
    QString director() const;
    QString genre() const;
    QString releaseDate() const;
    std::optional<qint64> durationSeconds() const;
    std::optional<double> rating() const;
    QString durationText() const;
    QString posterUrl() const;
    QString backdropUrl() const;
    QVariantList chips() const;
    bool isFavorite() const { return m_vod && m_vod->isFavorite; }
    double watchProgress() const { return m_vod ? m_vod->watchProgress : 0.0; }
    bool resuming() const;
    QString playLabel() const { return resuming() ? QStringLiteral("Resume") : QStringLiteral("Play"); }
    bool isProviderProfile() const;
    bool hasExtendedInfo() const;
    bool showsPlot() const;
    bool showsInfoCard() const;
    QVariantList zones() const;
    bool playing() const { return m_playing; }
    const std::optional<Vod> &vod() const { return m_vod; }
    const std::optional<XtreamVodInfo> &vodInfo() const { return m_vodInfo; }

    ParentalGate *parentalGate() const { return m_parentalGate; }
    SnackBarState *snackBar() const { return m_snackBar; }

    // The address handed to the player: the stored one, else the provider's movie address with
    // credential markers (the player completes it through StreamUrlResolver); none when neither
    // can be formed.
    std::optional<QString> streamAddress() const;

    // --- actions -----------------------------------------------------------------------------
    // The navigation's activation: header goes to "/vod", actions 0 plays, 1 toggles the mark.
    Q_INVOKABLE void activate(int zone, int index);
    // Play or Resume (also media Play and Play/Pause in any zone).
    Q_INVOKABLE void play();
    Q_INVOKABLE void toggleFavorite();
    // Back key and the app bar's back button: pop, or "/vod" when the router cannot pop.
    Q_INVOKABLE bool back();
    // A back key reaching the page: acts on its release (true: the key is used).
    Q_INVOKABLE bool handleBackKey(int key, bool released, bool autoRepeat);
    // The not-found view's buttons.
    Q_INVOKABLE void goToMovies();

    QCoro::Task<void> playTask();
    QCoro::Task<void> toggleFavoriteTask();
    // Completes when the row and (for a provider-API profile) the extended information were
    // read or failed; for tests.
    QCoro::Task<void> loaded();

signals:
    void inputChanged();
    void changed();
    void loadFinished();

private:
    QCoro::Task<void> loadVod();
    QCoro::Task<void> loadExtendedInfo();
    QCoro::Task<void> refreshRow();
    std::optional<User> profile() const;
    void run(QCoro::Task<void> task, const char *what);
    bool isMounted() const { return !m_disposed; }

    Dependencies m_deps;
    QString m_id;
    QPointer<AppRouter> m_router;
    ParentalGate *m_parentalGate = nullptr;
    SnackBarState *m_snackBar = nullptr;
    std::unique_ptr<FocusScopeRegistration> m_scope;

    std::optional<Vod> m_vod;
    std::optional<XtreamVodInfo> m_vodInfo;
    bool m_isLoading = true;
    bool m_isLoadingExtended = false;
    bool m_loadFailed = false;
    bool m_loadDone = false;
    bool m_started = false;
    bool m_disposed = false;
    bool m_playing = false;
    BackKeyRule m_backRule;
};
