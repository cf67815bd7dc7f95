/*
 * Loads the active profile's favourites into three list models and turns keys, focus engine calls
 * and clicks into highlight moves, page pushes or leaving. Arrows from either source go through
 * handleEngineNavigation, and selects and taps meet in openEntry. Work that waits runs as a
 * coroutine under runLogged, which logs its failure, and checks after a wait that the screen still
 * exists. Three flags hold input back: m_loading blocks moves and opening until the first load
 * ends, while m_starting and m_leaving block a further opening.
 */
#include "presentation/screens/favorites/favorites_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/favorites/favorites_navigation.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QQmlEngine>
#include <algorithm>

namespace {

const QString kTag = QStringLiteral("FAVORITES");
const QString kUp = QStringLiteral("up");
const QString kDown = QStringLiteral("down");

// Entry points called from QML or the focus engine run their work through this, so an exception
// ends in the log instead of travelling into the caller's event handling.
template <typename F>
void guarded(const char *what, F &&fn)
{
    try {
        fn();
    } catch (...) {
        AppLogger::error(QStringLiteral("[FAVORITES] %1: %2")
                             .arg(QLatin1String(what), exceptionText(std::current_exception())),
                         LogCategory::Ui, kTag);
    }
}

// Callers drop the returned task, so an exception has to be caught here to be noticed. Both
// parameters are taken by value because they must outlive the call while the coroutine is
// suspended.
QCoro::Task<void> runLogged(QCoro::Task<void> task, QString what)
{
    try {
        co_await task;
    } catch (...) {
        AppLogger::error(QStringLiteral("[FAVORITES] %1: %2").arg(what, exceptionText(std::current_exception())),
                         LogCategory::Ui, kTag);
    }
}

QCoro::Task<bool> allowAll(QString)
{
    co_return true;
}

template <typename Row>
QList<FavoriteEntriesModel::Entry> entriesOf(const QList<Row> &rows)
{
    QList<FavoriteEntriesModel::Entry> out;
    out.reserve(rows.size());
    for (const Row &row : rows) {
        // Decided at compile time, so a Channel row needs no coverUrl and the other row types need
        // no iconUrl. A missing picture becomes an empty string.
        if constexpr (std::is_same_v<Row, Channel>)
            out.append({row.id, row.name, row.iconUrl.value_or(QString())});
        else
            out.append({row.id, row.name, row.coverUrl.value_or(QString())});
    }
    return out;
}

} // namespace

// --- the entries of a tab ---------------------------------------------------------------------

int FavoriteEntriesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is an entry, and entries have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FavoriteEntriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries.at(index.row());
    switch (role) {
    case EntryIdRole: return e.id;
    case NameRole: return e.name;
    case ImageUrlRole: return e.imageUrl;
    default: return {};
    }
}

QHash<int, QByteArray> FavoriteEntriesModel::roleNames() const
{
    return {{EntryIdRole, "entryId"}, {NameRole, "name"}, {ImageUrlRole, "imageUrl"}};
}

void FavoriteEntriesModel::replaceAll(QList<Entry> entries)
{
    // An unchanged list causes no reset, so a reload that finds nothing new leaves the views on
    // this model undisturbed.
    if (entries == m_entries)
        return;
    // Compared before the move, which leaves entries without a dependable size. The signal waits
    // until the reset has ended, so listeners read the new count.
    const bool countChange = entries.size() != m_entries.size();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    if (countChange)
        emit countChanged();
}

// --- dependencies -----------------------------------------------------------------------------

FavoritesScreenState::Dependencies FavoritesScreenState::defaultDependencies()
{
    // An installed provider replaces the defaults completely; the app services are not consulted
    // then.
    if (const auto &provider = screenDependencyOverride<Dependencies>())
        return provider();
    Dependencies deps;
    if (AppServices *services = AppServices::current()) {
        deps.database = services->database();
        deps.settings = services->settings();
        deps.users = services->activeUser();
        deps.activeProfile = EpgNotifier::profileOf(services->activeUser());
    }
    return deps;
}

void FavoritesScreenState::setDependencyOverride(std::function<Dependencies()> provider)
{
    screenDependencyOverride<Dependencies>() = std::move(provider);
}

FavoritesScreenState::FavoritesScreenState(QObject *parent)
    : FavoritesScreenState(defaultDependencies(), parent)
{
}

FavoritesScreenState::FavoritesScreenState(Dependencies dependencies, QObject *parent)
    : ScreenController(parent)
    , m_deps(std::move(dependencies))
{
    for (FavoriteEntriesModel *&model : m_models) {
        model = new FavoriteEntriesModel(this);
        // The models are children of this object, and the explicit ownership keeps the QML engine
        // from deleting them as well.
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        // tabLabels contains the counts and is announced by changed, so a new count has to be
        // passed on.
        connect(model, &FavoriteEntriesModel::countChanged, this, &FavoritesScreenState::changed);
    }
    // A gate handed in by the caller wins. Otherwise one is built only if there are settings and a
    // source for the PIN, either the active user or gatePinHash; in the other cases parentalGate()
    // stays null.
    if (!m_deps.gate && m_deps.settings && (m_deps.users || m_deps.gatePinHash)) {
        ParentalGate::Dependencies gate;
        gate.settings = m_deps.settings;
        gate.activeUser = m_deps.users;
        gate.profileId = m_deps.gateProfileId;
        gate.pinHash = m_deps.gatePinHash;
        m_deps.gate = ParentalGate::makeFor(this, std::move(gate), &m_parentalGate);
    }
    // Calling an empty std::function throws, so a pass-through gate is put in place and
    // playChannel can call the gate without a test.
    if (!m_deps.gate)
        m_deps.gate = allowAll;
}

FavoritesScreenState::~FavoritesScreenState()
{
    dispose();
}

void FavoritesScreenState::componentComplete()
{
    guarded("start", [this] { start(); });
}

FavoriteEntriesModel *FavoritesScreenState::model(int tab) const
{
    // Callers outside the valid tab range get null, which openEntry checks before it uses the
    // model.
    return tab >= 0 && tab < 3 ? m_models[tab] : nullptr;
}

QStringList FavoritesScreenState::tabLabels() const
{
    return {QStringLiteral("Live (%1)").arg(channels()->count()),
            QStringLiteral("Movies (%1)").arg(movies()->count()),
            QStringLiteral("Series (%1)").arg(series()->count())};
}

// --- life cycle -------------------------------------------------------------------------------

void FavoritesScreenState::start()
{
    if (!beginStart())
        return;
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(QStringLiteral("favorites_screen"));
        m_scope->setNavigationOverride([this](NavDirection direction) {
            // Declared outside the guarded call so that an exception leaves it false and the
            // engine is told the key was not handled.
            bool handled = false;
            guarded("navigation", [&] { handled = handleEngineNavigation(direction); });
            return handled;
        });
        // A back key that reaches the engine instead of the screen's own key handler; the
        // screen takes both events of every back key it sees, so a press never acts twice.
        m_scope->setBackHandler([this] {
            guarded("back", [this] { handleEngineBack(); });
            return true;
        });
        // The item may arrive before the scope exists. It is remembered by setMainFocusItem and
        // handed over here; if it arrives later, that method passes it on itself.
        if (m_mainFocusItem)
            m_scope->setMainFocusNode(m_mainFocusItem);
    }
    runLogged(loadFavorites(), QStringLiteral("load"));
}

void FavoritesScreenState::dispose()
{
    if (!beginDispose())
        return;
    *m_alive = false;
    m_scope.reset();
}

void FavoritesScreenState::setMainFocusItem(QQuickItem *item)
{
    m_mainFocusItem = item;
    if (m_scope && item)
        m_scope->setMainFocusNode(item);
}

void FavoritesScreenState::shownAgain()
{
    // A reload does not set m_loading again, so the old lists stay visible and usable until the
    // new ones replace them.
    if (!m_started || m_disposed)
        return;
    runLogged(loadFavorites(), QStringLiteral("reload"));
}

// --- loading ----------------------------------------------------------------------------------

QCoro::Task<void> FavoritesScreenState::loadFavorites()
{
    // Only the newest load may publish. If load 1 is still waiting when a reload becomes load 2,
    // load 1 finds 1 != 2 on resuming and ends without touching the lists.
    const quint64 generation = ++m_loadGeneration;
    QPointer<FavoritesScreenState> self(this);
    const std::optional<User> profile = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
    if (!profile || !m_deps.database) {
        finishLoad(kLoadError);
        co_return;
    }
    QList<Channel> channelRows;
    QList<Vod> movieRows;
    QList<SeriesTableData> seriesRows;
    QString error;
    try {
        QCoro::Task<QList<Channel>> readChannels = m_deps.database->getFavoriteChannels(profile->id);
        channelRows = co_await readChannels;
        // self is tested first because m_loadGeneration is a member and cannot be read once the
        // screen is gone.
        if (!self || generation != m_loadGeneration)
            co_return;
        QCoro::Task<QList<Vod>> readMovies = m_deps.database->getFavoriteVods(profile->id);
        movieRows = co_await readMovies;
        if (!self || generation != m_loadGeneration)
            co_return;
        QCoro::Task<QList<SeriesTableData>> readSeries = m_deps.database->getFavoriteSeries(profile->id);
        seriesRows = co_await readSeries;
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    // A failed read arrives here too. The exception may have come after the screen was destroyed,
    // so the catch block only stores the text and members are touched after this check.
    if (!self || m_disposed || generation != m_loadGeneration)
        co_return;
    // A failure in one read discards the whole load. The lists of the last good load stay in place
    // and just the error text changes.
    if (!error.isEmpty()) {
        AppLogger::warning(QStringLiteral("[FAVORITES] loading failed: ") + error, LogCategory::Database, kTag);
        finishLoad(kLoadError);
        co_return;
    }
    // Entries carry only id, name and picture, while playing needs the stream address. The full
    // rows are kept in the order of the model, so one index fits both.
    m_channelRows = channelRows;
    channels()->replaceAll(entriesOf(channelRows));
    movies()->replaceAll(entriesOf(movieRows));
    series()->replaceAll(entriesOf(seriesRows));
    finishLoad(QString());
}

void FavoritesScreenState::finishLoad(const QString &error)
{
    m_loading = false;
    m_errorText = error;
    // Failed loads count as well; superseded ones do not get this far.
    ++m_loadCount;
    // The highlight keeps its place in the tab, brought inside the list.
    const int count = model(m_tab)->count();
    // With the highlight on index 4 and one of five entries gone, the count is 4 and the highlight
    // moves to 3. An empty tab gives max(0, -1), so the highlight rests at 0.
    m_focused = std::clamp(m_focused, 0, std::max(0, count - 1));
    emit changed();
    emit focusMoved();
    emit scrollTo(m_tab, m_focused, kDown);
    emit loaded();
}

// --- keys -------------------------------------------------------------------------------------

bool FavoritesScreenState::keyPressed(int key, bool autoRepeat)
{
    bool handled = false;
    guarded("key", [&] {
        // The back rule sees each press first. A back press is only taken here; leaving happens in
        // keyReleased when the rule answers Act.
        if (m_back.press(key, autoRepeat) != BackKeyRule::NotBack) {
            handled = true;
            return;
        }
        const NavDirection direction = KeyboardUtils::toDirection(key);
        if (isMovement(direction)) {
            // A held arrow keeps moving the highlight.
            handleEngineNavigation(direction);
            // Arrows count as handled even if the highlight cannot move, so they do not travel on
            // from the screen's key handler. The engine override, by contrast, reports the real
            // result.
            handled = true;
            return;
        }
        if (direction == NavDirection::Select) {
            // A held Select opens the entry once; the repeats are still consumed.
            if (!autoRepeat)
                openEntry(m_tab, m_focused);
            handled = true;
        }
    });
    return handled;
}

bool FavoritesScreenState::keyReleased(int key, bool autoRepeat)
{
    bool handled = false;
    guarded("key release", [&] {
        const BackKeyRule::Step step = m_back.release(key, autoRepeat);
        if (step == BackKeyRule::Act)
            handleEngineBack();
        // The release of a direction or select key is taken like its press, so no other handler
        // sees half of a key stroke.
        handled = step != BackKeyRule::NotBack || KeyboardUtils::toDirection(key) != NavDirection::None;
    });
    return handled;
}

bool FavoritesScreenState::handleEngineNavigation(NavDirection direction)
{
    if (m_loading)
        return false;
    const FavoritesNavigation::Move move =
        FavoritesNavigation::navigate(m_tab, model(m_tab)->count(), m_focused, direction);
    switch (move.kind) {
    case FavoritesNavigation::Move::Kind::Entry:
        // The scroll hint compares the target with the old highlight, which setFocused is about to
        // overwrite.
        setFocused(move.target, move.target > m_focused ? kDown : kUp);
        return true;
    case FavoritesNavigation::Move::Kind::Tab:
        setTab(move.target);
        return true;
    case FavoritesNavigation::Move::Kind::None:
        break;
    }
    return false;
}

bool FavoritesScreenState::handleEngineBack()
{
    leave();
    return true;
}

void FavoritesScreenState::setTab(int tab)
{
    if (tab < 0 || tab > SeriesTab)
        return;
    m_tab = tab;
    // A tab always opens at its first entry; the position in the previous tab is not remembered.
    m_focused = 0;
    emit focusMoved();
    emit scrollTo(m_tab, 0, kUp);
}

void FavoritesScreenState::setFocused(int index, const QString &direction)
{
    if (index == m_focused)
        return;
    m_focused = index;
    emit focusMoved();
    emit scrollTo(m_tab, m_focused, direction);
}

// --- pointer ----------------------------------------------------------------------------------

void FavoritesScreenState::tabClicked(int tab)
{
    guarded("tab", [&] {
        // Clicking the current tab again keeps the highlight where it is.
        if (tab != m_tab)
            setTab(tab);
    });
}

void FavoritesScreenState::entryClicked(int tab, int index)
{
    guarded("entry", [&] {
        // A click from a tab that is no longer current is ignored, because m_focused refers to the
        // current tab only.
        if (tab != m_tab)
            return;
        setFocused(index, index >= m_focused ? kDown : kUp);
        openEntry(tab, index);
    });
}

void FavoritesScreenState::backClicked()
{
    guarded("back", [&] { leave(); });
}

// --- opening ----------------------------------------------------------------------------------

void FavoritesScreenState::openEntry(int tab, int index)
{
    // One start at a time: a select or a tap while the gate or a push is under way is dropped.
    if (m_starting || m_leaving || m_loading)
        return;
    FavoriteEntriesModel *entries = model(tab);
    if (!entries || index < 0 || index >= entries->count())
        return;
    if (tab == LiveTab) {
        // The index was checked against the model; this checks it against the separate list of
        // full rows.
        if (index < m_channelRows.size())
            runLogged(playChannel(m_channelRows.at(index)), QStringLiteral("play"));
        return;
    }
    runLogged(openDetail(tab, entries->entries().at(index).id), QStringLiteral("detail"));
}

// The channel is taken by value, since a reload may replace m_channelRows while the gate is
// waiting for an answer. A refusal pushes nothing and just ends the start.
QCoro::Task<void> FavoritesScreenState::playChannel(Channel channel)
{
    QPointer<FavoritesScreenState> self(this);
    m_starting = true;
    emit changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> gate = m_deps.gate(channel.name);
        const bool allowed = co_await gate;
        if (self && !m_disposed && allowed && m_router) {
            // The stored address as it is: the player completes it at play time. No stream
            // format, and the channel does not become the last channel.
            QCoro::Task<QVariant> push =
                m_router->goToLivePlayer(channel.streamUrl.value_or(QString()), channel.name, channel.iconUrl);
            co_await push;
        }
    } catch (...) {
        // Kept rather than rethrown at once, so that m_starting is cleared first; otherwise one
        // failed start would block all later ones. runLogged then logs it.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_starting = false;
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> FavoritesScreenState::openDetail(int tab, QString id)
{
    QPointer<FavoritesScreenState> self(this);
    // Tested before m_starting is set, so this early return cannot leave the screen blocked.
    if (!m_router)
        co_return;
    m_starting = true;
    emit changed();
    std::exception_ptr failure;
    try {
        // openEntry has already dealt with live channels, so a tab other than Movies means Series
        // here. No parental gate is asked for a detail page.
        QCoro::Task<QVariant> push = tab == MoviesTab ? m_router->goToVodDetail(id) : m_router->goToSeriesDetail(id);
        co_await push;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_starting = false;
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

void FavoritesScreenState::leave()
{
    if (!m_router || m_leaving)
        return;
    // Set before the pop, so a second back during the page change does nothing and openEntry
    // starts nothing more.
    m_leaving = true;
    popOrGoHome();
}
