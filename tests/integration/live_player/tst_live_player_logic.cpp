// The live player screen's logic with real libmpv (no outputs) on streams of the fake provider:
// the start order, the programme lookup, retries and the error state after a cut stream, the
// connection time-out, the stable-playback step, the codec fallback, the control timers, the
// guide refresh, back and exit, the toggles, volume and dialogs. Time is the test's.
#include "key_burst.h"
#include "live_player_fixture.h"
#include "multi_test.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/playback_retry_controller.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"

#include <QSignalSpy>
#include <array>
#include <QtTest>

using namespace livetest;
using Kind = PlayerScreenState::Kind;

namespace {

// A started screen and what it did.
struct Screen {
    std::unique_ptr<LivePlayerScreenState> state;
    QList<Kind> kinds;
    QStringList loadingTexts;

    Screen(LiveFixture &f, const QVariantMap &arguments, LivePlayerScreenState::Dependencies deps)
    {
        state = std::make_unique<LivePlayerScreenState>(std::move(deps));
        state->setArguments(arguments);
        Q_UNUSED(f)
    }
    // Started on a channel of the catalogue, opened as the live browser opens it.
    Screen(LiveFixture &f, int streamId, MpvEngineOptions engine = playertest::headlessOptions())
        : Screen(f, f.arguments(streamId), f.dependencies(engine))
    {
        start();
    }
    ~Screen() { state.reset(); } // its disposal still reports to the lists
    void start()
    {
        state->start();
        LivePlayerScreenState *screen = state.get();
        QObject::connect(state->session().get(), &PlayerSession::stateChanged, screen,
                         [this, screen](const PlayerScreenState &s) {
                             kinds << s.kind;
                             loadingTexts << screen->loadingText();
                         });
    }
    MpvPlayerAdapter *adapter() const { return qobject_cast<MpvPlayerAdapter *>(state->player()); }
    Kind kind() const { return state->sessionState().kind; }
};

// The provider answers every request for the channel's stream with 404.
void refuseStream(LiveFixture &f, int streamId)
{
    fake::Fault missing;
    missing.path = f.pathOf(f.streamUrl(streamId));
    missing.kind = fake::FaultKind::Status;
    missing.status = 404;
    f.provider->addFault(missing);
}

bool waitPlaying(LiveFixture &f, Screen &s, int realTimeoutMs = 15000)
{
    // The screen's time moves only through the pause before the player is created; playback
    // starts in real time.
    QElapsedTimer timer;
    timer.start();
    if (f.advanceUntil([&] { return s.state->player() != nullptr || s.state->hasError(); }, 50, realTimeoutMs)) {
        while (s.kind() != Kind::Playing && !s.state->hasError() && timer.elapsed() < realTimeoutMs)
            pump(20);
        if (s.kind() == Kind::Playing)
            return true;
    }
    QStringList kinds;
    for (Kind k : std::as_const(s.kinds))
        kinds << PlayerScreenState{k, {}, false}.debugName();
    qWarning("not playing; states: %s; error: %s", qPrintable(kinds.join(u' ')),
             qPrintable(s.state->hasError() ? s.state->errorMessage() : QString()));
    return false;
}

} // namespace

class TestLivePlayerLogic : public QObject {
    Q_OBJECT

    const playertest::TestMedia *m_media = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        m_media = playertest::sharedMedia(&error);
        QVERIFY2(m_media, qPrintable(error));
    }

    void opensAfterThePreviousSessionIsDisposedAndThePause()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        // Another player plays when the channel is chosen.
        auto previous = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("Previous"));
        PlayerSessionConfig config;
        config.engineOptions = playertest::headlessOptions();
        awaited(previous->createPlayer(config));
        awaited(previous->openMedia(f.playUrl(2)));
        QTRY_COMPARE_WITH_TIMEOUT(previous->state().kind, Kind::Playing, 10000);
        qint64 disposedAt = -1;
        QObject::connect(previous.get(), &PlayerSession::stateChanged, previous.get(), [&](const PlayerScreenState &s) {
            if (s.kind == Kind::Disposed)
                disposedAt = f.time->monotonicMs();
        });

        Screen s(f, {{QStringLiteral("url"), f.streamUrl(1)}}, f.dependencies());
        QCOMPARE(s.state->channelName(), QStringLiteral("Channel"));
        s.start();
        QCOMPARE(s.state->session()->label(), QStringLiteral("LivePlayer"));
        QCOMPARE(s.state->session()->attachedScreens(), qint64(1));
        QVERIFY(!s.state->showPlayerView());
        QCOMPARE(s.state->loadingText(), QStringLiteral("Loading..."));

        // The previous session is disposed in real time; only then the pause begins.
        QTRY_VERIFY_WITH_TIMEOUT(disposedAt >= 0, 10000);
        pump(50);
        QVERIFY(s.kinds.isEmpty());
        f.advance(450);
        QVERIFY2(s.kinds.isEmpty(), "no player before the pause has passed");
        f.advance(100);
        QTRY_VERIFY(!s.kinds.isEmpty());
        QCOMPARE(s.kinds.first(), Kind::Initializing);
        QCOMPARE(s.loadingTexts.first(), QStringLiteral("Initializing player..."));
        QVERIFY(f.time->monotonicMs() - disposedAt >= LivePlayerScreenState::kPlayerCreationPauseMs);
        QVERIFY(waitPlaying(f, s));
        QVERIFY(s.state->showPlayerView());
        QVERIFY(s.state->controlsVisible());
        QCOMPARE(s.state->controls()->title(), QStringLiteral("Channel"));
        QCOMPARE(previous->state().kind, Kind::Disposed);
    }

    void nowAndNextFromTheStreamNumber()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        // The stored URL ends in "/3.ts": stream number 3, whose guide id the catalogue holds.
        const QString url = f.streamUrl(3);
        QVERIFY2(url.endsWith(QStringLiteral("/3")), qPrintable(url));
        QCOMPARE(LivePlayerScreenState::streamNumber(std::nullopt, url), qint64(3));
        Screen s(f, 3);
        QVERIFY(waitPlaying(f, s));
        QTRY_COMPARE_WITH_TIMEOUT(s.state->guideChannelKey(), std::optional<QString>(f.provider->data().epgChannelId(3)),
                                  5000);
        // The catalogue had no programmes for it: the single load fetched the short guide.
        QTRY_VERIFY_WITH_TIMEOUT(s.state->controls()->showProgramme(), 10000);
        const int index = int(f.provider->data().guideStart().secsTo(QDateTime::currentDateTime()) / 1800);
        QCOMPARE(s.state->controls()->programmeTitle(), f.provider->data().programmeTitle(3, index));
        QVERIFY(s.state->controls()->showProgrammeTimes());
        const qreal progress = s.state->controls()->programmeProgress();
        QVERIFY(progress >= 0 && progress <= 1);
    }

    void noProgrammeWithoutAGuideIdOrStreamNumber()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        // Channel 7 has no guide id; a URL whose last segment is no number has no stream number.
        for (const QString &url : {f.streamUrl(7), f.provider->baseUrl().toString() + QStringLiteral("/live/news.ts")}) {
            Screen s(f, {{QStringLiteral("url"), url}}, f.dependencies());
            s.start();
            QVERIFY(f.advanceUntil([&] { return s.state->player() != nullptr; }));
            pump(300);
            QVERIFY(!s.state->guideChannelKey());
            QVERIFY(!s.state->controls()->showProgramme());
            s.state.reset();
            awaited(PlayerSessionHolder::awaitPreviousDisposal());
        }
    }

    void aCutStreamIsRetriedFiveTimesThenShowsTheError()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        const QString url = f.streamUrl(4);
        // The first answer stops after a few seconds of the channel; every later request fails.
        fake::Fault cut;
        cut.path = f.pathOf(url);
        cut.times = 1;
        cut.kind = fake::FaultKind::TruncatedBody;
        cut.truncateAt = QFileInfo(m_media->live).size() / 16;
        f.provider->addFault(cut);
        fake::Fault down;
        down.path = cut.path;
        down.kind = fake::FaultKind::Reset;
        f.provider->addFault(down);

        Screen s(f, 4);
        QVERIFY(waitPlaying(f, s));
        MpvPlayerAdapter *player = s.adapter();
        QElapsedTimer clock;
        clock.start();
        QList<qint64> errorsAt;
        QList<qint64> retriesAt;
        QObject::connect(player, &UnifiedPlayer::errorOccurred, player, [&](const PlayerError &) { errorsAt << clock.elapsed(); });
        QObject::connect(s.state->retryController(), &PlaybackRetryController::retryStarted, player,
                         [&](qint64) { retriesAt << clock.elapsed(); });
        // Real time only: the screen's clock stands, so no time-out interferes.
        QTRY_VERIFY_WITH_TIMEOUT(s.state->hasError(), 40000);
        QCOMPARE(retriesAt.size(), 5);
        QCOMPARE(errorsAt.size(), 6);
        for (int i = 0; i < retriesAt.size(); ++i)
            QVERIFY2(retriesAt.at(i) - errorsAt.at(i) >= 580, qPrintable(QStringLiteral("retry %1 came early").arg(i)));
        QCOMPARE(s.state->errorOverlay()->title(), QStringLiteral("Playback Error"));
        QVERIFY(!s.state->errorMessage().isEmpty());
        QVERIFY2(s.state->errorMessage() != QStringLiteral("Unable to play this channel"), qPrintable(s.state->errorDetail()));
        QCOMPARE(s.state->errorOverlay()->buttonLabels(), (QStringList{"Try Again", "Diagnose", "Go Back"}));
        QVERIFY(s.state->errorOverlay()->shown());
        QCOMPARE(s.state->errorOverlay()->message(), s.state->errorMessage());
        QVERIFY(s.state->showPlayerView());
        QVERIFY(!s.state->showControlsOverlay());
        QVERIFY(s.state->controlsVisible());

        // "Go Back": the exit disposes the session.
        s.state->activateErrorButton(LivePlayerScreenState::GoBack);
        QVERIFY(s.state->exiting());
        QTRY_VERIFY_WITH_TIMEOUT(s.state->session()->isDisposed(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!PlayerSessionHolder::current(), 10000);
    }

    void withoutReconnectionTheFirstErrorShows()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        f.settings->setReconnectOnFailure(false);
        const QString url = f.streamUrl(5);
        Screen s(f, 5);
        QVERIFY(waitPlaying(f, s));
        QCOMPARE(s.state->retryController()->maxRetries(), qint64(0));
        QSignalSpy retries(s.state->retryController(), &PlaybackRetryController::retryStarted);
        fake::Fault down;
        down.path = f.pathOf(url);
        down.kind = fake::FaultKind::Status;
        down.status = 503;
        f.provider->addFault(down);
        // A drop as the engine reports it.
        s.adapter()->handleEngineError(QStringLiteral("Network connection lost before the end of the stream"));
        QVERIFY(s.state->hasError());
        // A sentence for the viewer; the player's words go to the media information and the
        // diagnosis.
        QCOMPARE(s.state->errorMessage(), QStringLiteral("The connection to the channel was lost."));
        QCOMPARE(s.state->errorOverlay()->message(), s.state->errorMessage());
        QCOMPARE(s.state->errorDetail(), QStringLiteral("Network connection lost before the end of the stream"));
        QCOMPARE(s.state->mediaInfo()->errorDetail(), s.state->errorDetail());
        const QVariantList sections = s.state->mediaInfo()->sections();
        QCOMPARE(sections.last().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Last Error"));
        QCOMPARE(s.state->diagnosis()->playerDetail(), s.state->errorDetail());
        pump(900);
        QCOMPARE(retries.size(), 0);
    }

    void aStreamThatNeverStartsTimesOutAndTryAgainIsBoundedToo()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        const QString url = f.streamUrl(6);
        fake::Fault silent;
        silent.path = f.pathOf(url);
        silent.kind = fake::FaultKind::Silence;
        f.provider->addFault(silent);
        MpvEngineOptions engine = playertest::headlessOptions();
        engine.stallLimit = std::chrono::minutes(5);
        engine.extraProperties.append({"network-timeout", QStringLiteral("600")});
        Screen s(f, 6, engine);
        QVERIFY(f.advanceUntil([&] { return s.state->player() != nullptr; }));
        QVERIFY(!s.state->hasError());
        // A network error comes in and a retry is pending when the 30 seconds are up.
        f.advance(29000, 1000);
        QVERIFY(!s.state->hasError());
        s.adapter()->handleEngineError(QStringLiteral("Failed to open media: loading failed (tcp: Connection reset)"));
        QVERIFY(s.state->retryController()->hasPendingRetry());
        QSignalSpy retries(s.state->retryController(), &PlaybackRetryController::retryStarted);
        f.advance(1000);
        QVERIFY(s.state->hasError());
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Unable to play channel (Connection Timeout)"));
        QVERIFY(!s.state->retryController()->hasPendingRetry());
        pump(900);
        QCOMPARE(retries.size(), 0);

        // "Try Again" reopens, and the reopen is bounded by its own 30 seconds (counted from
        // when it begins: on a busy machine that may trail the button by a step of the clock).
        const qint64 retried = f.time->monotonicMs();
        s.state->activateErrorButton(LivePlayerScreenState::TryAgain);
        QTRY_VERIFY(!s.state->hasError());
        QTRY_VERIFY(s.state->isOpening());
        f.advance(29000, 1000);
        QVERIFY(!s.state->hasError());
        QVERIFY(f.advanceUntil([&] { return s.state->hasError(); }));
        QCOMPARE_LE(f.time->monotonicMs() - retried, 31000);
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Unable to play channel (Connection Timeout)"));
    }

    // A channel the provider refuses at every try: the loading view shows through the retries
    // and gives way to the error itself, never to the controls (a Play button with its
    // buffering dot) in between.
    void aStreamThatCannotOpenGoesFromTheLoadingViewStraightToTheError()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        refuseStream(f, 3);
        Screen s(f, 3);
        // What the view shows at every change until the error.
        QList<std::array<bool, 3>> views;
        QStringList seen;
        QObject::connect(s.state.get(), &LivePlayerScreenState::changed, s.state.get(), [&] {
            views << std::array<bool, 3>{s.state->showLoadingView(), s.state->showControlsOverlay(), s.state->hasError()};
            seen << s.state->sessionState().debugName() + (views.last()[0] ? QStringLiteral(" loading") : QString())
                    + (views.last()[1] ? QStringLiteral(" controls") : QString());
        });
        QVERIFY(f.advanceUntil([&] { return s.state->player() != nullptr; }));
        QTRY_VERIFY_WITH_TIMEOUT(s.state->hasError(), 30000);
        QVERIFY(s.kinds.contains(Kind::OpeningMedia));
        for (const auto &[loading, controls, error] : std::as_const(views)) {
            if (error)
                break;
            QVERIFY2(loading && !controls, qPrintable(seen.join(u' ')));
        }
        QVERIFY(!s.state->showLoadingView());
        QVERIFY(!s.state->showControlsOverlay());
        QCOMPARE(s.state->errorMessage(), QStringLiteral("The provider does not offer this channel right now."));
    }

    // The real cause stays: the 30 s bound of the opening ends with the error, and no
    // "Connection Timeout" replaces it later.
    void theErrorKeepsItsCauseAfterTheConnectionTimeOut()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        refuseStream(f, 4);
        Screen s(f, 4);
        QVERIFY(f.advanceUntil([&] { return s.state->player() != nullptr; }));
        // The retries run in real time; the screen's clock stands meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(s.state->hasError(), 30000);
        const QString cause = s.state->errorMessage();
        QCOMPARE(cause, QStringLiteral("The provider does not offer this channel right now."));
        QSignalSpy overlay(s.state->errorOverlay(), &PlayerErrorOverlayController::changed);
        f.advance(31000, 1000);
        QCOMPARE(s.state->errorMessage(), cause);
        QCOMPARE(s.state->errorOverlay()->message(), cause);
        QCOMPARE(overlay.size(), 0);

        // "Try Again" opens with a 30 s bound of its own: the provider still refuses, and that
        // is what shows.
        s.state->activateErrorButton(LivePlayerScreenState::TryAgain);
        QTRY_VERIFY(!s.state->hasError());
        QTRY_VERIFY_WITH_TIMEOUT(s.state->hasError(), 30000);
        f.advance(31000, 1000);
        QCOMPARE(s.state->errorMessage(), cause);
    }

    // While the stream opens the loading view shows (its ring, "Loading...", the channel) and
    // not the controls with their Play button; once it plays, the controls.
    void theLoadingViewShowsWhileTheStreamOpens()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Screen s(f, 2);
        // What the view shows the moment the stream starts opening.
        QList<std::array<bool, 4>> opening;
        QObject::connect(s.state->session().get(), &PlayerSession::stateChanged, s.state.get(),
                         [&](const PlayerScreenState &state) {
                             if (state.kind == Kind::OpeningMedia)
                                 opening << std::array<bool, 4>{s.state->showPlayerView(), s.state->showLoadingView(),
                                                                s.state->showControlsOverlay(), s.state->showBufferingRing()};
                         });
        QVERIFY(waitPlaying(f, s));
        QVERIFY(!opening.isEmpty());
        for (const auto &[player, loading, controls, ring] : std::as_const(opening)) {
            QVERIFY(player); // the video layer is there for the engine
            QVERIFY(loading);
            QVERIFY(!controls);
            QVERIFY(!ring);
        }
        QVERIFY(!s.state->showLoadingView());
        QVERIFY(s.state->showControlsOverlay());
    }

    void stablePlaybackResetsTheTimeOutAndTheRetries()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        LivePlayerScreenState::Dependencies deps = f.dependencies();
        deps.stablePlayback = std::chrono::milliseconds(400);
        Screen s(f, f.arguments(8), deps);
        s.start();
        QVERIFY(waitPlaying(f, s));
        // A drop: one retry counted, the reopen plays again.
        const qsizetype seen = s.kinds.size();
        s.adapter()->handleEngineError(QStringLiteral("Network stream stalled (connection lost)"));
        QCOMPARE(s.state->retryController()->retryCount(), qint64(1));
        QTRY_VERIFY_WITH_TIMEOUT(s.kinds.mid(seen).contains(Kind::OpeningMedia), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(s.kind(), Kind::Playing, 10000);
        f.advance(1900);
        QCOMPARE(s.state->retryController()->retryCount(), qint64(1));
        QVERIFY(!s.state->retryController()->isTimingStablePlayback());
        // Two seconds of playback make it ready; the retries come back after the stable time.
        f.advance(200);
        QVERIFY(s.state->retryController()->isTimingStablePlayback());
        QCOMPARE(s.state->retryController()->retryCount(), qint64(1));
        QTRY_COMPARE_WITH_TIMEOUT(s.state->retryController()->retryCount(), qint64(0), 3000);
        // The connection timer is cleared: half a minute later there is no time-out.
        f.advance(40000, 2000);
        QVERIFY(!s.state->hasError());
    }

    void aCodecErrorRecreatesThePlayerOnce()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Screen s(f, 9);
        QVERIFY(waitPlaying(f, s));
        QPointer<UnifiedPlayer> first = s.state->player();
        s.adapter()->handleEngineError(QStringLiteral("Failed to initialize a decoder for codec 'h264'"));
        QVERIFY(s.state->codecFallbackMade());
        QVERIFY(s.state->snackBar()->isVisible());
        QVERIFY(s.state->snackBar()->isBusy());
        QCOMPARE(s.state->snackBar()->text(), QStringLiteral("Optimizing playback for this stream..."));
        QCOMPARE(s.state->retryController()->retryCount(), qint64(0));
        // The player goes; 300 ms later, and after the creation pause, a new one plays.
        QTRY_VERIFY_WITH_TIMEOUT(s.state->player() == nullptr, 10000);
        QVERIFY(f.advanceUntil([&] { return s.state->player() != nullptr; }));
        QVERIFY(s.state->player() != first.data());
        QVERIFY(waitPlaying(f, s));
        // Playback removes the message.
        QVERIFY(!s.state->snackBar()->isVisible());
        // A second codec error goes through the retries.
        UnifiedPlayer *second = s.state->player();
        s.adapter()->handleEngineError(QStringLiteral("decoder init failed"));
        QCOMPARE(s.state->retryController()->retryCount(), qint64(1));
        pump(100);
        QCOMPARE(s.state->player(), second);
    }

    void controlsHideAfterFiveSecondsOfPlayback()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Screen s(f, 1);
        QVERIFY(waitPlaying(f, s));
        QVERIFY(s.state->controlsVisible());
        f.advance(4900);
        QVERIFY(s.state->controlsVisible());
        f.advance(200);
        QVERIFY(!s.state->controlsVisible());
        QVERIFY(!s.state->showControlsOverlay());
        QVERIFY(!s.state->showBufferingRing());

        // A direction key only shows them; while they show a key restarts the timer.
        QVERIFY(s.state->handleDpadKey(Qt::Key_Down, false, false));
        QVERIFY(s.state->controlsVisible());
        f.advance(4000);
        QVERIFY(!s.state->handleDpadKey(Qt::Key_Left, false, false));
        f.advance(4000);
        QVERIFY(s.state->controlsVisible());
        f.advance(1100);
        QVERIFY(!s.state->controlsVisible());
        // Releases, repeats and other keys are not the handler's.
        QVERIFY(!s.state->handleDpadKey(Qt::Key_Down, true, false));
        QVERIFY(!s.state->handleDpadKey(Qt::Key_Down, false, true));
        QVERIFY(!s.state->handleDpadKey(Qt::Key_M, false, false));
        QVERIFY(!s.state->controlsVisible());

        // With the media information open they stay.
        s.state->toggleMediaInfo();
        QVERIFY(s.state->mediaInfoShown());
        QVERIFY(s.state->controlsVisible());
        f.advance(8000, 500);
        QVERIFY(s.state->controlsVisible());
        // It shows libmpv's values of the stream.
        const QVariantList sections = s.state->mediaInfo()->sections();
        QVERIFY(!sections.isEmpty());
        QString all;
        for (const QVariant &section : sections)
            for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList())
                all += row.toMap().value(QStringLiteral("label")).toString() + u'=' + row.toMap().value(QStringLiteral("value")).toString() + u';';
        QVERIFY2(all.contains(QStringLiteral("Resolution=160x120")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("Codec=Unknown;")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("Live Stream")), qPrintable(all));

        // Locked: the keys do nothing.
        s.state->closeMediaInfo();
        s.state->toggleLock();
        QVERIFY(s.state->locked());
        QVERIFY(!s.state->handleDpadKey(Qt::Key_Down, false, false));
        s.state->toggleLock();
        QVERIFY(s.state->controlsVisible());
    }

    void theGuideIsRefreshedEveryThirtySeconds()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Screen s(f, 2);
        QVERIFY(waitPlaying(f, s));
        QTRY_VERIFY_WITH_TIMEOUT(s.state->guideChannelKey().has_value(), 5000);
        const int before = f.batchQueries;
        f.advance(29000, 1000);
        QCOMPARE(f.batchQueries, before);
        f.advance(1000);
        QTRY_COMPARE(f.batchQueries, before + 1);
        // Counted when asked; the stamp comes with the answer.
        QTRY_VERIFY(f.epg->state().lastFullUpdate.has_value());
        f.advance(30000, 1000);
        QTRY_COMPARE(f.batchQueries, before + 2);
    }

    void backHidesThenDebouncesThenExits()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        router.push(QStringLiteral("/player/live"), AppRouter::livePlayerMap(f.streamUrl(1), QStringLiteral("News 24"), std::nullopt));
        QCOMPARE(router.depth(), 2);
        Screen s(f, {}, f.dependencies());
        s.state->setRoutePage(router.pagesForView().constLast().toMap());
        s.state->setRouterObject(&router);
        QCOMPARE(s.state->channelName(), QStringLiteral("News 24"));
        s.start();
        QVERIFY(waitPlaying(f, s));
        QVERIFY(s.state->controlsVisible());

        QVERIFY(s.state->handleOuterKey(Qt::Key_Back, false, false));
        QVERIFY(!s.state->controlsVisible());
        QVERIFY(!s.state->exiting());
        QVERIFY(s.state->handleOuterKey(Qt::Key_Back, true, false)); // its release too
        f.advance(250);
        s.state->handleOuterKey(Qt::Key_Back, false, false);
        QVERIFY(!s.state->exiting());
        f.advance(100);
        s.state->handleOuterKey(Qt::Key_Back, false, false);
        QVERIFY(s.state->exiting());
        QTRY_COMPARE(router.depth(), 1);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QTRY_VERIFY_WITH_TIMEOUT(s.state->session()->isDisposed(), 10000);
        // Exiting again does nothing.
        s.state->exitPlayer();
        pump(50);
        QCOMPARE(router.depth(), 1);
    }

    // The 300 ms after Back hid the controls count from the presses: a second Back pressed
    // 400 ms after the first leaves, also when a busy UI thread handles both in one burst after
    // a 500 ms block; one pressed 20 ms after does not.
    void backDebounceCountsFromThePresses_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("400 ms later: leaves") << 400 << true;
        QTest::newRow("20 ms later: stays") << 20 << false;
    }
    void backDebounceCountsFromThePresses()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, leaves);
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        router.push(QStringLiteral("/player/live"), AppRouter::livePlayerMap(f.streamUrl(1), QStringLiteral("News 24"), std::nullopt));
        Screen s(f, {}, f.dependencies());
        s.state->setRoutePage(router.pagesForView().constLast().toMap());
        s.state->setRouterObject(&router);
        s.start();
        QVERIFY(waitPlaying(f, s));
        QVERIFY(s.state->controlsVisible());
        KeyBurst::Receiver view([&](int key, bool released, bool repeat) { return s.state->handleOuterKey(key, released, repeat); });
        KeyBurst::deliver(&view, {{Qt::Key_Back, 0}, {Qt::Key_Back, 10, true}, {Qt::Key_Back, 10 + gapMs},
                                  {Qt::Key_Back, 20 + gapMs, true}});
        QVERIFY(!s.state->controlsVisible());
        QCOMPARE(s.state->exiting(), leaves);
        if (leaves) {
            QTRY_COMPARE(router.depth(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(s.state->session()->isDisposed(), 10000);
        }
    }

    void backBeforeThePlayerIsReadyExitsAtOnce()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        // The only page: the router cannot pop, the exit goes home.
        router.go(QStringLiteral("/player/live"), AppRouter::livePlayerMap(f.streamUrl(1), QStringLiteral("A"), std::nullopt));
        Screen s(f, {}, f.dependencies());
        s.state->setRoutePage(router.pagesForView().constLast().toMap());
        s.state->setRouterObject(&router);
        s.start();
        QCOMPARE(s.kind(), Kind::Idle);
        s.state->popRequested();
        QVERIFY(s.state->exiting());
        QTRY_COMPARE(router.location(), QStringLiteral("/home"));
    }

    void aFailureBeforeThePlayerExistsShowsTheErrorOverlay()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Screen s(f, 1);
        QVERIFY(!s.state->showPlayerView());
        s.state->session()->reportError(QStringLiteral("Failed to create player: no engine"), true);
        QVERIFY(!s.state->player());
        QVERIFY(s.state->hasError());
        QVERIFY(s.state->showPlayerView());
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Failed to create player: no engine"));
        s.state->session()->reportError(QString(), true);
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Unable to play this channel"));
    }

    void togglesVolumeAndDialogs()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        f.settings->setAspectRatio(Settings::AspectRatioMode::Fill);
        MpvEngineOptions engine = playertest::headlessOptions();
        engine.extraProperties.append({"aid", QStringLiteral("no")}); // a stream with no audio chosen
        Screen s(f, 1, engine);
        QCOMPARE(s.state->aspectMode(), LivePlayerScreenState::AspectMode::Fill);
        QVERIFY(waitPlaying(f, s));

        // Aspect: fill -> zoom -> fit -> fill; only fit and fill are stored.
        QSignalSpy snacks(s.state->snackBar(), &SnackBarState::changed);
        s.state->cycleAspectRatio();
        QCOMPARE(s.state->aspectLabel(), QStringLiteral("Zoom"));
        QCOMPARE(s.state->snackBar()->text(), QStringLiteral("Aspect Ratio: Zoom"));
        QCOMPARE(s.state->snackBar()->width(), 200.0);
        QCOMPARE(f.settings->settings().aspectRatio, Settings::AspectRatioMode::Fill);
        QCOMPARE(s.state->controls()->aspectTooltip(), QStringLiteral("Aspect Ratio (Zoom)"));
        f.advance(900);
        QVERIFY(s.state->snackBar()->isVisible());
        f.advance(150);
        QVERIFY(!s.state->snackBar()->isVisible());
        s.state->cycleAspectRatio();
        QCOMPARE(f.settings->settings().aspectRatio, Settings::AspectRatioMode::Fit);
        s.state->cycleAspectRatio();
        QCOMPARE(s.state->aspectLabel(), QStringLiteral("Fill"));
        QCOMPARE(f.settings->settings().aspectRatio, Settings::AspectRatioMode::Fill);

        // Volume: steps clamp at both ends; mute goes to 0, and from 0 to 100.
        const auto setVolume = [&](double v) {
            awaited(s.state->player()->setVolume(v));
            QTRY_COMPARE(s.state->volume(), v);
        };
        setVolume(95);
        s.state->adjustVolume(10);
        QTRY_COMPARE(s.state->volume(), 100.0);
        QVERIFY(s.state->gestures()->bubbleVisible());
        QCOMPARE(s.state->gestures()->bubbleText(), QStringLiteral("100%"));
        setVolume(5);
        s.state->adjustVolume(-10);
        QTRY_COMPARE(s.state->volume(), 0.0);
        s.state->toggleMute();
        QTRY_COMPARE(s.state->volume(), 100.0);
        setVolume(40);
        s.state->toggleMute();
        QTRY_COMPARE(s.state->volume(), 0.0);
        s.state->toggleMute();
        QTRY_COMPARE(s.state->volume(), 100.0);

        // Favourite without a channel id.
        awaited(s.state->toggleFavorite());
        QCOMPARE(s.state->snackBar()->text(), QStringLiteral("Cannot favorite: Channel ID not available"));
        QVERIFY(!s.state->controls()->showFavorite());
        f.advance(3900, 100);
        QVERIFY(s.state->snackBar()->isVisible());
        f.advance(200);
        QVERIFY(!s.state->snackBar()->isVisible());

        // The audio dialog: the stream's track, none chosen, so none marked.
        QTRY_VERIFY(s.state->tracks().hasAudioTracks());
        QVERIFY(!s.state->tracks().selectedAudioIndex);
        s.state->showAudioTrackDialog();
        QVERIFY(s.state->trackDialog()->shown());
        QCOMPARE(s.state->trackDialog()->title(), QStringLiteral("Audio Track"));
        QCOMPARE(s.state->trackDialog()->entryList().size(), 1);
        QVERIFY(!s.state->trackDialog()->entryList().first().isSelected);
        QCOMPARE(s.state->trackDialog()->autofocusRow(), -1);
        // Back closes the dialog first.
        s.state->handleHardwareBack();
        QVERIFY(!s.state->trackDialog()->shown());
        QVERIFY(!s.state->exiting());

        // "Diagnose" opens the stream diagnosis for the URL played.
        QSignalSpy diagnosis(s.state.get(), &LivePlayerScreenState::diagnosisRequested);
        f.preferences->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        s.state->diagnosis()->setPreferences(f.preferences.get());
        s.state->activateErrorButton(LivePlayerScreenState::Diagnose);
        QCOMPARE(diagnosis.size(), 1);
        QCOMPARE(s.state->diagnosis()->streamUrl(), f.playUrl(1));
        QVERIFY(s.state->diagnosis()->isOpen());
        QVERIFY(s.state->diagnosis()->isStreamDialog());
        s.state->diagnosis()->close();
    }

    // A channel of a provider account plays from its stored address with the account's user
    // name and password filled in: the diagnosis checks that address and finds it fine, and
    // neither its steps nor what the screen reports hold the credentials.
    void theDiagnosisChecksTheAddressPlayedAndShowsNoCredentials()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        QVERIFY(StreamUrlResolver::needsCredentials(f.streamUrl(2)));
        Screen s(f, 2);
        QVERIFY(waitPlaying(f, s));
        f.preferences->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        s.state->diagnosis()->setPreferences(f.preferences.get());
        QSignalSpy requested(s.state.get(), &LivePlayerScreenState::diagnosisRequested);
        s.state->showDiagnosisDialog();
        QTRY_VERIFY(s.state->diagnosis()->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(s.state->diagnosis()->isCompleted(), 30000);
        QString texts;
        for (const DiagnosisStep &step : s.state->diagnosis()->stepList())
            texts += step.id + u' ' + diagnosisStatusName(step.status) + u' ' + step.resultMessage.value_or(QString()) + u' '
                + step.technicalDetails.value_or(QString()) + u'\n';
        QVERIFY2(s.state->diagnosis()->headerText() == QStringLiteral("Stream Available"), qPrintable(texts));
        QCOMPARE(s.state->diagnosis()->stepList().size(), 4);
        QCOMPARE(requested.size(), 1);
        const QString reported = requested.first().first().toString();
        for (const QString &secret : {f.provider->password(), f.provider->username()}) {
            QVERIFY2(!texts.contains(secret), qPrintable(texts));
            QVERIFY2(!reported.contains(secret), qPrintable(reported));
        }
        // The stream was asked for at the address played.
        bool asked = false;
        for (const auto &request : f.provider->requests())
            asked = asked || (request.method == "HEAD" && request.path == f.pathOf(f.streamUrl(2)));
        QVERIFY(asked);
        s.state->diagnosis()->close();
    }

    void noAudioTracksNoDialog()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Screen s(f, 1);
        s.state->showAudioTrackDialog();
        QVERIFY(!s.state->trackDialog()->shown());
        QCOMPARE(s.state->snackBar()->text(), QStringLiteral("No audio tracks available"));
        QVERIFY(!s.state->controls()->showAudio());
    }

    void thePreferredAudioLanguageIsChosen()
    {
        LiveFixture f;
        // A stream with an English and a French audio track.
        QVERIFY(f.start(m_media->mp4));
        f.settings->setPreferredAudioLanguage(QStringLiteral("French"));
        Screen s(f, 1);
        QVERIFY(f.advanceUntil([&] { return s.state->player() != nullptr; }));
        QTRY_COMPARE_WITH_TIMEOUT(s.state->tracks().audioTracks.size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.state->tracks().selectedAudioIndex, std::optional<qint64>(1), 5000);
        QVERIFY(s.state->controls()->showAudio());
        // The dialog marks the chosen track.
        s.state->showAudioTrackDialog();
        QCOMPARE(s.state->trackDialog()->entryList().size(), 2);
        QVERIFY(s.state->trackDialog()->entryList().at(1).isSelected);
        QCOMPARE(s.state->trackDialog()->entryList().at(1).title, QStringLiteral("French"));
    }
};

QM_TEST_CLASS(TestLivePlayerLogic)
#include "tst_live_player_logic.moc"
