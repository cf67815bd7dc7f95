/*
 * Common base of the detail pages: it starts the load, gates playback, toggles the favourite mark
 * and handles going back. start runs once and hands load to a logged task; finishLoad later
 * releases those waiting in loaded. Work that goes on after a wait holds a QPointer to the page
 * and checks it, along with isMounted, before it touches members. dispose ends the page's life and
 * may be called before the destructor, which calls it as well.
 */
#include "presentation/screens/vod/detail_screen_base.h"

#include "core/logging/app_logger.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QCoroSignal>
#include <QQmlEngine>
#include <stdexcept>

namespace {

QCoro::Task<bool> allowAll(QString)
{
    co_return true;
}

} // namespace

// Copies the application's services into the dependencies. With null services, whatever was set
// before stays.
void DetailScreenDependencies::takeFromApplication(AppServices *services)
{
    if (!services)
        return;
    database = services->database();
    settings = services->settings();
    users = services->activeUser();
    activeProfile = EpgNotifier::profileOf(services->activeUser());
    api = services->xtreamCodesApi();
}

DetailScreenBase::DetailScreenBase(const DetailScreenDependencies &dependencies, DetailScreenTexts texts,
                                   QObject *parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_texts(std::move(texts))
{
    m_router = m_deps.router;
    m_snackBar = new SnackBarState(m_deps.oneShot, this);
    // The object belongs to its C++ parent. Without this the QML engine could take ownership of it
    // and delete it while the page still uses it.
    QQmlEngine::setObjectOwnership(m_snackBar, QQmlEngine::CppOwnership);
    // A gate passed in by the caller wins. Otherwise one is built if settings and users are both
    // there, and allowAll fills the place if it is still empty.
    if (!m_deps.gate && m_deps.settings && m_deps.users) {
        ParentalGate::Dependencies gate;
        gate.settings = m_deps.settings;
        gate.activeUser = m_deps.users;
        m_deps.gate = ParentalGate::makeFor(this, std::move(gate), &m_parentalGate);
    }
    if (!m_deps.gate)
        m_deps.gate = allowAll;
}

// The snack bar is a child object and is deleted only later, in the QObject destructor, so dispose
// can still hide it here.
DetailScreenBase::~DetailScreenBase()
{
    dispose();
}

void DetailScreenBase::componentComplete()
{
    start();
}

// Does its work once, however often it is called, and not at all after dispose. The back handler
// is set before the load begins, so the page can be left while it loads.
void DetailScreenBase::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(m_texts.scope);
        m_scope->setBackHandler([this] { return back(); });
        configureScope(*m_scope);
    }
    run(load(), "load");
}

void DetailScreenBase::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_snackBar->hide();
    // The scope's back handler holds a bare this, so the registration must not outlive the page.
    m_scope.reset();
}

void DetailScreenBase::setItemId(const QString &id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit inputChanged();
}

QObject *DetailScreenBase::routerObject() const
{
    return m_router.data();
}

void DetailScreenBase::setRouterObject(QObject *router)
{
    // An object of another type becomes null here, just like no router at all.
    auto *typed = qobject_cast<AppRouter *>(router);
    if (m_router == typed)
        return;
    m_router = typed;
    emit inputChanged();
}

void DetailScreenBase::run(QCoro::Task<void> task, const char *what)
{
    DetailTexts::runLogged(std::move(task), m_texts.tag, QString::fromLatin1(what));
}

std::optional<User> DetailScreenBase::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

bool DetailScreenBase::isOwnRow(const QString &userId) const
{
    const std::optional<User> user = profile();
    return user && user->id == userId;
}

// --- loading ----------------------------------------------------------------------------------

void DetailScreenBase::finishLoad()
{
    // The flag is set before the signal, so anyone who asks from within a handler already finds
    // the load done.
    m_loadDone = true;
    emit loadFinished();
}

// Waits for the end of the load. Without the flag, a caller that comes after loadFinished was
// emitted would wait for a signal that has already passed.
QCoro::Task<void> DetailScreenBase::loaded()
{
    if (m_loadDone)
        co_return;
    co_await qCoro(this, &DetailScreenBase::loadFinished);
}

// Returns true if the extended data should be fetched, with the loading mark already on. The mark
// is not taken off here.
bool DetailScreenBase::beginExtended()
{
    if (!isProviderProfile() || !found())
        return false;
    m_isLoadingExtended = true;
    emit changed();
    return true;
}

DetailTexts::ProviderCredentials DetailScreenBase::providerAccess() const
{
    const std::optional<DetailTexts::ProviderCredentials> credentials = DetailTexts::providerCredentials(profile());
    if (!credentials)
        throw std::runtime_error("the profile lacks its server address, user name or password");
    if (!m_deps.api)
        throw std::runtime_error("no provider client");
    return *credentials;
}

// --- values -----------------------------------------------------------------------------------

QString DetailScreenBase::notFoundDetail() const
{
    // Tells a failed load from a title that simply is not there: the latter gets an empty detail
    // text.
    return m_loadFailed ? m_texts.loadFailed : QString();
}

bool DetailScreenBase::isProviderProfile() const
{
    return DetailTexts::isProviderProfile(profile());
}

bool DetailScreenBase::showsPlot() const
{
    return isProviderProfile() && !plot().trimmed().isEmpty();
}

// --- actions ----------------------------------------------------------------------------------

QCoro::Task<void> DetailScreenBase::playGated(QString name, std::function<std::optional<QString>()> address,
                                              std::function<QCoro::Task<QVariant>(QString url)> open,
                                              std::function<QCoro::Task<void>()> progress)
{
    // Runs the gate, the address lookup, the player and the progress refresh strictly in turn.
    // m_playing is set before the first wait, so a second press during any of them returns here.
    if (m_playing || !isMounted())
        co_return;
    QPointer<DetailScreenBase> self(this);
    m_playing = true;
    emit changed();
    // Holds the QPointer rather than this, so it can be called on every way out, even when the
    // page was destroyed during a wait.
    auto finish = [self] {
        if (self) {
            self->m_playing = false;
            emit self->changed();
        }
    };
    bool allowed = false;
    try {
        QCoro::Task<bool> gate = m_deps.gate(name);
        allowed = co_await gate;
    } catch (...) {
        finish();
        throw;
    }
    if (!self || !isMounted() || !allowed)
        co_return finish();
    // Asked for only after the gate has allowed playback, so the address reflects the state after
    // that wait.
    const std::optional<QString> url = address();
    if (!url) {
        m_snackBar->show(DetailTexts::kNoStreamAddress, SnackBarState::kInfo, DetailTexts::kNoticeMs);
        co_return finish();
    }
    if (m_router) {
        try {
            QCoro::Task<QVariant> push = open(*url);
            co_await push;
        } catch (...) {
            finish();
            throw;
        }
        if (!self || !isMounted())
            co_return;
        // A failed refresh is only logged: the playback is over by then, and the page must still
        // leave its playing state.
        try {
            QCoro::Task<void> refresh = progress();
            co_await refresh;
        } catch (...) {
            DetailTexts::logFailure(m_texts.tag, QStringLiteral("reading the progress"), std::current_exception());
        }
    }
    finish();
}

void DetailScreenBase::toggleFavorite()
{
    run(toggleFavoriteTask(), "favourite");
}

// The new mark is not taken from the toggle's answer. The row is read again instead, so the page
// shows what is stored.
QCoro::Task<void> DetailScreenBase::toggleFavoriteTask()
{
    if (!found() || !m_deps.database)
        co_return;
    QPointer<DetailScreenBase> self(this);
    QCoro::Task<std::optional<bool>> toggle = toggleMark();
    co_await toggle;
    if (!self || !isMounted())
        co_return;
    QCoro::Task<void> refresh = rereadRow();
    co_await refresh;
}

// Goes back one page if the router can, otherwise to the list, for instance when the detail page
// was opened directly. It returns true even without a router, so the key counts as handled in each
// case.
bool DetailScreenBase::back()
{
    const bool canPop = m_router && m_router->canPop();
    if (AppLogger::wouldWrite(LogCategory::Navigation))
        AppLogger::log(LogLevel::Debug,
                       QStringLiteral("[%1] back, canPop=%2").arg(m_texts.tag, canPop ? u"true" : u"false"),
                       LogCategory::Navigation, m_texts.tag);
    if (!m_router)
        return true;
    if (canPop)
        m_router->pop();
    else
        m_router->go(m_texts.listRoute);
    return true;
}

// Both press and release go through the rule, which decides which of them acts. Any back key is
// reported as handled, even when this step does nothing, so it does not travel on to other
// handlers.
bool DetailScreenBase::handleBackKey(int key, bool released, bool autoRepeat)
{
    if (!BackKeyRule::isBackKey(key))
        return false;
    const BackKeyRule::Step step = released ? m_backRule.release(key, autoRepeat) : m_backRule.press(key, autoRepeat);
    if (step == BackKeyRule::Act && isMounted())
        back();
    return true;
}

// Goes straight to the list route, whereas back first tries to pop to the page before.
void DetailScreenBase::goToList()
{
    if (m_router)
        m_router->go(m_texts.listRoute);
}
