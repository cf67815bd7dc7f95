#include "presentation/screens/vod/vod_detail_screen_state.h"

#include "core/logging/app_logger.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "presentation/behaviours/detail_navigation_behaviour.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/vod/detail_texts.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QCoroSignal>
#include <QQmlEngine>

namespace {

const QString kTag = QStringLiteral("VOD_DETAIL");

std::function<VodDetailScreenState::Dependencies()> &dependencyOverride()
{
    static std::function<VodDetailScreenState::Dependencies()> provider;
    return provider;
}

QCoro::Task<bool> allowAll(QString)
{
    co_return true;
}

QVariantMap chip(const QString &icon, const QString &text)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("text"), text}};
}

} // namespace

VodDetailScreenState::Dependencies VodDetailScreenState::defaultDependencies()
{
    if (dependencyOverride())
        return dependencyOverride()();
    Dependencies deps;
    if (AppServices *services = AppServices::current()) {
        deps.database = services->database();
        deps.settings = services->settings();
        deps.users = services->activeUser();
        deps.activeProfile = EpgNotifier::profileOf(services->activeUser());
        deps.api = services->xtreamCodesApi();
    }
    return deps;
}

void VodDetailScreenState::setDependencyOverride(std::function<Dependencies()> provider)
{
    dependencyOverride() = std::move(provider);
}

VodDetailScreenState::VodDetailScreenState(QObject *parent)
    : VodDetailScreenState(defaultDependencies(), parent)
{
}

VodDetailScreenState::VodDetailScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    m_router = m_deps.router;
    m_snackBar = new SnackBarState(m_deps.oneShot, this);
    QQmlEngine::setObjectOwnership(m_snackBar, QQmlEngine::CppOwnership);
    if (!m_deps.gate && m_deps.settings && m_deps.users) {
        ParentalGate::Dependencies gate;
        gate.settings = m_deps.settings;
        gate.activeUser = m_deps.users;
        m_parentalGate = new ParentalGate(gate, this);
        QQmlEngine::setObjectOwnership(m_parentalGate, QQmlEngine::CppOwnership);
        QPointer<ParentalGate> guard(m_parentalGate);
        m_deps.gate = [guard](QString name) -> QCoro::Task<bool> {
            if (!guard)
                co_return false;
            QCoro::Task<bool> asked = guard->gateAdultContent(name);
            co_return co_await asked;
        };
    }
    if (!m_deps.gate)
        m_deps.gate = allowAll;
    // The player writes the movie's progress as it closes, after this page is on top again: the
    // row is read again when the movies table changes (Play becomes Resume).
    if (m_deps.database) {
        connect(m_deps.database, &AppDatabase::tablesChanged, this, [this](db::TableSet tables) {
            if (tables.contains(db::TableId::Vods) && m_vod && isMounted())
                run(refreshRow(), "progress");
        });
    }
}

VodDetailScreenState::~VodDetailScreenState()
{
    dispose();
}

void VodDetailScreenState::componentComplete()
{
    start();
}

void VodDetailScreenState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(QStringLiteral("vod_detail_screen"));
        m_scope->setBackHandler([this] { return back(); });
    }
    run(loadVod(), "load");
}

void VodDetailScreenState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_snackBar->hide();
    m_scope.reset();
}

void VodDetailScreenState::setItemId(const QString &id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit inputChanged();
}

QObject *VodDetailScreenState::routerObject() const
{
    return m_router.data();
}

void VodDetailScreenState::setRouterObject(QObject *router)
{
    auto *typed = qobject_cast<AppRouter *>(router);
    if (m_router == typed)
        return;
    m_router = typed;
    emit inputChanged();
}

void VodDetailScreenState::run(QCoro::Task<void> task, const char *what)
{
    DetailTexts::runLogged(std::move(task), kTag, QString::fromLatin1(what));
}

std::optional<User> VodDetailScreenState::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

// --- loading ----------------------------------------------------------------------------------

QCoro::Task<void> VodDetailScreenState::loadVod()
{
    QPointer<VodDetailScreenState> self(this);
    std::optional<Vod> row;
    bool failed = !m_deps.database;
    if (m_deps.database) {
        try {
            QCoro::Task<std::optional<Vod>> read = m_deps.database->getVodById(m_id);
            row = co_await read;
        } catch (...) {
            failed = true;
            DetailTexts::logFailure(kTag, QStringLiteral("reading the movie"), std::current_exception());
        }
    }
    if (!self || !isMounted())
        co_return;
    // The by-id read has no profile condition: a row of another profile is not this page's.
    const std::optional<User> user = profile();
    if (row && (!user || row->userId != user->id))
        row.reset();
    m_vod = std::move(row);
    m_loadFailed = failed;
    m_isLoading = false;
    emit changed();
    QCoro::Task<void> extended = loadExtendedInfo();
    co_await extended;
    if (!self)
        co_return;
    m_loadDone = true;
    emit loadFinished();
}

QCoro::Task<void> VodDetailScreenState::loadExtendedInfo()
{
    const std::optional<User> user = profile();
    if (!DetailTexts::isProviderProfile(user) || !m_vod)
        co_return;
    QPointer<VodDetailScreenState> self(this);
    m_isLoadingExtended = true;
    emit changed();
    std::optional<XtreamVodInfo> info;
    try {
        const std::optional<DetailTexts::ProviderCredentials> credentials = DetailTexts::providerCredentials(user);
        if (!credentials)
            throw std::runtime_error("the profile lacks its server address, user name or password");
        if (!m_deps.api)
            throw std::runtime_error("no provider client");
        QCoro::Task<XtreamVodInfo> fetch = m_deps.api->getVodInfo(credentials->serverUrl, credentials->username,
                                                                  credentials->password, m_vod->streamId);
        info = co_await fetch;
    } catch (...) {
        DetailTexts::logFailure(kTag, QStringLiteral("the movie's information"), std::current_exception());
    }
    if (!self || !isMounted())
        co_return;
    if (info)
        m_vodInfo = std::move(info);
    m_isLoadingExtended = false;
    emit changed();
}

QCoro::Task<void> VodDetailScreenState::loaded()
{
    if (m_loadDone)
        co_return;
    co_await qCoro(this, &VodDetailScreenState::loadFinished);
}

QCoro::Task<void> VodDetailScreenState::refreshRow()
{
    if (!m_vod || !m_deps.database)
        co_return;
    QPointer<VodDetailScreenState> self(this);
    QCoro::Task<std::optional<Vod>> read = m_deps.database->getVodById(m_vod->id);
    std::optional<Vod> row = co_await read;
    if (!self || !isMounted() || !row || !m_vod || row->userId != m_vod->userId)
        co_return;
    m_vod = std::move(row);
    emit changed();
}

// --- values -----------------------------------------------------------------------------------

QString VodDetailScreenState::notFoundDetail() const
{
    return m_loadFailed ? QStringLiteral("Could not load this movie.") : QString();
}

QString VodDetailScreenState::title() const
{
    return m_vod ? m_vod->name : QString();
}

QString VodDetailScreenState::plot() const
{
    if (!m_vod)
        return {};
    return DetailTexts::preferText(m_vodInfo ? m_vodInfo->plot : std::nullopt, m_vod->plot).value_or(QString());
}

QString VodDetailScreenState::cast() const
{
    if (!m_vod)
        return {};
    return DetailTexts::preferText(m_vodInfo ? m_vodInfo->cast : std::nullopt, m_vod->castList).value_or(QString());
}

QString VodDetailScreenState::director() const
{
    if (!m_vod)
        return {};
    return DetailTexts::preferText(m_vodInfo ? m_vodInfo->director : std::nullopt, m_vod->director)
        .value_or(QString());
}

QString VodDetailScreenState::genre() const
{
    if (!m_vod)
        return {};
    return DetailTexts::preferText(m_vodInfo ? m_vodInfo->genre : std::nullopt, m_vod->genre).value_or(QString());
}

QString VodDetailScreenState::releaseDate() const
{
    if (!m_vod)
        return {};
    return DetailTexts::preferText(m_vodInfo ? m_vodInfo->releaseDate : std::nullopt, m_vod->releaseDate)
        .value_or(QString());
}

std::optional<qint64> VodDetailScreenState::durationSeconds() const
{
    if (!m_vod)
        return std::nullopt;
    return DetailTexts::preferPositive(m_vodInfo ? m_vodInfo->duration : std::nullopt, m_vod->duration);
}

std::optional<double> VodDetailScreenState::rating() const
{
    if (!m_vod)
        return std::nullopt;
    return DetailTexts::preferPositive(m_vodInfo ? m_vodInfo->rating : std::nullopt, m_vod->rating);
}

QString VodDetailScreenState::durationText() const
{
    return DetailTexts::durationText(durationSeconds());
}

QString VodDetailScreenState::posterUrl() const
{
    return m_vod ? m_vod->coverUrl.value_or(QString()) : QString();
}

QString VodDetailScreenState::backdropUrl() const
{
    if (!m_vod)
        return {};
    if (m_vod->backdropUrl && !m_vod->backdropUrl->isEmpty())
        return *m_vod->backdropUrl;
    return m_vod->coverUrl.value_or(QString());
}

QVariantList VodDetailScreenState::chips() const
{
    QVariantList out;
    if (!m_vod)
        return out;
    if (const std::optional<double> r = rating(); r && *r > 0)
        out.append(chip(QStringLiteral("rating"), DetailTexts::ratingText(*r)));
    const QString date = releaseDate();
    if (const QString year = DetailTexts::releaseYear(date); !year.isEmpty())
        out.append(chip(QStringLiteral("year"), year));
    if (const std::optional<qint64> d = durationSeconds(); d && *d > 0)
        out.append(chip(QStringLiteral("duration"), DetailTexts::durationText(d)));
    if (DetailTexts::showsAdded(m_vod->addedAt))
        out.append(chip(QStringLiteral("added"), DetailTexts::addedText(*m_vod->addedAt, m_deps.clock())));
    if (isProviderProfile()) {
        if (const QString g = DetailTexts::firstGenre(genre()); !g.isEmpty())
            out.append(chip(QStringLiteral("genre"), g));
    }
    return out;
}

bool VodDetailScreenState::resuming() const
{
    return DetailTexts::isResuming(watchProgress());
}

bool VodDetailScreenState::isProviderProfile() const
{
    return DetailTexts::isProviderProfile(profile());
}

bool VodDetailScreenState::hasExtendedInfo() const
{
    return m_vodInfo.has_value() || (m_vod && m_vod->plot && !m_vod->plot->trimmed().isEmpty());
}

bool VodDetailScreenState::showsPlot() const
{
    return isProviderProfile() && !plot().trimmed().isEmpty();
}

bool VodDetailScreenState::showsInfoCard() const
{
    return isProviderProfile();
}

QVariantList VodDetailScreenState::zones() const
{
    QVariantList out{QVariant::fromValue(DetailNavigationZone::Header),
                     QVariant::fromValue(DetailNavigationZone::Actions)};
    if (isProviderProfile() && hasExtendedInfo())
        out.append(QVariant::fromValue(DetailNavigationZone::Info));
    return out;
}

std::optional<QString> VodDetailScreenState::streamAddress() const
{
    if (!m_vod)
        return std::nullopt;
    if (const std::optional<QString> stored = DetailTexts::storedAddress(m_vod->streamUrl))
        return stored;
    // Without credentials: the player completes the address when it opens it.
    return StreamUrlResolver::storedMovieUrl(profile(), m_vod->streamId, m_vod->containerExtension);
}

// --- actions ----------------------------------------------------------------------------------

void VodDetailScreenState::activate(int zone, int index)
{
    switch (DetailNavigationZone(zone)) {
    case DetailNavigationZone::Header:
        goToMovies();
        break;
    case DetailNavigationZone::Actions:
        if (index == 0)
            play();
        else
            toggleFavorite();
        break;
    default:
        break;
    }
}

void VodDetailScreenState::play()
{
    run(playTask(), "play");
}

void VodDetailScreenState::toggleFavorite()
{
    run(toggleFavoriteTask(), "favourite");
}

QCoro::Task<void> VodDetailScreenState::playTask()
{
    // One play at a time: while the gate asks or the player is open, further plays do nothing.
    if (!m_vod || m_playing || !isMounted())
        co_return;
    QPointer<VodDetailScreenState> self(this);
    m_playing = true;
    emit changed();
    auto finish = [self] {
        if (self) {
            self->m_playing = false;
            emit self->changed();
        }
    };
    bool allowed = false;
    try {
        QCoro::Task<bool> gate = m_deps.gate(m_vod->name);
        allowed = co_await gate;
    } catch (...) {
        finish();
        throw;
    }
    if (!self || !isMounted() || !m_vod)
        co_return finish();
    if (!allowed)
        co_return finish();
    const std::optional<QString> url = streamAddress();
    if (!url) {
        m_snackBar->show(DetailTexts::kNoStreamAddress, SnackBarState::kInfo, DetailTexts::kNoticeMs);
        co_return finish();
    }
    if (m_router) {
        const Vod movie = *m_vod;
        try {
            QCoro::Task<QVariant> push =
                m_router->goToVodPlayer(movie.id, movie.name, *url, movie.id, movie.coverUrl);
            co_await push;
        } catch (...) {
            finish();
            throw;
        }
        if (!self || !isMounted())
            co_return;
        // Back from the player: the progress it saved.
        QCoro::Task<void> refresh = refreshRow();
        try {
            co_await refresh;
        } catch (...) {
            DetailTexts::logFailure(kTag, QStringLiteral("reading the progress"), std::current_exception());
        }
    }
    finish();
}

QCoro::Task<void> VodDetailScreenState::toggleFavoriteTask()
{
    if (!m_vod || !m_deps.database)
        co_return;
    QPointer<VodDetailScreenState> self(this);
    const QString id = m_vod->id;
    QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleVodFavorite(id);
    co_await toggle;
    if (!self || !isMounted())
        co_return;
    QCoro::Task<void> refresh = refreshRow();
    co_await refresh;
}

bool VodDetailScreenState::back()
{
    const bool canPop = m_router && m_router->canPop();
    QM_LOG(Debug, Navigation, "VOD_DETAIL",
           QStringLiteral("[VOD_DETAIL] _handleEngineBack called, canPop=%1").arg(canPop ? u"true" : u"false"));
    if (!m_router)
        return true;
    if (canPop)
        m_router->pop();
    else
        m_router->go(QStringLiteral("/vod"));
    return true;
}

bool VodDetailScreenState::handleBackKey(int key, bool released, bool autoRepeat)
{
    if (!BackKeyRule::isBackKey(key))
        return false;
    const BackKeyRule::Step step = released ? m_backRule.release(key, autoRepeat) : m_backRule.press(key, autoRepeat);
    if (step == BackKeyRule::Act && isMounted())
        back();
    return true;
}

void VodDetailScreenState::goToMovies()
{
    if (m_router)
        m_router->go(QStringLiteral("/vod"));
}
