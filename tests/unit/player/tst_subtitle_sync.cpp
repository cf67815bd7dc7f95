// The subtitle sync controller against a frame ticker driven by the test: the cue follows the
// position plus the offset, stays while paused or buffering, follows a seek at once, a failed
// load keeps the subtitles shown, and segments (not index numbers) decide what changes.
#include "core/services/player/subtitle_sync_controller.h"
#include "multi_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>

#include <QCoroTask>

using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

// Ticks only when the test calls frame(). While started it counts as one in the int it was given,
// which lets a test see whether the controller has a ticker running; that int must outlive the
// ticker.
class ManualTicker : public FrameTicker {
public:
    ManualTicker(std::function<void()> onFrame, int *running) : m_onFrame(std::move(onFrame)), m_running(running) {}
    // A ticker destroyed while running gives its count back.
    ~ManualTicker() override { stop(); }
    void start() override
    {
        // Repeated starts count once, and stop() mirrors this, so the count can't drift or go
        // negative.
        if (!m_started)
            ++*m_running;
        m_started = true;
    }
    void stop() override
    {
        if (m_started)
            --*m_running;
        m_started = false;
    }
    void frame() { if (m_started) m_onFrame(); }

private:
    std::function<void()> m_onFrame;
    int *m_running;
    bool m_started = false;
};

// The controller is declared last and therefore destroyed first: its ticker's destructor still
// writes to running, and its callbacks read the other fields.
struct Rig {
    int running = 0;
    ManualTicker *ticker = nullptr;
    microseconds position{0};
    // The controller owns the ticker it gets from this factory; the rig keeps just a raw pointer
    // to drive it. The lambda holds this, so a Rig must not be copied or moved.
    SubtitleSyncController controller{[this](std::function<void()> onFrame) {
        auto t = std::make_unique<ManualTicker>(std::move(onFrame), &running);
        ticker = t.get();
        return t;
    }};

    // The controller pulls the position through this callback, so a test can move the field
    // without the controller noticing until its next lookup.
    Rig() { controller.attach([this] { return position; }); }
    void frameAt(microseconds t)
    {
        position = t;
        // Checking running as well keeps a dead pointer from being used: a destroyed ticker has
        // already brought the count to zero.
        if (ticker && running)
            ticker->frame();
    }
    QString text() const { return controller.currentText(); }
};

// Runs a nested event loop until the coroutine finishes, so the tests can stay ordinary functions.
template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Two adjoining cues share the number 1, nothing is shown from 4 s to 10 s, and the last cue lies
// inside the long one from 12 s to 13 s.
const QString kCues = QStringLiteral("1\n00:00:02,000 --> 00:00:03,000\nfirst\n\n"
                                     "1\n00:00:03,000 --> 00:00:04,000\nsame number\n\n"
                                     "2\n00:00:10,000 --> 00:00:20,000\nlong\n\n"
                                     "3\n00:00:12,000 --> 00:00:13,000\nover\n");

} // namespace

class TestSubtitleSync : public QObject {
    Q_OBJECT

private slots:
    void followsThePositionWhilePlaying()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        QVERIFY(r.controller.hasSubtitles());
        QCOMPARE(r.text(), QString()); // nothing until the next lookup
        r.controller.setPlaybackState(true, false);
        QCOMPARE(r.running, 1);
        r.frameAt(1999ms);
        QCOMPARE(r.text(), QString());
        // A cue's start belongs to it: 1999 ms shows nothing, 2000 ms shows the text.
        r.frameAt(2000ms);
        QCOMPARE(r.text(), QStringLiteral("first"));
        // The next cue carries the same number: still a change.
        r.frameAt(3000ms);
        QCOMPARE(r.text(), QStringLiteral("same number"));
        // A cue's end doesn't belong to it, so at exactly 4000 ms the text is already gone.
        r.frameAt(4000ms);
        QCOMPARE(r.text(), QString());
        // Cues that overlap are shown together, one per line, the earlier one first.
        r.frameAt(12500ms);
        QCOMPARE(r.text(), QStringLiteral("long\nover"));
        r.frameAt(13000ms);
        QCOMPARE(r.text(), QStringLiteral("long"));
    }

    // Frame ticks repaint the window: without subtitles loaded no ticker runs, whatever the
    // player does; one starts when subtitles load during playback and stops when they go.
    void ticksOnlyWithSubtitles()
    {
        Rig r;
        r.controller.setPlaybackState(true, false);
        QCOMPARE(r.running, 0);
        QVERIFY(!r.controller.isTicking());
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        QCOMPARE(r.running, 1);
        r.frameAt(2500ms);
        QCOMPARE(r.text(), QStringLiteral("first"));
        r.controller.unload();
        QCOMPARE(r.running, 0);
        // Pausing and playing again makes the controller decide anew whether to start a ticker,
        // now with nothing loaded.
        r.controller.setPlaybackState(false, false);
        r.controller.setPlaybackState(true, false);
        QCOMPARE(r.running, 0);
        // A failed load starts nothing either.
        QVERIFY(!await(r.controller.loadSubtitlesFromContent(QStringLiteral("no cues here"), "bad")));
        QCOMPARE(r.running, 0);
    }

    void notifiesOnlyOnAChange()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        r.controller.setPlaybackState(true, false);
        // Attached after loading and starting, so only signals from the frames below are counted.
        QSignalSpy changed(&r.controller, &SubtitleSyncController::currentCueChanged);
        // 63 frames from 2000 to 2992 ms, all within the first cue: one signal when it appears and
        // none for the repeats.
        for (int ms = 2000; ms < 3000; ms += 16)
            r.frameAt(microseconds(ms * 1000));
        QCOMPARE(changed.count(), 1);
    }

    void offsets_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("firstShownMs");
        // The offset is added to the position before the lookup: 1500 + 500 reaches the cue's
        // start at 2000, and with -500 the position must be 2500.
        QTest::newRow("+500 ms: earlier") << qint64(500) << qint64(1500);
        QTest::newRow("-500 ms: later") << qint64(-500) << qint64(2500);
        QTest::newRow("none") << qint64(0) << qint64(2000);
    }
    void offsets()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, firstShownMs);
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        r.controller.setSyncOffset(offset);
        r.controller.setPlaybackState(true, false);
        // One millisecond earlier must still show nothing, which pins the exact moment of the
        // change.
        r.frameAt(microseconds((firstShownMs - 1) * 1000));
        QCOMPARE(r.text(), QString());
        r.frameAt(microseconds(firstShownMs * 1000));
        QCOMPARE(r.text(), QStringLiteral("first"));
    }

    void frozenWhilePausedOrBuffering()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        r.controller.setPlaybackState(true, false);
        r.frameAt(2500ms);
        QCOMPARE(r.text(), QStringLiteral("first"));
        r.controller.setPlaybackState(false, false);
        QCOMPARE(r.running, 0);
        // Set without a frame. A lookup now would land at 11.1 s with the new offset and show
        // "long", so keeping "first" proves that none took place.
        r.position = 11s;
        r.controller.setSyncOffset(100); // no effect while paused
        QCOMPARE(r.text(), QStringLiteral("first"));
        r.controller.setPlaybackState(false, true);
        QCOMPARE(r.running, 0);
        r.controller.setPlaybackState(true, true); // playing but buffering
        QCOMPARE(r.running, 0);
        r.controller.setPlaybackState(true, false);
        r.frameAt(11s);
        QCOMPARE(r.text(), QStringLiteral("long"));
    }

    void seekUpdatesAtOnce()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        // The rig's own position stays at 0, so the text can only come from the time passed to
        // onSeek.
        r.controller.onSeek(12500ms); // paused: still updates
        QCOMPARE(r.text(), QStringLiteral("long\nover"));
        r.controller.onSeek(5s);
        QCOMPARE(r.text(), QString());
    }

    void unloadHidesAtOnce()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        r.controller.onSeek(2500ms);
        // Created after the load, so the single signal counted is the one from unload.
        QSignalSpy has(&r.controller, &SubtitleSyncController::hasSubtitlesChanged);
        r.controller.unload();
        QVERIFY(!r.controller.hasSubtitles());
        QCOMPARE(r.text(), QString());
        QCOMPARE(has.count(), 1);
        r.controller.setPlaybackState(true, false);
        r.frameAt(2500ms);
        QCOMPARE(r.text(), QString());
    }

    // A failed load (no cue, missing file) keeps the subtitles shown and working.
    void aFailedLoadKeepsThePreviousSubtitles()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        r.controller.onSeek(2500ms);
        // Both ways of loading are tried, content without a cue and a file that doesn't exist, and
        // each reports false.
        QVERIFY(!await(r.controller.loadSubtitlesFromContent(QStringLiteral("no cues here"), "bad")));
        QVERIFY(!await(r.controller.loadSubtitles(QStringLiteral("/nonexistent/x.srt"))));
        QVERIFY(r.controller.hasSubtitles());
        QCOMPARE(r.text(), QStringLiteral("first"));
        // Beyond the text still on display, the old cues must also go on answering new lookups.
        r.controller.setPlaybackState(true, false);
        r.frameAt(11s);
        QCOMPARE(r.text(), QStringLiteral("long"));
    }

    void aNewLoadReplacesAndStartsWithNoCue()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        r.controller.onSeek(2500ms);
        QTemporaryDir dir;
        QFile f(dir.filePath("b.srt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Same times as the first cue but different text, so a leftover from the old list would be
        // noticed.
        f.write("1\n00:00:02,000 --> 00:00:03,000\nother\n");
        // Closing flushes the buffered text to disk before the controller reads the file.
        f.close();
        QVERIFY(await(r.controller.loadSubtitles(dir.filePath("b.srt"))));
        QCOMPARE(r.text(), QString());
        r.controller.onSeek(2500ms);
        QCOMPARE(r.text(), QStringLiteral("other"));
    }

    void detachAndDispose()
    {
        Rig r;
        QVERIFY(await(r.controller.loadSubtitlesFromContent(kCues, "test")));
        r.controller.setPlaybackState(true, false);
        QCOMPARE(r.running, 1);
        // Detaching alone stops the ticker, although the playback state still says playing.
        r.controller.detach();
        QCOMPARE(r.running, 0);
        r.controller.dispose();
        // A second dispose must do no harm.
        r.controller.dispose();
        r.controller.setPlaybackState(true, false);
        QCOMPARE(r.running, 0); // never again after dispose
        QVERIFY(r.controller.isDisposed());
    }
};

QM_TEST_CLASS(TestSubtitleSync)
#include "tst_subtitle_sync.moc"
