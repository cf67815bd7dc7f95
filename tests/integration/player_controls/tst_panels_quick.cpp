#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "multi_test.h"
#include "player_test_screen.h"
#include "quick_harness/quick_harness.h"

#include <QQmlProperty>
#include <QtTest>

namespace {

TrackAvailability sampleTracks(int subtitles)
{
    TrackAvailability t;
    t.audioTracks = {{"1", 0, QStringLiteral("eng"), std::nullopt}, {"2", 1, QStringLiteral("fre"), std::nullopt}};
    for (int i = 0; i < subtitles; ++i)
        t.subtitleTracks.append({QString::number(i + 1), i, QStringLiteral("eng"), QStringLiteral("Sub %1").arg(i + 1)});
    t.videoTracks = {{"1", 0}, {"2", 1}};
    t.selectedAudioIndex = 1;
    t.selectedVideoIndex = 0;
    return t;
}

} // namespace

class TestPanelsQuick : public QObject {
    Q_OBJECT

    QuickHarness *m_h = nullptr;
    std::unique_ptr<PlayerTestScreen> m_screen;

    PlayerTestScreen &screen() { return *m_screen; }

private slots:
    void init()
    {
        GlobalFocusEngine::instance()->resetForTests();
        FocusTooltipService::instance()->resetForTests();
        m_h = new QuickHarness;
        QString error;
        m_screen = PlayerTestScreen::load(*m_h, PlayerTestScreen::Kind::Movie, &error);
        QVERIFY2(m_screen, qPrintable(error));
        QTRY_COMPARE(screen().focused(), QStringLiteral("playPause"));
    }

    void cleanup()
    {
        m_screen.reset();
        delete m_h;
        m_h = nullptr;
    }

    void audioDialogMarksFocusesAndSwitches()
    {
        screen().tracks = sampleTracks(1);
        screen().controls->focusNode(QStringLiteral("audio"));
        m_h->keyClick(Qt::Key_Return);
        QVERIFY(screen().dialog->shown());
        QCOMPARE(screen().dialog->title(), QStringLiteral("Audio Track"));
        // The current track is marked and takes the focus.
        QTRY_COMPARE(screen().dialog->focusedRow(), 1);
        QCOMPARE(screen().dialog->entryList().at(1).title, QStringLiteral("French"));
        QVERIFY(screen().dialog->entryList().at(1).isSelected);
        // Down on the last entry does nothing; Up moves; Up on the first does nothing (not
        // to the close button); Left and Right stay in the dialog.
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(screen().dialog->focusedRow(), 1);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(screen().dialog->focusedRow(), 0);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(screen().dialog->focusedRow(), 0);
        m_h->keyClick(Qt::Key_Left);
        m_h->keyClick(Qt::Key_Right);
        QCOMPARE(screen().dialog->focusedRow(), 0);
        // The player's keys do not act behind the dialog.
        m_h->keyClick(Qt::Key_M);
        m_h->keyClick(Qt::Key_PageDown);
        QCOMPARE(screen().state.volume, 80.0);
        QVERIFY(screen().dialog->shown());
        m_h->keyClick(Qt::Key_Return);
        QVERIFY(!screen().dialog->shown());
        QVERIFY(screen().calls.contains(QStringLiteral("selectAudio 0")));
        // The focus goes back to the button that opened it.
        QTRY_COMPARE(screen().focused(), QStringLiteral("audio"));
    }

    void escapeClosesWithoutChoice()
    {
        screen().tracks = sampleTracks(2);
        screen().openSubtitleDialog();
        QTRY_COMPARE(screen().dialog->focusedRow(), 4); // "Off"
        m_h->keyClick(Qt::Key_Down);
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(screen().dialog->focusedRow(), 7); // the divider is skipped
        m_h->keyClick(Qt::Key_Escape);
        QVERIFY(!screen().dialog->shown());
        QCOMPARE(screen().calls.filter(QStringLiteral("select")).size(), 0);
        QVERIFY(!screen().calls.contains(QStringLiteral("exit"))); // Escape went no further
    }

    // selectedIndex -1: no entry marked; the first entry takes the focus (drawn), so the first
    // Down moves along the entries, not to the close button.
    void noSelectionFocusesTheFirstEntry()
    {
        TrackAvailability t = sampleTracks(0);
        t.selectedAudioIndex.reset();
        screen().tracks = t;
        screen().openAudioDialog();
        for (const TrackDialogEntry &e : screen().dialog->entryList())
            QVERIFY(!e.isSelected);
        QTRY_COMPARE(screen().dialog->focusedRow(), 0);
        QVERIFY(m_h->item(QStringLiteral("trackEntry_0"))->property("focusedEntry").toBool());
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(screen().dialog->focusedRow(), 1);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(screen().dialog->focusedRow(), 0);
        // The close button closes without a choice.
        screen().dialog->registerCloseButton(m_h->item(QStringLiteral("trackDialogClose")));
        m_h->item(QStringLiteral("trackDialogClose"))->forceActiveFocus();
        m_h->keyClick(Qt::Key_Return);
        QVERIFY(!screen().dialog->shown());
        QVERIFY(screen().calls.filter(QStringLiteral("selectAudio")).isEmpty());
        // Subtitles while an external file is in use: its entry is shown selected without the
        // focus; the first entry takes it.
        screen().hasExternalSrt = true;
        screen().openSubtitleDialog();
        QCOMPARE(screen().dialog->autofocusRow(), -1);
        QTRY_COMPARE(screen().dialog->focusedRow(), 0);
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(screen().dialog->focusedRow(), 2); // past the divider
        m_h->keyClick(Qt::Key_Escape);
        QVERIFY(!screen().dialog->shown());
    }

    // A long list scrolls, the focused entry centred; the focus never leaves the dialog.
    void longListScrollsAndKeepsFocus()
    {
        screen().tracks = sampleTracks(14);
        screen().openSubtitleDialog();
        QTRY_COMPARE(screen().dialog->focusedRow(), 4);
        auto *body = qobject_cast<QQuickItem *>(m_h->item(QStringLiteral("trackDialogBody")));
        QVERIFY(body);
        QVERIFY(body->property("contentHeight").toReal() > body->height());
        for (int i = 0; i < 12; ++i)
            m_h->keyClick(Qt::Key_Down);
        QCOMPARE(screen().dialog->focusedRow(), 17);
        QTRY_VERIFY(body->property("contentY").toReal() > 100);
        auto *entry = screen().dialog->entryItem(17);
        const QRectF inView = entry->mapRectToItem(body, QRectF(0, 0, entry->width(), entry->height()));
        QTRY_VERIFY(qAbs(entry->mapRectToItem(body, QRectF(0, 0, entry->width(), entry->height())).center().y()
                         - body->height() / 2) < entry->height());
        Q_UNUSED(inView)
        // Something outside takes the focus: it comes back into the dialog.
        screen().controls->focusNode(QStringLiteral("playPause"));
        QTRY_VERIFY(m_h->item(QStringLiteral("trackDialogNode"))->hasActiveFocus());
        m_h->keyClick(Qt::Key_Escape);
        QVERIFY(!screen().dialog->shown());
    }

    void lockOverlay()
    {
        QVERIFY(!screen().locked());
        m_h->keyClick(Qt::Key_L);
        QVERIFY(screen().locked());
        auto *overlay = m_h->item(QStringLiteral("lockOverlay"));
        QVERIFY(overlay);
        QTRY_VERIFY(overlay->hasActiveFocus());
        QVERIFY(!m_h->item(QStringLiteral("overlay"))->isVisible());
        // Every other bound key is swallowed; Escape reaches the locked map and does nothing.
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_M), int(Qt::Key_PageDown)})
            m_h->keyClick(key);
        QVERIFY(!screen().calls.contains(QStringLiteral("exit")));
        QCOMPARE(screen().state.volume, 80.0);
        QVERIFY(screen().locked());
        QTest::qWait(300);
        QVERIFY(screen().locked());
        // OK while the hint shows: unlocked after the grow.
        m_h->keyClick(Qt::Key_Space);
        QVERIFY(screen().lock->unlocking());
        QTRY_VERIFY(!screen().locked());
        // Lock again; a tap with the hint shown unlocks; L unlocks while the hint is hidden.
        m_h->keyClick(Qt::Key_L);
        QVERIFY(screen().locked());
        m_h->mouseClick(QPointF(200, 200));
        QTRY_VERIFY(!screen().locked());
        m_h->keyClick(Qt::Key_L);
        screen().lock->setHintDuration(50);
        screen().lock->start();
        QTRY_VERIFY(!screen().lock->showHint());
        m_h->mouseClick(QPointF(200, 200)); // hidden: shows the hint only
        QVERIFY(screen().lock->showHint());
        QTest::qWait(300);
        QVERIFY(screen().locked());
        m_h->keyClick(Qt::Key_L);
        QTRY_VERIFY(!screen().locked());
        QCOMPARE(screen().calls.count(QStringLiteral("lock")), 3); // the locks; unlocks came from the overlay
        screen().lock->setHintDuration(3000);
    }

    void panelOpenPassesPageKeys()
    {
        m_h->keyClick(Qt::Key_I);
        QVERIFY(screen().panel("showMediaInfo"));
        QVERIFY(m_h->item(QStringLiteral("mediaInfoPanel"))->isVisible());
        m_h->keyClick(Qt::Key_PageDown);
        QVERIFY(!screen().calls.contains(QStringLiteral("seekBy +30")));
        m_h->keyClick(Qt::Key_I);
        QVERIFY(!screen().panel("showMediaInfo"));
        m_h->keyClick(Qt::Key_PageDown);
        QVERIFY(screen().calls.contains(QStringLiteral("seekBy +30")));
        // Volume keys: the bubble shows for about two seconds.
        m_h->keyClick(Qt::Key_VolumeUp);
        QCOMPARE(screen().state.volume, 90.0);
        QVERIFY(screen().gestures->bubbleVisible());
        QCOMPARE(screen().gestures->bubbleText(), QStringLiteral("90%"));
        auto *bubble = m_h->item(QStringLiteral("gestureBubble"));
        QVERIFY(bubble && bubble->isVisible());
        // Holding Volume Up raises once per auto-repeat.
        m_h->holdKey(Qt::Key_VolumeDown, 3, 30);
        QCOMPARE(screen().state.volume, 50.0);
        QTRY_VERIFY_WITH_TIMEOUT(!screen().gestures->bubbleVisible(), 5000);
        // Shift+M and Ctrl+F trigger nothing.
        m_h->keyClick(Qt::Key_M, Qt::ShiftModifier);
        m_h->keyClick(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(screen().state.volume, 50.0);
        QVERIFY(!screen().calls.contains(QStringLiteral("fullscreen")));
        m_h->keyClick(Qt::Key_F11);
        m_h->keyClick(Qt::Key_F);
        QCOMPARE(screen().calls.count(QStringLiteral("fullscreen")), 2);
    }

    void episodePanel()
    {
        screen().config.hasEpisodeList = true;
        screen().config.hasEpisodeNav = true;
        screen().config.playerType = PlayerType::Series;
        screen().episodes->setEpisodes({{QStringLiteral("Pilot"), 1, 1}, {QStringLiteral("Second"), 1, 2},
                                        {QStringLiteral("Third"), 1, 3}},
                                       1, QStringLiteral("A Series"));
        screen().rebuild();
        m_h->keyClick(Qt::Key_E);
        QVERIFY(screen().panel("showEpisodes"));
        auto *list = m_h->item(QStringLiteral("episodeList"));
        QTRY_VERIFY(list && list->hasActiveFocus());
        QCOMPARE(screen().episodes->focusedIndex(), 1);
        QCOMPARE(m_h->item(QStringLiteral("episodeCount"))->property("text").toString(), QStringLiteral("Episodes (3)"));
        m_h->keyClick(Qt::Key_Down);
        m_h->keyClick(Qt::Key_Return);
        QVERIFY(screen().calls.contains(QStringLiteral("episode 2")));
        m_h->keyClick(Qt::Key_Up);
        m_h->keyClick(Qt::Key_Up);
        m_h->keyClick(Qt::Key_Up); // past the first entry: the close button
        QVERIFY(m_h->item(QStringLiteral("episodePanelClose"))->hasActiveFocus());
        m_h->keyClick(Qt::Key_Down);
        QVERIFY(list->hasActiveFocus());
        // Page keys are no player shortcuts while the panel is open.
        m_h->keyClick(Qt::Key_PageUp);
        QVERIFY(!screen().calls.contains(QStringLiteral("seekBy -30")));
        // Escape closes the panel and does not leave the player.
        m_h->keyClick(Qt::Key_Escape);
        QVERIFY(!screen().panel("showEpisodes"));
        QVERIFY(!screen().calls.contains(QStringLiteral("exit")));
        QTRY_COMPARE(screen().focused(), QStringLiteral("playPause"));
        // Now Escape leaves.
        m_h->keyClick(Qt::Key_Escape);
        QVERIFY(screen().calls.contains(QStringLiteral("exit")));
    }

    // On the desktop a vertical drag on the live player's video (either half) changes nothing
    // and shows no bubble.
    void verticalDragChangesNothing()
    {
        QuickHarness h;
        QString error;
        auto live = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Live, &error);
        QVERIFY2(live, qPrintable(error));
        live->setControlsVisible(false);
        const double before = live->state.volume;
        QSignalSpy requests(live->gestures, &PlayerGestureBinding::volumeRequested);
        QSignalSpy bubbles(live->gestures, &PlayerGestureBinding::bubbleChanged);
        for (const qreal x : {1000.0, 250.0}) {
            h.mousePress(QPointF(x, 500));
            for (int y = 480; y >= 200; y -= 20)
                h.mouseMove(QPointF(x, y));
            h.mouseRelease(QPointF(x, 200));
        }
        QVERIFY(requests.isEmpty());
        QVERIFY(bubbles.isEmpty());
        QCOMPARE(live->state.volume, before);
        QCOMPARE(live->gestures->gestureController().brightnessLevel(), 15);
    }

    void mediaInfoPanelRows()
    {
        MediaInfo info;
        info.width = 1920;
        info.height = 1080;
        info.bitrate = 5000000;
        info.frameRate = 24;
        info.videoCodec = QStringLiteral("h264");
        screen().mediaInfo->setMediaInfo(info);
        m_h->keyClick(Qt::Key_I);
        m_h->waitForFrame();
        auto value = [&](const char *label) {
            QQuickItem *row = m_h->item(QStringLiteral("mediaInfoRow_") + QLatin1String(label));
            if (!row)
                return QStringLiteral("<missing>");
            const auto texts = row->childItems();
            return texts.size() == 2 ? texts.at(1)->property("text").toString() : QStringLiteral("<bad row>");
        };
        QCOMPARE(value("Quality"), QStringLiteral("FHD"));
        QCOMPARE(value("Bitrate"), QStringLiteral("5.00 Mbps"));
        QCOMPARE(value("Frame Rate"), QStringLiteral("24.00 fps"));
        QCOMPARE(value("Sample Rate"), QStringLiteral("Unknown"));
        QCOMPARE(m_h->item(QStringLiteral("mediaInfoTitle"))->property("text").toString(),
                 QStringLiteral("Media Information"));
    }
};

QM_TEST_CLASS(TestPanelsQuick)
#include "tst_panels_quick.moc"
