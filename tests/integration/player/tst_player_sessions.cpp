/*
 * Drives player sessions with real engines and checks the sequence of screen states they report. A
 * session is created through a holder that keeps one current, then gets a player, and then opens
 * media; the player's own states feed the session's state from there. The holder is shared by the
 * whole process, so a session left by one test would be the previous session of the next. For that
 * reason the current session is disposed after each test, and new ones wait for a pending disposal
 * where the order matters.
 */
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_core.h"
#include "core/services/player/player_session.h"
#include "fake_provider/fake_provider.h"
#include "multi_test.h"
#include "player_test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace playertest;

namespace {

// Reduces the recorded states to their debug names, so a whole sequence can be compared with one
// list and a mismatch is readable.
QStringList namesOf(const QSignalSpy &spy)
{
    QStringList names;
    for (const auto &args : spy)
        names << args.at(0).value<PlayerScreenState>().debugName();
    return names;
}

// The common configuration: mpv, a 60 second buffer and headless output. It leaves the live flag
// unset, and tests change the returned copy where they need something else.
PlayerSessionConfig request(const QString &url)
{
    PlayerSessionConfig config;
    config.engine = PlayerEngine::Mpv;
    config.streamUrl = url;
    config.bufferSeconds = 60;
    config.engineOptions = headlessOptions();
    return config;
}

} // namespace

// Sessions with real players: the state order, and one current session at a time.
class TestPlayerSessions : public QObject {
    Q_OBJECT

    const TestMedia *m_media = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        m_media = sharedMedia(&error);
        QVERIFY2(m_media, qPrintable(error));
        writeConfig(sharedFolder());
        // QSignalSpy stores signal arguments as QVariant, so the state type is registered before
        // the first spy records it.
        qRegisterMetaType<PlayerScreenState>();
    }

    // Qt Test runs this after each test function and data row, also when a check failed and
    // returned early, so no session stays current for the next one.
    void cleanup() { QCoro::waitFor(PlayerSessionHolder::disposeCurrent()); }

    // Follows one session from creation to disposal, including a repeated creation, an error and a
    // retry. The single spy records it all, and the complete list is compared at the end.
    void statesInOrder()
    {
        LogCapture log;
        QCoro::waitFor(PlayerSessionHolder::awaitPreviousDisposal()); // none: at once
        auto session = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("VodPlayer"));
        QCOMPARE(PlayerSessionHolder::current(), session);
        QSignalSpy states(session.get(), &PlayerSession::stateChanged);
        session->attachScreen(QStringLiteral("VodPlayerScreen"));
        QCoro::waitFor(session->createPlayer(request(m_media->ts)));
        QVERIFY(session->player());
        // Creating the player already ends in openingMedia, before openMedia() has been called.
        QCOMPARE(namesOf(states), (QStringList{"initializing", "openingMedia"}));
        auto *adapter = qobject_cast<MpvPlayerAdapter *>(session->player());
        QVERIFY(adapter);
        // The size follows from the 60 seconds in the request: 92160000 / 60 is 1536000 bytes for
        // each second of buffer.
        QCOMPARE(adapter->configuration().bufferBytes, qint64(92160000));

        QCoro::waitFor(session->createPlayer(request(m_media->ts))); // only a warning
        QCOMPARE(session->player(), adapter);
        QVERIFY(log.joined().contains(QStringLiteral("WARNING: createPlayer called but player already exists")));

        // Announces openingMedia again although the session is already in that state, which is why
        // the final list holds it twice in a row.
        QCoro::waitFor(session->openMedia(m_media->ts));
        QTRY_COMPARE_WITH_TIMEOUT(session->state().kind, PlayerScreenState::Kind::Playing, 5000);
        // A late "loading" leaves the state as it is.
        emit adapter->stateChanged(PlayerPlaybackState::Loading);
        QCOMPARE(session->state().kind, PlayerScreenState::Kind::Playing);

        // The error is set by hand while the player is still running. The second argument marks it
        // as one the user may retry.
        session->reportError(QStringLiteral("Unable to play channel (Connection Timeout)"), true);
        QCOMPARE(session->state().message, QStringLiteral("Unable to play channel (Connection Timeout)"));
        // A retry opens the media again in the same session and plays.
        QCoro::waitFor(session->openMedia(m_media->ts));
        QTRY_COMPARE_WITH_TIMEOUT(session->state().kind, PlayerScreenState::Kind::Playing, 5000);
        // Detaching only lowers the count of attached screens, logged as 0 here. The session lives
        // on until it is disposed.
        session->detachScreen(QStringLiteral("VodPlayerScreen"));
        QCoro::waitFor(PlayerSessionHolder::disposeCurrent());
        QCOMPARE(PlayerSessionHolder::current(), nullptr);
        // The emitted loading state left no entry between "playing" and "error", and the retry
        // adds one openingMedia where the first start had two.
        QCOMPARE(namesOf(states), (QStringList{"initializing", "openingMedia", "openingMedia", "buffering",
                                               "playing", "error", "openingMedia", "buffering", "playing",
                                               "disposed"}));
        QVERIFY(adapter->engine()->isTerminated());
        QVERIFY(log.joined().contains(QStringLiteral("detach screen: VodPlayerScreen (total: 0)")));
        QVERIFY(log.joined().contains(QStringLiteral("[PHASE1][Session-VodPlayer] STATE: buffering \u2192 playing")));

        // Calls on a disposed session are warnings.
        QCoro::waitFor(session->openMedia(m_media->ts));
        QCoro::waitFor(session->dispose());
        QVERIFY(log.joined().contains(QStringLiteral("WARNING: openMedia called on disposed session")));
        QVERIFY(log.joined().contains(QStringLiteral("WARNING: dispose called on already disposed session")));
    }

    // Replacing a session starts the disposal of the old one but does not block. The caller has to
    // await it before creating the next player, or two engines could exist at once.
    void newSessionDisposesThePreviousFirst()
    {
        auto first = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("LivePlayer"));
        QCoro::waitFor(first->createPlayer(request(m_media->ts)));
        QCoro::waitFor(first->openMedia(m_media->ts));
        QTRY_COMPARE_WITH_TIMEOUT(first->state().kind, PlayerScreenState::Kind::Playing, 5000);
        auto *firstPlayer = qobject_cast<MpvPlayerAdapter *>(first->player());

        QElapsedTimer timer;
        timer.start();
        auto second = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("VodPlayer"));
        QVERIFY(first->isDisposed()); // started at once, not waited for
        QVERIFY(PlayerSessionHolder::hasPendingDisposal());
        // The session counts as disposed as soon as disposal starts, while its engine is still
        // running. Code that needs the engine gone must therefore await the disposal.
        QVERIFY(!firstPlayer->engine()->isTerminated());
        QCoro::waitFor(PlayerSessionHolder::awaitPreviousDisposal());
        // The two pauses add up to 300 + 50 = 350 ms, measured from before the second session was
        // created.
        QVERIFY(timer.elapsed() >= 350); // stop, 300 ms, destroy, 50 ms
        QVERIFY(firstPlayer->engine()->isTerminated());
        QCOMPARE(first->state().kind, PlayerScreenState::Kind::Disposed);
        QVERIFY(!PlayerSessionHolder::hasPendingDisposal());

        QCoro::waitFor(second->createPlayer(request(m_media->mp4)));
        QCoro::waitFor(second->openMedia(m_media->mp4));
        QTRY_COMPARE_WITH_TIMEOUT(second->state().kind, PlayerScreenState::Kind::Playing, 5000);

        // A player can be dropped and made again in the same session.
        QSignalSpy states(second.get(), &PlayerSession::stateChanged);
        QCoro::waitFor(second->disposePlayer());
        QCOMPARE(second->player(), nullptr);
        QCoro::waitFor(second->createPlayer(request(m_media->mp4)));
        QCOMPARE(namesOf(states), (QStringList{"idle", "initializing", "openingMedia"}));
        QVERIFY(second->player());
    }

    // A body sent in chunks has no size. An on-demand file that plays to its end (its container
    // gives the duration) completes; a live stream's end is a lost connection, and so is any end
    // when the session was not told what it plays (a size is then needed as well).
    void endOfAStreamWithoutASize_data()
    {
        QTest::addColumn<std::optional<bool>>("live");
        QTest::addColumn<bool>("completes");
        QTest::newRow("movie") << std::optional<bool>(false) << true;
        QTest::newRow("live channel") << std::optional<bool>(true) << false;
        QTest::newRow("not told") << std::optional<bool>() << false;
    }
    void endOfAStreamWithoutASize()
    {
        // The flag has three values: false for a movie, true for a live channel and empty when
        // nobody said. Empty must not be treated as false, as the last row expects an error.
        QFETCH(std::optional<bool>, live);
        QFETCH(bool, completes);
        LogCapture log;
        fake::FakeProvider provider;
        QVERIFY(provider.listen());
        provider.setStreamFile(m_media->mp4);
        fake::Fault chunked;
        // A chunked body carries no Content-Length, so the player cannot compare the bytes
        // received with an expected size.
        chunked.kind = fake::FaultKind::ChunkedBody;
        provider.addFault(chunked);
        const QString url = provider.baseUrl().toString()
            + QStringLiteral("/movie/%1/%2/7.mp4").arg(provider.username(), provider.password());

        auto session = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("VodPlayer"));
        QSignalSpy states(session.get(), &PlayerSession::stateChanged);
        PlayerSessionConfig config = request(url);
        // Set before createPlayer(), which takes the configuration; openMedia() receives only the
        // address.
        config.live = live;
        QCoro::waitFor(session->createPlayer(config));
        auto *adapter = qobject_cast<MpvPlayerAdapter *>(session->player());
        QVERIFY(adapter);
        // The adapter exists only after createPlayer(), and the stream has not been opened yet, so
        // no playback error can slip past the spy.
        QSignalSpy errors(adapter, &UnifiedPlayer::errorOccurred);
        QCoro::waitFor(session->openMedia(url));
        // Errors reach the screens through the player; the session itself stays as it was.
        QTRY_VERIFY_WITH_TIMEOUT(session->state().kind == PlayerScreenState::Kind::Completed || !errors.isEmpty(), 15000);
        QVERIFY(!provider.requests().isEmpty());
        if (completes) {
            QCOMPARE(session->state().kind, PlayerScreenState::Kind::Completed);
            QCOMPARE(errors.size(), 0);
            // Guards against a completion that comes too soon: with the 4 s clip the position must
            // have reached about 3000 ms.
            QVERIFY(adapter->engine()->positionMs() >= adapter->engine()->durationMs() - 1000);
        } else {
            QVERIFY(session->state().kind != PlayerScreenState::Kind::Completed);
            QCOMPARE(adapter->currentState(), PlayerPlaybackState::Error);
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().value<PlayerError>().message, MpvCore::kEndedEarlyMessage);
        }
        // Done here and not left to cleanup(), because the provider is a local object and would be
        // destroyed while the player was still connected to it.
        QCoro::waitFor(PlayerSessionHolder::disposeCurrent());
    }

    void failedCreationIsARetryableError()
    {
        auto session = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("VodPlayer"));
        PlayerSessionConfig config = request(m_media->ts);
        // The optional can be dereferenced because request() always fills in the engine options.
        config.engineOptions->logLevel = "chatty"; // libmpv refuses it: creation fails
        QCoro::waitFor(session->createPlayer(config));
        QCOMPARE(session->state().kind, PlayerScreenState::Kind::Error);
        QVERIFY(session->state().retryable);
        QVERIFY2(session->state().message.startsWith(QStringLiteral("Failed to create player: Could not set the mpv log level")),
                 qPrintable(session->state().message));
        // A failed creation leaves no half-built player behind. That lets the next createPlayer()
        // go ahead instead of stopping at the warning about an existing one.
        QCOMPARE(session->player(), nullptr);
        // The same session can try again.
        QCoro::waitFor(session->createPlayer(request(m_media->ts)));
        QVERIFY(session->player());
        // The error does not stick: a successful creation moves the session on to openingMedia, as
        // in a fresh one.
        QCOMPARE(session->state().kind, PlayerScreenState::Kind::OpeningMedia);
    }
};

QM_TEST_CLASS(TestPlayerSessions)
#include "tst_player_sessions.moc"
