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
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <exception>

namespace {

const QString kTag = QStringLiteral("LIVE_CATS");

template <typename F>
void guarded(const char *what, F &&fn)
{
    browse::guarded(kTag, what, std::forward<F>(fn));
}

bool isSelectKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select || key == Qt::Key_Space;
}

bool isEnterOrSelect(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

bool isBackKey(int key)
{
    return BackKeyRule::isBackKey(key);
}

const QString kDown = QStringLiteral("down");

} // namespace

// --- dependencies ---------------------------------------------------------------------------

LiveCategoriesScreenState::Dependencies LiveCategoriesScreenState::defaultDependencies()
{
    if (const auto &provider = screenDependencyOverride<Dependencies>())
        return provider();
    Dependencies deps = browse::servicesOf<Dependencies>(AppServices::current());
    if (AppServices *container = AppServices::current())
        deps.epg = epgProvider(container);
    return deps;
}

void LiveCategoriesScreenState::setDependencyOverride(std::function<Dependencies()> provider)
{
    screenDependencyOverride<Dependencies>() = std::move(provider);
}

LiveCategoriesScreenState::LiveCategoriesScreenState(QObject *parent)
    : LiveCategoriesScreenState(defaultDependencies(), parent)
{
}

LiveCategoriesScreenState::LiveCategoriesScreenState(Dependencies dependencies, QObject *parent)
    : ScreenController(parent)
    , m_deps(std::move(dependencies))
    , m_categories(new CategoryListModel(this))
    , m_channels(new LiveChannelListModel(this))
{
    if (!m_deps.time)
        m_deps.time = ScreenTimeSource::system();
    provideParentalGate(this, m_deps, &m_parentalGate);
    if (!m_deps.loadCategoryChannels) {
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
    QQmlEngine::setObjectOwnership(m_channels, QQmlEngine::CppOwnership);

    m_selectHold = browse::makeSelectHold(
        m_deps.time, [this] { guarded("select hold", [this] { onSelectHoldFired(); }); }, kSelectHoldMs);
    m_snackBar = new SnackBarState(
        [time = m_deps.time](int ms, std::function<void()> fire) { return time->singleShot(ms, std::move(fire)); },
        this);
}

LiveCategoriesScreenState::~LiveCategoriesScreenState()
{
    dispose();
}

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

void LiveCategoriesScreenState::startLoad(QCoro::Task<void> task, const char *what)
{
    browse::runLogged(std::move(task), kTag, QString::fromLatin1(what));
}

// --- small helpers --------------------------------------------------------------------------

std::optional<User> LiveCategoriesScreenState::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

bool LiveCategoriesScreenState::hideAdult() const
{
    return m_deps.settings && m_deps.settings->settings().hideAdultChannels;
}

QStringList LiveCategoriesScreenState::activeFilters() const
{
    QStringList out(m_activeFilters.begin(), m_activeFilters.end());
    out.sort();
    return out;
}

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
    return entry->name.isEmpty() ? QStringLiteral("Unknown") : entry->name;
}

QStringList LiveCategoriesScreenState::sortKeys()
{
    return {kSortChannelNum, QStringLiteral("name"), QStringLiteral("name_desc")};
}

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
    setFocusZone(zone == HeaderZone, zone == FilterBarZone, zone == SidebarZone);
}

void LiveCategoriesScreenState::setFocusZone(bool header, bool filterBar, bool sidebar)
{
    m_zone = header ? HeaderZone : filterBar ? FilterBarZone : sidebar ? SidebarZone : ContentZone;
    if (header || filterBar || sidebar)
        m_isFavouriteButtonFocused = false;
    // The top bar gives the keyboard focus to the search field or a chip while the remote focus
    // is there. Leaving either hands it back to the screen's focus item first, also while the
    // field is being edited: otherwise the field would go on taking keys meant for the list.
    const bool onSearch = searchFieldFocused();
    const bool inBar = m_zone == FilterBarZone && m_filterBarFocusIndex >= SearchField;
    const bool giveBack = (m_keysOnSearch && !onSearch) || (m_keysInBar && !inBar);
    m_keysOnSearch = onSearch;
    m_keysInBar = inBar;
    if (giveBack)
        emit keyFocusReturned();
    emitChanged();
}

void LiveCategoriesScreenState::rememberFocusedRow()
{
    if (const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex))
        m_rememberedChannelIndex.insert(entry->categoryId, m_focusedChannelIndex);
}

bool LiveCategoriesScreenState::isEditingText() const
{
    return GlobalFocusEngine::instance()->textFieldEditingMode();
}

bool LiveCategoriesScreenState::textEditing() const
{
    return searchFieldFocused() && isEditingText();
}

void LiveCategoriesScreenState::showSnack(const QString &text)
{
    m_snackBar->show(text, SnackBarState::kInfo, kSnackMs);
}

// --- categories -----------------------------------------------------------------------------

QCoro::Task<QList<CategoryEntry>> LiveCategoriesScreenState::readCategories(QString userId)
{
    QCoro::Task<CategoryLoadResult<LiveCategory>> load = CategoryLoader::loadLiveCategories(m_deps.database, userId, hideAdult());
    const CategoryLoadResult<LiveCategory> result = co_await load;
    const QList<LiveCategory> enriched = CategoryLoader::enrichCategoriesWithCounts<LiveCategory>(
        result.categoryCounts, result.categories,
        [](const LiveCategory &c, qint64 count, bool loaded) {
            return c.copyWith({.isLoaded = loaded, .itemCount = count});
        },
        [](const LiveCategory &c) { return c.categoryId; }, [](const LiveCategory &c) { return qint64(c.itemCount); },
        [](const LiveCategory &c) { return bool(c.isLoaded); });
    QList<CategoryEntry> entries;
    entries.reserve(enriched.size() + 2);
    entries.append({kFavourites, QStringLiteral("Favourites"), result.favoriteCount, true, true});
    entries.append({kAll, QStringLiteral("All Channels"), result.totalCount, true, true});
    for (const LiveCategory &c : enriched)
        entries.append({c.categoryId, c.name, qint64(c.itemCount), bool(c.isLoaded), false});
    co_return entries;
}

QCoro::Task<void> LiveCategoriesScreenState::loadCategories()
{
    const std::optional<User> user = profile();
    if (!user || !m_deps.database)
        co_return;
    const quint64 generation = ++m_categoriesGeneration;
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
    const QList<CategoryEntry> entries = co_await read;
    if (!self || m_disposed || generation != m_categoriesGeneration)
        co_return;
    m_categories->replaceAll(entries);
    if (m_categories->count() > 0) {
        m_selectedCategoryIndex = browse::selectedCategoryIn(m_selectedCategoryIndex, m_categories->count());
        m_focusedCategoryIndex = m_selectedCategoryIndex;
        startLoad(loadChannelsForCategory(m_categories->at(m_selectedCategoryIndex)->categoryId), "channels");
    }
    setZone(m_narrow ? ContentZone : SidebarZone);
    emit scrollCategoryTo(m_focusedCategoryIndex, kDown, true);
    emit categoriesLoaded();
}

QCoro::Task<void> LiveCategoriesScreenState::loadChannelsForCategory(QString categoryId)
{
    m_searchQuery.clear();
    m_activeFilters.clear();
    m_sortBy = kSortChannelNum;
    emitChanged();
    m_currentCategoryId = categoryId;
    QCoro::Task<void> load = loadPagedChannels(categoryId, true);
    co_await load;
}

// --- pages ----------------------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::loadPagedChannels(QString categoryId, bool reset)
{
    const std::optional<User> user = profile();
    if (!user || !m_deps.database || m_disposed)
        co_return;
    CataloguePaging::Ticket ticket;
    if (reset) {
        ticket = m_paging.beginReset();
        m_errorText.clear();
    } else {
        // One next page at a time, never while the first page loads, never past the end.
        const std::optional<CataloguePaging::Ticket> next = m_paging.beginNext();
        if (!next)
            co_return;
        ticket = *next;
    }
    emitChanged();
    QPointer<LiveCategoriesScreenState> self(this);
    auto stale = [&] { return !self || self->m_disposed || !self->m_paging.isCurrent(ticket); };

    try {
        // A provider category whose channels were never downloaded is downloaded first.
        if (reset && categoryId != kAll && categoryId != kFavourites) {
            const int index = m_categories->indexOf(categoryId);
            const CategoryEntry *entry = m_categories->at(index);
            if (entry && !entry->isSpecial && !entry->isLoaded) {
                QCoro::Task<void> download = m_deps.loadCategoryChannels(categoryId);
                co_await download;
                if (stale())
                    co_return;
                QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
                const QList<CategoryEntry> entries = co_await read;
                if (stale())
                    co_return;
                m_categories->replaceAll(entries);
            }
        }

        db::queries::ChannelPageQuery query;
        query.userId = user->id;
        query.category = categoryId == kAll ? std::nullopt : std::optional<QString>(categoryId);
        query.hideAdult = hideAdult();
        query.hdOnly = m_activeFilters.contains(kHdOnly);
        query.favoritesOnly = m_activeFilters.contains(kFavourites);
        query.withGuideOnly = m_activeFilters.contains(kHasEpg);
        query.offset = ticket.offset;
        query.nameFilter = m_searchQuery.isEmpty() ? std::nullopt : std::optional<QString>(m_searchQuery);
        query.sortKey = m_sortBy;
        QCoro::Task<QList<Channel>> read = m_deps.database->getPagedChannels(query);
        const QList<Channel> page = co_await read;
        if (stale())
            co_return;

        m_paging.pageArrived(ticket, int(page.size()));
        if (reset) {
            m_channels->replaceAll(page);
            const int remembered = m_rememberedChannelIndex.value(categoryId, 0);
            m_focusedChannelIndex = remembered < page.size() ? remembered : 0;
        } else {
            m_channels->append(page);
        }
        if (const CategoryEntry *selected = m_categories->at(m_selectedCategoryIndex); selected && !selected->isSpecial)
            m_categories->replaceAt(m_selectedCategoryIndex, selected->copyWith(selected->itemCount, true));
        emitChanged();
        if (reset) {
            if (m_focusedChannelIndex == 0)
                emit scrollContentToTop();
            else
                emit jumpContentTo(m_focusedChannelIndex);
        }
        emit pageApplied(reset, int(page.size()));

        // Now/next for the page: one batch.
        QStringList guideIds;
        for (const Channel &c : page) {
            if (c.epgChannelId && !c.epgChannelId->isEmpty())
                guideIds.append(*c.epgChannelId);
        }
        if (!guideIds.isEmpty() && m_deps.epg)
            startLoad(m_deps.epg->loadEpgForChannels(guideIds), "now/next");
        // Keys may have run ahead of the page: ask for the next one when the focus is near.
        if (!reset)
            maybeLoadNextPageNear(m_focusedChannelIndex);
    } catch (const std::exception &e) {
        if (stale())
            co_return;
        AppLogger::error(QStringLiteral("Error loading paged channels: ") + QString::fromUtf8(e.what()),
                         LogCategory::Database, kTag);
        m_paging.failed(ticket);
        if (reset) {
            // Never the previous category's rows under this category's name.
            m_channels->clear();
            m_focusedChannelIndex = 0;
            m_errorText = QStringLiteral("Could not load the channels of this category.");
        }
        emitChanged();
    }
}

void LiveCategoriesScreenState::maybeLoadNextPageNear(int index)
{
    if (!m_currentCategoryId || !m_paging.canLoadNext())
        return;
    if (index >= m_channels->count() - kNextPageDistanceRows)
        startLoad(loadPagedChannels(*m_currentCategoryId, false), "next page");
}

void LiveCategoriesScreenState::contentScrolled(qreal offset, qreal maxOffset)
{
    guarded("scroll", [&] {
        if (!m_paging.canLoadNext() || !m_currentCategoryId)
            return;
        if (offset >= maxOffset - kNextPageDistancePx)
            startLoad(loadPagedChannels(*m_currentCategoryId, false), "next page");
    });
}

// --- search, filters, sort ------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::applyFilters()
{
    if (!profile() || m_categories->count() == 0)
        co_return;
    const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex);
    if (!entry)
        co_return;
    m_currentCategoryId = entry->categoryId;
    QCoro::Task<void> load = loadPagedChannels(entry->categoryId, true);
    co_await load;
}

void LiveCategoriesScreenState::setSearchQuery(const QString &text)
{
    guarded("search", [&] {
        if (text == m_searchQuery)
            return;
        m_searchQuery = text;
        emitChanged();
        startLoad(applyFilters(), "search");
    });
}

void LiveCategoriesScreenState::toggleFavouritesFilter()
{
    guarded("favourites filter", [&] {
        if (m_activeFilters.contains(kFavourites))
            m_activeFilters.remove(kFavourites);
        else
            m_activeFilters.insert(kFavourites);
        emitChanged();
        startLoad(applyFilters(), "filter");
    });
}

void LiveCategoriesScreenState::applyFilterState(bool favourites, bool hdOnly, bool hasEpg, const QString &sortBy)
{
    auto set = [this](const QString &key, bool on) {
        if (on)
            m_activeFilters.insert(key);
        else
            m_activeFilters.remove(key);
    };
    set(kFavourites, favourites);
    set(kHdOnly, hdOnly);
    set(kHasEpg, hasEpg);
    m_sortBy = sortBy.isEmpty() ? kSortChannelNum : sortBy;
    emitChanged();
    startLoad(applyFilters(), "filters");
}

// --- the filter overlay ---------------------------------------------------------------------

void LiveCategoriesScreenState::showFilterOverlay()
{
    guarded("filter overlay", [&] {
        if (m_filterOverlayOpen)
            return;
        m_filterOverlayOpen = true;
        emit filterOverlayChanged();
    });
}

void LiveCategoriesScreenState::closeFilterOverlay()
{
    if (!m_filterOverlayOpen)
        return;
    m_filterOverlayOpen = false;
    emit filterOverlayChanged();
}

MobileFilterState LiveCategoriesScreenState::filterState() const
{
    MobileFilterState state;
    state.showFavouritesOnly = m_activeFilters.contains(kFavourites);
    state.hdOnly = m_activeFilters.contains(kHdOnly);
    state.hasEpg = m_activeFilters.contains(kHasEpg);
    state.sortBy = m_sortBy;
    return state;
}

void LiveCategoriesScreenState::applyMobileFilters(const MobileFilterState &state)
{
    guarded("filter overlay", [&] {
        closeFilterOverlay();
        // Unknown sort keys fall back to the channel number, as an empty one does.
        const QString sortBy = state.sortBy.value_or(QString());
        applyFilterState(state.showFavouritesOnly, state.hdOnly, state.hasEpg,
                         sortKeys().contains(sortBy) ? sortBy : kSortChannelNum);
    });
}

// --- the narrow form's category overlay -----------------------------------------------------

QStringList LiveCategoriesScreenState::overlayCategoryNames() const
{
    return m_categories->names();
}

QVariantList LiveCategoriesScreenState::overlayCategoryCounts() const
{
    return m_categories->loadedCounts();
}

void LiveCategoriesScreenState::narrowCategorySelected(int index)
{
    guarded("category", [&] {
        const CategoryEntry *entry = m_categories->at(index);
        if (!entry)
            return;
        m_selectedCategoryIndex = index;
        m_focusedCategoryIndex = index;
        emitChanged();
        startLoad(loadChannelsForCategory(entry->categoryId), "channels");
    });
}

// --- the narrow form's search dialog --------------------------------------------------------

void LiveCategoriesScreenState::attachSearchDialog(QObject *controller)
{
    browse::attachSearch(controller, this, [this] { return m_disposed; },
                         [this](QString text) { return searchDialogResults(std::move(text)); });
}

QCoro::Task<QVariantList> LiveCategoriesScreenState::searchDialogResults(QString text)
{
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<QList<Channel>> search = searchChannels(text);
    const QList<Channel> rows = co_await search;
    QVariantList out;
    if (!self || m_disposed)
        co_return out;
    m_searchHits.clear();
    out.reserve(rows.size());
    for (const Channel &c : rows) {
        m_searchHits.insert(c.id, c);
        out.append(QVariantMap{{QStringLiteral("channelId"), c.id},
                               {QStringLiteral("name"), c.name},
                               {QStringLiteral("iconUrl"), c.iconUrl.value_or(QString())},
                               {QStringLiteral("isHd"), c.isHd}});
    }
    co_return out;
}

void LiveCategoriesScreenState::openSearchDialog()
{
    // Without an active profile there is nothing to search.
    if (m_searchDialogOpen || !profile())
        return;
    m_searchDialogOpen = true;
    emit searchDialogChanged();
}

void LiveCategoriesScreenState::closeSearchDialog()
{
    if (!m_searchDialogOpen)
        return;
    m_searchDialogOpen = false;
    emit searchDialogChanged();
}

void LiveCategoriesScreenState::searchResultChosen(const QVariant &item)
{
    guarded("search result", [&] {
        closeSearchDialog();
        const QString id = item.toMap().value(QStringLiteral("channelId")).toString();
        const auto hit = m_searchHits.constFind(id);
        if (hit == m_searchHits.cend())
            return;
        startLoad(playChannel(*hit), "play");
    });
}

QCoro::Task<QList<Channel>> LiveCategoriesScreenState::searchChannels(QString text)
{
    const std::optional<User> user = profile();
    if (!user || !m_deps.database)
        co_return QList<Channel>{};
    QCoro::Task<QList<Channel>> search = m_deps.database->searchChannels(user->id, text);
    QList<Channel> rows = co_await search;
    // The same rule as the lists: adult names stay hidden while the setting says so.
    if (hideAdult())
        rows.removeIf([](const Channel &c) { return SettingsService::isAdultContent(c.name); });
    co_return rows;
}

// --- favourites -----------------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::toggleFavorite(Channel channel)
{
    if (!m_deps.database)
        co_return;
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleChannelFavorite(channel.id);
    const std::optional<bool> state = co_await toggle;
    if (!self || m_disposed)
        co_return;
    // The mark is what the database holds now, not the opposite of what the row showed.
    bool favourite = !channel.isFavorite;
    if (state) {
        favourite = *state;
    } else {
        QCoro::Task<QList<Channel>> reread =
            m_deps.database->selectRows<Channel>(QStringLiteral("WHERE \"id\" = ? LIMIT 1"), {channel.id});
        const QList<Channel> rows = co_await reread;
        if (!self || m_disposed)
            co_return;
        if (rows.isEmpty())
            co_return;
        favourite = rows.first().isFavorite;
    }
    const int index = m_channels->indexOfId(channel.id);
    if (const Channel *row = m_channels->at(index))
        m_channels->replaceAt(index, row->copyWith({.isFavorite = favourite}));

    if (const std::optional<User> user = profile()) {
        QCoro::Task<qint64> count = m_deps.database->getFavoriteChannelCount(user->id, hideAdult());
        const qint64 favourites = co_await count;
        if (!self || m_disposed)
            co_return;
        browse::setFavouritesCount(m_categories, kFavourites, favourites);
    }
    showSnack(channel.name + (favourite ? QStringLiteral(" added to Favorites") : QStringLiteral(" removed from Favorites")));
    const CategoryEntry *selected = m_categories->at(m_selectedCategoryIndex);
    if (selected && selected->categoryId == kFavourites) {
        QCoro::Task<void> reload = loadChannelsForCategory(kFavourites);
        co_await reload;
    }
}

QCoro::Task<void> LiveCategoriesScreenState::toggleChannelFavourite(Channel channel)
{
    if (!m_deps.database)
        co_return;
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleChannelFavorite(channel.id);
    co_await toggle;
    if (!self || m_disposed)
        co_return;
    QCoro::Task<QList<Channel>> reread =
        m_deps.database->selectRows<Channel>(QStringLiteral("WHERE \"id\" = ? LIMIT 1"), {channel.id});
    const QList<Channel> rows = co_await reread;
    const std::optional<User> user = profile();
    if (!self || m_disposed || rows.isEmpty() || !user)
        co_return;
    QCoro::Task<qint64> count = m_deps.database->getFavoriteChannelCount(user->id, hideAdult());
    const qint64 favourites = co_await count;
    if (!self || m_disposed)
        co_return;
    const int index = m_channels->indexOfId(channel.id);
    if (index >= 0)
        m_channels->replaceAt(index, rows.first());
    browse::setFavouritesCount(m_categories, kFavourites, favourites);
}

// --- starting a channel ---------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::playChannel(Channel channel)
{
    // One start at a time; a second select while the PIN dialog is open opens no second one.
    if (m_isNavigating || m_startGate.isAsking())
        co_return;
    QPointer<LiveCategoriesScreenState> self(this);
    const QPointer<QObject> owner(this);
    const std::function<bool()> stopped = [this] { return m_disposed; };
    QCoro::Task<bool> asking = m_startGate.pass(owner, stopped, m_deps.gate, channel.name);
    const bool allowed = co_await asking;
    if (!self || m_disposed || !allowed)
        co_return;
    m_isNavigating = true;
    emitChanged();
    std::exception_ptr failure;
    try {
        const QString url = channel.streamUrl.value_or(QString());
        const std::optional<User> user = profile();
        // The stream format belongs to provider-API live URLs; a playlist entry plays as listed.
        const bool xtream = user && user->accountType == AccountType::XtreamCodes;
        const QString playUrl = (xtream && m_deps.settings) ? m_deps.settings->applyStreamFormat(url) : url;
        if (m_deps.settings)
            m_deps.settings->setLastChannelId(channel.id);
        if (m_router) {
            QCoro::Task<QVariant> push = m_router->goToLivePlayer(playUrl, channel.name, channel.iconUrl);
            co_await push;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed)
        co_return;
    QCoro::Task<void> pause = m_deps.time->sleep(std::chrono::milliseconds(kNavigationGuardMs));
    co_await pause;
    if (!self || m_disposed)
        co_return;
    m_isNavigating = false;
    emitChanged();
    if (failure)
        std::rethrow_exception(failure);
}

void LiveCategoriesScreenState::navigateTo(const QString &location)
{
    if (m_isNavigating || !m_router)
        return;
    m_isNavigating = true;
    emitChanged();
    // Named: GCC 12 destroys temporaries passed to a coroutine twice.
    const QPointer<ScreenController> self(this);
    const std::function<void()> arrived = [this] {
        m_isNavigating = false;
        emitChanged();
    };
    startLoad(pushThen(m_router, location, self, arrived), "navigation");
}

// --- reactions to shared state --------------------------------------------------------------

void LiveCategoriesScreenState::onProfileChanged()
{
    if (!switchedProfile(profile()))
        return;
    QM_LOG(Info, Ui, "LIVE_CATS", QStringLiteral("[LIVE_CATS] User changed, refreshing categories..."));
    m_paging.clear(); // replies for the previous profile are dropped
    m_categories->replaceAll({});
    m_channels->clear();
    m_selectedCategoryIndex = 2;
    m_focusedChannelIndex = 0;
    m_currentCategoryId.reset();
    m_errorText.clear();
    emitChanged();
    startLoad(loadCategories(), "categories");
}

void LiveCategoriesScreenState::onSyncCompleted()
{
    QM_LOG(Info, Ui, "LIVE_CATS", QStringLiteral("[LIVE_CATS] Sync completed, refreshing categories..."));
    startLoad(loadCategories(), "categories");
}

// --- keys -----------------------------------------------------------------------------------

bool LiveCategoriesScreenState::keyPressed(int key, bool autoRepeat)
{
    bool handled = false;
    guarded("key", [&] {
        if (m_isNavigating) {
            handled = true;
            return;
        }
        if (m_filterOverlayOpen || m_searchDialogOpen) {
            // The overlay or dialog holds the keys while it is open; a stray one is swallowed.
            handled = true;
            return;
        }
        if (isBackKey(key)) {
            // Acts on the release (keyReleased), once per press. While the search text is
            // edited only Go Back gets here (the field keeps Escape): it clears the search.
            m_backKey.press(key, autoRepeat);
            handled = true;
            return;
        }
        if (m_narrow) {
            // The narrow layout takes its own keys; of those it leaves, S opens the search
            // dialog and G the guide.
            if (autoRepeat)
                return;
            if (key == Qt::Key_S) {
                openSearchDialog();
                handled = true;
            } else if (key == Qt::Key_G) {
                navigateTo(QStringLiteral("/live/epg"));
                handled = true;
            }
            return;
        }
        // Select on the search field is the field's (editing, submit); it arms nothing here.
        if (isSelectKey(key) && searchFieldFocused())
            return;
        if (isSelectKey(key)) {
            m_selectHold->press(autoRepeat);
            handled = true;
            return;
        }
        if (textEditing() && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Backspace
                              || key == Qt::Key_Delete))
            return;
        if (key == Qt::Key_S && m_zone != FilterBarZone) {
            m_filterBarFocusIndex = SearchField;
            const bool heart = m_isFavouriteButtonFocused;
            setZone(FilterBarZone);
            m_isFavouriteButtonFocused = heart;
            emitChanged();
            handled = true;
            return;
        }
        if (key == Qt::Key_G && m_zone != FilterBarZone) {
            navigateTo(QStringLiteral("/live/epg"));
            handled = true;
            return;
        }
        if (key == Qt::Key_Backspace) {
            if (isEditingText())
                return;
            if (!searchFieldFocused()) {
                if (m_router && !m_isNavigating) {
                    m_isNavigating = true;
                    m_router->go(QStringLiteral("/home"));
                }
                handled = true;
                return;
            }
        }
        switch (m_zone) {
        case HeaderZone:
            handled = handleHeader(key, false, autoRepeat);
            break;
        case FilterBarZone:
            handled = handleFilterBar(key, false, autoRepeat);
            break;
        case SidebarZone:
            handled = handleSidebar(key, false, autoRepeat);
            break;
        case ContentZone:
            handled = handleChannelList(key, false, autoRepeat);
            break;
        }
    });
    return handled;
}

bool LiveCategoriesScreenState::keyReleased(int key, bool autoRepeat)
{
    bool handled = false;
    guarded("key release", [&] {
        if (m_isNavigating || m_filterOverlayOpen || m_searchDialogOpen) {
            handled = browse::releaseWhileHeld(key, autoRepeat, isSelectKey(key), *m_selectHold, m_backKey);
            return;
        }
        if (browse::releaseBackKey(key, autoRepeat, m_backKey, [this] { handleEngineBack(); })) {
            handled = true;
            return;
        }
        if (!isSelectKey(key) || m_narrow)
            return;
        handled = true;
        // A repeat's release, or a release whose press went elsewhere, selects nothing.
        if (m_selectHold->release(autoRepeat) == SelectHold::Release::Tap)
            selectReleased();
    });
    return handled;
}

void LiveCategoriesScreenState::selectReleased()
{
    switch (m_zone) {
    case HeaderZone:
        handleHeader(Qt::Key_Return, true, false);
        break;
    case FilterBarZone:
        handleFilterBar(Qt::Key_Return, true, false);
        break;
    case SidebarZone:
        handleSidebar(Qt::Key_Return, true, false);
        break;
    case ContentZone:
        if (const Channel *channel = focusedChannel()) {
            if (m_isFavouriteButtonFocused)
                startLoad(toggleFavorite(*channel), "favourite");
            else
                startLoad(playChannel(*channel), "play");
        }
        break;
    }
}

void LiveCategoriesScreenState::onSelectHoldFired()
{
    if (m_disposed)
        return;
    if (m_zone == ContentZone) {
        if (const Channel *channel = focusedChannel())
            startLoad(toggleFavorite(*channel), "favourite");
    }
}

void LiveCategoriesScreenState::searchSubmitted()
{
    // The field reports the submit while it handles the Enter press, which then still travels
    // on to the screen's key handler: the list takes over only after that press, so it cannot
    // also start the focused channel.
    QPointer<LiveCategoriesScreenState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->m_disposed || !self->searchFieldFocused())
                return;
            guarded("search submit", [&] {
                self->setZone(ContentZone);
                if (self->m_channels->count() > 0)
                    emit self->jumpContentTo(self->m_focusedChannelIndex);
            });
        },
        Qt::QueuedConnection);
}

void LiveCategoriesScreenState::searchFieldTookFocus()
{
    guarded("search focus", [&] {
        if (searchFieldFocused() || m_narrow || m_isNavigating)
            return;
        m_filterBarFocusIndex = SearchField;
        setZone(FilterBarZone);
    });
}

void LiveCategoriesScreenState::filterToggled(const QString &key)
{
    if (key == kFavourites)
        toggleFavouritesFilter();
}

void LiveCategoriesScreenState::filterDropdownTapped(const QString &key)
{
    if (key == kFiltersChip)
        showFilterOverlay();
}

bool LiveCategoriesScreenState::handleHeader(int key, bool released, bool repeat)
{
    if (released) {
        if (isEnterOrSelect(key) && m_headerFocusIndex == 0 && !m_isNavigating && m_router) {
            m_isNavigating = true;
            emitChanged();
            m_router->go(QStringLiteral("/home"));
        }
        return true;
    }
    Q_UNUSED(repeat);
    switch (key) {
    case Qt::Key_Right:
        m_filterBarFocusIndex = GuideButton;
        setZone(FilterBarZone);
        return true;
    case Qt::Key_Left:
        if (m_headerFocusIndex > 0) {
            --m_headerFocusIndex;
            emitChanged();
        }
        return true;
    case Qt::Key_Down:
        setZone(SidebarZone);
        return true;
    default:
        return false;
    }
}

bool LiveCategoriesScreenState::handleFilterBar(int key, bool released, bool repeat)
{
    if (released) {
        if (!isEnterOrSelect(key))
            return false;
        switch (m_filterBarFocusIndex) {
        case GuideButton:
            navigateTo(QStringLiteral("/live/epg"));
            return true;
        case SearchField:
            return false;
        case FavouritesChip:
            toggleFavouritesFilter();
            return true;
        case FiltersButton:
            showFilterOverlay();
            return true;
        default:
            return false;
        }
    }
    if (repeat)
        return false;
    switch (key) {
    case Qt::Key_Right:
        if (m_filterBarFocusIndex < FiltersButton) {
            ++m_filterBarFocusIndex;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Left:
        if (m_filterBarFocusIndex == GuideButton) {
            setZone(SidebarZone);
        } else {
            --m_filterBarFocusIndex;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Down:
        setZone(ContentZone);
        if (m_channels->count() > 0)
            emit jumpContentTo(m_focusedChannelIndex);
        return true;
    case Qt::Key_Up:
        m_headerFocusIndex = 0;
        setZone(HeaderZone);
        return true;
    default:
        break;
    }
    return false;
}

bool LiveCategoriesScreenState::handleSidebar(int key, bool released, bool repeat)
{
    if (released) {
        if (isEnterOrSelect(key))
            sidebarEnter();
        return true;
    }
    const int n = m_categories->count();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const NavigationResult step = browse::sidebarStep(key == Qt::Key_Up, m_focusedCategoryIndex, n);
        if (step.newIndex != m_focusedCategoryIndex) {
            m_focusedCategoryIndex = step.newIndex;
            emitChanged();
            emit scrollCategoryTo(m_focusedCategoryIndex, step.scrollDirection, repeat);
        }
        return true;
    }
    case Qt::Key_Left:
        m_headerFocusIndex = 0;
        setZone(HeaderZone);
        return true;
    case Qt::Key_Right:
        if (!repeat)
            sidebarEnter();
        return true;
    default:
        return false;
    }
}

void LiveCategoriesScreenState::sidebarEnter()
{
    const CategoryEntry *entry = m_categories->at(m_focusedCategoryIndex);
    if (!entry)
        return;
    if (!m_currentCategoryId || entry->categoryId != *m_currentCategoryId || m_channels->count() == 0) {
        m_selectedCategoryIndex = m_focusedCategoryIndex;
        m_focusedChannelIndex = std::max(0, m_rememberedChannelIndex.value(entry->categoryId, 0));
        emitChanged();
        startLoad(loadChannelsForCategory(entry->categoryId), "channels");
    }
    if (m_channels->count() == 0 && !m_paging.isLoading())
        return;
    if (m_focusedChannelIndex >= m_channels->count() && !m_paging.isLoading())
        m_focusedChannelIndex = 0;
    setZone(ContentZone);
    if (!m_paging.isLoading())
        emit scrollContentTo(m_focusedChannelIndex, kDown, false);
}

void LiveCategoriesScreenState::moveChannel(const NavigationResult &step, bool repeat)
{
    if (step.newIndex == m_focusedChannelIndex)
        return;
    m_focusedChannelIndex = step.newIndex;
    rememberFocusedRow();
    // The hot path of a held key: only the focus bindings re-evaluate.
    emit focusMoved();
    emit scrollContentTo(step.newIndex, step.scrollDirection, repeat);
    maybeLoadNextPageNear(step.newIndex);
}

bool LiveCategoriesScreenState::handleChannelList(int key, bool released, bool repeat)
{
    if (released || isSelectKey(key))
        return true;
    const int n = m_channels->count();
    switch (key) {
    case Qt::Key_Up:
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
        }
        if (m_focusedChannelIndex > 0) {
            moveChannel(ListScrollBehaviour::stepUp(m_focusedChannelIndex, n, false), repeat);
        } else {
            m_filterBarFocusIndex = SearchField;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Down:
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
        }
        if (n == 0)
            return true;
        if (m_focusedChannelIndex >= n - 1 && m_paging.hasMore()) {
            // More rows exist past the last loaded one: wait for them instead of wrapping.
            maybeLoadNextPageNear(m_focusedChannelIndex);
        } else {
            moveChannel(ListScrollBehaviour::stepDown(m_focusedChannelIndex, n), repeat);
        }
        return true;
    case Qt::Key_Right:
        if (!m_isFavouriteButtonFocused && focusedChannel()) {
            m_isFavouriteButtonFocused = true;
            emitChanged();
        }
        return true;
    case Qt::Key_Left:
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
            return true;
        }
        m_focusedCategoryIndex = m_selectedCategoryIndex;
        setZone(SidebarZone);
        emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
        return true;
    case Qt::Key_F:
        if (!repeat) {
            if (const Channel *channel = focusedChannel())
                startLoad(toggleChannelFavourite(*channel), "favourite");
        }
        return true;
    default:
        break;
    }
    return false;
}

bool LiveCategoriesScreenState::handleEngineBack()
{
    if (m_isNavigating)
        return true;
    switch (m_zone) {
    case ContentZone:
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
        } else if (m_narrow) {
            leave();
        } else {
            setZone(SidebarZone);
            emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
        }
        break;
    case HeaderZone:
    case SidebarZone:
        leave();
        break;
    case FilterBarZone:
        QM_LOG(Debug, Ui, "LIVE_CATS", QStringLiteral("FilterBar focused. Clearing focus zone and active filters."));
        setZone(ContentZone);
        m_searchQuery.clear();
        m_activeFilters.clear();
        emitChanged();
        startLoad(applyFilters(), "filters");
        break;
    }
    return true;
}

bool LiveCategoriesScreenState::handleEngineNavigation(NavDirection direction)
{
    const int key = browse::arrowKeyOf(direction);
    if (key == 0)
        return false;
    if (m_isNavigating)
        return true;
    switch (m_zone) {
    case HeaderZone:
        if (key == Qt::Key_Right) {
            m_filterBarFocusIndex = SearchField;
            setZone(FilterBarZone);
            return true;
        }
        return handleHeader(key, false, false);
    case FilterBarZone:
        return handleFilterBar(key, false, false);
    case SidebarZone:
        return handleSidebar(key, false, true);
    case ContentZone:
        if (key == Qt::Key_Up && m_focusedChannelIndex == 0) {
            m_filterBarFocusIndex = GuideButton;
            setZone(FilterBarZone);
            return true;
        }
        return handleChannelList(key, false, false);
    }
    return false;
}

// --- pointer input --------------------------------------------------------------------------

void LiveCategoriesScreenState::categoryClicked(int index)
{
    guarded("category click", [&] {
        const CategoryEntry *entry = m_categories->at(index);
        if (!entry)
            return;
        m_focusedCategoryIndex = index;
        m_selectedCategoryIndex = index;
        setZone(SidebarZone);
        startLoad(loadChannelsForCategory(entry->categoryId), "channels");
    });
}

void LiveCategoriesScreenState::categoryHovered(int index, bool hovered)
{
    if (hovered)
        m_hoveredCategoryIndex = index;
    else if (m_hoveredCategoryIndex == index)
        m_hoveredCategoryIndex.reset();
    emitChanged();
}

void LiveCategoriesScreenState::channelClicked(int index)
{
    guarded("channel click", [&] {
        if (const Channel *channel = m_channels->at(index))
            startLoad(playChannel(*channel), "play");
    });
}

void LiveCategoriesScreenState::channelLongPressed(int index)
{
    guarded("channel long press", [&] {
        if (const Channel *channel = m_channels->at(index))
            startLoad(toggleFavorite(*channel), "favourite");
    });
}

void LiveCategoriesScreenState::heartClicked(int index)
{
    channelLongPressed(index);
}

void LiveCategoriesScreenState::backClicked()
{
    guarded("back click", [&] { leave(); });
}

void LiveCategoriesScreenState::narrowBackClicked()
{
    guarded("back click", [&] {
        if (!m_router || m_isNavigating)
            return;
        m_isNavigating = true;
        emitChanged();
        // The router's redirect turns "/" into the home hub.
        m_router->go(QStringLiteral("/"));
    });
}

void LiveCategoriesScreenState::emitChanged()
{
    browse::emitBrowserChanged(this, m_shownFiltersLabel);
}

void LiveCategoriesScreenState::leave()
{
    if (!m_router || m_isNavigating)
        return;
    m_isNavigating = true;
    emitChanged();
    popOrGoHome();
}

void LiveCategoriesScreenState::guideClicked()
{
    guarded("guide", [&] { navigateTo(QStringLiteral("/live/epg")); });
}

