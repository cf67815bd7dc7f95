// External SubRip subtitles in the movie player with real libmpv on the 60 s test movie (25
// frames a second): cues appear on the first frame tick that reaches their start plus the offset,
// stay while paused, follow a seek at once and go at once on removal; the file beside the video
// is found and remembered, a failed one is not; the picker (behind its route) pauses and
// resumes, reports "External subtitles loaded" or the failure for 2 s; the subtitle dialog's
// external entries; a video track drops the external file, "Off" keeps it; picking through
// the My Media hub in a local folder and on a WebDAV location (the network browser).
#include "vod_player_fixture.h"
#include "multi_test.h"

#include "core/models/srt_association.h"
#include "presentation/providers/media/srt_association_service.h"
#include "presentation/screens/player/external_subtitles.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "media_hub_fixture.h"
#include "presentation/screens/media/file_explorer_screen_state.h"
#include "core/native_plugins/network_protocols.h"
#include "core/network/http_client.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/screens/media/network_browser_screen_state.h"
#include "share_servers.h"

#include <QCoroTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <algorithm>

using namespace vodtest;

namespace {

// A display's frames: a tick every 16 ms while started.
class TimerTicker : public FrameTicker {
public:
    explicit TimerTicker(std::function<void()> onFrame)
        : m_onFrame(std::move(onFrame))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_onFrame(); });
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    std::function<void()> m_onFrame;
    QTimer m_timer;
};

// Cues as long as real ones: on a busy machine frame ticks can come more than half a second
// apart, and a tick past a cue's end rightly never shows it.
const QByteArray kCues = "1\n00:00:03,000 --> 00:00:04,500\nOne\n\n"
                         "2\n00:00:05,000 --> 00:00:06,500\nTwo\n\n"
                         "3\n00:00:07,000 --> 00:00:08,500\nThree\n\n"
                         "4\n00:00:09,000 --> 00:00:10,500\nFour\n\n"
                         "5\n00:00:12,000 --> 00:00:14,000\nFive\n\n"
                         "6\n00:00:15,000 --> 00:00:16,500\nSix\n\n";

bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        testsupport::pump(5);
    return done();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A video "my_film.mp4" (the test movie) in a folder of its own, the association service over
// the fixture's preferences and the picker's answer.
struct Setup {
    VodFixture f;
    QTemporaryDir folder;
    QString video;
    std::unique_ptr<SrtAssociationService> associations;
    QVariant pickAnswer;
    int pickerOpened = 0;
    std::optional<bool> playingWhilePicking;
    std::function<bool()> playing;
    // The picker answered by the router's pages instead of `pickAnswer`.
    bool throughRouter = false;
    // Where network files are read from (none: local files only).
    NetworkMediaNotifier *network = nullptr;
    HttpClient *http = nullptr;
    // When set, the position it gives is logged before every frame tick.
    std::function<qint64()> positionAtTick;
    QList<qint64> tickPositions;

    bool start()
    {
        if (!f.start())
            return false;
        video = folder.filePath(QStringLiteral("my_film.mp4"));
        if (!QFile::link(f.movie->mp4, video))
            return false;
        SrtAssociationService::Dependencies d;
        d.preferences = f.preferences.get();
        associations = std::make_unique<SrtAssociationService>(d);
        return true;
    }

    VodPlayerScreenState::Dependencies dependencies()
    {
        VodPlayerScreenState::Dependencies deps = f.dependencies();
        deps.subtitleExtension = [this] {
            ExternalSubtitles::Dependencies d;
            d.associations = associations.get();
            d.network = network;
            d.http = http;
            d.ticker = [this](std::function<void()> onFrame) -> std::unique_ptr<FrameTicker> {
                return std::make_unique<TimerTicker>([this, onFrame = std::move(onFrame)] {
                    if (positionAtTick)
                        tickPositions << positionAtTick();
                    onFrame();
                });
            };
            if (!throughRouter)
                d.openRoute = [this](QString route, QVariant extra) -> QCoro::Task<QVariant> {
                    ++pickerOpened;
                    const QVariantMap map = extra.toMap();
                    if (route != QStringLiteral("/local-media") || !map.value(QStringLiteral("isFilePicker")).toBool()
                        || map.value(QStringLiteral("allowedExtensions")).toList() != QVariantList{QStringLiteral(".srt")})
                        co_return QVariant();
                    co_await QCoro::sleepFor(std::chrono::milliseconds(700));
                    playingWhilePicking = playing ? playing() : false;
                    co_return pickAnswer;
                };
            return std::make_unique<ExternalSubtitles>(std::move(d));
        };
        return deps;
    }

    // The player as "/player/vod" pushed on `router` opens it, started; `route` completes
    // when that page is popped.
    std::unique_ptr<Screen> openPlayer(AppRouter *router, std::shared_ptr<testsupport::RouteOutcome> &route)
    {
        const QVariantMap arguments = VodFixture::movieArguments(video);
        route = testsupport::pushAndKeep(router, QStringLiteral("/player/vod"), arguments);
        auto screen = std::make_unique<Screen>(f, arguments, dependencies(), false);
        screen->state->setRouterObject(router);
        screen->state->start();
        return screen;
    }

    std::optional<SrtAssociation> remembered()
    {
        // A fresh service reads what the store holds.
        SrtAssociationService::Dependencies d;
        d.preferences = f.preferences.get();
        SrtAssociationService reader(d);
        testsupport::awaited(reader.load());
        return reader.getAssociation(video);
    }
};

ExternalSubtitles *externalOf(Screen &s)
{
    return dynamic_cast<ExternalSubtitles *>(s.state->subtitleExtension());
}

QStringList dialogTitles(Screen &s)
{
    QStringList titles;
    for (const TrackDialogEntry &entry : s.state->trackDialog()->entryList())
        titles << entry.title + (entry.isSelected ? QStringLiteral("*") : QString());
    return titles;
}

int rowOf(Screen &s, const QString &title)
{
    const QList<TrackDialogEntry> entries = s.state->trackDialog()->entryList();
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).title == title)
            return i;
    return -1;
}

// The hub as "/local-media" builds it over the pushed arguments, once it is on top.
std::unique_ptr<LocalMediaScreenState> openPickerHub(testsupport::MediaHubFixture &media)
{
    if (!waitFor([&] { return media.top() == QStringLiteral("/local-media"); }))
        return nullptr;
    const QVariantMap arguments = media.router->pages().last().arguments;
    LocalMediaScreenState::Dependencies deps;
    deps.local = media.local.get();
    deps.network = media.network.get();
    deps.router = media.router.get();
    deps.oneShot = [&media](int ms, std::function<void()> fire) { return media.time.singleShot(ms, std::move(fire)); };
    auto hub = std::make_unique<LocalMediaScreenState>(deps);
    hub->setIsFilePicker(arguments.value(QStringLiteral("isFilePicker")).toBool());
    hub->setAllowedExtensions(arguments.value(QStringLiteral("allowedExtensions")));
    hub->setViewSize(1000, 800, 1.0);
    hub->setMainFocusItem(nullptr);
    media.advance(1000);
    return hub;
}

// After a pick through the hub: the player is on top, "picked.en.srt" (`source`) loaded,
// remembered, announced, playback resumed and its cues on real playback. Then the picker again
// and Back twice at the hub (to its back arrow, then out): nothing chosen, playback resumes,
// the file stays.
void pickedThenNothing(Setup &t, Screen &s, testsupport::MediaHubFixture &media,
                       const testsupport::RouteOutcome &playerRoute, const QString &source)
{
    ExternalSubtitles *ext = externalOf(s);
    QVERIFY(ext && ext->isActive());
    QCOMPARE(media.top(), QStringLiteral("/player/vod"));
    QVERIFY(!playerRoute.done);
    QCOMPARE(ext->name(), std::optional<QString>(QStringLiteral("picked.en.srt")));
    QVERIFY(waitFor([&] { return t.remembered().has_value(); }));
    QCOMPARE(t.remembered()->srtPath, source);
    QVERIFY(waitFor([&] { return s.state->isPlaying(); })); // resumed
    QCOMPARE(s.state->snackBar()->text(), ExternalSubtitles::kLoaded);
    QVERIFY(s.state->snackBar()->isVisible());
    QVERIFY(waitFor([&] { return !ext->controller()->currentText().isEmpty(); }));

    t.f.advance(2100, 100);
    ext->showFilePicker();
    std::unique_ptr<LocalMediaScreenState> hub = openPickerHub(media);
    QVERIFY(hub);
    QVERIFY(waitFor([&] { return !s.state->isPlaying(); }));
    for (int i = 0; i < 2; ++i) {
        hub->keyPressed(Qt::Key_Back, false);
        hub->keyReleased(Qt::Key_Back, false);
        pump(10);
    }
    QVERIFY(waitFor([&] { return media.top() == QStringLiteral("/player/vod"); }));
    QVERIFY(waitFor([&] { return s.state->isPlaying(); }));
    QVERIFY(ext->isActive());
    QCOMPARE(ext->name(), std::optional<QString>(QStringLiteral("picked.en.srt")));
    QVERIFY(!s.state->snackBar()->isVisible());
    QCOMPARE(t.remembered()->srtPath, source);
}

} // namespace

class TestVodExternalSubtitles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(playertest::sharedMovie(&error), qPrintable(error));
    }

    void networkNamesShowTheFileName()
    {
        QCOMPARE(ExternalSubtitles::displayName(QStringLiteral("network_abc_/films/my_film.en.srt")),
                 QStringLiteral("my_film.en.srt"));
        QCOMPARE(ExternalSubtitles::displayName(QStringLiteral("/home/u/my_film.en.srt")), QStringLiteral("my_film.en.srt"));
    }

    // The file beside the video is found, remembered and shown in step with real playback.
    void cuesFollowRealPlayback()
    {
        Setup t;
        QVERIFY(t.start());
        writeFile(t.folder.filePath(QStringLiteral("my_film.en.srt")), kCues);
        Screen s(t.f, VodFixture::movieArguments(t.video), t.dependencies());
        ExternalSubtitles *ext = externalOf(s);
        QVERIFY(ext);
        QVERIFY(waitFor([&] { return ext->isActive(); }));
        QCOMPARE(ext->name(), std::optional<QString>(QStringLiteral("my_film.en.srt")));
        QVERIFY(waitFor([&] { return t.remembered().has_value(); }));
        QCOMPARE(t.remembered()->srtPath, t.folder.filePath(QStringLiteral("my_film.en.srt")));
        QVERIFY(s.waitPlaying());

        struct Shown {
            QString text;
            qint64 positionMs;
        };
        QList<Shown> shown;
        connect(ext->controller(), &SubtitleSyncController::currentCueChanged, s.state.get(),
                [&] { shown << Shown{ext->controller()->currentText(), s.position()}; });
        const auto appearance = [&](const QString &text) -> qint64 {
            for (const Shown &e : std::as_const(shown))
                if (e.text == text)
                    return e.positionMs;
            return -1;
        };
        t.positionAtTick = [&] { return s.position(); };
        // Each cue appears on the first frame tick whose position is at or after its start minus
        // the offset: never before, and not one tick later. Under load the player's position
        // can move on by more than one video frame between ticks, so the boundary is the tick
        // seen, not a fixed frame.
        const auto checkAppearance = [&](const QString &text, qint64 target) {
            QVERIFY2(waitFor([&] { return appearance(text) >= 0; }), qPrintable(text));
            const qint64 at = appearance(text);
            const auto firstTick = std::find_if(t.tickPositions.cbegin(), t.tickPositions.cend(),
                                                [&](qint64 p) { return p >= target; });
            QVERIFY2(firstTick != t.tickPositions.cend(), qPrintable(text));
            const qint64 before = firstTick == t.tickPositions.cbegin() ? -1 : *std::prev(firstTick);
            QVERIFY2(at >= target && at == *firstTick,
                     qPrintable(QStringLiteral("%1 at %2 ms, expected at the first tick at or after %3 ms (%4 ms, the tick "
                                               "before at %5 ms)")
                                    .arg(text)
                                    .arg(at)
                                    .arg(target)
                                    .arg(*firstTick)
                                    .arg(before)));
        };

        checkAppearance(QStringLiteral("One"), 3000);
        checkAppearance(QStringLiteral("Two"), 5000);
        // A new offset applies at once: the position it was set at counts as a tick.
        const auto setOffset = [&](qint64 offsetMs) {
            t.tickPositions = {s.position()};
            ext->controller()->setSyncOffset(offsetMs);
        };
        QVERIFY(waitFor([&] { return s.position() >= 5700; }));
        setOffset(500);
        checkAppearance(QStringLiteral("Three"), 6500);
        QVERIFY(waitFor([&] { return s.position() >= 7300; }));
        setOffset(-500);
        checkAppearance(QStringLiteral("Four"), 9500);
        checkAppearance(QStringLiteral("Five"), 12500);

        // Paused: the ticker stops and the cue stays.
        QVERIFY(waitFor([&] { return s.position() >= 12700; }));
        QVERIFY(s.state->player());
        testsupport::awaited(s.state->player()->playOrPause());
        QVERIFY(waitFor([&] { return !s.state->isPlaying(); }));
        QVERIFY(!ext->controller()->isTicking());
        QCOMPARE(ext->text(), QStringLiteral("Five"));
        testsupport::pump(300);
        QCOMPARE(ext->text(), QStringLiteral("Five"));

        // A seek shows the cue at the target at once, even paused.
        s.state->seekTo(15700);
        QCOMPARE(ext->text(), QStringLiteral("Six"));
        // Removal hides it at once and forgets the file.
        ext->remove();
        QVERIFY(!ext->isActive());
        QVERIFY(ext->text().isEmpty());
        QVERIFY(s.state->externalSubtitleText().isEmpty());
        QVERIFY(waitFor([&] { return !t.remembered().has_value(); }));
    }

    // Dialog entries, "Off" keeps the external file, a video track drops it.
    void theDialogsExternalEntries()
    {
        Setup t;
        QVERIFY(t.start());
        writeFile(t.folder.filePath(QStringLiteral("my_film.srt")), kCues);
        Screen s(t.f, VodFixture::movieArguments(t.video), t.dependencies());
        ExternalSubtitles *ext = externalOf(s);
        QVERIFY(s.waitPlaying());
        QVERIFY(waitFor([&] { return ext->isActive() && t.remembered().has_value(); }));

        s.state->showSubtitleDialog();
        QStringList titles = dialogTitles(s);
        QVERIFY2(titles.contains(QStringLiteral("External SRT*")) && titles.contains(QStringLiteral("Remove External SRT"))
                     && titles.contains(QStringLiteral("Off")) && !titles.contains(QStringLiteral("Load External SRT")),
                 qPrintable(titles.join(u',')));
        const QList<TrackDialogEntry> entries = s.state->trackDialog()->entryList();
        QCOMPARE(entries.at(rowOf(s, QStringLiteral("External SRT"))).subtitle, QStringLiteral("my_film.srt"));
        s.state->trackDialog()->activate(rowOf(s, QStringLiteral("Off")));
        pump(20);
        QVERIFY(ext->isActive());
        QVERIFY(t.remembered().has_value());

        s.state->showSubtitleDialog();
        int track = -1;
        const QList<TrackDialogEntry> again = s.state->trackDialog()->entryList();
        for (int i = 0; i < again.size(); ++i)
            if (again.at(i).title.contains(QStringLiteral("English")))
                track = i;
        QVERIFY2(track >= 0, qPrintable(dialogTitles(s).join(u',')));
        s.state->trackDialog()->activate(track);
        QVERIFY(waitFor([&] { return !ext->isActive() && !t.remembered().has_value(); }));
        QVERIFY(waitFor([&] { return s.state->tracks().selectedSubtitleIndex.value_or(-1) >= 0; }));
        s.state->showSubtitleDialog();
        titles = dialogTitles(s);
        QVERIFY2(titles.contains(QStringLiteral("Load External SRT")), qPrintable(titles.join(u',')));
        s.state->trackDialog()->close();
    }

    // An auto-detected file that does not load is not remembered; a remembered file that is gone
    // plays silently and stays remembered.
    void filesThatDoNotLoad()
    {
        {
            Setup t;
            QVERIFY(t.start());
            writeFile(t.folder.filePath(QStringLiteral("my_film.srt")), "no cue in here\n");
            Screen s(t.f, VodFixture::movieArguments(t.video), t.dependencies());
            QVERIFY(s.waitPlaying());
            pump(300);
            QVERIFY(!externalOf(s)->isActive());
            QVERIFY(!t.remembered().has_value());
            QVERIFY(!s.state->snackBar()->isVisible());
        }
        {
            Setup t;
            QVERIFY(t.start());
            const QString gone = t.folder.filePath(QStringLiteral("deleted.srt"));
            testsupport::awaited(t.associations->load());
            const SrtAssociation association{t.video, gone, LocalTimestamp::now(), 0};
            testsupport::awaited(t.associations->saveAssociation(association));
            Screen s(t.f, VodFixture::movieArguments(t.video), t.dependencies());
            QVERIFY(s.waitPlaying());
            pump(300);
            QVERIFY(!externalOf(s)->isActive());
            QVERIFY(!s.state->snackBar()->isVisible());
            QCOMPARE(t.remembered()->srtPath, gone);
        }
    }

    // The picker pauses a playing video and resumes it; loaded and failed messages for 2 s; a
    // failed pick keeps the shown file; leaving the picker changes nothing.
    void thePicker()
    {
        Setup t;
        QVERIFY(t.start());
        const QString good = t.folder.filePath(QStringLiteral("picked.en.srt"));
        const QString bad = t.folder.filePath(QStringLiteral("broken.srt"));
        writeFile(good, kCues);
        writeFile(bad, QByteArray("\x00\x01garbage", 9));
        Screen s(t.f, VodFixture::movieArguments(t.video), t.dependencies());
        t.playing = [&] { return s.state->isPlaying(); };
        ExternalSubtitles *ext = externalOf(s);
        QVERIFY(s.waitPlaying());
        QVERIFY(!ext->isActive());

        s.state->showSubtitleDialog();
        t.pickAnswer = good;
        s.state->trackDialog()->activate(rowOf(s, QStringLiteral("Load External SRT")));
        QVERIFY(waitFor([&] { return ext->isActive(); }));
        QCOMPARE(t.pickerOpened, 1);
        QCOMPARE(t.playingWhilePicking, std::optional<bool>(false));
        QVERIFY(waitFor([&] { return s.state->isPlaying(); }));
        QCOMPARE(ext->name(), std::optional<QString>(QStringLiteral("picked.en.srt")));
        QCOMPARE(s.state->snackBar()->text(), ExternalSubtitles::kLoaded);
        QVERIFY(s.state->snackBar()->isVisible());
        t.f.advance(1900, 100);
        QVERIFY(s.state->snackBar()->isVisible());
        t.f.advance(200, 100);
        QVERIFY(!s.state->snackBar()->isVisible());
        QCOMPARE(t.remembered()->srtPath, good);

        // A file without cues: the failure, and the picked file stays shown and remembered.
        t.pickAnswer = bad;
        ext->showFilePicker();
        QVERIFY(waitFor([&] { return s.state->snackBar()->isVisible(); }));
        QCOMPARE(s.state->snackBar()->text(), ExternalSubtitles::kFailed);
        QVERIFY(ext->isActive());
        QCOMPARE(ext->name(), std::optional<QString>(QStringLiteral("picked.en.srt")));
        QCOMPARE(t.remembered()->srtPath, good);
        t.f.advance(2100, 100);
        QVERIFY(!s.state->snackBar()->isVisible());

        // Paused before the picker: still paused afterwards; leaving without a choice: nothing.
        QVERIFY(waitFor([&] { return s.state->isPlaying(); }));
        testsupport::awaited(s.state->player()->playOrPause());
        QVERIFY(waitFor([&] { return !s.state->isPlaying(); }));
        t.pickAnswer = QVariant();
        t.playingWhilePicking.reset();
        ext->showFilePicker();
        QVERIFY(waitFor([&] { return t.pickerOpened == 3 && t.playingWhilePicking.has_value(); }));
        pump(300);
        QVERIFY(!s.state->isPlaying());
        QVERIFY(!s.state->snackBar()->isVisible());
        QCOMPARE(t.remembered()->srtPath, good);
    }

    // Picking inside a local folder through the router's pages: the player pushes the hub in
    // picker mode; the folder opens the file explorer at its path, which offers folders and
    // .srt files only. Back at the explorer keeps the hub; Select on a file ends explorer, hub
    // and picker with its path and its cues follow real playback; Back at the hub ends the
    // picker with nothing and playback resumes.
    void pickingInsideALocalFolder()
    {
        testsupport::MediaHubFixture media;
        media.startStates();
        Setup t;
        t.throughRouter = true;
        QVERIFY(t.start());
        const QString subs = media.dir.filePath(QStringLiteral("Untertitel"));
        QVERIFY(QDir().mkpath(subs + QStringLiteral("/Alt")));
        writeFile(subs + QStringLiteral("/notes.txt"), "not a subtitle");
        writeFile(subs + QStringLiteral("/picked.en.srt"), kCues);
        testsupport::awaited(media.local->addFolder(subs));
        QTRY_COMPARE(media.local->scansRunning(), 0);
        AppRouter *router = media.router.get();
        std::shared_ptr<testsupport::RouteOutcome> playerRoute;
        const std::unique_ptr<Screen> screen = t.openPlayer(router, playerRoute);
        Screen &s = *screen;
        ExternalSubtitles *ext = externalOf(s);
        QVERIFY(ext);
        QVERIFY(s.waitPlaying());

        const auto topArguments = [&] { return router->pages().last().arguments; };
        // The explorer as its route builds it, over the pushed arguments.
        const auto openHub = [&] { return openPickerHub(media); };
        const auto openExplorer = [&]() -> std::unique_ptr<FileExplorerScreenState> {
            if (!waitFor([&] { return media.top() == QStringLiteral("/file-explorer"); }))
                return nullptr;
            FileExplorerScreenState::Dependencies deps;
            deps.router = router;
            auto explorer = std::make_unique<FileExplorerScreenState>(deps);
            const QVariantMap args = topArguments();
            explorer->setIsFilePicker(args.value(QStringLiteral("isFilePicker")).toBool());
            explorer->setAllowedExtensions(args.value(QStringLiteral("allowedExtensions")));
            explorer->setMainFocusItem(nullptr);
            explorer->start(args.value(QStringLiteral("initialPath")));
            if (!waitFor([&] { return !explorer->isLoading(); }))
                return nullptr;
            media.advance(1000);
            return explorer;
        };
        const auto press = [&](auto &screen, int key) {
            screen->keyPressed(key, false);
            screen->keyReleased(key, false);
            pump(10);
        };

        s.state->showSubtitleDialog();
        s.state->trackDialog()->activate(rowOf(s, QStringLiteral("Load External SRT")));
        std::unique_ptr<LocalMediaScreenState> hub = openHub();
        QVERIFY(hub);
        QCOMPARE(topArguments().value(QStringLiteral("allowedExtensions")).toStringList(), QStringList{QStringLiteral(".srt")});
        QVERIFY(waitFor([&] { return !s.state->isPlaying(); })); // paused while picking
        QCOMPARE(hub->title(), QStringLiteral("Select File"));
        press(hub, Qt::Key_Down); // from "Browse Files" to the back arrow
        press(hub, Qt::Key_Down); // the folder's card
        QCOMPARE(hub->focusZone(), QStringLiteral("local"));
        press(hub, Qt::Key_Return);
        std::unique_ptr<FileExplorerScreenState> explorer = openExplorer();
        QVERIFY(explorer);
        QCOMPARE(topArguments().value(QStringLiteral("initialPath")).toString(), subs);
        QStringList listed;
        for (const ExplorerEntry &entry : explorer->entries())
            listed << entry.name;
        QCOMPARE(listed, (QStringList{QStringLiteral("Alt"), QStringLiteral("picked.en.srt")}));

        // Back at the explorer: the hub stays, nothing is loaded.
        press(explorer, Qt::Key_Back);
        QVERIFY(waitFor([&] { return media.top() == QStringLiteral("/local-media"); }));
        explorer.reset();
        pump(300);
        QVERIFY(!ext->isActive());
        QVERIFY(!s.state->isPlaying());
        media.advance(1000); // past the restored scope's cool-down

        // Again into the folder; Down to the file, Select.
        press(hub, Qt::Key_Return);
        explorer = openExplorer();
        QVERIFY(explorer);
        press(explorer, Qt::Key_Down);
        QCOMPARE(explorer->selectedIndex(), 1);
        press(explorer, Qt::Key_Return);
        QVERIFY(waitFor([&] { return ext->isActive(); }));
        explorer.reset();
        hub.reset();
        pickedThenNothing(t, s, media, *playerRoute, subs + QStringLiteral("/picked.en.srt"));
    }

    // Picking on a network location (WebDAV on the loopback apache2) through the router's
    // pages: the hub's location card opens the network browser in picker mode, which lists
    // folders and .srt files only. Back in the browser (up a folder, then out at the
    // location's own folder) keeps the hub; Select on a file ends browser, hub and picker with
    // "network_<id>_<path>", read through the network media state, remembered, its cues on
    // real playback; Back at the hub ends the picker with nothing.
    void pickingOnANetworkLocation()
    {
        const testsupport::ShareServers servers = testsupport::ShareServers::fromEnvironment();
        if (!servers.hasWebDav())
            QFAIL(testsupport::ShareServers::missing("apache2"));
        initNetworkProtocols();
        const QString run = testsupport::freshFolder(servers.davRoot + QStringLiteral("/dav"), QStringLiteral("player"));
        QVERIFY(testsupport::writeFile(run + QStringLiteral("/other.mkv"), "x"));
        QVERIFY(testsupport::writeFile(run + QStringLiteral("/Untertitel/notes.txt"), "not a subtitle"));
        QVERIFY(testsupport::writeFile(run + QStringLiteral("/Untertitel/picked.en.srt"), kCues));
        QVERIFY(QDir().mkpath(run + QStringLiteral("/Untertitel/Alt")));
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), run});

        testsupport::MediaHubFixture media;
        media.startStates();
        QVERIFY(testsupport::awaited(media.network->addShare(
            QStringLiteral("Dav"), NetworkProtocol::Webdav, QStringLiteral("127.0.0.1"), servers.davPort,
            QStringLiteral("/dav/") + QFileInfo(run).fileName(), servers.user, std::nullopt, servers.password, true)));
        const QString shareId = media.network->state().shares.constLast().id;
        const QString picked = QStringLiteral("network_") + shareId + QStringLiteral("_/Untertitel/picked.en.srt");
        HttpClient http;
        NetworkMetadataNotifier metadata;
        ManualClock browserClock;
        Setup t;
        t.throughRouter = true;
        t.network = media.network.get();
        t.http = &http;
        QVERIFY(t.start());
        AppRouter *router = media.router.get();
        std::shared_ptr<testsupport::RouteOutcome> playerRoute;
        const std::unique_ptr<Screen> screen = t.openPlayer(router, playerRoute);
        Screen &s = *screen;
        ExternalSubtitles *ext = externalOf(s);
        QVERIFY(ext);
        QVERIFY(s.waitPlaying());

        const auto topArguments = [&] { return router->pages().last().arguments; };
        // The browser as its route builds it, over the pushed arguments.
        const auto openHub = [&] { return openPickerHub(media); };
        const auto openBrowser = [&]() -> std::unique_ptr<NetworkBrowserScreenState> {
            if (!waitFor([&] { return media.top() == AppRouter::pathWithId(u"/network-browser/", shareId); }))
                return nullptr;
            NetworkBrowserScreenState::Dependencies deps;
            deps.media = media.network.get();
            deps.metadata = &metadata;
            deps.router = router;
            deps.clock = &browserClock;
            auto browser = std::make_unique<NetworkBrowserScreenState>(deps);
            const QVariantMap args = topArguments();
            browser->setShareId(shareId);
            browser->setFilePicker(args.value(QStringLiteral("isFilePicker")).toBool());
            browser->setAllowedExtensions(args.value(QStringLiteral("allowedExtensions")));
            browser->setPageId(router->topPageId());
            browser->setMainFocusItem(nullptr);
            media.advance(1000);
            browser->layoutGrid(1280, false); // 4 columns
            browser->start();
            return browser;
        };
        const auto listed = [&](NetworkBrowserScreenState *browser, const QString &path) -> QStringList {
            if (!waitFor([&] {
                    return browser->currentPath().endsWith(path) && browser->view() != NetworkBrowserScreenState::kViewLoading;
                }))
                return {QStringLiteral("not listed: ") + browser->currentPath() + u' ' + browser->view()};
            QStringList names;
            for (int i = 0; i < browser->count(); ++i)
                names << browser->files()->fileAt(i)->name;
            return names;
        };
        const auto press = [&](auto &screen, int key) {
            screen->keyPressed(key, false);
            screen->keyReleased(key, false);
            pump(10);
            browserClock.advanceMs(500);
        };
        const QString root = QFileInfo(run).fileName();

        s.state->showSubtitleDialog();
        s.state->trackDialog()->activate(rowOf(s, QStringLiteral("Load External SRT")));
        std::unique_ptr<LocalMediaScreenState> hub = openHub();
        QVERIFY(hub);
        QVERIFY(waitFor([&] { return !s.state->isPlaying(); })); // paused while picking
        press(hub, Qt::Key_Down); // from "Browse Files" to the back arrow
        press(hub, Qt::Key_Down); // the location's card
        QCOMPARE(hub->focusZone(), QStringLiteral("network"));
        press(hub, Qt::Key_Return);
        std::unique_ptr<NetworkBrowserScreenState> browser = openBrowser();
        QVERIFY(browser);
        QVERIFY(browser->isFilePicker());
        QCOMPARE(topArguments().value(QStringLiteral("allowedExtensions")).toStringList(), QStringList{QStringLiteral(".srt")});
        QCOMPARE(listed(browser.get(), root), QStringList{QStringLiteral("Untertitel")});
        press(browser, Qt::Key_Return);
        QCOMPARE(listed(browser.get(), QStringLiteral("/Untertitel")),
                 (QStringList{QStringLiteral("Alt"), QStringLiteral("picked.en.srt")}));

        // Back in the browser: up a folder, then out of the location; the hub stays, nothing is
        // loaded.
        press(browser, Qt::Key_Back);
        QCOMPARE(listed(browser.get(), root), QStringList{QStringLiteral("Untertitel")});
        press(browser, Qt::Key_Back);
        QVERIFY(waitFor([&] { return media.top() == QStringLiteral("/local-media"); }));
        browser.reset();
        pump(300);
        QVERIFY(!ext->isActive());
        QVERIFY(!s.state->isPlaying());
        QVERIFY(!playerRoute->done);
        media.advance(1000); // past the restored scope's cool-down

        // Again into the location and its folder; Right to the file, Select.
        press(hub, Qt::Key_Return);
        browser = openBrowser();
        QVERIFY(browser);
        QCOMPARE(listed(browser.get(), root), QStringList{QStringLiteral("Untertitel")});
        press(browser, Qt::Key_Return);
        QCOMPARE(listed(browser.get(), QStringLiteral("/Untertitel")).size(), 2);
        press(browser, Qt::Key_Right);
        QCOMPARE(browser->selectedIndex(), 1);
        press(browser, Qt::Key_Return);
        QVERIFY(waitFor([&] { return ext->isActive(); }));
        browser.reset();
        hub.reset();
        pickedThenNothing(t, s, media, *playerRoute, picked);
    }
};

QM_TEST_CLASS(TestVodExternalSubtitles)
#include "tst_vod_external_subtitles.moc"
