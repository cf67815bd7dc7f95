// The movie player's logic with real libmpv (no outputs) on the 60 s test movie served by the
// fake provider, and a real catalogue: resume, progress every 10 s and on close, completion,
// episodes, the preferred tracks, the dialogs' track lists, retries after a cut server, the
// start-up failure and the redacted log. Playback runs in real time; the screen's timers run on
// the test's clock.
#include "vod_player_fixture.h"
#include "multi_test.h"

#include "core/logging/app_logger.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_factory.h"
#include "core/native_plugins/network_protocols.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "share_servers.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/episodes/episode_list_panel_controller.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace vodtest;

namespace {

// Counts the statements the catalogue runs that name a table (a trace on its connection).
struct StatementCounter {
    // Shared with the trace callback's context, so the callback can still count after this object
    // is gone. Atomic, because a statement may run on another thread than the test that reads the
    // value.
    std::shared_ptr<std::atomic_int> count = std::make_shared<std::atomic_int>(0);
    QByteArray table;

    // Installs the trace through a job on the database's own session and awaits it. When the
    // constructor returns the counting has begun, and statements run before that are not in the
    // count.
    StatementCounter(AppDatabase &db, QByteArray tableName)
        : table(std::move(tableName))
    {
        struct Context {
            std::shared_ptr<std::atomic_int> count;
            QByteArray table;
        };
        // SQLite keeps the bare pointer it is given, so the context is a heap object with its own
        // copy of the table name and a share in the counter, not a pointer to this object.
        auto *context = new Context{count, table}; // lives as long as the connection
        awaited(db.run([context](db::Session &s) {
            // A connection holds one trace callback at a time, so a second counter on the same
            // database would replace the first. For SQLITE_TRACE_STMT the last argument is the SQL
            // text as prepared, without the bound values.
            sqlite3_trace_v2(
                s.database().getHandle(), SQLITE_TRACE_STMT,
                [](unsigned, void *c, void *, void *x) -> int {
                    auto *ctx = static_cast<Context *>(c);
                    // A case-sensitive search of the whole text, so a longer name that contains
                    // the table's name counts as well. The count can therefore be too high for a
                    // table, but zero means that no traced statement named it.
                    if (QByteArray(static_cast<const char *>(x)).contains(ctx->table))
                        ++*ctx->count;
                    return 0;
                },
                context);
            return 0;
        }));
    }
    int value() const { return count->load(); }
};

// Polls the condition while running the event loop in slices of 20 ms, against real time and not
// the test's clock. The condition is asked once more at the end, so it must be repeatable and free
// of side effects; becoming true in the last slice still counts.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        pump(20);
    return done();
}

// The ids of a diagnosis's steps, and a line per step (id, status, result, details) for messages.
QStringList stepIds(const DiagnosisSteps &steps)
{
    QStringList ids;
    for (const DiagnosisStep &step : steps)
        ids << step.id;
    return ids;
}
// Missing messages and details become empty text. Tests also search this text for passwords, so a
// field left out here would not be searched.
QString stepsText(const DiagnosisSteps &steps)
{
    QString texts;
    for (const DiagnosisStep &step : steps)
        texts += step.id + u' ' + diagnosisStatusName(step.status) + u' ' + step.resultMessage.value_or(QString()) + u' '
            + step.technicalDetails.value_or(QString()) + u'\n';
    return texts;
}

} // namespace

// The tests share one pattern: a VodFixture supplies provider, database and settings, a Screen
// opens the player on it, and resetting the screen's state closes the player. The fixture is
// declared before the screen so that it outlives it. Two clocks matter: advance() moves the test's
// clock, which drives the screen's timers, while pump() and waitFor() let real time pass for the
// engine and for asynchronous work.
class TestVodPlayerLogic : public QObject {
    Q_OBJECT

private slots:
    // Gets the shared movie before the first test. If that fails, Qt Test runs none of the test
    // functions, so the cause is reported once instead of in each of them.
    void initTestCase()
    {
        QString error;
        QVERIFY2(playertest::sharedMovie(&error), qPrintable(error));
    }

    // Runs after each test function and each data row, also a failed one. A maker set by a test
    // may capture that test's locals by reference, so it must not stay installed for the next.
    void cleanup() { PlayerFactory::setMakerForTests({}); }

    // A provider movie reaches the player without credentials (the detail page's form) and is
    // completed by the resolver when the player opens it: the password comes from the
    // credential service, the route keeps the marker form; no credentials: the error overlay.
    void aStoredProviderAddressIsCompletedWhenThePlayerOpens()
    {
        VodFixture f;
        QVERIFY(f.start());
        // The same normalised base goes into the profile and into the expected address below; the
        // raw address of the provider might differ from it in form.
        const QString base = XtreamCodesClient::normalizeUrl(f.provider->baseUrl().toString());
        User profile;
        profile.id = QStringLiteral("p1");
        profile.name = QStringLiteral("Main");
        profile.accountType = AccountType::XtreamCodes;
        profile.serverUrl = base;
        f.active = profile;
        // Movie 7 without a known extension gives base + "/movie/{user}/{password}/7.mp4": the
        // markers stand where the credentials go, and the extension becomes mp4.
        const std::optional<QString> stored = StreamUrlResolver::storedMovieUrl(f.active, 7, std::nullopt);
        QCOMPARE(stored, std::optional<QString>(base + QStringLiteral("/movie/{user}/{password}/7.mp4")));

        QStringList asked;
        // Captured by reference in the lambda below, so emptying it later makes the same resolver
        // answer that there are no credentials.
        std::optional<XtreamCredentials> held =
            XtreamCredentials{f.provider->username(), f.provider->password(), base, std::nullopt};
        StreamUrlResolver resolver([&](QString userId) -> QCoro::Task<std::optional<XtreamCredentials>> {
            asked << userId;
            co_return held;
        });
        VodPlayerScreenState::Dependencies deps = f.dependencies();
        deps.resolveAddress = VodPlayerScreenState::resolvingWith(resolver, deps.activeProfile);
        {
            // The inner scope closes this screen before the credentials are withdrawn, so the
            // second screen starts on its own.
            Screen s(f, VodFixture::movieArguments(*stored), deps);
            QVERIFY(s.waitPlaying());
            // Exactly one question, with the id of the active profile.
            QCOMPARE(asked, QStringList{QStringLiteral("p1")});
            // Playing needed the completed address, yet the screen's own url is still the marker
            // form: the completed one is not written back.
            QCOMPARE(s.state->url(), *stored);
        }

        // From here the resolver finds nothing, while profile and stored address stay the same.
        // The missing credentials are thus the one difference between the two screens.
        held.reset();
        VodPlayerScreenState::Dependencies without = f.dependencies();
        without.resolveAddress = VodPlayerScreenState::resolvingWith(resolver, without.activeProfile);
        Screen s(f, VodFixture::movieArguments(*stored), without);
        QVERIFY(waitFor([&] { return s.state->hasError(); }));
        QVERIFY2(s.state->errorMessage().contains(QStringLiteral("credentials are not available")),
                 qPrintable(s.state->errorMessage()));
    }

    void resumesAtTheSavedFractionAndWritesEveryTenSecondsAndOnClose()
    {
        VodFixture f;
        QVERIFY(f.start());
        // Stored before the screen is built, so the value is there when the player opens.
        f.setProgress(QStringLiteral("vods"), kMovieId, 0.5);
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QCOMPARE(s.state->session()->label(), QStringLiteral("VodPlayer"));
        QCOMPARE(s.state->screenId(), QStringLiteral("vod_player_screen_") + kMovieId);
        QVERIFY(s.waitPlaying());
        // 0.5 of 60 s: the resume lands at 30 s.
        QVERIFY2(waitFor([&] { return s.position() >= 30000; }), qPrintable(QString::number(s.position())));
        // The wait above gives up after 15 s, so a movie playing from 0 in real time could not
        // have reached 30 s: the position comes from a seek. The upper limit leaves 3 s for
        // playback going on in the meantime.
        QVERIFY(s.position() < 33000);
        QVERIFY(s.state->hasResumed());

        // A tick every 10 s of the screen's clock.
        QVERIFY(s.writes.isEmpty());
        // Moves the test's clock by the 10 s of one tick. The write itself is asynchronous, so its
        // arrival is awaited in real time.
        f.advance(10000, 500);
        QVERIFY(waitFor([&] { return s.writes.size() == 1; }));
        const auto [fraction, at] = f.progressOf(QStringLiteral("vods"), kMovieId);
        // The fraction is made from whole seconds: at 31 740 ms it is 31 / 60 = 0.5167. The movie
        // plays on between the write and this reading, hence a tolerance of 1.5 s, or 0.025.
        QVERIFY2(std::abs(fraction - double(s.position() / 1000) / 60.0) <= 1.5 / 60, qPrintable(QString::number(fraction)));
        // The time stored with the progress comes from the injected clock, not from the system's.
        QCOMPARE(at.toSecsSinceEpoch(), f.time->now().toSecsSinceEpoch());
        QCOMPARE(s.writes.first().second, qint64(1));

        // Also while paused.
        awaited(s.state->player()->playOrPause());
        QVERIFY(waitFor([&] { return !s.state->isPlaying(); }));
        QVERIFY(s.state->controlsVisible());
        // A paused position stands still, so the fraction can be compared exactly this time,
        // without the tolerance used above.
        const qint64 pausedAt = s.position();
        // The second tick must come although nothing is playing: pausing does not stop the
        // progress timer.
        f.advance(10000, 500);
        QVERIFY(waitFor([&] { return s.writes.size() == 2; }));
        QCOMPARE(f.progressOf(QStringLiteral("vods"), kMovieId).first, double(pausedAt / 1000) / 60.0);

        // Closing writes once more, from the position read at the close.
        s.state.reset();
        QVERIFY(waitFor([&] { return f.progressOf(QStringLiteral("vods"), kMovieId).first > 0; }));
        QCOMPARE(f.progressOf(QStringLiteral("vods"), kMovieId).first, double(pausedAt / 1000) / 60.0);
    }

    void noResumeAtOrBelowOnePercentNorFromNinetyFivePercent_data()
    {
        // The rows sit on the limits themselves. On a 60 s movie 0.01 is 0.6 s, 0.95 is 57 s and
        // 1.0 is the very end; none of them may lead to a resume.
        QTest::addColumn<double>("stored");
        QTest::newRow("0.01") << 0.01;
        QTest::newRow("0.95") << 0.95;
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("nothing") << 0.0;
    }
    void noResumeAtOrBelowOnePercentNorFromNinetyFivePercent()
    {
        QFETCH(double, stored);
        VodFixture f;
        QVERIFY(f.start());
        f.setProgress(QStringLiteral("vods"), kMovieId, stored);
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(s.waitPlaying());
        // A resume that must not happen cannot be waited for, so the test gives it 1.5 s in which
        // it would show.
        pump(1500);
        // This tells a start at 0 from a resume at 57 s or 60 s. A resume at 0.6 s would pass it
        // too, so for the 0.01 row the check of savedProgress() below is the one that decides.
        QVERIFY2(s.position() < 5000, qPrintable(QString::number(s.position())));
        QVERIFY(!s.state->savedProgress());
    }

    void completionStoresWatchedAndNothingWritesOverIt()
    {
        VodFixture f;
        QVERIFY(f.start());
        f.setProgress(QStringLiteral("vods"), kMovieId, 0.9); // resumes at 54 s
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(s.waitPlaying());
        // From 54 s about 6 s of the movie are left, which play in real time; the limit of 20 s
        // leaves room for start and seek.
        QVERIFY(waitFor([&] { return s.state->isCompleted(); }, 20000));
        // Completion is reported before its write has necessarily reached the database, so the row
        // is awaited separately.
        QVERIFY(waitFor([&] { return f.progressOf(QStringLiteral("vods"), kMovieId).first == 1.0; }));
        // Neither a tick nor the close writes the last position's fraction over it.
        f.advance(10000, 500);
        // Gives a write started by the tick the time to land before the row is read. The same
        // holds for the pause after the close below.
        pump(300);
        QCOMPARE(f.progressOf(QStringLiteral("vods"), kMovieId).first, 1.0);
        s.state.reset();
        pump(300);
        QCOMPARE(f.progressOf(QStringLiteral("vods"), kMovieId).first, 1.0);
        // The value alone would not reveal a second write of 1.0, so the writes are counted: the
        // one at completion, none from the tick or the close. The list belongs to the Screen and
        // can still be read after its state is gone.
        QCOMPARE(s.writes.size(), 1);
    }

    // No sound device: the local movie plays without sound to its end, is marked watched, says
    // once that there is no sound, and no error or retry comes.
    void withoutASoundDeviceTheMovieCompletesAndIsMarkedWatched()
    {
        VodFixture f;
        QVERIFY(f.start());
        // The notice appears once per process and an earlier test may have used it up. Without
        // this reset the result would depend on the order of the tests.
        PlayerScreenBase::resetWithoutSoundNotice();
        f.setProgress(QStringLiteral("vods"), kMovieId, 0.9); // resumes at 54 s
        MpvEngineOptions engine = playertest::headlessOptions();
        // The headless options play without outputs. Sound output is switched on here so that the
        // engine tries to open a device and fails.
        engine.audioOutput = true;
        // Naming the driver keeps mpv from trying others, and no machine has a device of this
        // name, so the attempt fails also where a sound card is present.
        engine.extraProperties += {{"ao", QStringLiteral("alsa")},
                                   {"audio-device", QStringLiteral("alsa/quillmere-no-such-device")}};
        Screen s(f, VodFixture::movieArguments(f.movie->mp4), f.dependencies(engine));
        // Attached before playback is awaited, so a retry during the start would be counted as
        // well.
        QSignalSpy retries(s.state->retryController(), &PlaybackRetryController::retryStarted);
        QSignalSpy notices(s.state->snackBar(), &SnackBarState::changed);
        QVERIFY(s.waitPlaying());
        QVERIFY(waitFor([&] { return s.state->isCompleted(); }, 20000));
        QVERIFY(waitFor([&] { return f.progressOf(QStringLiteral("vods"), kMovieId).first == 1.0; }));
        // Leaves a second after the end in which a late error or retry would show up in the checks
        // below.
        pump(1000);
        QVERIFY2(!s.state->hasError(), qPrintable(s.state->errorMessage()));
        QCOMPARE(retries.size(), 0);
        QCOMPARE(s.state->retryController()->retryCount(), qint64(0));
        QVERIFY(s.state->snackBar()->isVisible());
        QCOMPARE(s.state->snackBar()->text(), PlayerScreenBase::kWithoutSoundNotice);
        QCOMPARE(f.progressOf(QStringLiteral("vods"), kMovieId).first, 1.0);
        // Once per run: the next movie says nothing more.
        s.state.reset();
        // The notice is not reset for this second screen. It runs with the same missing device, so
        // its silence shows that the flag outlived the first screen.
        Screen next(f, VodFixture::movieArguments(f.movie->mp4), f.dependencies(engine));
        QVERIFY(next.waitPlaying());
        pump(500);
        QVERIFY(!next.state->snackBar()->isVisible());
    }

    // A video on a WebDAV, SFTP or FTP location, opened at the address the location gives (as
    // the network browser opens it), without a sound device: it starts by itself, plays to its
    // end without an error or a retry, and nothing asks the location for it again.
    void locationVideosPlayToTheirEnd_data()
    {
        // The enum travels as an int, which the data table can hold without a registered type, and
        // is turned back at the start of the test.
        QTest::addColumn<int>("protocol");
        QTest::newRow("webdav") << int(NetworkProtocol::Webdav);
        QTest::newRow("sftp") << int(NetworkProtocol::Sftp);
        QTest::newRow("ftp") << int(NetworkProtocol::Ftp);
        QTest::newRow("smb") << int(NetworkProtocol::Smb);
    }
    void locationVideosPlayToTheirEnd()
    {
        QFETCH(int, protocol);
        const auto kind = NetworkProtocol(protocol);
        // Where the servers are is read from the environment. A missing server fails the row
        // instead of skipping it, so a run without servers cannot look like a pass.
        const testsupport::ShareServers servers = testsupport::ShareServers::fromEnvironment();
        if ((kind == NetworkProtocol::Webdav && !servers.hasWebDav()) || (kind == NetworkProtocol::Sftp && !servers.hasSsh())
            || (kind == NetworkProtocol::Ftp && !servers.hasFtp()) || (kind == NetworkProtocol::Smb && !servers.hasSmb()))
            QFAIL("the location's test server is not running");
        initNetworkProtocols();
        QString error;
        const playertest::TestMedia *media = playertest::sharedMedia(&error);
        QVERIFY2(media, qPrintable(error));
        // The folder on the server, and its path as the location names it.
        QString folder;
        // The two paths name one folder from two sides: the test copies the clip to the first, the
        // location lists the second. WebDAV puts "/dav/" before the folder's name, SMB "/Movies/"
        // and FTP "/". SFTP shows the machine's real paths, so there both are equal.
        QString sharePath;
        int port = 0;
        if (kind == NetworkProtocol::Webdav) {
            folder = testsupport::freshFolder(servers.davRoot + QStringLiteral("/dav"), QStringLiteral("play"));
            sharePath = QStringLiteral("/dav/") + QFileInfo(folder).fileName();
            port = servers.davPort;
        } else if (kind == NetworkProtocol::Sftp) {
            folder = testsupport::freshFolder(servers.sshFiles, QStringLiteral("play"));
            sharePath = folder;
            port = servers.sshPort;
        } else if (kind == NetworkProtocol::Smb) {
            folder = testsupport::freshFolder(servers.smbMovies, QStringLiteral("play"));
            sharePath = QStringLiteral("/Movies/") + QFileInfo(folder).fileName();
            port = servers.smbPort;
        } else {
            folder = testsupport::freshFolder(servers.ftpRoot, QStringLiteral("play"));
            sharePath = u'/' + QFileInfo(folder).fileName();
            port = servers.ftpPort;
        }
        QVERIFY(QFile::copy(media->mp4, folder + QStringLiteral("/clip.mp4")));
        // The server may run under another account than the test. "a+r" lets everyone read the
        // file, and the capital X adds the right to enter directories without making plain files
        // executable.
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), folder});

        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QVERIFY(awaited(network.addShare(QStringLiteral("Location"), kind, QStringLiteral("127.0.0.1"), port, sharePath,
                                         servers.user, std::nullopt, servers.password, false)));
        // The share just added is the last in the list; its generated id is needed below for the
        // content id and for removing the credentials.
        const NetworkShare share = network.state().shares.constLast();
        QVERIFY2(awaited(network.connectToShare(share)), qPrintable(network.errorText()));
        const QList<NetworkFile> files = awaited(network.listFilesInFolder(sharePath));
        // Found by name, since the order of the listing is not something to rely on. The address
        // must be asked for with the entry the listing returned.
        const auto clip = std::find_if(files.begin(), files.end(), [](const NetworkFile &f) { return f.name == u"clip.mp4"; });
        QVERIFY(clip != files.end());
        const std::optional<QString> address = awaited(network.getStreamUrl(*clip));
        QVERIFY(address);
        // Counts the GET lines for this clip in the WebDAV server's access log. It returns -1 if
        // the log cannot be read, so that an unreadable log is not taken for "no requests".
        const auto requests = [&] {
            QFile log(qEnvironmentVariable("QM_DAV_ACCESS_LOG"));
            if (!log.open(QIODevice::ReadOnly))
                return -1;
            return int(log.readAll().count("GET " + (sharePath + QStringLiteral("/clip.mp4")).toUtf8()));
        };

        VodFixture f;
        QVERIFY(f.start());
        MpvEngineOptions engine = playertest::headlessOptions();
        engine.audioOutput = true;
        engine.extraProperties += {{"ao", QStringLiteral("alsa")},
                                   {"audio-device", QStringLiteral("alsa/quillmere-no-such-device")}};
        QVariantMap arguments = VodFixture::movieArguments(*address, clip->name);
        // An id of the form network_<share>_<path>, which belongs to no row of the catalogue.
        arguments.insert(QStringLiteral("contentId"), QStringLiteral("network_") + share.id + u'_' + clip->path);
        Screen s(f, arguments, f.dependencies(engine));
        QSignalSpy retries(s.state->retryController(), &PlaybackRetryController::retryStarted);
        QVERIFY(s.waitPlaying()); // by itself: nothing pressed Play
        // Not left at 00:00 either: the clock moves on and the controls offer Pause.
        QVERIFY2(waitFor([&] { return s.position() >= 1000; }), qPrintable(QString::number(s.position())));
        QVERIFY2(waitFor([&] { return s.state->controls()->playPauseIcon() == u"pause"; }, 2000),
                 qPrintable(s.state->controls()->playPauseIcon()));
        QVERIFY(waitFor([&] { return s.state->session()->state().kind == PlayerScreenState::Kind::Completed; }, 20000));
        // The count is taken after the end because one playback may need several GETs, for
        // instance for ranges. What matters is that it does not grow afterwards. The other
        // protocols have no such log and use 0.
        const int asked = kind == NetworkProtocol::Webdav ? requests() : 0;
        QVERIFY(asked >= 0);
        // Time for a player that wrongly reopens the video to do so: it would show as an error, a
        // retry, another state or one more GET.
        pump(1500);
        QVERIFY2(!s.state->hasError(), qPrintable(s.state->errorMessage()));
        QCOMPARE(retries.size(), 0);
        QCOMPARE(s.state->session()->state().kind, PlayerScreenState::Kind::Completed);
        if (kind == NetworkProtocol::Webdav)
            QCOMPARE(requests(), asked);

        // "Diagnose" checks the file where it plays from, not the internet: the location's own
        // server for one it serves over HTTP, else the file (the local copy of an FTP or SFTP
        // file, the location's file through its reader for SMB); no step shows the password.
        s.state->diagnosis()->setPreferences(f.preferences.get());
        // Names under .invalid are reserved and do not resolve. A step that checked the internet
        // would fail on this host, so a good result shows that the diagnosis did without it.
        f.preferences->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("nosuchhost.invalid"));
        s.state->showDiagnosisDialog();
        QVERIFY(waitFor([&] { return s.state->diagnosis()->isOpen() && s.state->diagnosis()->isCompleted(); }, 30000));
        const QStringList ids = stepIds(s.state->diagnosis()->stepList());
        const QString texts = stepsText(s.state->diagnosis()->stepList());
        // WebDAV is played over HTTP and gets the network steps without "internet"; the other
        // three are checked as files.
        const QStringList expected = kind == NetworkProtocol::Webdav
            ? QStringList{QStringLiteral("dns"), QStringLiteral("reachability"), QStringLiteral("stream_status")}
            : QStringList{QStringLiteral("file"), QStringLiteral("read"), QStringLiteral("format")};
        QCOMPARE(ids, expected);
        QVERIFY2(s.state->diagnosis()->headerText()
                     == (kind == NetworkProtocol::Webdav ? QStringLiteral("Stream Available") : QStringLiteral("File Available")),
                 qPrintable(texts));
        QVERIFY2(!texts.contains(servers.password), qPrintable(texts));
        s.state->diagnosis()->close();
        // The order matters: the player is closed first because it plays through the location,
        // then the location is disconnected, and last the credentials saved for the share are
        // deleted so that they do not outlive the test.
        s.state.reset();
        awaited(network.disconnect());
        awaited(credentials.deleteCredentials(share.id));
    }

    // What the player could not play: a sentence for the viewer that names the cause in the
    // words of what was played (a file, a provider's video); the player's own words go to the
    // media information and the diagnosis.
    void failuresReadAsSentences_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("detail"); // a part of the player's words
        QTest::newRow("random bytes") << "random" << "This file is not a video the player can read."
                                      << "unrecognized file format";
        QTest::newRow("file gone") << "missing" << "The file could not be opened." << "Failed to open";
        QTest::newRow("server down") << "refused"
                                     << "The video's server could not be reached. Check the network connection."
                                     << "Connection refused";
        QTest::newRow("not offered") << "404" << "The provider does not offer this video right now." << "404";
    }
    void failuresReadAsSentences()
    {
        QFETCH(QString, what);
        QFETCH(QString, sentence);
        QFETCH(QString, detail);
        VodFixture f;
        QVERIFY(f.start());
        // With reconnection off the first failure goes straight to the overlay, without waiting
        // for a round of retries.
        f.settings->setReconnectOnFailure(false);
        QTemporaryDir dir;
        QVariantMap arguments;
        if (what == u"random" || what == u"missing") {
            // Just a name so far. The "random" row creates the file, the "missing" row leaves it
            // uncreated and plays a path where nothing is.
            QFile broken(dir.filePath(QStringLiteral("broken.mp4")));
            if (what == u"random") {
                QVERIFY(broken.open(QIODevice::WriteOnly));
                // The fixed seed gives the same 200 000 bytes in each run, so whether some format
                // is recognised in them does not change from run to run.
                QRandomGenerator random(11);
                for (int i = 0; i < 200000; ++i)
                    broken.putChar(char(random.bounded(256)));
                broken.close();
            }
            arguments = VodFixture::movieArguments(broken.fileName());
            arguments.insert(QStringLiteral("contentId"), QStringLiteral("local_3"));
        } else if (what == u"refused") {
            // Listening on port 0 makes the system pick a free port. Closing the server again
            // leaves an address where nobody listens, and a connection to it is refused at once
            // instead of running into a timeout.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            arguments = VodFixture::movieArguments(QStringLiteral("http://127.0.0.1:%1/movie/viewer/Zq7secretPw/7.mp4").arg(port));
        } else {
            // The fault is tied to the movie's path: the provider is up and answers this one
            // request with 404, which is a different case from a server that cannot be reached.
            fake::Fault missing;
            missing.path = QUrl(f.movieUrl()).path();
            missing.kind = fake::FaultKind::Status;
            missing.status = 404;
            f.provider->addFault(missing);
            arguments = VodFixture::movieArguments(f.movieUrl());
        }
        Screen s(f, arguments, f.dependencies());
        QVERIFY(waitFor([&] { return s.state->hasError(); }));
        // The player's own wording, kept apart from the sentence for the viewer. The overlay gets
        // the sentence, the diagnosis gets these words, and both are compared below.
        const QString words = s.state->mediaInfo()->errorDetail();
        QVERIFY2(s.state->errorMessage() == sentence, qPrintable(s.state->errorMessage() + QStringLiteral(" <- ") + words));
        QCOMPARE(s.state->errorOverlay()->message(), sentence);
        QVERIFY2(words.contains(detail, Qt::CaseInsensitive), qPrintable(words));
        QCOMPARE(s.state->diagnosis()->playerDetail(), words);
        // The player's words can quote the address it tried to open, so they are searched for the
        // provider's password.
        QVERIFY2(!words.contains(f.provider->password()), qPrintable(words));
        // The error is the last section of the media information, and its title is read from the
        // map given to the view.
        QCOMPARE(s.state->mediaInfo()->sections().last().toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Last Error"));
        // A file nothing can read: the notice names the real cause, not the decoder.
        if (what == u"random")
            QCOMPARE(s.state->snackBar()->text(), QStringLiteral("Playback error: Unrecognized file format."));
    }

    // A video that played to its end stays there with every control working: the clock shows
    // its whole length, Rewind goes back and Play plays on from there; at the end again, Play
    // starts it over from the beginning.
    void theEndOfAVideoLeavesEveryControlWorking()
    {
        VodFixture f;
        QVERIFY(f.start());
        QString error;
        const playertest::TestMedia *media = playertest::sharedMedia(&error); // a 4 s clip
        QVERIFY2(media, qPrintable(error));
        QVariantMap arguments = VodFixture::movieArguments(media->mp4, QStringLiteral("Clip"));
        arguments.insert(QStringLiteral("contentId"), QStringLiteral("local_4"));
        Screen s(f, arguments, f.dependencies());
        using Kind = PlayerScreenState::Kind;
        const auto kind = [&] { return s.state->session()->state().kind; };
        QVERIFY(s.waitPlaying());
        QVERIFY(waitFor([&] { return kind() == Kind::Completed; }, 20000));
        // The clip's length as the player reports it, used instead of a fixed 4000 ms in the
        // checks below; 100 ms are allowed for how the file was cut.
        const qint64 length = s.state->durationNotifier()->value();
        QVERIFY(length >= 3900);
        // Exactly the length, although a last picture begins before the end: at completion the
        // clock is set to the full duration.
        QCOMPARE(s.position(), length);
        QCOMPARE(s.state->controls()->positionText(), s.state->controls()->durationText());
        QVERIFY(s.state->controlsVisible());
        QCOMPARE(s.state->controls()->playPauseIcon(), QStringLiteral("play"));
        QVERIFY2(!s.state->hasError(), qPrintable(s.state->errorMessage()));
        // The file is still loaded, on its last picture.
        auto *adapter = qobject_cast<MpvPlayerAdapter *>(s.state->player());
        QVERIFY(adapter);
        // mpv reports idle-active as "yes" when no file is loaded. In that state Rewind would have
        // nothing to seek in.
        QCOMPARE(adapter->engine()->propertyString("idle-active"), QStringLiteral("no"));

        // Rewind: two seconds back, paused there.
        s.state->seekRelative(-2000);
        // Both must hold at the same moment. From 4000 ms the seek aims at 2000 ms and anything up
        // to 2500 ms is accepted, since it may not land exactly. On failure the message shows
        // mpv's own view of the state.
        QVERIFY2(waitFor([&] { return kind() == Kind::Paused && s.position() <= length - 1500; }),
                 qPrintable(QStringLiteral("%1 at %2; eof %3 pos %4 pause %5 idle %6").arg(s.state->session()->state().debugName()).arg(s.position())
                 .arg(adapter->engine()->propertyString("eof-reached"), adapter->engine()->propertyString("time-pos"), adapter->engine()->propertyString("pause"), adapter->engine()->propertyString("idle-active"))));
        QVERIFY(!s.state->isPlaying());
        // Play goes on from there, to the end again.
        const qint64 from = s.position();
        s.state->togglePlayPause();
        QVERIFY(waitFor([&] { return s.state->isPlaying(); }));
        // Play must go on from the rewound place: from 2000 ms, a position of at least 1500 ms is
        // expected, where a restart would be near 0.
        QVERIFY(s.position() >= from - 500);
        QVERIFY(waitFor([&] { return kind() == Kind::Completed; }, 20000));

        // Play at the end: from the beginning.
        s.state->togglePlayPause();
        QVERIFY(waitFor([&] { return s.state->isPlaying(); }));
        // Before the restart the position is the full length of about 4 s, so a value below 2 s
        // can come only from going back to the beginning.
        QVERIFY2(waitFor([&] { return s.position() < 2000; }), qPrintable(QString::number(s.position())));
        QCOMPARE(s.state->controls()->playPauseIcon(), QStringLiteral("pause"));
        // And the clock moves on.
        const qint64 restarted = s.position();
        // A position that merely jumped to the start and stood still would pass the checks so far;
        // this one demands half a second of progress.
        QVERIFY(waitFor([&] { return s.position() >= restarted + 500; }));
        QVERIFY(!s.state->hasError());
    }

    // "Diagnose" checks the address played: a provider's episode at its address with the
    // account's user name and password (which no step shows), a file of a folder as a file,
    // without the internet.
    void theDiagnosisChecksWhatPlays_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("finding"); // the last step's message
        QTest::newRow("provider episode") << "episode"
                                          << QStringList{"internet", "dns", "reachability", "stream_status"}
                                          << "Stream Available" << "Stream is available (HTTP 200). Type: video/mp4";
        QTest::newRow("local file") << "local" << QStringList{"file", "read", "format"} << "File Available"
                                    << "The player can read this file (01:00 long).";
        // All three ids are expected although the check ends at the first step: the steps not
        // reached stay in the list as pending.
        QTest::newRow("local file gone") << "gone" << QStringList{"file", "read", "format"} << "File Issues Found"
                                         << "The file is not there. It may have been moved or deleted, or its drive is "
                                            "not connected.";
    }
    void theDiagnosisChecksWhatPlays()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, steps);
        QFETCH(QString, header);
        QFETCH(QString, finding);
        VodFixture f;
        QVERIFY(f.start());
        // The row with the missing file should show its error at once; retries would just delay
        // it.
        f.settings->setReconnectOnFailure(false);
        QTemporaryDir dir;
        VodPlayerScreenState::Dependencies deps = f.dependencies();
        QVariantMap arguments;
        if (what == u"episode") {
            // As the series page opens it: the stored form, completed when the player opens it.
            const QString base = XtreamCodesClient::normalizeUrl(f.provider->baseUrl().toString());
            User profile;
            profile.id = QStringLiteral("p1");
            profile.accountType = AccountType::XtreamCodes;
            profile.serverUrl = base;
            f.active = profile;
            // 5003 is the number in the stream's address, whereas kProviderEpisodeId below is the
            // id under which the catalogue knows the episode. The check after this makes sure that
            // the markers are really in the address.
            const std::optional<QString> stored = StreamUrlResolver::storedEpisodeUrl(f.active, 5003, std::nullopt);
            QVERIFY(stored && StreamUrlResolver::needsCredentials(*stored));
            // By value: the resolver outlives this block.
            const XtreamCredentials held{f.provider->username(), f.provider->password(), base, std::nullopt};
            StreamUrlResolver resolver([held](QString) -> QCoro::Task<std::optional<XtreamCredentials>> {
                co_return held;
            });
            deps.resolveAddress = VodPlayerScreenState::resolvingWith(resolver, deps.activeProfile);
            arguments = VodFixture::episodeArguments(*stored, kProviderEpisodeId);
        } else {
            // The directory is new and empty and nothing creates gone.mp4 in it.
            const QString file = what == u"local" ? f.movie->mp4 : dir.filePath(QStringLiteral("gone.mp4"));
            arguments = VodFixture::movieArguments(file);
            arguments.insert(QStringLiteral("contentId"), QStringLiteral("local_9"));
        }
        Screen s(f, arguments, deps);
        // The diagnosis starts from a settled player: an error for the missing file, running
        // playback for the others.
        if (what == u"gone")
            QVERIFY(waitFor([&] { return s.state->hasError(); }));
        else
            QVERIFY(s.waitPlaying());
        // The provider row includes the "internet" step. With localhost as its host that step
        // succeeds on a machine without a network connection.
        f.preferences->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        s.state->diagnosis()->setPreferences(f.preferences.get());
        QSignalSpy requested(s.state.get(), &PlayerScreenBase::diagnosisRequested);
        s.state->showDiagnosisDialog();
        QVERIFY(waitFor([&] { return s.state->diagnosis()->isOpen() && s.state->diagnosis()->isCompleted(); }, 30000));
        const QStringList ids = stepIds(s.state->diagnosis()->stepList());
        const QString texts = stepsText(s.state->diagnosis()->stepList());
        QCOMPARE(ids, steps);
        QVERIFY2(s.state->diagnosis()->headerText() == header, qPrintable(texts));
        const DiagnosisSteps &list = s.state->diagnosis()->stepList();
        // Searched from the end: the last step that is not pending is the one the diagnosis
        // finished with. For the missing file that is the first of three, for the other rows the
        // last.
        const auto last = std::find_if(list.rbegin(), list.rend(),
                                       [](const DiagnosisStep &step) { return step.status != DiagnosisStatus::Pending; });
        QVERIFY(last != list.rend());
        QCOMPARE(last->resultMessage.value_or(QString()), finding);
        QCOMPARE(requested.size(), 1);
        // Both the text of the steps and the address sent with the signal are searched, for the
        // password and for the user name as a path segment.
        for (const QString &text : {texts, requested.first().first().toString()})
            QVERIFY2(!text.contains(f.provider->password()) && !text.contains(QStringLiteral("viewer/")), qPrintable(text));
        s.state->diagnosis()->close();
    }

    // An item that plays again after every retry and fails again soon after (as one that ends in
    // an error) uses up its retries and shows the overlay instead of looping.
    void readyAgainAfterEveryRetryStillGivesUp()
    {
        VodFixture f;
        QVERIFY(f.start());
        QVariantMap arguments = VodFixture::movieArguments(f.movie->mp4);
        arguments.insert(QStringLiteral("contentId"), QStringLiteral("local_1"));
        Screen s(f, arguments, f.dependencies());
        QSignalSpy retries(s.state->retryController(), &PlaybackRetryController::retryStarted);
        // One first play and five retries make six failures. Failures 1 to 5 each start a retry,
        // the sixth finds none left and shows the overlay. The limit of 6 keeps the test finite if
        // the overlay does not come.
        for (int failure = 1; failure <= 6 && !s.state->hasError(); ++failure) {
            QVERIFY2(s.waitPlaying(), qPrintable(QString::number(failure)));
            // Fetched anew in each round, since a retry may have replaced the player and an older
            // pointer would then dangle.
            auto *adapter = qobject_cast<MpvPlayerAdapter *>(s.state->player());
            QVERIFY(adapter);
            // The error is handed to the adapter directly while the file itself is fine, so each
            // retry succeeds in playing again. That is the case under test.
            adapter->handleEngineError(QStringLiteral("Network connection lost before the end of the stream"));
            // Waits until the failure has taken effect. Otherwise the next round's waitPlaying()
            // could be satisfied by the playback that is just ending.
            QVERIFY(waitFor([&] { return !s.state->isPlaying(); }));
        }
        QVERIFY(waitFor([&] { return s.state->hasError(); }, 5000));
        // Reaching playback again did not reset the count; if it did, there would be a retry after
        // each failure and no overlay.
        QCOMPARE(retries.size(), 5);
    }

    void anEpisodeWithoutAListWritesItsRowAndNeverMovesOn()
    {
        VodFixture f;
        QVERIFY(f.start());
        f.setProgress(QStringLiteral("episodes"), kProviderEpisodeId, 0.9);
        Screen s(f, VodFixture::episodeArguments(f.episodeUrl(5003), kProviderEpisodeId), f.dependencies());
        QCOMPARE(s.state->accentColor(), QColor(0x21, 0x96, 0xF3));
        QVERIFY(!s.state->hasEpisodes());
        QVERIFY(s.waitPlaying());
        // The episode resumes at 54 s with about 6 s left, so the tick has to come from the test's
        // clock to arrive before completion.
        f.advance(10000, 500);
        QVERIFY(waitFor([&] { return s.writes.size() == 1; }));
        // At 54 s the fraction is 54 / 60 = 0.9, so cutting to whole seconds does not take it
        // below the stored value.
        QVERIFY(f.progressOf(QStringLiteral("episodes"), kProviderEpisodeId).first >= 0.9);
        QVERIFY(waitFor([&] { return s.state->isCompleted(); }, 20000));
        QVERIFY(waitFor([&] { return f.progressOf(QStringLiteral("episodes"), kProviderEpisodeId).first == 1.0; }));
        QCOMPARE(s.state->currentEpisodeIndex(), 0);
        // The progress went to the episode's own row: neither the movie's row nor that of another
        // episode was touched.
        QCOMPARE(f.progressOf(QStringLiteral("vods"), kMovieId).first, 0.0);
        QCOMPARE(f.progressOf(QStringLiteral("episodes"), kEpisodeId).first, 0.0);
    }

    void filesOfFoldersAndSharesRunNoStatement_data()
    {
        // A QVariant, so that the last row can pass an invalid value: a screen opened without a
        // content id.
        QTest::addColumn<QVariant>("contentId");
        QTest::newRow("local") << QVariant(QStringLiteral("local_12"));
        QTest::newRow("network") << QVariant(QStringLiteral("network_share1_/films/a.mp4"));
        QTest::newRow("none") << QVariant();
    }
    void filesOfFoldersAndSharesRunNoStatement()
    {
        QFETCH(QVariant, contentId);
        VodFixture f;
        QVERIFY(f.start());
        // Created after the fixture has started and before the screen opens, so the fixture's own
        // statements do not count but the screen's first lookup would.
        StatementCounter vods(*f.database, "vods");
        QVariantMap arguments = VodFixture::movieArguments(f.tsUrl());
        arguments.insert(QStringLiteral("contentId"), contentId);
        Screen s(f, arguments, f.dependencies());
        QVERIFY(s.waitPlaying());
        // Goes through the moments at which a catalogue movie is written, the tick and the close,
        // each followed by time for a late statement.
        f.advance(10000, 500);
        pump(200);
        s.state.reset();
        pump(200);
        // This covers reads as well, such as a lookup of saved progress, which the list of writes
        // would not show.
        QCOMPARE(vods.value(), 0);
        QVERIFY(s.writes.isEmpty());
    }

    void preferredAudioAfterHalfASecondAndTheEnglishFallback_data()
    {
        // The numbers are positions in the movie's audio list: 0 is English, 1 is French. "fra"
        // and "fre" are the two ISO 639-2 codes for French, so a preference in one must match a
        // track marked with the other. There is no German track, so "deu" ends at English.
        QTest::addColumn<QString>("preference");
        QTest::addColumn<int>("chosen");
        QTest::newRow("fra picks fre") << QStringLiteral("fra") << 1;
        QTest::newRow("none falls back to eng") << QString() << 0;
        QTest::newRow("deu falls back to eng") << QStringLiteral("deu") << 0;
    }
    void preferredAudioAfterHalfASecondAndTheEnglishFallback()
    {
        QFETCH(QString, preference);
        QFETCH(int, chosen);
        VodFixture f;
        QVERIFY(f.start());
        f.settings->setPreferredAudioLanguage(preference.isEmpty() ? std::nullopt : std::optional<QString>(preference));
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(s.waitPlaying());
        QVERIFY(waitFor([&] { return s.state->tracks().audioTracks.size() == 2; }));
        QCOMPARE(s.state->tracks().selectedAudioIndex.value_or(-1), 0); // the file's default
        // The choice is sent after 500 ms of the screen's clock.
        f.advance(450, 50);
        pump(300);
        // For the rows that choose track 0 the selection is the same before and after, so the
        // French row is the one that can show the waiting.
        if (chosen != 0)
            QCOMPARE(s.state->tracks().selectedAudioIndex.value_or(-1), 0);
        f.advance(100, 50);
        QVERIFY(waitFor([&] { return s.state->tracks().selectedAudioIndex.value_or(-1) == chosen; }));
    }

    void preferredSubtitleShowsTheEmbeddedTextWhileTheControlsAreHidden()
    {
        VodFixture f;
        QVERIFY(f.start());
        f.settings->setPreferredSubtitleLanguage(QStringLiteral("eng"));
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(s.waitPlaying());
        // The index is optional: while no subtitle is selected it is empty, which does not equal
        // 0.
        QVERIFY(waitFor([&] { return s.state->tracks().selectedSubtitleIndex == 0; }));
        // The text already reaches the screen while the controls are visible; the checks that
        // follow concern whether it is drawn.
        QVERIFY(waitFor([&] { return s.state->subtitleText().startsWith(QStringLiteral("Line ")); }));
        // Drawn only while the controls are hidden.
        QVERIFY(s.state->controlsVisible());
        QVERIFY(!s.state->showEmbeddedSubtitle());
        // The controls hide on the screen's timer, so five seconds of the test's clock are enough
        // and no real waiting is needed.
        f.advance(5000, 250);
        QVERIFY(!s.state->controlsVisible());
        QVERIFY(waitFor([&] { return s.state->showEmbeddedSubtitle(); }));
        QCOMPARE(s.state->subtitleSettings(), SubtitleSettings{});
    }

    void dialogsListTheEnginesTracks()
    {
        VodFixture f;
        QVERIFY(f.start());
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(s.waitPlaying());
        // The dialog shows the tracks known when it is opened, so both audio tracks must have been
        // reported first.
        QVERIFY(waitFor([&] { return s.state->tracks().audioTracks.size() == 2; }));
        s.state->showAudioTrackDialog();
        QVERIFY(s.state->trackDialog()->shown());
        QStringList titles;
        for (const TrackDialogEntry &entry : s.state->trackDialog()->entryList())
            titles << entry.title;
        // The titles are joined and searched because an entry may carry more than the language's
        // name, and their order does not matter here.
        QVERIFY2(titles.join(u',').contains(QStringLiteral("English")), qPrintable(titles.join(u',')));
        QVERIFY2(titles.join(u',').contains(QStringLiteral("French")), qPrintable(titles.join(u',')));
        s.state->trackDialog()->close();

        s.state->showSubtitleDialog();
        titles.clear();
        for (const TrackDialogEntry &entry : s.state->trackDialog()->entryList())
            titles << entry.title;
        // "Off" must be an entry of its own, with exactly that title, while the language may be
        // part of a longer one.
        QVERIFY2(titles.contains(QStringLiteral("Off")) && titles.join(u',').contains(QStringLiteral("English")),
                 qPrintable(titles.join(u',')));
        s.state->trackDialog()->close();

        // One video track: no quality button and a notice instead of the dialog.
        QCOMPARE(s.state->tracks().videoTracks.size(), 1);
        QVERIFY(!s.state->controls()->showQuality());
        s.state->showVideoQualityDialog();
        QVERIFY(!s.state->trackDialog()->shown());
        QCOMPARE(s.state->snackBar()->text(), QStringLiteral("No video quality options available"));
        // The notice lasts 4 s of the test's clock: at 3900 ms it still stands, at 3900 + 200 =
        // 4100 ms it is gone.
        f.advance(3900, 100);
        QVERIFY(s.state->snackBar()->isVisible());
        f.advance(200, 100);
        QVERIFY(!s.state->snackBar()->isVisible());
    }

    void aCutServerIsRetriedFiveTimesThenTheOverlayShows()
    {
        VodFixture f;
        QVERIFY(f.start());
        // The movie sent at play speed, so the cut is noticed mid-play.
        playertest::LiveStreamServer server(f.movie->mp4, playertest::MovieMedia::kSeconds);
        QVERIFY(server.start());
        // With a large cache the player would go on playing from what it has already read and
        // notice the cut much later.
        Screen s(f, VodFixture::movieArguments(server.url()), f.dependencies(VodFixture::smallCacheOptions()));
        QVERIFY(s.waitPlaying());
        QElapsedTimer clock;
        clock.start();
        QList<qint64> retriesAt;
        // The screen's state is the context object, so the connection ends with it. The times are
        // real ones from the clock started above.
        QObject::connect(s.state->retryController(), &PlaybackRetryController::retryStarted, s.state.get(),
                         [&](qint64) { retriesAt << clock.elapsed(); });
        server.drop();
        // The test's clock is not moved here: the retries and the waits between them take real
        // time, hence the long limit.
        QVERIFY(waitFor([&] { return s.state->hasError(); }, 40000));
        QCOMPARE(retriesAt.size(), 5);
        // Each retry must follow the one before by at least 580 ms, so the five are spread out and
        // not fired in one burst.
        for (int i = 1; i < retriesAt.size(); ++i)
            QVERIFY2(retriesAt.at(i) - retriesAt.at(i - 1) >= 580, qPrintable(QString::number(retriesAt.at(i) - retriesAt.at(i - 1))));
        // The player view stays, with the overlay on it in place of the controls.
        QVERIFY(s.state->showPlayerView());
        QVERIFY(!s.state->showControlsOverlay());
        QVERIFY(s.state->errorOverlay()->shown());
        QCOMPARE(s.state->errorOverlay()->title(), QStringLiteral("Playback Error"));
        QCOMPARE(s.state->errorOverlay()->buttonLabels(), (QStringList{"Retry", "Diagnose", "Go Back"}));

        // "Diagnose": the stream diagnosis of the address played; closing it stops it.
        QSignalSpy diagnosis(s.state.get(), &PlayerScreenBase::diagnosisRequested);
        // activate() takes the path of the button itself, so what follows is what a viewer gets by
        // pressing it.
        s.state->errorOverlay()->activate(PlayerErrorOverlayController::Diagnose);
        QCOMPARE(diagnosis.size(), 1);
        QVERIFY(!diagnosis.first().first().toString().isEmpty());
        QVERIFY(s.state->diagnosis()->isOpen());
        QVERIFY(s.state->diagnosis()->isStreamDialog());
        // The dialog works on the very address that was announced by the signal.
        QCOMPARE(s.state->diagnosis()->streamUrl(), diagnosis.first().first().toString());
        s.state->diagnosis()->close();
        QVERIFY(!s.state->diagnosis()->isOpen());

        // The server is back: Retry plays again.
        QVERIFY(server.restore());
        s.state->errorOverlay()->activate(PlayerErrorOverlayController::Retry);
        // Both conditions together: the overlay is gone and playback has really begun.
        QVERIFY(waitFor([&] { return !s.state->hasError() && s.state->isPlaying(); }));
    }

    void withoutReconnectionTheFirstErrorShowsTheOverlay()
    {
        VodFixture f;
        QVERIFY(f.start());
        f.settings->setReconnectOnFailure(false);
        playertest::LiveStreamServer server(f.movie->mp4, playertest::MovieMedia::kSeconds);
        QVERIFY(server.start());
        Screen s(f, VodFixture::movieArguments(server.url()), f.dependencies(VodFixture::smallCacheOptions()));
        // Playback must have begun before the cut, so that the error met is a stream lost on the
        // way and not a failed opening.
        QVERIFY(s.waitPlaying());
        QSignalSpy retries(s.state->retryController(), &PlaybackRetryController::retryStarted);
        server.drop();
        QVERIFY(waitFor([&] { return s.state->hasError(); }, 20000));
        QCOMPARE(retries.size(), 0);
    }

    void aStartUpFailureShowsTheOverlayAndRetryStartsAgain()
    {
        VodFixture f;
        QVERIFY(f.start());
        // Counts the players asked for. The first request, made at 0, throws as a failed start of
        // the engine would; later ones get a real adapter.
        int made = 0;
        PlayerFactory::setMakerForTests([&made](const UnifiedPlayerConfiguration &configuration) -> std::unique_ptr<UnifiedPlayer> {
            if (made++ == 0)
                throw std::runtime_error("no engine today");
            return std::make_unique<MpvPlayerAdapter>(configuration);
        });
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(waitFor([&] { return s.state->hasError(); }));
        QVERIFY(s.state->showPlayerView()); // the overlay, not an endless "Loading..."
        // The message is a fixed beginning followed by the exception's own text; the two checks
        // cover one part each.
        QVERIFY2(s.state->errorMessage().startsWith(QStringLiteral("Failed to initialize media player: ")),
                 qPrintable(s.state->errorMessage()));
        QVERIFY(s.state->errorMessage().contains(QStringLiteral("no engine today")));
        QVERIFY(!s.state->isInitialising());
        s.state->errorOverlay()->activate(PlayerErrorOverlayController::Retry);
        QVERIFY(s.waitPlaying());
        QVERIFY(!s.state->hasError());
        // Retry asked the factory for a new player, once, instead of trying again with the one
        // that failed to start.
        QCOMPARE(made, 2);
    }

    void anEpisodeListMovesOnKeepsEachProgressAndMarksTheFinishedOne()
    {
        VodFixture f;
        QVERIFY(f.start());
        f.setProgress(QStringLiteral("episodes"), kEpisodeId, 0.5);
        QVariantList list;
        // Each entry carries its own id and address, so progress is kept per episode although one
        // screen plays them all.
        EpisodeInfo first{kEpisodeId, QStringLiteral("S1 E1 - Pilot"), f.episodeUrl(10101), 1, 1};
        EpisodeInfo second{kProviderEpisodeId, QStringLiteral("S1 E2 - Second"), f.episodeUrl(5003), 1, 2};
        list << first.toVariant() << second.toVariant();
        // The screen is opened with the address of the first entry, so the list and what plays
        // agree on index 0 from the start.
        QVariantMap arguments = VodFixture::episodeArguments(f.episodeUrl(10101));
        arguments.insert(QStringLiteral("episodes"), list);
        Screen s(f, arguments, f.dependencies());
        QVERIFY(s.state->hasEpisodes());
        QVERIFY(s.state->hasNextEpisode());
        QVERIFY(!s.state->hasPreviousEpisode());
        QCOMPARE(s.state->currentTitle(), QStringLiteral("S1 E1 - Pilot"));
        QVERIFY(s.waitPlaying());
        // The first episode resumes at 0.5 of 60 s, which gives the later checks a position that
        // cannot be confused with a start from 0.
        QVERIFY(waitFor([&] { return s.position() >= 30000; }));
        QVERIFY(s.state->controls()->showNext());

        // The panel lists both with the one playing.
        s.state->toggleEpisodeList();
        QVERIFY(s.state->showEpisodePanel());
        QCOMPARE(s.state->episodePanel()->count(), 2);
        QCOMPARE(s.state->episodePanel()->currentIndex(), 0);
        // Choosing the second from the panel: the first keeps where it was.
        const qint64 left = s.position();
        s.state->episodePanel()->select(1);
        QVERIFY(!s.state->showEpisodePanel());
        QCOMPARE(s.state->currentEpisodeIndex(), 1);
        QCOMPARE(s.state->currentTitle(), QStringLiteral("S1 E2 - Second"));
        // Left at 31 400 ms, the row should hold about 31 / 60 = 0.517. The tolerance of 0.02 is
        // 1.2 s, for the time between the reading and the write.
        QVERIFY(waitFor([&] { return std::abs(f.progressOf(QStringLiteral("episodes"), kEpisodeId).first - double(left / 1000) / 60.0) < 0.02; }));
        // Above 0 and below 5 s: the second episode has begun, from its own start, and the first
        // one's position of 30 s or more is no longer shown.
        QVERIFY(waitFor([&] { return s.state->isPlaying() && s.position() > 0 && s.position() < 5000; }));

        // Previous goes back; the first resumes where it was left.
        s.state->playPreviousEpisode();
        QCOMPARE(s.state->currentEpisodeIndex(), 0);
        // The stored fraction comes from whole seconds, so the resume can lie up to a second
        // before the place that was left; 2 s are allowed.
        QVERIFY(waitFor([&] { return s.position() >= left - 2000 && s.state->hasResumed(); }));

        // Its completion marks it watched and moves on.
        awaited(s.state->player()->seek(58000));
        // From 58 s the episode ends after about 2 s, and the step to the next index comes from
        // its completion, without a call by the test.
        QVERIFY(waitFor([&] { return s.state->currentEpisodeIndex() == 1; }, 20000));
        // Leaving an episode also stores its position, as seen above. After a completion the row
        // must end up at 1.0 all the same.
        QVERIFY(waitFor([&] { return f.progressOf(QStringLiteral("episodes"), kEpisodeId).first == 1.0; }));
        QVERIFY(!s.state->hasNextEpisode());
    }

    void addressesReachTheLogRedacted()
    {
        VodFixture f;
        QVERIFY(f.start());
        // Begins before the screen is built, so the lines written while opening are in it.
        playertest::LogCapture capture;
        // Switches on the database's lines too, so that they are searched along with the rest. The
        // setting is global and is therefore switched off again below.
        AppLogger::setCategoryOverride(LogCategory::Database, true);
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(s.waitPlaying());
        // Closing before the log is read brings the lines of the close into the search.
        s.state.reset();
        pump(200);
        AppLogger::setCategoryOverride(LogCategory::Database, false);
        const QString log = capture.joined();
        // Shows that the capture worked and the opening was logged; an empty log would pass the
        // search for the password as well.
        QVERIFY(log.contains(QStringLiteral("[VOD] Opening")));
        QVERIFY2(!log.contains(f.provider->password()), qPrintable(log));
    }
};

QM_TEST_CLASS(TestVodPlayerLogic)
#include "tst_vod_player_logic.moc"
