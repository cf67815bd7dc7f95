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
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>
#include <exception>
#include <utility>

namespace {

const QString kTag = QStringLiteral("EpgGridScreen");

template <typename F>
void guarded(const char *what, F &&fn)
{
    guardedCall(LogCategory::Ui, kTag, QStringLiteral("[EPG_GRID] ") + QLatin1String(what), std::forward<F>(fn));
}

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

bool isSelect(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

bool isActivate(int key)
{
    return isSelect(key) || key == Qt::Key_Space;
}

QString hhmm(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString span(const EpgProgram &p)
{
    return hhmm(p.startTime) + QStringLiteral(" - ") + hhmm(p.endTime);
}

QCoro::Task<QString> storedUrl(Channel channel)
{
    co_return channel.streamUrl.value_or(QString());
}

} // namespace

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
        // Back is the bar's back control's business: the engine's back does nothing here.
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

// ---- layout ---------------------------------------------------------------------------------

void EpgGridScreenState::setViewWidth(qreal width)
{
    if (qFuzzyCompare(width, m_viewWidth))
        return;
    m_viewWidth = width;
    updateSizes();
}

void EpgGridScreenState::setViewHeight(qreal height)
{
    if (qFuzzyCompare(height, m_viewHeight))
        return;
    m_viewHeight = height;
    updateSizes();
}

void EpgGridScreenState::setScale(qreal scale)
{
    if (scale <= 0 || qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    m_rows->setScale(scale);
    updateSizes();
    emit timelineChanged();
}

void EpgGridScreenState::updateSizes()
{
    m_sizes = EpgGridGeometry::sizesFor(m_viewWidth, m_viewHeight, m_scale);
    emit layoutChanged();
}

void EpgGridScreenState::setGridFocused(bool focused)
{
    if (focused == m_gridFocused)
        return;
    m_gridFocused = focused;
    emit gridFocusedChanged();
}

qreal EpgGridScreenState::contentWidth() const
{
    return m_deps.grid ? EpgGridGeometry::contentWidth(m_deps.grid->state().zoomLevel, m_scale) : 0;
}

qreal EpgGridScreenState::slotWidth() const
{
    return m_deps.grid ? EpgZoom::pixelsPer30Min(m_deps.grid->state().zoomLevel) * m_scale : 0;
}

QVariantList EpgGridScreenState::slotCells() const
{
    QVariantList cells;
    if (!m_deps.grid)
        return cells;
    const EpgGridState &s = m_deps.grid->state();
    for (int i = 0; i < EpgZoom::slotCount(s.zoomLevel); ++i) {
        const QDateTime begins = s.windowStart.addSecs(qint64(i) * 1800).toLocalTime();
        cells.append(QVariantMap{{QStringLiteral("hour"), begins.time().minute() == 0}});
    }
    return cells;
}

QVariantList EpgGridScreenState::timeLabels() const
{
    QVariantList labels;
    if (!m_deps.grid)
        return labels;
    const EpgGridState &s = m_deps.grid->state();
    const double width = slotWidth();
    for (int i = 0; i <= EpgZoom::slotCount(s.zoomLevel); ++i) {
        // Elapsed half hours from the window start, shown as local wall time.
        const QDateTime at = s.windowStart.addSecs(qint64(i) * 1800).toLocalTime();
        labels.append(QVariantMap{{QStringLiteral("x"), i * width - 50},
                                  {QStringLiteral("text"), at.toString(QStringLiteral("HH:mm"))},
                                  {QStringLiteral("hour"), at.time().minute() == 0}});
    }
    return labels;
}

qreal EpgGridScreenState::nowX() const
{
    if (!m_deps.grid)
        return -1;
    const EpgGridState &s = m_deps.grid->state();
    if (!(m_now > s.windowStart && m_now < s.windowEnd))
        return -1;
    return EpgGridGeometry::timeOffset(s.windowStart, m_now, EpgZoom::pixelsPer30Min(s.zoomLevel), m_scale);
}

// ---- state for the view ---------------------------------------------------------------------

bool EpgGridScreenState::isLoading() const
{
    return m_deps.grid && m_deps.grid->state().isLoading;
}

bool EpgGridScreenState::hasChannels() const
{
    return m_deps.grid && !m_deps.grid->state().filteredChannels().isEmpty();
}

int EpgGridScreenState::focusedRow() const
{
    return m_deps.grid ? m_deps.grid->state().clampedFocusedRow() : 0;
}

QString EpgGridScreenState::fullDate(const QDate &day)
{
    return english().toString(day, QStringLiteral("ddd d MMM"));
}

QString EpgGridScreenState::compactDate(const QDate &day)
{
    return english().toString(day, QStringLiteral("ddd, MMM d"));
}

QString EpgGridScreenState::dateLabel() const
{
    return m_deps.grid ? fullDate(m_deps.grid->state().selectedDay) : QString();
}

QString EpgGridScreenState::compactDateLabel() const
{
    return m_deps.grid ? compactDate(m_deps.grid->state().selectedDay) : QString();
}

QString EpgGridScreenState::zoomLabel() const
{
    return EpgZoom::label(m_deps.grid ? m_deps.grid->state().zoomLevel : EpgZoomLevel::FourHour);
}

bool EpgGridScreenState::favoritesOnly() const
{
    return m_deps.grid && m_deps.grid->state().filter.showFavoritesOnly;
}

QString EpgGridScreenState::categoryText() const
{
    if (!m_deps.grid)
        return kAllCategories;
    const EpgGridState &s = m_deps.grid->state();
    if (!s.filter.categoryId)
        return kAllCategories;
    for (const LiveCategory &c : s.categories) {
        if (c.categoryId == *s.filter.categoryId)
            return c.name;
    }
    return s.categories.isEmpty() ? kAllCategories : s.categories.first().name;
}

QStringList EpgGridScreenState::categoryNames() const
{
    QStringList names;
    if (!m_deps.grid)
        return names;
    for (const LiveCategory &c : m_deps.grid->state().categories)
        names.append(c.name);
    return names;
}

int EpgGridScreenState::selectedCategoryIndex() const
{
    if (!m_deps.grid)
        return -1;
    const EpgGridState &s = m_deps.grid->state();
    if (!s.filter.categoryId)
        return -1;
    for (int i = 0; i < s.categories.size(); ++i) {
        if (s.categories.at(i).categoryId == *s.filter.categoryId)
            return i;
    }
    return -1;
}

// ---- grid keys ------------------------------------------------------------------------------

void EpgGridScreenState::keepFocusedRowVisible(bool jump)
{
    emit ensureRowVisible(focusedRow(), jump);
}

bool EpgGridScreenState::traverse(int key)
{
    bool moved = false;
    guarded("traverse", [&] {
        const NavDirection direction = KeyboardUtils::toDirection(key);
        if (direction != NavDirection::Up && direction != NavDirection::Down && direction != NavDirection::Left
            && direction != NavDirection::Right)
            return;
        moved = GlobalFocusEngine::instance()->spatialEngine()->navigate(direction);
    });
    return moved;
}

bool EpgGridScreenState::gridKeyPressed(int key, int modifiers, bool autoRepeat)
{
    // Back keys go on to the enclosing views: Escape does not leave the guide.
    if (KeyboardUtils::isBackKey(key))
        return false;
    bool handled = true;
    guarded("grid key", [&] {
        EpgGridNotifier *grid = m_deps.grid;
        if (!grid || m_searchOpen || m_details || m_menuOpen || m_isNavigating)
            return;
        if (grid->state().isLoading) {
            // No grid to act on; the bar stays reachable.
            if (key == Qt::Key_Up)
                traverse(key);
            return;
        }
        const bool shift = modifiers & Qt::ShiftModifier;
        const bool control = modifiers & Qt::ControlModifier;
        switch (key) {
        case Qt::Key_Up:
            if (grid->moveUp())
                keepFocusedRowVisible(autoRepeat);
            else
                traverse(key);
            return;
        case Qt::Key_Down:
            if (grid->moveDown())
                keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int step = key == Qt::Key_Right ? 1 : -1;
            if (autoRepeat && !shift) {
                queueWindowStep(step);
                return;
            }
            applyWindowSteps();
            if (shift)
                grid->jumpByHours(step);
            else
                grid->scrollBySteps(step);
            return;
        }
        case Qt::Key_PageUp:
            grid->pageUp();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_PageDown:
            grid->pageDown();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_Home:
            grid->jumpToFirst();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_End:
            grid->jumpToLast();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_N:
            jumpToNow();
            return;
        case Qt::Key_P:
            jumpToPrimeTime();
            return;
        case Qt::Key_BracketLeft:
            previousDay();
            return;
        case Qt::Key_BracketRight:
            nextDay();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomIn();
            return;
        case Qt::Key_Minus:
            zoomOut();
            return;
        case Qt::Key_S:
            openSearch();
            return;
        case Qt::Key_F:
            if (control)
                openSearch();
            return;
        default:
            break;
        }
        if (isSelect(key)) {
            // Right after a screen on top closed (the player), select is swallowed, as on every
            // control: the key that closed it must not start the next channel.
            if (GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kSelectCooldownMs))
                return;
            if (const std::optional<Channel> channel = grid->state().focusedChannel())
                startTask(playChannel(*channel), "play");
        }
    });
    return handled;
}

bool EpgGridScreenState::selectorKeyPressed(int key, bool autoRepeat)
{
    if (isActivate(key)) {
        if (!autoRepeat)
            openCategoryMenu();
        return true;
    }
    if (key == Qt::Key_Down) {
        // An empty list has no row to focus: the selector keeps the focus.
        if (hasChannels())
            emit focusGrid();
        return true;
    }
    if (key == Qt::Key_Up) {
        traverse(key);
        return true;
    }
    return false;
}

void EpgGridScreenState::rowsScrolled(qreal offset, qreal viewportHeight)
{
    guarded("viewport", [&] {
        m_rowsOffset = offset;
        m_rowsViewport = viewportHeight;
        if (viewportHeight <= 0 || !m_deps.grid || m_sizes.rowHeight <= 0)
            return;
        const int first = int(std::floor(std::max<qreal>(0, offset) / m_sizes.rowHeight));
        const int count = int(std::ceil(viewportHeight / m_sizes.rowHeight));
        m_deps.grid->onViewportChanged(first, count);
    });
}

void EpgGridScreenState::programsScrolled(qreal offset, qreal maxOffset, qreal viewportWidth)
{
    if (viewportWidth <= 0)
        return;
    const bool left = offset > 10;
    const bool right = offset < maxOffset - 10;
    if (left == m_canScrollLeft && right == m_canScrollRight)
        return;
    m_canScrollLeft = left;
    m_canScrollRight = right;
    emit scrollIndicatorsChanged();
}

qreal EpgGridScreenState::scrollTarget(int row, qreal offset, qreal viewportHeight, qreal maxOffset) const
{
    return EpgGridGeometry::scrollTargetFor(row, m_sizes.rowHeight, offset, viewportHeight, maxOffset).value_or(-1);
}

void EpgGridScreenState::channelTapped(int row)
{
    guarded("channel tap", [&] {
        if (m_deps.grid)
            m_deps.grid->focusRow(row);
    });
}

void EpgGridScreenState::blockTapped(int row, const QString &programId)
{
    guarded("block tap", [&] {
        if (!m_deps.grid)
            return;
        const EpgGridState &s = m_deps.grid->state();
        if (row < 0 || row >= s.filteredChannels().size())
            return;
        const Channel channel = s.filteredChannels().at(row);
        m_deps.grid->focusRow(row);
        for (const EpgProgram &p : m_deps.grid->state().getProgramsForChannel(channel.epgChannelId)) {
            if (p.id == programId) {
                showProgramDetails(p, channel);
                return;
            }
        }
    });
}

// ---- bar ------------------------------------------------------------------------------------

void EpgGridScreenState::leave()
{
    if (!m_router || m_isNavigating)
        return;
    if (m_router->canPop())
        m_router->pop();
    else
        m_router->go(QStringLiteral("/live"));
}

void EpgGridScreenState::backClicked()
{
    guarded("back", [this] { leave(); });
}

void EpgGridScreenState::previousDay()
{
    if (m_deps.grid)
        startTask(m_deps.grid->previousDay(), "previous day");
}

void EpgGridScreenState::nextDay()
{
    if (m_deps.grid)
        startTask(m_deps.grid->nextDay(), "next day");
}

void EpgGridScreenState::goToToday()
{
    if (m_deps.grid)
        startTask(m_deps.grid->goToToday(), "today");
}

void EpgGridScreenState::toggleFavorites()
{
    guarded("favourites", [this] {
        if (!m_deps.grid)
            return;
        m_deps.grid->toggleFavorites();
        keepFocusedRowVisible(true);
    });
}

void EpgGridScreenState::jumpToNow()
{
    if (m_deps.grid)
        startTask(m_deps.grid->jumpToNow(), "now");
}

void EpgGridScreenState::jumpToPrimeTime()
{
    if (m_deps.grid)
        startTask(m_deps.grid->jumpToPrimeTime(), "prime time");
}

void EpgGridScreenState::zoomIn()
{
    guarded("zoom", [this] {
        if (m_deps.grid)
            m_deps.grid->zoomIn();
    });
}

void EpgGridScreenState::zoomOut()
{
    guarded("zoom", [this] {
        if (m_deps.grid)
            m_deps.grid->zoomOut();
    });
}

// ---- category menu --------------------------------------------------------------------------

void EpgGridScreenState::openCategoryMenu()
{
    if (!m_deps.grid || m_deps.grid->state().categories.isEmpty() || m_menuOpen)
        return;
    m_menuOpen = true;
    m_menuIndex = std::max(0, selectedCategoryIndex());
    emit menuChanged();
}

void EpgGridScreenState::closeCategoryMenu()
{
    if (!m_menuOpen)
        return;
    m_menuOpen = false;
    emit menuChanged();
}

void EpgGridScreenState::chooseCategory(int index)
{
    guarded("category", [&] {
        closeCategoryMenu();
        if (!m_deps.grid)
            return;
        const QList<LiveCategory> &categories = m_deps.grid->state().categories;
        if (index < 0 || index >= categories.size())
            return;
        // The focus first: the load may end before this returns (and then moves it itself).
        emit focusGrid();
        startTask(m_deps.grid->setCategory(categories.at(index).categoryId), "category");
    });
}

bool EpgGridScreenState::menuKeyPressed(int key, bool autoRepeat)
{
    if (!m_menuOpen)
        return false;
    const int n = m_deps.grid ? int(m_deps.grid->state().categories.size()) : 0;
    if (KeyboardUtils::isBackKey(key)) {
        if (!autoRepeat)
            closeCategoryMenu();
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const int next = std::clamp(m_menuIndex + (key == Qt::Key_Up ? -1 : 1), 0, std::max(0, n - 1));
        if (next != m_menuIndex) {
            m_menuIndex = next;
            emit menuChanged();
        }
        return true;
    }
    if (isActivate(key) && !autoRepeat)
        chooseCategory(m_menuIndex);
    return true;
}

// ---- search panel ---------------------------------------------------------------------------

void EpgGridScreenState::openSearch()
{
    if (m_searchOpen)
        return;
    m_searchOpen = true;
    m_searchFocus = SearchField;
    emit searchChanged();
    emit focusSearchField();
}

void EpgGridScreenState::closeSearch()
{
    if (!m_searchOpen)
        return;
    m_searchOpen = false;
    m_searchText.clear();
    m_searchFocus = SearchField;
    if (m_deps.grid)
        m_deps.grid->clearSearch();
    emit searchFieldCleared();
    emit searchChanged();
    emit focusGrid();
}

void EpgGridScreenState::clearSearch()
{
    m_searchText.clear();
    m_searchFocus = SearchField;
    if (m_deps.grid)
        m_deps.grid->clearSearch();
    emit searchFieldCleared();
    emit searchChanged();
    emit focusSearchField();
}

void EpgGridScreenState::searchTextEdited(const QString &text)
{
    guarded("search", [&] {
        if (!m_searchOpen || text == m_searchText)
            return;
        m_searchText = text;
        if (m_deps.grid)
            startTask(m_deps.grid->search(text), "search");
        emit searchChanged();
    });
}

QString EpgGridScreenState::searchView() const
{
    if (!m_deps.grid)
        return QStringLiteral("hint");
    const EpgGridState &s = m_deps.grid->state();
    if (s.isSearching)
        return QStringLiteral("loading");
    if (m_searchText.size() >= 2)
        return s.searchResults.isEmpty() ? QStringLiteral("empty") : QStringLiteral("results");
    return QStringLiteral("hint");
}

QVariantList EpgGridScreenState::searchResults() const
{
    QVariantList out;
    if (!m_deps.grid)
        return out;
    for (const EpgProgram &p : m_deps.grid->state().searchResults) {
        const std::optional<Channel> channel = m_deps.grid->channelOfResult(p);
        out.append(QVariantMap{{QStringLiteral("title"), EpgText::displayTitle(p.title)},
                               {QStringLiteral("channel"), channel ? channel->name : QString()},
                               {QStringLiteral("hasChannel"), channel.has_value()},
                               {QStringLiteral("when"), compactDate(p.startTime.toLocalTime().date())
                                                            + QStringLiteral(" • ") + span(p)}});
    }
    return out;
}

void EpgGridScreenState::setSearchFocus(int focus)
{
    if (focus == m_searchFocus)
        return;
    m_searchFocus = focus;
    emit searchChanged();
}

void EpgGridScreenState::chooseResult(int index)
{
    startTask(selectSearchResult(index), "search result");
}

QCoro::Task<void> EpgGridScreenState::selectSearchResult(int index)
{
    if (!m_deps.grid)
        co_return;
    QPointer<EpgGridScreenState> self(this);
    const QList<EpgProgram> results = m_deps.grid->state().searchResults;
    if (index < 0 || index >= results.size())
        co_return;
    const EpgProgram program = results.at(index);
    const std::optional<Channel> channel = m_deps.grid->channelOfResult(program);
    closeSearch();
    // A result without a channel changes nothing: never an unrelated channel.
    if (!channel)
        co_return;
    const EpgGridState &s = m_deps.grid->state();
    if (s.filter.categoryId && channel->categoryId != *s.filter.categoryId) {
        QCoro::Task<void> load = m_deps.grid->setCategory(channel->categoryId);
        co_await load;
        if (!self || m_disposed)
            co_return;
    }
    if (m_deps.grid->jumpToProgram(program, *channel))
        keepFocusedRowVisible(true);
}

bool EpgGridScreenState::searchKeyPressed(int key, bool autoRepeat)
{
    if (!m_searchOpen)
        return false;
    guarded("search key", [&] {
        const int results = m_deps.grid ? int(m_deps.grid->state().searchResults.size()) : 0;
        const bool listShown = searchView() == QStringLiteral("results");
        const int last = listShown ? results - 1 : -1;
        if (KeyboardUtils::isBackKey(key)) {
            if (!autoRepeat)
                closeSearch();
            return;
        }
        int focus = m_searchFocus;
        switch (key) {
        case Qt::Key_Down:
            if (focus == CloseButton)
                focus = SearchField;
            else if (focus == SearchField)
                focus = last >= 0 ? 0 : ClearButton;
            else if (focus >= 0)
                focus = focus < last ? focus + 1 : ClearButton;
            break;
        case Qt::Key_Up:
            if (focus == SearchField)
                focus = CloseButton;
            else if (focus == 0)
                focus = SearchField;
            else if (focus > 0)
                focus = focus - 1;
            else if (focus == ClearButton || focus == CancelButton)
                focus = last >= 0 ? last : SearchField;
            break;
        case Qt::Key_Left:
            if (focus == CancelButton)
                focus = ClearButton;
            break;
        case Qt::Key_Right:
            if (focus == ClearButton)
                focus = CancelButton;
            break;
        default:
            if (isActivate(key) && !autoRepeat) {
                if (focus >= 0)
                    chooseResult(focus);
                else if (focus == ClearButton)
                    clearSearch();
                else if (focus == CancelButton || focus == CloseButton)
                    closeSearch();
            }
            return;
        }
        if (focus > last && focus >= 0)
            focus = SearchField;
        const bool toField = focus == SearchField && m_searchFocus != SearchField;
        setSearchFocus(focus);
        if (toField)
            emit focusSearchField();
    });
    return true;
}

// ---- details --------------------------------------------------------------------------------

void EpgGridScreenState::showProgramDetails(const EpgProgram &program, const Channel &channel)
{
    const QDateTime now = m_deps.time->now();
    m_details = program;
    m_detailsChannel = channel;
    m_detailsLive = program.startTime < now && program.endTime > now;
    m_detailsWatchFocused = m_detailsLive;
    emit detailsChanged();
}

QString EpgGridScreenState::detailsTitle() const
{
    return m_details ? EpgText::displayTitle(m_details->title) : QString();
}

QString EpgGridScreenState::detailsChannel() const
{
    return m_detailsChannel ? m_detailsChannel->name : QString();
}

QString EpgGridScreenState::detailsTime() const
{
    return m_details ? span(*m_details) : QString();
}

QString EpgGridScreenState::detailsDescription() const
{
    if (!m_details || !m_details->description)
        return QString();
    return EpgText::displayTitle(*m_details->description);
}

void EpgGridScreenState::setDetailsWatchFocused(bool watch)
{
    const bool next = watch && m_detailsLive;
    if (next == m_detailsWatchFocused)
        return;
    m_detailsWatchFocused = next;
    emit detailsChanged();
}

void EpgGridScreenState::closeDetails()
{
    if (!m_details)
        return;
    m_details.reset();
    m_detailsChannel.reset();
    m_detailsLive = false;
    m_detailsWatchFocused = false;
    emit detailsChanged();
    emit focusGrid();
}

void EpgGridScreenState::watchNow()
{
    guarded("watch now", [this] {
        if (!m_details || !m_detailsLive || !m_detailsChannel)
            return;
        const Channel channel = *m_detailsChannel;
        closeDetails();
        startTask(playChannel(channel), "play");
    });
}

bool EpgGridScreenState::detailsKeyPressed(int key, bool autoRepeat)
{
    if (!m_details)
        return false;
    guarded("details key", [&] {
        if (KeyboardUtils::isBackKey(key)) {
            if (!autoRepeat)
                closeDetails();
            return;
        }
        // [Close] [Watch Now]
        if (key == Qt::Key_Left)
            setDetailsWatchFocused(false);
        else if (key == Qt::Key_Right)
            setDetailsWatchFocused(true);
        else if (isActivate(key) && !autoRepeat) {
            if (m_detailsWatchFocused)
                watchNow();
            else
                closeDetails();
        }
    });
    return true;
}

// ---- playing --------------------------------------------------------------------------------

QCoro::Task<void> EpgGridScreenState::playChannel(Channel channel)
{
    // One start at a time; a second select while the PIN dialog is open opens no second one.
    if (m_isNavigating || m_startGate.isAsking())
        co_return;
    QPointer<EpgGridScreenState> self(this);
    const QPointer<QObject> owner(this);
    const std::function<bool()> stopped = [this] { return m_disposed; };
    QCoro::Task<bool> asking = m_startGate.pass(owner, stopped, m_deps.gate, channel.name);
    const bool allowed = co_await asking;
    if (!self || m_disposed || !allowed)
        co_return;
    m_isNavigating = true;
    emit changed();
    std::exception_ptr failure;
    try {
        // The stored address as the player needs it; no stream format, no last channel here.
        QCoro::Task<QString> resolving = m_deps.streamUrl(channel);
        const QString url = co_await resolving;
        if (self && !m_disposed && m_router) {
            emit channelStarted(channel.id);
            QCoro::Task<QVariant> push = m_router->goToLivePlayer(url, channel.name, channel.iconUrl);
            co_await push;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed)
        co_return;
    m_isNavigating = false;
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}
