#include "presentation/screens/epg/epg_grid_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/guarded_call.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/channel_epg_info.h"
#include "presentation/providers/epg/epg_grid_provider.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/epg/epg_grid_screen_log.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>
#include <exception>
#include <utility>

// The guide grid's services, its life with the view and its reactions to shared state. The
// rest is in epg_grid_screen_state_<concern>.cpp: layout (sizes, time labels, state for the
// view), keys (grid keys, scrolling, taps), bar (days, zoom, now, the category menu), search
// (the search panel) and playback (programme details, starting a channel).

using namespace EpgGridScreenLog;

// ---- dependencies ---------------------------------------------------------------------------

EpgGridScreenState::Dependencies EpgGridScreenState::defaultDependencies()
{
    if (const auto &provider = screenDependencyOverride<Dependencies>())
        return provider();
    Dependencies deps;
    if (AppServices *services = AppServices::current()) {
        deps.grid = epgGridProvider(services);
        deps.settings = services->settings();
        deps.users = services->activeUser();
        deps.activeProfile = EpgNotifier::profileOf(services->activeUser());
        deps.sync = services->sync();
    }
    return deps;
}

void EpgGridScreenState::setDependencyOverride(std::function<Dependencies()> provider)
{
    screenDependencyOverride<Dependencies>() = std::move(provider);
}

EpgGridScreenState::EpgGridScreenState(QObject *parent)
    : EpgGridScreenState(defaultDependencies(), parent)
{
}

EpgGridScreenState::EpgGridScreenState(Dependencies dependencies, QObject *parent)
    : ScreenController(parent)
    , m_deps(std::move(dependencies))
    , m_rows(new EpgGridRowModel(this))
{
    if (!m_deps.time)
        m_deps.time = ScreenTimeSource::system();
    provideParentalGate(this, m_deps, &m_parentalGate);
    if (!m_deps.streamUrl)
        m_deps.streamUrl = storedUrl;
    QQmlEngine::setObjectOwnership(m_rows, QQmlEngine::CppOwnership);
    m_now = m_deps.time->now();
    m_rows->setNow(m_now);
    m_rows->setNotifier(m_deps.grid);
    m_nowTimer = m_deps.time->createTimer();
    connect(m_nowTimer.get(), &ScreenTimer::timeout, this, [this] { guarded("now line", [this] { refreshNow(); }); });
    if (m_deps.grid) {
        m_seen = m_deps.grid->state();
        connect(m_deps.grid, &EpgGridNotifier::stateChanged, this,
                [this] { guarded("state", [this] { onStateChanged(); }); });
    }
}

EpgGridScreenState::~EpgGridScreenState()
{
    dispose();
}

void EpgGridScreenState::componentComplete()
{
    guarded("start", [this] { start(); });
}

// ---- lifecycle ------------------------------------------------------------------------------

void EpgGridScreenState::start()
{
    if (!beginStart())
        return;
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(QStringLiteral("epg_grid_screen"));
        // Escape does not leave the guide: the engine's back does nothing here (Go Back is
        // taken before it, see systemBackKey).
        m_scope->setBackHandler([] { return true; });
        if (m_gridFocusItem)
            m_scope->setMainFocusNode(m_gridFocusItem);
    }
    BrowserReloads::Callbacks reloads;
    reloads.profileChanged = [this] { guarded("profile change", [this] { onProfileChanged(); }); };
    reloads.syncCompleted = [this] { guarded("sync change", [this] { onSyncCompleted(); }); };
    m_reloads.listen(this, m_deps.users, m_deps.sync, std::move(reloads));
    showProfile(profile());
    m_nowTimer->start(std::chrono::milliseconds(kNowRefreshMs), true);
}

void EpgGridScreenState::dispose()
{
    if (!beginDispose())
        return;
    disconnect(m_frameHook);
    if (m_nowTimer)
        m_nowTimer->stop();
    m_scope.reset();
    m_reloads.stop();
    if (m_deps.grid)
        disconnect(m_deps.grid, nullptr, this, nullptr);
    // The grid's state stays for the next visit; a search of this visit does not.
    if (m_searchOpen && m_deps.grid)
        m_deps.grid->clearSearch();
}

void EpgGridScreenState::opened()
{
    if (m_opened || m_disposed || !m_deps.grid)
        return;
    m_opened = true;
    startTask(m_deps.grid->initialize(), "initialize");
}

void EpgGridScreenState::setGridFocusItem(QQuickItem *item)
{
    m_gridFocusItem = item;
    if (m_scope && item)
        m_scope->setMainFocusNode(item);
}

void EpgGridScreenState::queueWindowStep(int step)
{
    // A repeat can come faster than frames are drawn: each window move lays every row out again
    // and loads the window, so the repeats of one frame are taken together.
    m_windowSteps += step;
    if (m_windowStepsQueued)
        return;
    m_windowStepsQueued = true;
    QQuickWindow *window = m_gridFocusItem ? m_gridFocusItem->window() : nullptr;
    // No frame comes for a window that is not shown.
    if (!window || !window->isExposed()) {
        QTimer::singleShot(0, this, &EpgGridScreenState::applyWindowSteps);
        return;
    }
    if (!m_frameHook)
        m_frameHook = connect(window, &QQuickWindow::afterAnimating, this, &EpgGridScreenState::applyWindowSteps);
    window->update();
}

void EpgGridScreenState::applyWindowSteps()
{
    m_windowStepsQueued = false;
    const int steps = std::exchange(m_windowSteps, 0);
    if (steps != 0 && m_deps.grid && !m_disposed)
        guarded("window steps", [&] { m_deps.grid->scrollBySteps(steps); });
}

void EpgGridScreenState::startTask(QCoro::Task<void> task, const char *what)
{
    runGuarded(std::move(task), LogCategory::Ui, kTag, QStringLiteral("[EPG_GRID] ") + QLatin1String(what));
}

std::optional<User> EpgGridScreenState::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

// ---- reactions ------------------------------------------------------------------------------

void EpgGridScreenState::updateWindowEmpty()
{
    const EpgGridState &s = m_deps.grid->state();
    bool empty = !s.isLoading && !s.filteredChannels().isEmpty();
    for (auto it = s.epgData.constBegin(); empty && it != s.epgData.constEnd(); ++it) {
        for (const EpgProgram &p : it.value()) {
            if (p.endTime > s.windowStart && p.startTime < s.windowEnd) {
                empty = false;
                break;
            }
        }
    }
    if (empty == m_windowEmpty)
        return;
    m_windowEmpty = empty;
    emit windowEmptyChanged();
}

void EpgGridScreenState::onStateChanged()
{
    const EpgGridState &s = m_deps.grid->state();
    const EpgGridState &before = m_seen;
    // Only what changed is announced: a held key changes the focused row alone.
    if (s.isLoading != before.isLoading || s.selectedDay != before.selectedDay || s.zoomLevel != before.zoomLevel
        || !(s.filter == before.filter) || !s.categories.isSharedWith(before.categories)
        || s.filteredChannels().isEmpty() != before.filteredChannels().isEmpty())
        emit changed();
    if (s.clampedFocusedRow() != before.clampedFocusedRow())
        emit focusMoved();
    if (s.windowStart != before.windowStart || s.windowEnd != before.windowEnd || s.zoomLevel != before.zoomLevel)
        emit timelineChanged();
    if (s.isLoading != before.isLoading || !s.epgData.isSharedWith(before.epgData) || s.windowStart != before.windowStart
        || s.windowEnd != before.windowEnd || s.filteredChannels().isEmpty() != before.filteredChannels().isEmpty())
        updateWindowEmpty();
    if (m_searchOpen
        && (s.isSearching != before.isSearching || !s.searchResults.isSharedWith(before.searchResults)))
        emit searchChanged();
    // A load that ends puts the kept row in view (the list starts at its top after a reset).
    if (before.isLoading && !s.isLoading && !s.filteredChannels().isEmpty())
        emit ensureRowVisible(s.clampedFocusedRow(), true);
    // A load that leaves no row while the grid region has the focus: the focus goes where it
    // shows and can change the category.
    if (before.isLoading && !s.isLoading && s.filteredChannels().isEmpty() && !s.categories.isEmpty() && m_gridFocused)
        emit focusSelector();
    m_seen = s;
}

void EpgGridScreenState::onProfileChanged()
{
    if (!switchedProfile(profile()))
        return;
    QM_LOG(Info, Auth, "EpgGridScreen", QStringLiteral("[EPG_GRID] User changed, refreshing data..."));
    if (m_deps.grid)
        startTask(m_deps.grid->initialize(), "initialize");
}

void EpgGridScreenState::onSyncCompleted()
{
    QM_LOG(Info, Sync, "EpgGridScreen", QStringLiteral("[EPG_GRID] Sync completed, refreshing data..."));
    if (m_deps.grid)
        startTask(m_deps.grid->initialize(), "initialize");
}

void EpgGridScreenState::refreshNow()
{
    m_now = m_deps.time->now();
    m_rows->setNow(m_now);
    emit timelineChanged();
}
