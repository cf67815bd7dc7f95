// The live player screen in a window, opened by the router like the application opens it
// ("/player/live" over the home page), driven by keys: the loading view, the controls with the
// programme indicator, waking and hiding the controls, back and Escape, the aspect label, the
// error overlay and its keys, the connection time-out. libmpv plays the fake provider's
// stream without outputs; the screen's time is the test's.
#include "presentation/widgets/support/diagnosis_dialog_state.h"
#include "live_player_fixture.h"
#include "multi_test.h"
#include "font_check.h"
#include "core/services/theme/theme_data.h"
#include "presentation/behaviours/control_style.h"

#include "core/services/focus/global_focus_engine.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/epg/epg_grid_screen_state.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "router_scene.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// The programme guide, which opens the live player in one of the walks.
Q_IMPORT_QML_PLUGIN(Quillmere_EpgGridPlugin)

using namespace livetest;
using testsupport::shown;
using testsupport::textOf;
using Kind = PlayerScreenState::Kind;

namespace {

// The live player's page over the home page.
struct Scene : testsupport::RouterScene {
    LiveFixture &f;

    explicit Scene(LiveFixture &fixture)
        : f(fixture)
    {
    }

    ~Scene() { LivePlayerScreenState::setDependencyOverride({}); }

    bool load(LivePlayerScreenState::Dependencies deps)
    {
        LivePlayerScreenState::setDependencyOverride([deps] { return deps; });
        return loadRouterView(QSize(1280, 720));
    }
    // The router's page transitions run, as in the application.
    bool loadWithTransitions(LivePlayerScreenState::Dependencies deps)
    {
        LivePlayerScreenState::setDependencyOverride([deps] { return deps; });
        QCoro::Qml::registerTypes();
        h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), router.get());
        return h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; focus: true }
        )qml",
                         QSize(1280, 720));
    }
    bool settledView() const
    {
        auto *view = h.item(QStringLiteral("routerView"));
        return view && !view->property("busy").toBool();
    }
    bool focusWithin(const QString &name) const
    {
        for (QQuickItem *item = h.activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == name)
                return true;
        }
        return false;
    }

    void open(int streamId, const QString &name = QStringLiteral("News 24"))
    {
        QCoro::Task<QVariant> pushed = router->goToLivePlayer(f.streamUrl(streamId), name, std::nullopt);
        Q_UNUSED(pushed)
        h.waitForFrame();
    }

    LivePlayerScreenState *screen() const
    {
        return onPage<LivePlayerScreenState>(QStringLiteral("livePlayerScreenState"));
    }
    // Through the creation pause; then playback in real time.
    bool waitPlaying()
    {
        if (!f.advanceUntil([&] { return screen() && screen()->player(); }))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (screen()->sessionState().kind != Kind::Playing && timer.elapsed() < 15000)
            pump(20);
        h.waitForFrame();
        pump(50);
        return screen()->sessionState().kind == Kind::Playing;
    }
};

} // namespace

class TestLivePlayerScreen : public QObject {
    Q_OBJECT

    const playertest::TestMedia *m_media = nullptr;

private slots:
    void initTestCase()
    {
        // The root view's style, as at start-up: the theme's family is the default font.
        ControlStyle::instance();
        QString error;
        m_media = playertest::sharedMedia(&error);
        QVERIFY2(m_media, qPrintable(error));
    }

    void loadingViewThenTheControlsWithTheProgramme()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
        s.open(3);
        QCOMPARE(s.router->location(), QStringLiteral("/player/live"));
        QVERIFY(s.screen());
        QVERIFY(shown(s.page(), QStringLiteral("liveLoadingView")));
        QCOMPARE(textOf(s.page(), QStringLiteral("liveLoadingText")), QStringLiteral("Loading..."));
        QCOMPARE(textOf(s.page(), QStringLiteral("liveLoadingChannel")), QStringLiteral("News 24"));

        QVERIFY(s.waitPlaying());
        QVERIFY(!shown(s.page(), QStringLiteral("liveLoadingView")));
        QVERIFY(shown(s.page(), QStringLiteral("liveControlsOverlay")));
        QCOMPARE(textOf(s.page(), QStringLiteral("playerTitle")), QStringLiteral("News 24"));
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        // The programme on air, found through the stream number.
        const int index = int(f.provider->data().guideStart().secsTo(QDateTime::currentDateTime()) / 1800);
        QTRY_VERIFY_WITH_TIMEOUT(s.screen()->controls()->showProgramme(), 10000);
        QCOMPARE(s.screen()->controls()->programmeTitle(), f.provider->data().programmeTitle(3, index));
        s.h.waitForFrame();
        QCOMPARE(textOf(s.page(), QStringLiteral("programmeTitle")), f.provider->data().programmeTitle(3, index));
        QVERIFY(shown(s.page(), QStringLiteral("programmeTitle")));
        // One typeface over the video: the overlay's texts use the theme's family.
        int seen = 0;
        const QStringList others = fontcheck::textsInOtherFamilies(s.page(), ThemeData::resolveFontFamily(), &seen);
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));
        QVERIFY(seen >= 3);
        // No favourite, channel list or zapping controls on the live player.
        QVERIFY(!shown(s.page(), QStringLiteral("control_favorite")));
        QVERIFY(!shown(s.page(), QStringLiteral("control_list")));
        QVERIFY(!shown(s.page(), QStringLiteral("control_previous")));
        QVERIFY(!shown(s.page(), QStringLiteral("control_next")));
    }

    void keysWakeTheControlsAndBackHidesThenExits()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.open(1);
        QVERIFY(s.waitPlaying());
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));

        // Five seconds of playback hide the controls; the main node takes the focus.
        f.advance(5100);
        s.h.waitForFrame();
        QVERIFY(!shown(s.page(), QStringLiteral("liveControlsOverlay")));
        QCOMPARE(s.focused(), QStringLiteral("liveMainFocus"));

        // A direction key only shows them (it moves nothing); select too.
        s.key(Qt::Key_Left);
        QVERIFY(shown(s.page(), QStringLiteral("liveControlsOverlay")));
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        f.advance(5100);
        QVERIFY(!shown(s.page(), QStringLiteral("liveControlsOverlay")));
        s.key(Qt::Key_Return);
        QVERIFY(shown(s.page(), QStringLiteral("liveControlsOverlay")));
        QCOMPARE(s.screen()->sessionState().kind, Kind::Playing); // select did not pause
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        // With the controls shown the keys reach them.
        s.key(Qt::Key_Up);
        QVERIFY(s.focused() != QStringLiteral("control_playPause"));

        // Back hides the controls; a second back within 300 ms is ignored; a later one exits.
        s.key(Qt::Key_Back);
        QVERIFY(!shown(s.page(), QStringLiteral("liveControlsOverlay")));
        f.advance(200);
        s.key(Qt::Key_Back);
        QCOMPARE(s.router->depth(), 2);
        QVERIFY(!s.screen()->exiting());
        f.advance(200);
        const std::shared_ptr<PlayerSession> session = s.screen()->session();
        s.key(Qt::Key_Back);
        QTRY_COMPARE(s.router->depth(), 1);
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
        QTRY_VERIFY_WITH_TIMEOUT(session->state().kind == Kind::Disposed, 10000);
    }

    void oneEscapeExitsOnce()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        QCoro::Task<QVariant> live = s.router->push(QStringLiteral("/live"));
        Q_UNUSED(live)
        s.open(2);
        QCOMPARE(s.router->depth(), 3);
        QVERIFY(s.waitPlaying());
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.router->depth(), 2);
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        pump(300);
        QCOMPARE(s.router->depth(), 2);
        // Escape while the player is still loading leaves at once as well.
        s.open(3);
        QCOMPARE(s.router->depth(), 3);
        QVERIFY(shown(s.page(), QStringLiteral("liveLoadingView")));
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.router->depth(), 2);
        pump(300);
        QCOMPARE(s.router->depth(), 2);
    }

    // After a track dialog closes, the button that opened it has the focus again while the
    // controls show, else the player's main node; the arrows go on working either way.
    void aTrackDialogGivesTheFocusBack()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.open(1);
        QVERIFY(s.waitPlaying());
        QTRY_VERIFY(shown(s.page(), QStringLiteral("control_audio")));
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        // To the audio button by keys.
        for (int i = 0; i < 4 && s.focused() != u"control_audio"; ++i)
            s.key(s.focused() == u"control_playPause" ? Qt::Key_Down : Qt::Key_Left);
        QCOMPARE(s.focused(), QStringLiteral("control_audio"));
        TrackDialogController *dialog = s.screen()->trackDialog();
        for (int round = 0; round < 2; ++round) {
            s.key(Qt::Key_Return);
            QTRY_VERIFY(dialog->shown());
            QTRY_VERIFY(s.focused().startsWith(u"trackEntry_"));
            s.key(Qt::Key_Return); // choose the audio track
            QTRY_VERIFY(!dialog->shown());
            QTRY_COMPARE(s.focused(), QStringLiteral("control_audio"));
            QCOMPARE(s.screen()->controls()->focusedNodeId(), QStringLiteral("audio"));
        }
        // The arrows move the focus on from there.
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focused() != u"control_audio" && s.focused().startsWith(u"control_"));

        // Opened by its shortcut with the controls hidden: the main node has the focus after.
        f.advance(5100);
        QTRY_VERIFY(!shown(s.page(), QStringLiteral("liveControlsOverlay")));
        s.key(Qt::Key_T);
        QTRY_VERIFY(dialog->shown());
        s.key(Qt::Key_Escape); // closes the dialog only
        QTRY_VERIFY(!dialog->shown());
        QTRY_COMPARE(s.focused(), QStringLiteral("liveMainFocus"));
        QCOMPARE(s.router->location(), QStringLiteral("/player/live"));
        s.key(Qt::Key_Left); // wakes the controls
        QTRY_VERIFY(shown(s.page(), QStringLiteral("liveControlsOverlay")));
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
    }

    // The stream diagnosis opened from the controls, which then hide behind it: Escape or Back
    // closes the dialog and nothing else; the player stays with the keys.
    void backOnTheDiagnosisAfterTheControlsHid_data()
    {
        QTest::addColumn<int>("backKey");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Back") << int(Qt::Key_Back);
    }
    void backOnTheDiagnosisAfterTheControlsHid()
    {
        QFETCH(int, backKey);
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.open(1);
        QVERIFY(s.waitPlaying());
        f.preferences->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        s.screen()->diagnosis()->setPreferences(f.preferences.get());
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        for (int i = 0; i < 10 && s.focused() != u"control_diagnose"; ++i)
            s.key(s.focused() == u"control_playPause" ? Qt::Key_Up : Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("control_diagnose"));
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.screen()->diagnosis()->isOpen());
        f.advance(5100);
        s.h.waitForFrame();
        QVERIFY(!shown(s.page(), QStringLiteral("liveControlsOverlay")));
        QVERIFY(s.screen()->diagnosis()->isOpen());

        const QPointer<LivePlayerScreenState> screen = s.screen();
        s.key(backKey);
        pump(200);
        QCOMPARE(s.router->location(), QStringLiteral("/player/live"));
        QVERIFY(screen && !screen->exiting());
        QVERIFY(!screen->diagnosis()->isOpen());
        // The keys are the player's: a direction wakes the controls.
        QTRY_COMPARE(s.focused(), QStringLiteral("liveMainFocus"));
        s.key(Qt::Key_Left);
        QTRY_VERIFY(shown(s.page(), QStringLiteral("liveControlsOverlay")));
    }

    // A channel played from the programme guide, left with Escape, with the router's
    // transitions: the guide takes the keys back, shows its highlight, and select plays the
    // row highlighted now.
    void backToTheGuideWithTransitions()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        EpgGridNotifier::Dependencies gridDeps;
        gridDeps.queries = EpgGridNotifier::Queries::of(f.database.get());
        gridDeps.activeProfile = [&f] { return f.active; };
        gridDeps.settings = f.settings.get();
        EpgGridNotifier grid(gridDeps);
        EpgGridScreenState::setDependencyOverride([&] {
            EpgGridScreenState::Dependencies d;
            d.grid = &grid;
            d.settings = f.settings.get();
            d.activeProfile = [&f] { return f.active; };
            d.gate = [](QString) -> QCoro::Task<bool> { co_return true; };
            return d;
        });
        const auto clearOverride = qScopeGuard([] { EpgGridScreenState::setDependencyOverride({}); });
        Scene s(f);
        s.router->setScreenComponent(QStringLiteral("EpgGridScreenV2"),
                                     QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/EpgGrid/EpgGridScreenV2.qml")));
        QVERIFY2(s.loadWithTransitions(f.dependencies()), qPrintable(s.h.errors()));
        // The page below (a stand-in for the hub) has placed its focus.
        QTRY_COMPARE(s.focused(), QStringLiteral("iconButtonControl"));
        QCoro::Task<QVariant> guide = s.router->push(QStringLiteral("/live/epg"));
        Q_UNUSED(guide)
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        QTRY_VERIFY(!grid.state().isLoading && grid.state().filteredChannels().size() > 3);
        QTRY_VERIFY(s.settledView());
        pump(600); // the select cooldown of the page the guide covered
        s.key(Qt::Key_Down);
        QTRY_COMPARE(grid.state().focusState.focusedRowIndex, 1);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QCOMPARE(s.router->pages().last().arguments.value(QStringLiteral("channelName")).toString(),
                 grid.state().filteredChannels().at(1).name);
        QVERIFY(s.waitPlaying());
        QTRY_VERIFY(s.settledView());

        QSignalSpy restored(GlobalFocusEngine::instance(), &GlobalFocusEngine::focusRestored);
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QTRY_VERIFY(s.settledView());
        QTRY_VERIFY(!s.page()->findChild<LivePlayerScreenState *>());
        auto *guideState = s.page()->findChild<EpgGridScreenState *>(QStringLiteral("epgGridState"));
        QVERIFY(guideState);
        // Once the focus engine has given the guide its keys back (the frame after the player's
        // scope went), the grid has them.
        QTRY_VERIFY(!restored.isEmpty());
        s.h.waitForFrame();
        pump(50);
        QVERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        QTRY_VERIFY(guideState->gridFocused());
        pump(600);
        s.key(Qt::Key_Down);
        QTRY_COMPARE(grid.state().focusState.focusedRowIndex, 2);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QCOMPARE(s.router->pages().last().arguments.value(QStringLiteral("channelName")).toString(),
                 grid.state().filteredChannels().at(2).name);
    }

    void theAspectKeyCyclesWithItsLabel()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.open(1);
        QVERIFY(s.waitPlaying());
        const QStringList labels{"Fill", "Zoom", "Fit"};
        for (const QString &label : labels) {
            s.key(Qt::Key_A);
            s.h.waitForFrame();
            QVERIFY(shown(s.page(), QStringLiteral("snackBar")));
            QCOMPARE(textOf(s.page(), QStringLiteral("snackText")), QStringLiteral("Aspect Ratio: ") + label);
            QCOMPARE(s.screen()->aspectLabel(), label);
        }
        // The label stays for one second.
        f.advance(900);
        s.h.waitForFrame();
        QVERIFY(shown(s.page(), QStringLiteral("snackBar")));
        f.advance(200);
        s.h.waitForFrame();
        QVERIFY(!shown(s.page(), QStringLiteral("snackBar")));
    }

    void theErrorOverlayAndItsKeys()
    {
        LiveFixture f;
        QVERIFY(f.start(m_media->live));
        f.settings->setReconnectOnFailure(false);
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.open(1);
        QVERIFY(s.waitPlaying());
        auto *player = qobject_cast<MpvPlayerAdapter *>(s.screen()->player());
        player->handleEngineError(QStringLiteral("Network connection lost before the end of the stream"));
        s.h.waitForFrame();
        QVERIFY(shown(s.page(), QStringLiteral("liveErrorOverlay")));
        QVERIFY(!shown(s.page(), QStringLiteral("liveControlsOverlay")));
        QCOMPARE(textOf(s.page(), QStringLiteral("liveErrorTitle")), QStringLiteral("Playback Error"));
        // A sentence for the user; the player's own words stay in the media information.
        QCOMPARE(textOf(s.page(), QStringLiteral("liveErrorMessage")), QStringLiteral("The connection to the channel was lost."));
        QCOMPARE(s.screen()->errorDetail(), QStringLiteral("Network connection lost before the end of the stream"));
        QTRY_COMPARE(s.focused(), QStringLiteral("liveErrorButton_retry"));
        const auto focusedLabel = [&] {
            QQuickItem *button = s.h.activeFocusItem();
            return button && button->isVisible() ? button->property("label").toString() : QString();
        };
        QCOMPARE(focusedLabel(), QStringLiteral("Try Again"));
        const QStringList others = fontcheck::textsInOtherFamilies(s.page(), ThemeData::resolveFontFamily());
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));

        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("liveErrorButton_diagnose"));
        QCOMPARE(focusedLabel(), QStringLiteral("Diagnose"));
        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("liveErrorButton_goBack"));
        QCOMPARE(focusedLabel(), QStringLiteral("Go Back"));
        s.key(Qt::Key_Right); // not the overlay's: the focus stays
        QCOMPARE(s.focused(), QStringLiteral("liveErrorButton_goBack"));
        s.key(Qt::Key_Left);
        QCOMPARE(s.focused(), QStringLiteral("liveErrorButton_diagnose"));
        // "Diagnose": the stream diagnosis dialog (kept on loopback); back closes it and the
        // focus returns.
        f.preferences->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        s.screen()->diagnosis()->setPreferences(f.preferences.get());
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.screen()->diagnosis()->isOpen());
        // The stream diagnosis (on loopback it may already have ended).
        const QString header = s.screen()->diagnosis()->headerText();
        QVERIFY2(header == QStringLiteral("Diagnosing Stream...") || header == QStringLiteral("Stream Issues Found")
                     || header == QStringLiteral("Available with Warnings") || header == QStringLiteral("Stream Available"),
                 qPrintable(header));
        s.key(Qt::Key_Escape);
        QTRY_VERIFY(!s.screen()->diagnosis()->isOpen());
        QTRY_COMPARE(s.focused(), QStringLiteral("liveErrorButton_diagnose"));
        QVERIFY(!s.screen()->exiting());
        s.key(Qt::Key_Left);
        QCOMPARE(s.focused(), QStringLiteral("liveErrorButton_retry"));
        s.key(Qt::Key_Left);
        QCOMPARE(s.focused(), QStringLiteral("liveErrorButton_retry"));

        // "Try Again" reopens: the overlay goes while the stream opens and plays again.
        s.key(Qt::Key_Return);
        QTRY_VERIFY(!shown(s.page(), QStringLiteral("liveErrorOverlay")));
        QTRY_COMPARE_WITH_TIMEOUT(s.screen()->sessionState().kind, Kind::Playing, 10000);

        // Again an error; "Go Back" leaves.
        player->handleEngineError(QStringLiteral("Network stream stalled (connection lost)"));
        QTRY_COMPARE(s.focused(), QStringLiteral("liveErrorButton_retry"));
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Space);
        QTRY_COMPARE(s.router->depth(), 1);
    }

    void theConnectionTimeOutShowsItsMessage()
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
        Scene s(f);
        QVERIFY2(s.load(f.dependencies(engine)), qPrintable(s.h.errors()));
        s.open(6);
        QVERIFY(f.advanceUntil([&] { return s.screen()->player() != nullptr; }));
        s.h.waitForFrame();
        QVERIFY(!shown(s.page(), QStringLiteral("liveErrorOverlay")));
        f.advance(30000, 1000);
        s.h.waitForFrame();
        QVERIFY(shown(s.page(), QStringLiteral("liveErrorOverlay")));
        QCOMPARE(textOf(s.page(), QStringLiteral("liveErrorMessage")),
                 QStringLiteral("Unable to play channel (Connection Timeout)"));
        QTRY_COMPARE(s.focused(), QStringLiteral("liveErrorButton_retry"));
    }
};

QM_TEST_CLASS(TestLivePlayerScreen)
#include "tst_live_player_screen.moc"
