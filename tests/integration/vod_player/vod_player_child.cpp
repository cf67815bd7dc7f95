// A process that plays a movie row in the movie player as the application does (real time,
// libmpv without outputs, the catalogue file given), for tests that kill it or quit it:
//
//   vod_player_child <catalogue file> <movie url> <content id> [--quit-after MS]
//
// Prints "WRITE <fraction> <rows> <epoch s>" after each progress write; with --quit-after it
// ends the event loop after MS, then takes the page down before the catalogue, as the
// application's shutdown does, and prints "QUIT <position ms>". The catalogue is busy (a
// statement of about a second runs) when the quit comes, as during a sync.
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "player_test_support.h"
#include "presentation/screens/player/vod_player_screen_state.h"
#include "presentation/widgets/player/controls/player_controls_records.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: vod_player_child <catalogue> <url> <content id> [--quit-after MS]\n");
        return 2;
    }
    const int quitIndex = int(args.indexOf(QStringLiteral("--quit-after")));
    const int quitAfter = quitIndex > 0 ? args.value(quitIndex + 1).toInt() : -1;

    QTemporaryDir dir;
    playertest::writeConfig(dir.path());
    db::ConnectionOptions connection;
    connection.filePath = args.at(1);
    auto database = std::make_unique<AppDatabase>(AppDatabase::openConnection(connection));
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    User user;
    user.id = QStringLiteral("p1");
    user.name = QStringLiteral("Main");
    user.accountType = AccountType::M3u;

    VodPlayerScreenState::Dependencies deps;
    deps.settings = &settings;
    deps.database = database.get();
    deps.activeProfile = [user] { return std::optional<User>(user); };
    deps.engineOptions = playertest::headlessOptions();
    auto screen = std::make_unique<VodPlayerScreenState>(deps);
    screen->setArguments({{QStringLiteral("url"), args.at(2)},
                          {QStringLiteral("title"), QStringLiteral("Child")},
                          {QStringLiteral("contentId"), args.at(3)},
                          {QStringLiteral("vodType"), QStringLiteral("movie")}});
    QObject::connect(screen.get(), &VodPlayerScreenState::progressWritten, &app, [](double fraction, qint64 rows) {
        std::printf("WRITE %.6f %lld %lld\n", fraction, qlonglong(rows), qlonglong(QDateTime::currentSecsSinceEpoch()));
        std::fflush(stdout);
    });
    screen->start();
    if (quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, [&database] {
            database->submit(
                [](db::Session &s) {
                    return s.select(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                   "WHERE i < 3000000) SELECT count(*) AS c FROM n"));
                },
                db::JobMode::Plain);
            QCoreApplication::quit();
        });
    const int code = app.exec();
    const qint64 position = screen->positionNotifier()->value();
    // The application's order: the pages go, then the services (the catalogue closes).
    screen.reset();
    database.reset();
    std::printf("QUIT %lld\n", qlonglong(position));
    std::fflush(stdout);
    return code;
}
