#pragma once

// What a movie player screen works with, real: the fake provider on loopback serving the 60 s
// test movie (ranges supported) at its movie and series addresses and its MPEG-TS twin, a
// catalogue file with a playlist profile's `vods` and `episodes` rows and a provider profile's
// episode row, the settings store and libmpv (no audio, no video output by default). Only
// time is the test's: the screen's timers run on a ManualScreenTime.
#include "core/services/player/player_session.h"
#include "fake_provider/fake_provider.h"
#include "live_services.h"
#include "player_test_support.h"
#include "presentation/screens/player/vod_player_screen_state.h"
#include "presentation/widgets/player/controls/player_controls_records.h"
#include "task_support.h"

#include <QElapsedTimer>
#include <QtTest>
#include <memory>

namespace vodtest {

using testsupport::awaited;
using testsupport::pump;

inline const QString kMovieId = QStringLiteral("p1_vod_7");
inline const QString kEpisodeId = QStringLiteral("p1_ep_10101");       // the playlist profile's episode
inline const QString kProviderEpisodeId = QStringLiteral("p1_ep_5003"); // "<userId>_ep_<episodeId>"

struct VodFixture : testsupport::LiveServices {
    std::unique_ptr<fake::FakeProvider> provider;
    const playertest::MovieMedia *movie = nullptr;

    bool start()
    {
        QString error;
        movie = playertest::sharedMovie(&error);
        if (!movie) {
            qWarning("movie: %s", qPrintable(error));
            return false;
        }
        playertest::writeConfig(playertest::sharedFolder());
        fake::ProviderOptions options;
        options.username = QStringLiteral("viewer");
        options.password = QStringLiteral("Zq7secretPw");
        provider = std::make_unique<fake::FakeProvider>(options);
        if (!provider->listen())
            return false;
        provider->setStreamFile(movie->mp4);
        provider->addFile(QStringLiteral("/media/movie.ts"), movie->ts);
        openCatalogue();
        openSettingsAndGuide();
        User user;
        user.id = QStringLiteral("p1");
        user.name = QStringLiteral("Main");
        user.accountType = AccountType::M3u;
        active = user;
        const auto run = [&](const QString &sql, db::SqlArgs args) { awaited(database->execute(sql, std::move(args))); };
        run(QStringLiteral("INSERT INTO users (id, name, account_type, is_active) VALUES ('p1', 'Main', 1, 1)"), {});
        run(QStringLiteral("INSERT INTO vods (id, user_id, stream_id, name, category_id, stream_url) "
                           "VALUES (?, 'p1', 7, 'The Movie', '1', ?)"),
            {kMovieId, movieUrl()});
        for (const auto &[id, episode] : {std::pair{kEpisodeId, 10101}, std::pair{kProviderEpisodeId, 5003}})
            run(QStringLiteral("INSERT INTO episodes (id, user_id, series_id, episode_id, season_number, episode_number, "
                               "name, stream_url) VALUES (?, 'p1', 101, ?, 1, 1, 'Pilot', ?)"),
                {id, episode, episodeUrl(episode)});
        return true;
    }

    ~VodFixture()
    {
        VodPlayerScreenState::setDependencyOverride({});
        // Sessions left by a test are disposed completely before the next test opens one.
        playertest::disposeSessions();
        epg.reset();
        database.reset();
        provider.reset();
    }

    // A provider movie address: the password is a path segment.
    QString movieUrl() const
    {
        return provider->baseUrl().toString() + QStringLiteral("/movie/") + provider->username() + u'/'
            + provider->password() + QStringLiteral("/7.mp4");
    }
    QString episodeUrl(int episode) const
    {
        return provider->baseUrl().toString() + QStringLiteral("/series/") + provider->username() + u'/'
            + provider->password() + QStringLiteral("/%1.mp4").arg(episode);
    }
    QString tsUrl() const { return provider->baseUrl().toString() + QStringLiteral("/media/movie.ts"); }

    // Headless, with a demuxer cache much smaller than the movie (a cut server is noticed soon).
    static MpvEngineOptions smallCacheOptions()
    {
        MpvEngineOptions options = playertest::headlessOptions();
        options.extraProperties = {
            {"cache-secs", QStringLiteral("1")},
            {"demuxer-readahead-secs", QStringLiteral("1")},
            {"demuxer-max-bytes", QStringLiteral("128KiB")},
            {"demuxer-max-back-bytes", QStringLiteral("64KiB")},
            {"network-timeout", QStringLiteral("3")},
        };
        return options;
    }

    VodPlayerScreenState::Dependencies dependencies(MpvEngineOptions engine = playertest::headlessOptions())
    {
        VodPlayerScreenState::Dependencies deps;
        deps.settings = settings.get();
        deps.database = database.get();
        deps.activeProfile = [this] { return active; };
        deps.time = time;
        deps.engineOptions = engine;
        deps.retryDelay = std::chrono::milliseconds(600);
        return deps;
    }

    static QVariantMap movieArguments(const QString &url, const QString &title = QStringLiteral("The Movie"))
    {
        return {{QStringLiteral("url"), url},
                {QStringLiteral("title"), title},
                {QStringLiteral("contentId"), kMovieId},
                {QStringLiteral("vodType"), QStringLiteral("movie")}};
    }
    static QVariantMap episodeArguments(const QString &url, const QString &contentId = kEpisodeId)
    {
        return {{QStringLiteral("url"), url},
                {QStringLiteral("title"), QStringLiteral("Show - Pilot")},
                {QStringLiteral("contentId"), contentId},
                {QStringLiteral("vodType"), QStringLiteral("episodes")},
                {QStringLiteral("seriesId"), QStringLiteral("101")},
                {QStringLiteral("episodeIndex"), 0}};
    }

    // The row's stored progress and last-watched time.
    std::pair<double, QDateTime> progressOf(const QString &table, const QString &id)
    {
        const QList<db::SqlRow> rows = awaited(database->select(
            QStringLiteral("SELECT watch_progress, last_watched_at FROM %1 WHERE id = ?").arg(table), {id}));
        if (rows.isEmpty())
            return {-1, {}};
        const db::SqlValue at = rows.first().value(u"last_watched_at");
        return {rows.first().value(u"watch_progress").toReal(),
                at.isNull() ? QDateTime() : db::fromStoredSeconds(at.toInteger())};
    }
    void setProgress(const QString &table, const QString &id, double fraction)
    {
        awaited(database->execute(QStringLiteral("UPDATE %1 SET watch_progress = ? WHERE id = ?").arg(table),
                                  {fraction, id}));
    }

    // Moves the screen's time on, letting what it resumes run.
    void advance(int ms, int step = 50)
    {
        for (int left = ms; left > 0; left -= step) {
            time->advanceMs(std::min(step, left));
            pump(2);
        }
        pump(5);
    }
};

// A started screen and what it reported.
struct Screen {
    std::unique_ptr<VodPlayerScreenState> state;
    QList<std::pair<double, qint64>> writes;

    Screen(VodFixture &f, const QVariantMap &arguments, VodPlayerScreenState::Dependencies deps, bool startNow = true)
    {
        Q_UNUSED(f)
        state = std::make_unique<VodPlayerScreenState>(std::move(deps));
        state->setArguments(arguments);
        QObject::connect(state.get(), &VodPlayerScreenState::progressWritten, state.get(),
                         [this](double fraction, qint64 rows) { writes << std::pair{fraction, rows}; });
        if (startNow)
            state->start();
    }
    ~Screen() { state.reset(); }

    // Playback runs in real time; the screen's own clock stands unless the test moves it.
    bool waitPlaying(int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!(state->isPlaying() && state->durationNotifier()->value() > 0) && !state->hasError()
               && timer.elapsed() < timeoutMs)
            pump(20);
        if (!state->isPlaying())
            qWarning("not playing; error: %s", qPrintable(state->hasError() ? state->errorMessage() : QString()));
        return state->isPlaying();
    }
    qint64 position() const { return state->positionNotifier()->value(); }
};

} // namespace vodtest
