/*
 * Builds the live screen's controller, fills in services it was not given, and ties its loading to
 * the profile and to syncs. componentComplete leads to start, which registers the focus scope,
 * listens for changes and loads the categories; a profile change or a finished sync loads them
 * again. dispose stops the timers, the scope and the listeners, and the destructor runs it as
 * well. setFocusZone keeps the remote's zone and the real keyboard focus in step, and state
 * changes reach the view through emitChanged.
 */
#include "presentation/screens/live/live_categories_screen_state.h"
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/browse/browser_dependencies.h"
#include "presentation/widgets/browse/browser_support.h"
#include "presentation/widgets/browse/category_search_controller.h"

#include "core/logging/app_logger.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "data/database/queries/catalogue_queries.h"
#include "data/database/queries/category_loader.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/epg/epg_provider.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/live/live_categories_log.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <exception>

// The live screen's services, its life with the view and its reactions to shared state. The
// rest is in live_categories_screen_state_<concern>.cpp: lists (categories and channel pages),
// filters (search, filters, sort, the narrow form's overlays), playback (favourites, starting a
// channel) and keys (keys, focus zones and pointer input).

using namespace LiveCategoriesLog;

// --- dependencies ---------------------------------------------------------------------------

LiveCategoriesScreenState::Dependencies LiveCategoriesScreenState::defaultDependencies()
{
    // A provider that has been set wins outright: its result is returned as it is, without the EPG
    // lookup below.
    if (const auto &provider = screenDependencyOverride<Dependencies>())
        return provider();
    Dependencies deps = browse::servicesOf<Dependencies>(AppServices::current());
    if (AppServices *container = AppServices::current())
        deps.epg = epgProvider(container);
    return deps;
}

// Counts only for screens built afterwards through the default constructor. An empty function
// removes the override, because it tests as false in defaultDependencies.
void LiveCategoriesScreenState::setDependencyOverride(std::function<Dependencies()> provider)
{
    screenDependencyOverride<Dependencies>() = std::move(provider);
}

LiveCategoriesScreenState::LiveCategoriesScreenState(QObject *parent)
    : LiveCategoriesScreenState(defaultDependencies(), parent)
{
}

// Gaps in the given dependencies are filled here, so the rest of the code can call the time
// source, the channel loader and the scope clock without testing them.
LiveCategoriesScreenState::LiveCategoriesScreenState(Dependencies dependencies, QObject *parent)
    : ScreenController(parent)
    , m_deps(std::move(dependencies))
    , m_categories(new CategoryListModel(this))
    , m_channels(new LiveChannelListModel(this))
{
    // Has to come before the select hold and the snack bar are made, since both take the time
    // source from here.
    if (!m_deps.time)
        m_deps.time = ScreenTimeSource::system();
    provideParentalGate(this, m_deps, &m_parentalGate);
    if (!m_deps.loadCategoryChannels) {
        // The weak pointer turns null when the notifier is destroyed; a load asked for after that
        // completes without doing anything.
        QPointer<SyncNotifier> sync = m_deps.sync;
        m_deps.loadCategoryChannels = [sync](QString categoryId) -> QCoro::Task<void> {
            if (sync) {
                QCoro::Task<void> load = sync->loadCategoryChannels(categoryId);
                co_await load;
            }
        };
    }
    if (!m_deps.msSinceScopeRestore)
        m_deps.msSinceScopeRestore = [] { return GlobalFocusEngine::msSinceLastScopeRestore(); };
    browse::attachCategoryList(m_categories, this);
    // Keeps the QML engine from ever collecting the model; the screen, as its parent, deletes it.
    QQmlEngine::setObjectOwnership(m_channels, QQmlEngine::CppOwnership);

    m_selectHold = browse::makeSelectHold(
        m_deps.time, [this] { guarded("select hold", [this] { onSelectHoldFired(); }); }, kSelectHoldMs);
    // The snack bar's timer function holds its own copy of the time source and does not reach back
    // through the screen.
    m_snackBar = new SnackBarState(
        [time = m_deps.time](int ms, std::function<void()> fire) { return time->singleShot(ms, std::move(fire)); },
        this);
}

LiveCategoriesScreenState::~LiveCategoriesScreenState()
{
    dispose();
}

// QML calls this once the initial properties are set, which is why loading starts here and not in
// the constructor.
void LiveCategoriesScreenState::componentComplete()
{
    guarded("start", [this] { start(); });
}

// --- lifecycle ------------------------------------------------------------------------------

void LiveCategoriesScreenState::start()
{
    if (!beginStart())
        return;
    if (m_deps.registerFocusScope)
        m_scope.push(QStringLiteral("live_categories_screen"), this, kTag,
                     [this](NavDirection direction) { return handleEngineNavigation(direction); },
                     [this] { handleEngineBack(); });
    // The listeners are in place before the first load starts, so a profile change or a sync that
    // ends during the load is not missed.
    BrowserReloads::Callbacks reloads;
    reloads.msSinceScopeRestore = m_deps.msSinceScopeRestore;
    reloads.profileChanged = [this] { guarded("profile change", [this] { onProfileChanged(); }); };
    reloads.syncCompleted = [this] { guarded("sync change", [this] { onSyncCompleted(); }); };
    m_reloads.listen(this, m_deps.users, m_deps.sync, std::move(reloads));
    showProfile(profile());
    startLoad(loadCategories(), "categories");
}

void LiveCategoriesScreenState::dispose()
{
    if (!beginDispose())
        return;
    *m_alive = false;
    // The hold's callback captures the screen, so a pending one must not fire after this point.
    if (m_selectHold)
        m_selectHold->cancel();
    if (m_snackBar)
        m_snackBar->hide();
    m_scope.pop();
    m_reloads.stop();
}

void LiveCategoriesScreenState::setMainFocusItem(QQuickItem *item)
{
    m_scope.setMainFocusItem(item);
}

// Takes the task over and returns without waiting for its end. The label is copied into a QString,
// so the caller's text need not outlive the call.
void LiveCategoriesScreenState::startLoad(QCoro::Task<void> task, const char *what)
{
    browse::runLogged(std::move(task), kTag, QString::fromLatin1(what));
}

// --- small helpers --------------------------------------------------------------------------

std::optional<User> LiveCategoriesScreenState::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

// Without a settings service nothing is hidden.
bool LiveCategoriesScreenState::hideAdult() const
{
    return m_deps.settings && m_deps.settings->settings().hideAdultChannels;
}

QStringList LiveCategoriesScreenState::activeFilters() const
{
    QStringList out(m_activeFilters.begin(), m_activeFilters.end());
    // Sorted, so the same filters give the same list whatever order the container keeps them in.
    out.sort();
    return out;
}

// Counts the two filters and a sort other than the channel number: HD only with sorting by name
// gives 2, and the highest count is 3. Favourites are left out, as they have a chip of their own.
QString LiveCategoriesScreenState::filtersLabel() const
{
    int n = 0;
    if (m_activeFilters.contains(kHdOnly))
        ++n;
    if (m_activeFilters.contains(kHasEpg))
        ++n;
    if (m_sortBy != kSortChannelNum)
        ++n;
    return browse::filtersLabel(n);
}

QVariantList LiveCategoriesScreenState::filterOptions() const
{
    return browse::filterChips(kFavourites, kFiltersChip, filtersLabel());
}

QString LiveCategoriesScreenState::selectedCategoryName() const
{
    const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex);
    if (!entry)
        return QString();
    // A category without a name shows as Unknown, while no selected category at all gives an empty
    // string.
    return entry->name.isEmpty() ? QStringLiteral("Unknown") : entry->name;
}

QStringList LiveCategoriesScreenState::sortKeys()
{
    return {kSortChannelNum, QStringLiteral("name"), QStringLiteral("name_desc")};
}

// Narrowing moves the zone out of the sidebar or header; widening again leaves it where it is.
void LiveCategoriesScreenState::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    // The narrow form has no sidebar: its list takes the keys.
    if (m_narrow && (m_zone == SidebarZone || m_zone == HeaderZone))
        m_zone = ContentZone;
    emitChanged();
}

bool LiveCategoriesScreenState::isNarrow(qreal width, qreal height)
{
    return browse::isNarrow(width, height);
}

const Channel *LiveCategoriesScreenState::focusedChannel() const
{
    return m_channels->at(m_focusedChannelIndex);
}

void LiveCategoriesScreenState::setZone(Zone zone)
{
    // ContentZone has no flag of its own: three false values stand for it.
    setFocusZone(zone == HeaderZone, zone == FilterBarZone, zone == SidebarZone);
}

void LiveCategoriesScreenState::setFocusZone(bool header, bool filterBar, bool sidebar)
{
    // The flags have an order, header before filter bar before sidebar, so header and filterBar
    // both true give HeaderZone.
    m_zone = header ? HeaderZone : filterBar ? FilterBarZone : sidebar ? SidebarZone : ContentZone;
    if (header || filterBar || sidebar)
        m_isFavouriteButtonFocused = false;
    // The top bar gives the keyboard focus to the search field or a chip while the remote focus
    // is there. Leaving either hands it back to the screen's focus item first, also while the
    // field is being edited: otherwise the field would go on taking keys meant for the list.
    const bool onSearch = searchFieldFocused();
    // An index below SearchField does not count as being in the bar, even though the zone is
    // FilterBarZone.
    const bool inBar = m_zone == FilterBarZone && m_filterBarFocusIndex >= SearchField;
    // Compares the last call with this one. Going from the search field to a chip gives the focus
    // back through the first half, although the bar is not left; going from a chip to the list
    // does so through the second. Moving between two chips gives nothing back.
    const bool giveBack = (m_keysOnSearch && !onSearch) || (m_keysInBar && !inBar);
    // Stored before the signal goes out, so a handler that calls in here again compares with the
    // new state and does not signal twice.
    m_keysOnSearch = onSearch;
    m_keysInBar = inBar;
    if (giveBack)
        emit keyFocusReturned();
    emitChanged();
}

// Kept by category id and not by row, so the place still fits after the categories are reordered.
// With no category selected nothing is stored.
void LiveCategoriesScreenState::rememberFocusedRow()
{
    if (const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex))
        m_rememberedChannelIndex.insert(entry->categoryId, m_focusedChannelIndex);
}

bool LiveCategoriesScreenState::isEditingText() const
{
    return GlobalFocusEngine::instance()->textFieldEditingMode();
}

// The engine's editing mode is shared by the whole application, so it counts only while this
// screen's search field has the focus.
bool LiveCategoriesScreenState::textEditing() const
{
    return searchFieldFocused() && isEditingText();
}

void LiveCategoriesScreenState::showSnack(const QString &text)
{
    m_snackBar->show(text, SnackBarState::kInfo, kSnackMs);
}

// --- reactions to shared state --------------------------------------------------------------

void LiveCategoriesScreenState::onProfileChanged()
{
    // A notification alone is not enough: the lists are thrown away only when the profile really
    // differs.
    if (!switchedProfile(profile()))
        return;
    QM_LOG(Info, Ui, "LIVE_CATS", QStringLiteral("[LIVE_CATS] User changed, refreshing categories..."));
    m_paging.clear(); // replies for the previous profile are dropped
    // Emptied before the new load starts, so the previous profile's categories and channels are
    // not on view while it runs.
    m_categories->replaceAll({});
    m_channels->clear();
    m_selectedCategoryIndex = 2;
    m_focusedChannelIndex = 0;
    m_currentCategoryId.reset();
    m_errorText.clear();
    emitChanged();
    startLoad(loadCategories(), "categories");
}

// Unlike a profile change, this clears nothing first: the lists, the selection and the focused row
// stand while the categories load again.
void LiveCategoriesScreenState::onSyncCompleted()
{
    QM_LOG(Info, Ui, "LIVE_CATS", QStringLiteral("[LIVE_CATS] Sync completed, refreshing categories..."));
    startLoad(loadCategories(), "categories");
}
