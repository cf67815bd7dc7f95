// The series page with a provider's series of 2,000 episodes: the reply comes from the fake
// provider (its own thread) over loopback; the page fetches it, parses it, stores the episodes
// as rows (on the database thread) and lists them. A 1 ms timer on the UI thread records the
// largest gap between its ticks meanwhile. Goal: no gap above 100 ms.
//   taskset -c 0,1 bench_series_episodes [runs]

#include "bench_support.h"
#include "core/network/http_client.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/series/series_detail_screen_state.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

// 2,000 episodes in 20 seasons, with the provider's usual fields.
QByteArray seriesReply()
{
    QByteArray out = R"({"seasons":[],"info":{"name":"Long","plot":"A long series.","rating":"8"},"episodes":{)";
    for (int s = 1; s <= 20; ++s) {
        out += (s > 1 ? "," : "") + QByteArray("\"") + QByteArray::number(s) + "\":[";
        for (int e = 1; e <= 100; ++e) {
            const int id = s * 1000 + e;
            out += (e > 1 ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(id) + R"(","episode_num":")"
                + QByteArray::number(e) + R"(","title":"Episode )" + QByteArray::number(e) + R"( of season )"
                + QByteArray::number(s) + R"(","container_extension":"mkv","info":{"movie_image":"http://127.0.0.1:9/e)"
                + QByteArray::number(id) + R"(.jpg","plot":"What happens in this episode, told at some length.",)"
                + R"("duration_secs":1500,"rating":"7.5","releasedate":"2020-01-01"}})";
        }
        out += "]";
    }
    out += "}}";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    fake::FakeProviderThread providerThread;
    if (!providerThread.start()) {
        std::fprintf(stderr, "fake provider did not start\n");
        return 1;
    }
    fake::FakeProvider *provider = providerThread.provider();
    fake::Fault reply;
    reply.action = QStringLiteral("get_series_info");
    reply.kind = fake::FaultKind::Body;
    reply.contentType = "application/json";
    reply.body = seriesReply();
    provider->addFault(reply);

    QTemporaryDir dir;
    AppDatabase db(AppDatabase::openConnection({.filePath = dir.filePath(QStringLiteral("catalogue.sqlite"))}));
    run(db.execute(QStringLiteral("INSERT INTO users (id, name, account_type) VALUES ('p1', 'Main', 0)")));
    run(db.execute(QStringLiteral("INSERT INTO series (id, user_id, series_id, name, category_id) "
                                  "VALUES ('s1', 'p1', 7, 'Long', '1')")));
    HttpClient http;
    XtreamCodesClient api(&http);
    ManualAccountState accounts;
    accounts.setActiveProfileId(QStringLiteral("p1"));
    AppRouter router(&accounts);
    User user;
    user.id = QStringLiteral("p1");
    user.accountType = AccountType::XtreamCodes;
    user.serverUrl = provider->baseUrl().toString();
    user.username = provider->username();
    user.password = provider->password();

    std::printf("%s\n", qPrintable(machineLine()));
    std::printf("reply: %lld bytes, 2000 episodes\n", qlonglong(reply.body.size()));
    for (int r = 0; r < runs; ++r) {
        SeriesDetailScreenState::Dependencies deps;
        deps.database = &db;
        deps.activeProfile = [user] { return std::optional<User>(user); };
        deps.api = &api;
        deps.router = &router;
        deps.registerFocusScope = false;
        SeriesDetailScreenState page(deps);
        page.setItemId(QStringLiteral("s1"));

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        ticker.start();
        Stopwatch total;
        page.start();
        run(page.loaded());
        const double ms = total.ms();
        ticker.stop();
        worst = std::max(worst, clock.elapsed() - last);
        std::printf("run %d: %lld episodes listed in all, %d in the first season, %.0f ms; largest UI-thread gap "
                    "%lld ms %s\n",
                    r + 1, qlonglong(page.allEpisodes().size()), page.episodeModel()->count(), ms, worst,
                    worst <= 100 ? "ok" : "OVER GOAL");
    }
    return 0;
}
