// quillmere-bench accounts [--channels N] [--movies N] [--series N] [--guide-channels N] [--db DIR]
// Switches from, and then deletes, an account whose catalogue is the generated profile (by
// default 20,000 channels, 100,000 movies, 20,000 series and 2,000 guide channels over 7-10
// days), through the account manager's controller with the application's account notifiers,
// router and catalogue file, as the UI thread runs them. Prints one JSON line: the seconds
// from select until the router shows "/home" (switch) and until the delete dialog closes
// (delete), the longest delay of a 16 ms heartbeat on the UI thread during each, and the file
// sizes.
#include "bench_command.h"
#include "bench_util.h"

#include "../database/bench_support.h"
#include "../database/profile_generator.h"
#include "bench_accounts.h"

#include "presentation/providers/auth/all_users_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/user/user_manager_overlays.h"
#include "presentation/screens/user/user_manager_screen_state.h"
#include "root/di/accounts_route_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

using Bench::intOption;
using Bench::waitUntil;
// Adds the "-wal" and "-shm" files to the database file, so pages not yet checkpointed count in
// the sizes below.
const auto fileSize = Bench::databaseBytes;

// Works in one pass on this thread: generate a big account beside a small one, switch to the small
// one through the page state, then delete the big one through its dialog. The waits run the event
// loop, so signals and the meter's heartbeat are delivered while the work goes on. A timeout or
// failed check throws, and main prints the message and returns 1.
int run(const QStringList &args)
{
    // Declared before the services so that it is destroyed after them, when nothing here uses the
    // folder any more. With --db the files go to that folder and outlive the run.
    QTemporaryDir temp;
    const QString dir = Bench::option(args, QStringLiteral("--db")).value_or(temp.path());
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/accounts-bench.sqlite");
    Bench::AccountServices services(path, dir + QStringLiteral("/preferences.json"));
    AppDatabase &database = services.database;
    ActiveUserNotifier &users = services.users;
    LocalMediaModeNotifier &localMedia = services.localMedia;
    UserLoadedNotifier &userLoaded = services.userLoaded;
    AllUsersNotifier allUsers(&database);
    AccountsRouteState routeState(&users, &localMedia, &userLoaded);
    AppRouter router(&routeState);

    bench::ProfileSpec spec;
    // The fallback is the spec's own value: "--movies 500" changes the movies and leaves the other
    // counts alone.
    spec.channels = intOption(args, QStringLiteral("--channels"), spec.channels);
    spec.movies = intOption(args, QStringLiteral("--movies"), spec.movies);
    spec.series = intOption(args, QStringLiteral("--series"), spec.series);
    spec.guideChannels = intOption(args, QStringLiteral("--guide-channels"), spec.guideChannels);
    const QString big = spec.userId;
    const QString small = QStringLiteral("0b7a41d2-6c1e-4f7a-9c55-2f1e6d0b3f0c");

    QElapsedTimer generating;
    generating.start();
    bench::GeneratedCounts counts = bench::generateProfile(database, spec);
    UsersCompanion other = UsersCompanion::insert(small, QStringLiteral("Small"), 0);
    // The switch must start from the big account, so this one is stored inactive; the check after
    // build() confirms which one is active.
    other.isActive = false;
    bench::run(database.insert(other));
    bench::run(users.build());
    if (users.userId() != big)
        throw std::runtime_error("the generated profile is not active");
    const double generateSeconds = generating.elapsed() / 1000.0;
    // Both accounts must be listed before the page is used, as the switch picks its card by
    // position.
    waitUntil([&] { return allUsers.count() == 2; }, 60000);
    Bench::warmPageCache(path);
    const qint64 sizeBefore = fileSize(path);

    UserManagerScreenState::Dependencies pageDeps;
    pageDeps.users = &users;
    pageDeps.allUsers = &allUsers;
    pageDeps.router = &router;
    pageDeps.registerFocusScope = false;
    UserManagerScreenState page(pageDeps);
    // The switch is timed until the location is "/home", so the router has to stand elsewhere
    // first.
    router.go(QStringLiteral("/user-manager"));
    page.start();

    // What happened last, for the longest stall's context.
    QString lastEvent = QStringLiteral("start");
    // Restarted before the switch but not before the delete, so times noted during the delete also
    // count from the start of the switch.
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto note = [&lastEvent, &sinceStart](const QString &what) {
        lastEvent = QStringLiteral("%1 at %2 ms").arg(what).arg(sinceStart.elapsed());
    };
    QObject::connect(&users, &ActiveUserNotifier::aboutToLeaveProfile, &users, [&] { note(QStringLiteral("leaving")); });
    QObject::connect(&users, &ActiveUserNotifier::stateChanged, &users, [&] { note(QStringLiteral("profile published")); });
    QObject::connect(&database, &AppDatabase::tablesChanged, &database, [&] { note(QStringLiteral("tables changed")); });
    QObject::connect(&router, &AppRouter::stackChanged, &router, [&] { note(QStringLiteral("route ") + router.location()); });
    QObject::connect(&allUsers, &AllUsersNotifier::usersChanged, &allUsers, [&] { note(QStringLiteral("profile list")); });

    // Switch: select the other card until the hub is shown.
    Bench::StallMeter meter(16);
    // The meter asks for this text when a tick sets a new worst delay, after the blocking work has
    // returned, so it names the last event noted before that tick. With the 16 ms interval, a tick
    // 66 ms after the previous one is a delay of 50 ms.
    meter.setContext([&lastEvent] { return lastEvent; });
    sinceStart.restart();
    meter.start();
    QElapsedTimer watch;
    watch.start();
    page.tapCard(1);
    // Ends only when the route is "/home" and the page has also left its switching state; gives up
    // after ten minutes.
    waitUntil([&] { return router.location() == QLatin1String("/home") && !page.isSwitching(); }, 600000);
    const double switchSeconds = watch.elapsed() / 1000.0;
    const double switchStall = meter.stop();
    if (users.userId() != small)
        throw std::runtime_error("the switch did not make the other profile active");
    const QString switchStallAt = meter.worstAt();
    const qint64 sizeAfterSwitch = fileSize(path);

    // Delete: the generated profile (not the active one now), through its dialog; made again
    // when the switch removed its catalogue.
    if (bench::run(database.getTotalChannelCount(big)) == 0) {
        spec.guideStart = QDateTime();
        // Replaces the counts, so the programmes printed belong to the catalogue being deleted;
        // generate_s still covers the first generation alone.
        counts = bench::generateProfile(database, spec);
    }
    // Generating can leave the big profile active, as the first generation did, and the delete is
    // meant to measure an inactive one.
    bench::run(database.markUserAsActive(small));
    router.go(QStringLiteral("/user-manager"));
    const qint64 sizeBeforeDelete = fileSize(path);
    waitUntil([&] { return page.users().size() == 2; }, 60000);
    // Found by id, not by position. Without a match the dialog stays closed, which the next check
    // turns into an error.
    for (const User &user : page.users()) {
        if (user.id == big)
            page.showDeleteUserDialog(user);
    }
    if (!page.deleteDialog()->isOpen())
        throw std::runtime_error("the generated profile is not listed");
    meter.start();
    watch.restart();
    page.deleteDialog()->confirm();
    waitUntil([&] { return !page.deleteDialog()->isOpen(); }, 600000);
    const double deleteSeconds = watch.elapsed() / 1000.0;
    const double deleteStall = meter.stop();
    const QString deleteStallAt = meter.worstAt();
    // A closed dialog alone does not count as success: any failure text ends the run without a
    // result line.
    if (!page.deleteDialog()->failure().isEmpty())
        throw std::runtime_error(page.deleteDialog()->failure().toStdString());

    // The size after the delete is read here, while the database is still open. CPU time and peak
    // memory cover the whole process, generation included.
    QJsonObject result{{"command", "accounts"},
                       {"channels", spec.channels},
                       {"movies", spec.movies},
                       {"series", spec.series},
                       {"programmes", double(counts.programmes)},
                       {"generate_s", generateSeconds},
                       {"switch_to_home_s", switchSeconds},
                       {"switch_max_ui_stall_ms", switchStall},
                       {"switch_max_ui_stall_at", switchStallAt},
                       {"delete_s", deleteSeconds},
                       {"delete_max_ui_stall_ms", deleteStall},
                       {"delete_max_ui_stall_at", deleteStallAt},
                       {"db_bytes_before", double(sizeBefore)},
                       {"db_bytes_after_switch", double(sizeAfterSwitch)},
                       {"db_bytes_before_delete", double(sizeBeforeDelete)},
                       {"db_bytes_after_delete", double(fileSize(path))},
                       {"cpu_s", Bench::cpuSeconds()},
                       {"peak_rss_kb", double(Bench::peakRssKb())}};
    Bench::printJsonLine(result);
    return 0;
}

} // namespace

// Registers run during static initialisation, before main looks up the command by name.
QM_BENCH_COMMAND(accounts, QStringLiteral("accounts"),
                 QStringLiteral("[--channels N] [--movies N] [--series N] [--guide-channels N] [--db DIR]"),
                 QStringLiteral("switch from and delete an account with a generated catalogue; seconds and UI stalls"),
                 run)
