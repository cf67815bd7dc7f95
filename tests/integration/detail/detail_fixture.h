/*
 * Sets up the state a detail-page test needs and hands it to the screens as dependency structs.
 * The constructor brings up the provider, HTTP client, API client, database and router in that
 * order, and the add helpers then insert rows that the pages read back. The dependency builders
 * pass raw pointers and callbacks capturing the fixture, so the fixture must outlive every screen
 * built from them. Tests steer the pages by changing the public fields, since the callbacks read
 * these at call time.
 */
#pragma once

// A real catalogue file with one profile (a provider-API profile against the fake provider on
// loopback, or a playlist profile), a router signed in with the home page below, and the
// detail pages' dependencies over them. The parental gate is the test's.
#include "core/network/http_client.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "live_services.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/series/series_detail_screen_state.h"
#include "presentation/screens/vod/vod_detail_screen_state.h"
#include "task_support.h"

#include <QCoroTimer>
#include <memory>

namespace detailtest {

using testsupport::awaited;

inline const QString kUser = QStringLiteral("p1");
// Has its own row in users, so that movies and series can be stored under a profile that is not
// the active one.
inline const QString kOtherUser = QStringLiteral("p2");
inline const QString kMarkup = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:9/x.png\">");

struct DetailFixture : testsupport::LiveServices {
    std::unique_ptr<fake::FakeProvider> provider;
    // Declared before the API client, which keeps a raw pointer to it: members are destroyed in
    // reverse order, so the client goes first.
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<XtreamCodesClient> api;
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    QStringList gateAsked;
    bool gateAnswer = true;
    // Null means the gate answers at once. While it points to true the gate stays pending, and
    // setting it to false lets the answer through.
    std::shared_ptr<bool> gateHeld;
    qint64 nowMs = 1'000'000;
    QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));

    // `xtream`: a provider-API profile with the fake provider's credentials.
    explicit DetailFixture(bool xtream, fake::ProviderOptions options = {})
    {
        provider = std::make_unique<fake::FakeProvider>(options);
        if (!provider->listen())
            qFatal("fake provider did not start");
        // The 600 ms reply delay that movieByKeys adds stays under each of these limits.
        http = std::make_unique<HttpClient>(
            HttpTimeouts{std::chrono::milliseconds(1500), std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)});
        api = std::make_unique<XtreamCodesClient>(http.get());
        openCatalogue();
        openSettingsAndGuide();
        User user;
        user.id = kUser;
        user.name = QStringLiteral("Main");
        user.accountType = xtream ? AccountType::XtreamCodes : AccountType::M3u;
        if (xtream) {
            user.serverUrl = provider->baseUrl().toString();
            user.username = provider->username();
            user.password = provider->password();
        }
        active = user;
        // Neither row is marked active: the pages get their profile from the active field instead.
        for (const auto &[id, type] : {std::pair{kUser, xtream ? 0 : 1}, std::pair{kOtherUser, 1}})
            sql(QStringLiteral("INSERT INTO users (id, name, account_type, is_active) VALUES (?, ?, ?, 0)"),
                {id, id, type});
        accounts.setActiveProfileId(kUser);
        router = std::make_unique<AppRouter>(&accounts);
        router->go(QStringLiteral("/home"));
    }

    // The router goes before the database, and both go while the HTTP and API clients still exist.
    ~DetailFixture()
    {
        router.reset();
        epg.reset();
        database.reset();
    }

    void sql(const QString &statement, db::SqlArgs args = {})
    {
        awaited(database->execute(statement, std::move(args)));
    }

    void addMovie(const QString &id, qint64 streamId, const QString &name, const QString &extra = {},
                  db::SqlArgs extraArgs = {}, const QString &user = kUser)
    {
        sql(QStringLiteral("INSERT INTO vods (id, user_id, stream_id, name, category_id) VALUES (?, ?, ?, ?, '1')"),
            {id, user, streamId, name});
        if (!extra.isEmpty()) {
            // The id is bound last because its placeholder follows those in extra. With three
            // placeholders in extra, as in movieByKeys, the id is the fourth value.
            extraArgs.emplace_back(id);
            sql(QStringLiteral("UPDATE vods SET %1 WHERE id = ?").arg(extra), std::move(extraArgs));
        }
    }

    void addSeries(const QString &id, qint64 seriesId, const QString &name, const QString &user = kUser)
    {
        sql(QStringLiteral("INSERT INTO series (id, user_id, series_id, name, category_id, cover_url) "
                           "VALUES (?, ?, ?, ?, '1', 'http://127.0.0.1:9/cover.jpg')"),
            {id, user, seriesId, name});
    }

    void addEpisode(qint64 seriesId, qint64 episodeId, qint64 season, qint64 number, const QString &name,
                    std::optional<QString> url = QStringLiteral("http://127.0.0.1:9/e.mkv"), double progress = 0)
    {
        // Episode 31 gets the row id p1_ep_31. The row always belongs to kUser, and a missing url
        // binds a default SqlValue.
        sql(QStringLiteral("INSERT INTO episodes (id, user_id, series_id, episode_id, season_number, episode_number, "
                           "name, stream_url, watch_progress) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {kUser + QStringLiteral("_ep_") + QString::number(episodeId), kUser, seriesId, episodeId, season, number,
             name, url ? db::SqlValue(*url) : db::SqlValue(), progress});
    }

    std::function<QCoro::Task<bool>(QString)> gate()
    {
        return [this](QString name) -> QCoro::Task<bool> {
            gateAsked.append(name);
            // The local copy keeps the flag alive and ties this call to it, even if the test
            // replaces gateHeld during the wait.
            const std::shared_ptr<bool> held = gateHeld;
            while (held && *held)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // Read after the wait, so a test can still change the answer while the gate is held.
            co_return gateAnswer;
        };
    }

    VodDetailScreenState::Dependencies vodDependencies()
    {
        VodDetailScreenState::Dependencies d;
        d.database = database.get();
        d.activeProfile = [this] { return active; };
        d.api = api.get();
        d.router = router.get();
        d.clock = [this] { return now; };
        d.gate = gate();
        d.registerFocusScope = false;
        return d;
    }

    SeriesDetailScreenState::Dependencies seriesDependencies()
    {
        SeriesDetailScreenState::Dependencies d;
        d.database = database.get();
        d.activeProfile = [this] { return active; };
        d.api = api.get();
        d.router = router.get();
        // Time stands still until a test moves nowMs; the window tests clear this callback.
        d.monotonicMs = [this] { return nowMs; };
        d.gate = gate();
        d.registerFocusScope = false;
        return d;
    }

    // The values pushed with the page on top.
    QString location() const { return router->location(); }
    QVariantMap topArguments() const { return router->pages().last().extra; }
};

template <typename Screen>
void loadedPage(Screen &screen)
{
    screen.start();
    awaited(screen.loaded());
}

} // namespace detailtest
