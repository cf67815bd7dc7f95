/*
 * Holds the movie page's row and the provider's extended information, and derives every displayed
 * value from the two on demand. load() reads the row, announces it, then waits for the provider,
 * so the page is usable before the slower answer arrives. Changes to the movies table and the
 * return from the player lead to refreshRow(), which replaces the row in place. Code that resumes
 * after a wait first checks that the page still exists before touching its members.
 */
#include "presentation/screens/vod/vod_detail_screen_state.h"

#include "data/database/app_database.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "presentation/behaviours/detail_navigation_behaviour.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/router/app_router.h"

namespace {

const QString kTag = QStringLiteral("VOD_DETAIL");

// The static inside the function is built on first use, and the returned reference lets
// setDependencyOverride() replace it.
std::function<VodDetailScreenState::Dependencies()> &dependencyOverride()
{
    static std::function<VodDetailScreenState::Dependencies()> provider;
    return provider;
}

QVariantMap chip(const QString &icon, const QString &text)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("text"), text}};
}

} // namespace

VodDetailScreenState::Dependencies VodDetailScreenState::defaultDependencies()
{
    // An override supplies the whole set; the running application's services are not consulted at
    // all.
    if (dependencyOverride())
        return dependencyOverride()();
    Dependencies deps;
    deps.takeFromApplication(AppServices::current());
    return deps;
}

void VodDetailScreenState::setDependencyOverride(std::function<Dependencies()> provider)
{
    // Affects only pages constructed afterwards through the default constructor; an empty function
    // restores the application's dependencies.
    dependencyOverride() = std::move(provider);
}

VodDetailScreenState::VodDetailScreenState(QObject *parent)
    : VodDetailScreenState(defaultDependencies(), parent)
{
}

// The base is initialised first and takes the dependencies by const reference, so moving the clock
// out afterwards takes nothing from it: the clock belongs to the derived struct only.
VodDetailScreenState::VodDetailScreenState(Dependencies dependencies, QObject *parent)
    : DetailScreenBase(dependencies,
                       {kTag, QStringLiteral("vod_detail_screen"), QStringLiteral("/vod"),
                        QStringLiteral("Movie not found"), QStringLiteral("Could not load this movie.")},
                       parent)
    , m_clock(std::move(dependencies.clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
    // Every value of this page follows the one change signal.
    connect(this, &DetailScreenBase::changed, this, &DetailScreenBase::contentChanged);
    // The player writes the movie's progress as it closes, after this page is on top again: the
    // row is read again when the movies table changes (Play becomes Resume).
    if (m_deps.database) {
        // With this page as context object, the connection ends when the page is destroyed.
        // Without a row there is nothing to refresh, so changes before the first load are ignored.
        connect(m_deps.database, &AppDatabase::tablesChanged, this, [this](db::TableSet tables) {
            if (tables.contains(db::TableId::Vods) && m_vod && isMounted())
                run(refreshRow(), "progress");
        });
    }
}

// --- loading ----------------------------------------------------------------------------------

QCoro::Task<void> VodDetailScreenState::load()
{
    // The page can be destroyed while the coroutine is suspended. The pointer lives in the
    // coroutine frame and turns null then, so it has to be tested before any member is used.
    QPointer<VodDetailScreenState> self(this);
    std::optional<Vod> row;
    // A missing database counts as a failed read, whereas a row that simply does not exist leaves
    // this false.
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
    // Another profile's row is treated as not found, without marking the read as failed.
    if (row && !isOwnRow(row->userId))
        row.reset();
    m_vod = std::move(row);
    m_loadFailed = failed;
    m_isLoading = false;
    // Emitted before the provider is asked, so the stored row shows while the extended information
    // is still on its way.
    emit changed();
    QCoro::Task<void> extended = loadExtendedInfo();
    co_await extended;
    if (!self)
        co_return;
    // Reached whether the provider's information arrived, failed or was not wanted, because
    // loadExtendedInfo() handles its own exceptions.
    finishLoad();
}

QCoro::Task<void> VodDetailScreenState::loadExtendedInfo()
{
    // Passing this check also guarantees a row, which the request below dereferences for its
    // stream id.
    if (!beginExtended())
        co_return;
    QPointer<VodDetailScreenState> self(this);
    std::optional<XtreamVodInfo> info;
    try {
        // Throws when a credential or the client is missing. Inside the try block that ends like a
        // failed request: logged, with the loading flag still cleared below.
        const DetailTexts::ProviderCredentials access = providerAccess();
        QCoro::Task<XtreamVodInfo> fetch =
            m_deps.api->getVodInfo(access.serverUrl, access.username, access.password, m_vod->streamId);
        info = co_await fetch;
    } catch (...) {
        DetailTexts::logFailure(kTag, QStringLiteral("the movie's information"), std::current_exception());
    }
    if (!self || !isMounted())
        co_return;
    if (info)
        m_vodInfo = std::move(info);
    // Cleared on success and on failure alike, and before the signal, so that bindings read the
    // final state.
    m_isLoadingExtended = false;
    emit changed();
}

QCoro::Task<void> VodDetailScreenState::refreshRow()
{
    if (!m_vod || !m_deps.database)
        co_return;
    // The held row is passed by reference and overwritten only if the page is still there and the
    // new row belongs to the same profile. A false result therefore means no signal and no access
    // to the page.
    QCoro::Task<bool> read = reread(m_vod, m_deps.database->getVodById(m_vod->id));
    if (co_await read)
        emit changed();
}

// Needs a loaded row and a database, since both are dereferenced directly.
QCoro::Task<std::optional<bool>> VodDetailScreenState::toggleMark()
{
    return m_deps.database->toggleVodFavorite(m_vod->id);
}

// --- values -----------------------------------------------------------------------------------

QString VodDetailScreenState::title() const
{
    return m_vod ? m_vod->name : QString();
}

QString VodDetailScreenState::plot() const
{
    if (!m_vod)
        return {};
    // Three steps: the provider's text if not blank, else the row's, else an empty string. The
    // other text values below follow the same order.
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
    // With 0 from the provider and 5400 in the row, the result is 5400.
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
    // Only the row is consulted here; the cover stands in when it has no backdrop.
    if (m_vod->backdropUrl && !m_vod->backdropUrl->isEmpty())
        return *m_vod->backdropUrl;
    return m_vod->coverUrl.value_or(QString());
}

QVariantList VodDetailScreenState::chips() const
{
    QVariantList out;
    if (!m_vod)
        return out;
    // The check for above 0 is still needed, because rating() can hand back a 0 from the row.
    if (const std::optional<double> r = rating(); r && *r > 0)
        out.append(chip(QStringLiteral("rating"), DetailTexts::ratingText(*r)));
    // An empty date has fewer than four characters, so it yields no year and no chip.
    const QString date = releaseDate();
    if (const QString year = DetailTexts::releaseYear(date); !year.isEmpty())
        out.append(chip(QStringLiteral("year"), year));
    if (const std::optional<qint64> d = durationSeconds(); d && *d > 0)
        out.append(chip(QStringLiteral("duration"), DetailTexts::durationText(d)));
    // showsAdded() is false for an absent time, which makes the dereference in the next line
    // valid.
    if (DetailTexts::showsAdded(m_vod->addedAt))
        out.append(chip(QStringLiteral("added"), DetailTexts::addedText(*m_vod->addedAt, m_clock())));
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

bool VodDetailScreenState::hasExtendedInfo() const
{
    // Any provider answer counts, even one without a plot; before it arrives, a non-blank plot in
    // the row is enough.
    return m_vodInfo.has_value() || (m_vod && m_vod->plot && !m_vod->plot->trimmed().isEmpty());
}

bool VodDetailScreenState::showsInfoCard() const
{
    return isProviderProfile();
}

QVariantList VodDetailScreenState::zones() const
{
    QVariantList out{QVariant::fromValue(DetailNavigationZone::Header),
                     QVariant::fromValue(DetailNavigationZone::Actions)};
    // The info zone can appear after the page is first shown, once the provider has answered, so
    // the list must be read again on each change.
    if (isProviderProfile() && hasExtendedInfo())
        out.append(QVariant::fromValue(DetailNavigationZone::Info));
    return out;
}

std::optional<QString> VodDetailScreenState::streamAddress() const
{
    if (!m_vod)
        return std::nullopt;
    // A stored address wins; only without one is an address built from the stream id and container
    // extension.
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
        // Any index other than 0 toggles the mark.
        if (index == 0)
            play();
        else
            toggleFavorite();
        break;
    // Activating the info zone does nothing.
    default:
        break;
    }
}

void VodDetailScreenState::play()
{
    run(playTask(), "play");
}

QCoro::Task<void> VodDetailScreenState::playTask()
{
    if (!m_vod)
        co_return;
    // The lambdas capture the page itself and read the row when called, not when the play is
    // requested.
    QCoro::Task<void> play = playGated(
        m_vod->name, [this] { return streamAddress(); },
        [this](QString url) -> QCoro::Task<QVariant> {
            // Works on a copy because refreshRow() may replace m_vod while the player is open.
            const Vod movie = *m_vod;
            QCoro::Task<QVariant> push = m_router->goToVodPlayer(movie.id, movie.name, url, movie.id, movie.coverUrl);
            co_return co_await push;
        },
        [this] { return refreshRow(); });
    co_await play;
}

void VodDetailScreenState::goToMovies()
{
    goToList();
}
