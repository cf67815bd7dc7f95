// The local folder screen and the file explorer without a window: the five-column key moves,
// search, play, a removed folder, metadata from the real thumbnail cache; the explorer's
// listing rules, keys, the back arrow's select, stale listings, unreadable folders (also as an
// unprivileged account through setpriv) and the picker path from the hub.
#include "media_hub_fixture.h"
#include "multi_test.h"
#include "presentation/screens/media/file_explorer_screen_state.h"
#include "presentation/screens/media/local_folder_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "share_servers.h"

#include <QCoroTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

using testsupport::MediaHubFixture;

namespace {

// The members are destroyed in reverse order, so the screen goes before the fixture whose local
// state and router it holds as raw pointers. Keep "f" declared first.
struct FolderScreen {
    MediaHubFixture f;
    QString folderId;
    std::unique_ptr<LocalFolderScreenState> screen;

    // Builds everything in the order the screen depends on: files on disk, folder added, scan
    // finished, route pushed, then the screen on the new folder's id. A non-empty "names" wins and
    // "videos" is then ignored; with 0 and no names the folder exists but stays empty.
    explicit FolderScreen(int videos, const QStringList &names = {})
    {
        f.startStates();
        const QString path = f.dir.filePath(QStringLiteral("tree/Filme"));
        QDir().mkpath(path);
        // The lambda is called on the spot. It pads the number to two digits, so 12 videos become
        // video00.mp4 to video11.mp4 and sorting by name agrees with sorting by number.
        const QStringList files = names.isEmpty() ? [&] {
            QStringList list;
            for (int i = 0; i < videos; ++i)
                list << QStringLiteral("video%1.mp4").arg(i, 2, 10, QLatin1Char('0'));
            return list;
        }()
                                                  : names;
        // The content is 1536 bytes of filler, not a playable video. That is enough for tests of
        // names, counts and keys; the metadata test encodes a real clip instead.
        for (const QString &name : files)
            testsupport::writeFile(path + u'/' + name, QByteArray(1536, 'x'));
        testsupport::awaited(f.local->addFolder(path));
        // The scan can still be running after addFolder() has completed, so the index checks need
        // this wait. A timeout only logs a warning and construction goes on; the test then shows
        // it through a wrong count.
        if (!QTest::qWaitFor([&] { return f.local->scansRunning() == 0; }, 10000))
            qWarning("scan still running");
        folderId = f.local->state().folders.at(0).id;
        f.router->push(QStringLiteral("/local-media/") + folderId);
        LocalFolderScreenState::Dependencies deps;
        deps.local = f.local.get();
        deps.router = f.router.get();
        screen = std::make_unique<LocalFolderScreenState>(deps);
        screen->setFolderId(folderId);
        screen->setMainFocusItem(nullptr);
    }
    // Sends a whole key stroke, because some controls act on the press and others on the release.
    // The handled flag is dropped, so a key that does nothing does not fail here; tests that care
    // about it call handleNavigation() or handleSelect() themselves.
    void key(int k)
    {
        screen->keyPressed(k, false);
        screen->keyReleased(k, false);
    }
};

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// content.
QStringList names(const QList<ExplorerEntry> &entries)
{
    QStringList list;
    for (const ExplorerEntry &e : entries)
        list << e.name;
    return list;
}

// A tree for the explorer: sub-folders b, A, .hidden; files c.srt, Movie.SRT, notes.txt.
QString explorerTree(const QString &base)
{
    // The last path segment, "pick", is what the explorer tests expect as the title. mkpath()
    // below also creates the missing parents, so "base" need not exist yet.
    const QString root = base + QStringLiteral("/pick");
    for (const QString &d : {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral(".hidden"), QStringLiteral("A/inner")})
        QDir().mkpath(root + u'/' + d);
    // The two subtitle files differ in the case of their extension and of their first letter,
    // which lets one tree test both the filter and the sort order.
    for (const QString &file : {QStringLiteral("c.srt"), QStringLiteral("Movie.SRT"), QStringLiteral("notes.txt")})
        testsupport::writeFile(root + u'/' + file, "1\n00:00:01,000 --> 00:00:02,000\nHallo\n");
    return root;
}

// An explorer on its own router page. As in the folder screen helper, the fixture comes first so
// that it outlives the screen, which holds the router as a raw pointer. The outcome is shared, so
// a test can still read it after the page has closed.
struct Explorer {
    MediaHubFixture f;
    std::unique_ptr<FileExplorerScreenState> screen;
    std::shared_ptr<testsupport::RouteOutcome> outcome;

    // Opens the explorer and waits for the first listing, whether it succeeds or fails.
    // "extensions" as nullopt means no filter at all: neither the route argument nor the setter is
    // used. The router in "deps" is overwritten, so callers only fill in what they replace, such
    // as the listing function. A failing QTRY_VERIFY leaves only this function, and the calling
    // test runs on.
    void open(const QString &path, bool picker = true, std::optional<QStringList> extensions = QStringList{QStringLiteral(".srt")},
              FileExplorerScreenState::Dependencies deps = {})
    {
        QVariantMap extra{{QStringLiteral("initialPath"), path}, {QStringLiteral("isFilePicker"), picker}};
        if (extensions)
            extra.insert(QStringLiteral("allowedExtensions"), *extensions);
        // The page has to be on the router before the screen acts, since closing the explorer pops
        // the top page and that is what settles the outcome. The screen is built by hand, so the
        // values in the route arguments are handed to it again through its setters.
        outcome = testsupport::pushAndKeep(f.router.get(), QStringLiteral("/file-explorer"), extra);
        deps.router = f.router.get();
        screen = std::make_unique<FileExplorerScreenState>(deps);
        screen->setIsFilePicker(picker);
        if (extensions)
            screen->setAllowedExtensions(*extensions);
        screen->setMainFocusItem(nullptr);
        screen->start(path);
        QTRY_VERIFY(!screen->isLoading());
        f.advance(1000);
    }
    void key(int k)
    {
        screen->keyPressed(k, false);
        screen->keyReleased(k, false);
    }
};

} // namespace

// The class has no members and no init step: each test builds its own fixture and temporary
// folders, so the tests do not depend on their order.
class TestMediaFolders : public QObject {
    Q_OBJECT

private slots:
    // Traces the index through a grid of five columns. Twelve videos give the rows 0–4, 5–9 and
    // 10–11, so the last row is incomplete and the edge cases of Down can be reached.
    void folderKeys()
    {
        FolderScreen s(12);
        QVERIFY(s.screen->folderFound());
        QCOMPARE(s.screen->title(), QStringLiteral("Filme"));
        QCOMPARE(s.screen->count(), 12);
        // 4 right stays (fifth column); 5 left stays.
        for (int i = 0; i < 6; ++i)
            s.key(Qt::Key_Right);
        // Six presses, but the index stops at 4: Right does not run on into the next row.
        QCOMPARE(s.screen->selectedIndex(), 4);
        // Down adds a row of five, 4 to 9; the two Left presses after it give 7.
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->selectedIndex(), 9);
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        QCOMPARE(s.screen->selectedIndex(), 7);
        // 7 down: the incomplete last row, its last card (11); 11 down stays.
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->selectedIndex(), 11);
        // 11 is already in the last row, so there is no row below to clamp to.
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->selectedIndex(), 11);
        // Up subtracts five from the clamped index, 11 to 6. It does not return to 7, where the
        // Down came from.
        s.key(Qt::Key_Up);
        QCOMPARE(s.screen->selectedIndex(), 6);
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Left);
        QCOMPARE(s.screen->selectedIndex(), 0);
        // 0 goes down to 5, the first column, and Left stays there instead of wrapping back to 4.
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Left);
        QCOMPARE(s.screen->selectedIndex(), 5);
        // Up from the first row: the search field; down from there: index 0.
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        QCOMPARE(s.screen->selectedIndex(), 3);
        // The spy is created just before the move to the search field. Index 3 is set up first so
        // that the later return to the grid can be told apart: it lands on 0, not on the card that
        // was left.
        QSignalSpy focus(s.screen.get(), &LocalFolderScreenState::focusRequested);
        s.key(Qt::Key_Up);
        QCOMPARE(s.screen->focusZone(), QStringLiteral("search"));
        QCOMPARE(focus.last().at(0).toInt(), int(LocalFolderScreenState::SearchTarget));
        QVERIFY(!s.screen->handleSelect()); // the field's own select
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->focusZone(), QStringLiteral("grid"));
        QCOMPARE(s.screen->selectedIndex(), 0);
        // Search left: the back arrow; right from it: search; down: the grid at 0.
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Left);
        QCOMPARE(s.screen->focusZone(), QStringLiteral("back"));
        s.key(Qt::Key_Right);
        QCOMPARE(s.screen->focusZone(), QStringLiteral("search"));
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->focusZone(), QStringLiteral("grid"));
    }

    // Ten videos fill two rows exactly. From 6 a Down would be 11, past the end, but 6 is already
    // in the last row, so the index stays and is not clamped to 9. Compare the grid of twelve,
    // where 7 does have a row below it and moves to 11.
    void tenVideosDownStays()
    {
        FolderScreen s(10);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->selectedIndex(), 6);
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->selectedIndex(), 6);
    }

    void searchAndEmptyTexts()
    {
        // The count of 0 is ignored because names are given.
        FolderScreen s(0, {QStringLiteral("Alpha.mp4"), QStringLiteral("beta.mkv"), QStringLiteral("ALPHORN.avi")});
        QCOMPARE(s.screen->count(), 3);
        s.screen->searchChanged(QStringLiteral("ALP"));
        // The query is stored in lower case and matched without regard to case: "ALP" finds
        // Alpha.mp4 and ALPHORN.avi but not beta.mkv.
        QCOMPARE(s.screen->query(), QStringLiteral("alp"));
        QCOMPARE(s.screen->count(), 2);
        s.screen->searchChanged(QStringLiteral("ABC"));
        QCOMPARE(s.screen->count(), 0);
        // The message quotes the stored query, so it shows "abc" although "ABC" was typed.
        QCOMPARE(s.screen->emptyText(), QStringLiteral("No videos match \"abc\""));
        // An empty filtered list: up to search, left to back, down and right not handled.
        QVERIFY(s.screen->handleNavigation(NavDirection::Up));
        QCOMPARE(s.screen->focusZone(), QStringLiteral("search"));
        // The field losing focus is enough to put the zone back to the grid; no key is involved.
        s.screen->searchFocusChanged(false);
        QCOMPARE(s.screen->focusZone(), QStringLiteral("grid"));
        QVERIFY(!s.screen->handleNavigation(NavDirection::Down));
        QVERIFY(!s.screen->handleNavigation(NavDirection::Right));
        // With no cards there is no column to move through, so Left goes straight to the back
        // arrow.
        QVERIFY(s.screen->handleNavigation(NavDirection::Left));
        QCOMPARE(s.screen->focusZone(), QStringLiteral("back"));
        s.screen->searchChanged(QString());
        QCOMPARE(s.screen->count(), 3);
    }

    // Covers two different states: a folder that is known but holds no videos, and a folder
    // removed while its screen is open. In the second the screen stays alive, reports the folder
    // as not found and leaves select and Down unhandled.
    void emptyFolderAndMissingFolder()
    {
        FolderScreen s(0);
        QCOMPARE(s.screen->emptyText(), QStringLiteral("No videos found in this folder"));
        testsupport::awaited(s.f.local->removeFolder(s.folderId));
        QVERIFY(!s.screen->folderFound());
        QVERIFY(!s.screen->handleSelect());
        QVERIFY(!s.screen->handleNavigation(NavDirection::Down));
    }

    // Right moves to index 1, so the expected video is the folder's second one, at(1). Without a
    // search the grid order and the order in the state must therefore agree.
    void playPushesTheMoviePlayer()
    {
        FolderScreen s(3);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Return);
        // This reference and the one to the video are read only before the pop below, which
        // changes the router's pages.
        const RoutePage &page = s.f.router->pages().last();
        QCOMPARE(page.location, QStringLiteral("/player/vod"));
        const LocalVideo &video = s.f.local->state().folders.at(0).videos.at(1);
        QCOMPARE(page.arguments.value(QStringLiteral("url")).toString(), video.path);
        QCOMPARE(page.arguments.value(QStringLiteral("title")).toString(), video.name);
        QCOMPARE(page.arguments.value(QStringLiteral("contentId")).toString(), QStringLiteral("local_") + video.id);
        QCOMPARE(page.arguments.value(QStringLiteral("vodType")).toString(), QStringLiteral("movie"));
        // Back closes the screen.
        s.f.router->pop();
        // The pop above removes the player page, so the Escape that follows reaches the folder
        // screen and closes that page too, leaving "/home".
        s.f.advance(1000);
        s.key(Qt::Key_Escape);
        QCOMPARE(s.f.top(), QStringLiteral("/home"));
    }

    // Runs the real thumbnail and duration path on an encoded clip. The "#" in the folder and file
    // names matters: in a URL it starts the fragment, so a path pasted into a URL without encoding
    // would lose everything after it.
    void metadataFromTheRealCache()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("needs ffmpeg");
        MediaHubFixture f;
        f.startStates();
        const QString path = f.dir.filePath(QStringLiteral("tree/Clips #1"));
        QDir().mkpath(path);
        // The clip lasts 65 seconds, which must be shown as "01:05". The small picture and five
        // frames a second keep the encoding short. If ffmpeg is there but the encoding fails, the
        // test fails and is not skipped.
        QVERIFY(testsupport::runTool(QStringLiteral("ffmpeg"),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                      QStringLiteral("-i"), QStringLiteral("testsrc=duration=65:size=320x180:rate=5"),
                                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-movflags"),
                                      QStringLiteral("+faststart"), path + QStringLiteral("/clip #2.mp4")}));
        testsupport::awaited(f.local->addFolder(path));
        LocalFolderScreenState::Dependencies deps;
        deps.local = f.local.get();
        deps.registerFocusScope = false;
        LocalFolderScreenState screen(deps);
        screen.setFolderId(f.local->state().folders.at(0).id);
        QTRY_COMPARE_WITH_TIMEOUT(screen.count(), 1, 10000);
        // Both spies start after the row exists, so inserting it is not counted as an update or a
        // reset.
        QSignalSpy rows(screen.videos(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(screen.videos(), &QAbstractItemModel::modelReset);
        const QModelIndex row = screen.videos()->index(0);
        // The metadata may be in the model before the spies are. Only when the thumbnail was still
        // missing here can a dataChanged be demanded below; otherwise the update has already
        // passed unseen.
        const bool arrivesLater = !screen.videos()->data(row, LocalVideoListModel::HasThumbnailRole).toBool();
        QTRY_VERIFY_WITH_TIMEOUT(screen.videos()->data(row, LocalVideoListModel::HasThumbnailRole).toBool(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(screen.videos()->data(row, LocalVideoListModel::DurationTextRole).toString(),
                                  QStringLiteral("01:05"), 30000);
        // Metadata updated the row, not the list.
        if (arrivesLater)
            QVERIFY(!rows.isEmpty());
        // A reset would rebuild the whole list for a change to one row, so none may have happened
        // in either case.
        QCOMPARE(resets.size(), 0);
        const QUrl thumbnail = screen.videos()->data(row, LocalVideoListModel::ThumbnailRole).toUrl();
        QVERIFY(thumbnail.isLocalFile());
        QVERIFY(QFile::exists(thumbnail.toLocalFile()));
        // Checks the round trip itself: fromLocalFile() encodes the "#", and toLocalFile() gives
        // the same path back.
        QCOMPARE(QUrl::fromLocalFile(QStringLiteral("/a/b #1.jpg")).toLocalFile(), QStringLiteral("/a/b #1.jpg"));
    }

    // Pins the rules of the plain listing function without a screen: folders come before files,
    // each group is sorted without regard to case, and hidden entries such as ".hidden" are left
    // out.
    void explorerListingRules()
    {
        QTemporaryDir dir;
        const QString root = explorerTree(dir.path());
        QCOMPARE(names(listExplorerFolder(root, true, QStringList{QStringLiteral(".srt")})),
                 (QStringList{"A", "b", "c.srt", "Movie.SRT"}));
        // No extension list means no filter, so notes.txt appears as well.
        QCOMPARE(names(listExplorerFolder(root, true, std::nullopt)), (QStringList{"A", "b", "c.srt", "Movie.SRT", "notes.txt"}));
        // Case is ignored on the file's side only. Movie.SRT matches ".srt" above, but the allowed
        // entries are compared as written: "srt" lacks the dot and ".SRT" is not in lower case, so
        // neither matches a file and only the folders remain.
        QCOMPARE(names(listExplorerFolder(root, true, QStringList{QStringLiteral("srt"), QStringLiteral(".SRT")})),
                 (QStringList{"A", "b"}));
        // Without files the function serves the folder picker.
        QCOMPARE(names(listExplorerFolder(root, false, std::nullopt)), (QStringList{"A", "b"}));
        // A missing folder throws instead of giving an empty list; that is how the screen can tell
        // "gone" from "nothing in it".
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, listExplorerFolder(root + QStringLiteral("/gone"), true, std::nullopt));
        // A broken link is neither a folder nor a file.
        QVERIFY(QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/broken.srt")));
        // The link's name ends in ".srt" and would pass the filter, so only its missing target
        // keeps it out.
        QCOMPARE(names(listExplorerFolder(root, true, QStringList{QStringLiteral(".srt")})),
                 (QStringList{"A", "b", "c.srt", "Movie.SRT"}));
    }

    // Uses a new explorer for each path through the keys, because choosing a file or closing ends
    // the one before it.
    void explorerKeysAndChoice()
    {
        QTemporaryDir dir;
        const QString root = explorerTree(dir.path());
        Explorer e;
        e.open(root);
        QCOMPARE(e.screen->title(), QStringLiteral("pick"));
        QCOMPARE(names(e.screen->entries()), (QStringList{"A", "b", "c.srt", "Movie.SRT"}));
        // Up at 0: the back arrow takes the focus.
        QSignalSpy focus(e.screen.get(), &FileExplorerScreenState::focusRequested);
        e.key(Qt::Key_Up);
        QCOMPARE(focus.size(), 1);
        // In this signal 1 stands for the back arrow and 0 for the list, as the next Down shows.
        QCOMPARE(focus.at(0).at(0).toInt(), 1);
        // There is no window to move the focus, so the test reports the change itself. Until it
        // does, the screen goes on treating keys as meant for the list.
        e.screen->backFocusChanged(true);
        // Down from the back arrow gives the focus back to the list, on the row it showed; the
        // arrows then move the list, and select chooses its row.
        e.key(Qt::Key_Down);
        QCOMPARE(focus.size(), 2);
        QCOMPARE(focus.at(1).at(0).toInt(), 0);
        QCOMPARE(e.screen->selectedIndex(), 0);
        e.screen->backFocusChanged(false);
        // Two moves from row 0 pass "A" and "b" and reach index 2, c.srt.
        e.key(Qt::Key_Down);
        e.key(Qt::Key_Down);
        QCOMPARE(e.screen->selectedIndex(), 2);
        e.key(Qt::Key_Return);
        QTRY_VERIFY(e.outcome->done);
        QCOMPARE(e.outcome->result.toString(), root + QStringLiteral("/c.srt"));
        // Select on the back arrow is the arrow's: it acts on the release and closes.
        Explorer b;
        b.open(root);
        b.key(Qt::Key_Up);
        b.screen->backFocusChanged(true);
        // Press and release are sent apart here, because the check between them is the point: row
        // 0 is the folder "A", and the press must not open it while the arrow has the focus.
        b.screen->keyPressed(Qt::Key_Return, false);
        QVERIFY(!b.outcome->done); // the key-down picked nothing
        b.screen->keyReleased(Qt::Key_Return, false);
        QTRY_VERIFY(b.outcome->done);
        QVERIFY(!b.outcome->result.isValid()); // closed without a file
        QCOMPARE(b.f.top(), QStringLiteral("/home"));

        // Into "A" and back out; then c.srt.
        Explorer g;
        g.open(root);
        // Row 0 is the folder "A", so Return opens it and does not finish the picker.
        g.key(Qt::Key_Return);
        QTRY_COMPARE(g.screen->currentPath(), root + QStringLiteral("/A"));
        QCOMPARE(names(g.screen->entries()), QStringList{QStringLiteral("inner")});
        g.key(Qt::Key_Down); // last row: stays
        QCOMPARE(g.screen->selectedIndex(), 0);
        // A fresh explorer is used because "g" now stands in "A"; here the rows are those of the
        // tree's root again.
        Explorer h;
        h.open(root);
        h.key(Qt::Key_Down);
        h.key(Qt::Key_Down);
        h.key(Qt::Key_Return);
        QTRY_VERIFY(h.outcome->done);
        QCOMPARE(h.outcome->result.toString(), root + QStringLiteral("/c.srt"));
    }

    void explorerRootAndFolderPicker()
    {
        Explorer e;
        e.open(QStringLiteral("/"), true, std::nullopt);
        QCOMPARE(e.screen->currentPath(), QStringLiteral("/"));
        // At "/" the back action reports itself as handled although nothing moves, so the page
        // stays open.
        QVERIFY(e.screen->handleBack());
        QCOMPARE(e.f.top(), QStringLiteral("/file-explorer")); // "/" is the root: stays
        // Folder picker: row 0 chooses the shown folder.
        QTemporaryDir dir;
        const QString root = explorerTree(dir.path());
        Explorer g;
        g.open(root, false, std::nullopt);
        // The three rows are the fixed "choose this folder" row, "A" and "b". The files of the
        // tree are not listed.
        QCOMPARE(g.screen->rowCount(), 3);
        // The text depends on the kind of picker, not on whether the list is empty: here there are
        // rows to show.
        QCOMPARE(g.screen->emptyText(), QStringLiteral("Empty Directory"));
        g.key(Qt::Key_Down);
        g.key(Qt::Key_Down);
        // The third press has no effect, as index 2 is the last row. Two Up presses then lead to
        // the fixed row 0.
        g.key(Qt::Key_Down);
        QCOMPARE(g.screen->selectedIndex(), 2);
        g.key(Qt::Key_Up);
        g.key(Qt::Key_Up);
        g.key(Qt::Key_Return);
        QTRY_VERIFY(g.outcome->done);
        // Choosing the fixed row returns the folder on show, not one of its sub-folders.
        QCOMPARE(g.outcome->result.toString(), root);
    }

    // A failed move into a folder must change nothing but the snack bar. Path, entries, selection
    // and the open page stay as they were, even though the list still names the deleted "b".
    void explorerKeepsTheListOnFailure()
    {
        QTemporaryDir dir;
        const QString root = explorerTree(dir.path());
        Explorer e;
        e.open(root);
        // "b" goes away after the listing.
        QVERIFY(QDir(root + QStringLiteral("/b")).removeRecursively());
        e.key(Qt::Key_Down);
        e.key(Qt::Key_Return);
        QTRY_VERIFY(e.screen->snackBar()->isVisible());
        QCOMPARE(e.screen->snackBar()->text(), QStringLiteral("Cannot access folder: b"));
        QCOMPARE(e.screen->snackBar()->kind(), SnackBarState::kError);
        QCOMPARE(e.screen->currentPath(), root);
        QCOMPARE(names(e.screen->entries()), (QStringList{"A", "b", "c.srt", "Movie.SRT"}));
        QCOMPARE(e.screen->selectedIndex(), 1);
        QVERIFY(!e.screen->isLoading());
        QVERIFY(!e.outcome->done);
        // The empty text names the extensions.
        QCOMPARE(e.screen->emptyText(), QStringLiteral("No matching files in this folder (.srt)"));
    }

    // Listings run asynchronously, so an older one can finish after a newer one. The screen must
    // drop the late result, or it would show the rows of a folder the user has already left.
    void explorerAppliesOnlyTheLatestListing()
    {
        QTemporaryDir dir;
        const QString root = explorerTree(dir.path());
        // The listing of "slow" finishes after the one started later.
        FileExplorerScreenState::Dependencies deps;
        // The outer lambda gets references, which may be gone once the coroutine is suspended. It
        // therefore calls an inner lambda that takes the arguments by value, which copies them
        // into the coroutine frame. The inner lambda captures nothing, because its closure is
        // destroyed while the coroutine is still waiting.
        deps.list = [](const QString &folder, bool picker, const std::optional<QStringList> &ext) {
            return [](QString where, bool filePicker, std::optional<QStringList> extensions) -> QCoro::Task<QList<ExplorerEntry>> {
                QTimer timer;
                timer.setSingleShot(true);
                // "b" takes 300 ms and every other folder 10 ms, including the first listing of
                // the tree.
                timer.start(where.endsWith(QStringLiteral("/b")) ? 300 : 10);
                co_await timer;
                co_return listExplorerFolder(where, filePicker, extensions);
            }(folder, picker, ext);
        };
        Explorer e;
        e.open(root, true, QStringList{QStringLiteral(".srt")}, deps);
        const QString slow = root + QStringLiteral("/b");
        const QString fast = root + QStringLiteral("/A");
        // No event loop runs between the two calls, so both listings are under way at once, with
        // "A" as the newer request.
        e.screen->navigateTo(slow);
        e.screen->navigateTo(fast);
        QTRY_VERIFY(!e.screen->isLoading());
        // 500 ms is longer than the 300 ms of the slow listing, so its result has come in before
        // the checks. "b" is empty, so applying it would show as an empty list instead of "inner".
        QTest::qWait(500);
        QCOMPARE(e.screen->currentPath(), root + QStringLiteral("/A"));
        QCOMPARE(names(e.screen->entries()), QStringList{QStringLiteral("inner")});
    }

    // The invalid start value means that no path was given, so the screen asks for the working
    // folder, which throws. The exception must end up as error text. The checks follow without a
    // wait, so the failure has to be recorded before start() returns.
    void explorerWithoutStart()
    {
        FileExplorerScreenState::Dependencies deps;
        deps.registerFocusScope = false;
        deps.workingFolder = []() -> QString { throw std::runtime_error("no working folder"); };
        // The file picker starts in the working folder (the folder picker on its places).
        FileExplorerScreenState screen(deps);
        screen.setIsFilePicker(true);
        screen.start(QVariant());
        QCOMPARE(screen.errorText(), QStringLiteral("Failed to initialize: no working folder"));
        QVERIFY(!screen.isLoading());
        QCOMPARE(screen.title(), QStringLiteral("Select File"));
    }

    // A first listing that fails leaves no folder: Back (and the back arrow) still close the
    // explorer, without a result.
    void explorerFirstListingFails()
    {
        QTemporaryDir dir;
        Explorer e;
        e.open(dir.filePath(QStringLiteral("gone")));
        QTRY_VERIFY(!e.screen->isLoading());
        QVERIFY(!e.screen->hasCurrentFolder());
        QCOMPARE(e.screen->title(), QStringLiteral("Select File"));
        // The text says the folder is gone, not that it holds no matching file.
        QCOMPARE(e.screen->emptyText(), QStringLiteral("Folder not found: ") + dir.filePath(QStringLiteral("gone")));
        // With no folder to go up from, Escape closes at once. The second explorer repeats this
        // through a tap on the arrow, since the two enter the screen by different calls.
        e.key(Qt::Key_Escape);
        QTRY_VERIFY(e.outcome->done);
        QVERIFY(!e.outcome->result.isValid());
        QCOMPARE(e.f.top(), QStringLiteral("/home"));
        Explorer t;
        t.open(dir.filePath(QStringLiteral("gone")));
        QTRY_VERIFY(!t.screen->isLoading());
        t.screen->tapBack();
        QTRY_VERIFY(t.outcome->done);
        QVERIFY(!t.outcome->result.isValid());
    }

    // Which mounted volumes are places a user would pick.
    void pickableVolumes_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("pickable");
        // The type alone does not decide: vfat is accepted here and refused for /boot/efi further
        // down.
        QTest::newRow("USB drive") << "/media/me/USB STICK" << "vfat" << true << true;
        QTest::newRow("removable under /run/media") << "/run/media/me/DISK" << "exfat" << true << true;
        QTest::newRow("NAS share") << "/mnt/nas" << "cifs" << true << true;
        // Network file systems count wherever they are mounted, not only below /media or /mnt.
        QTest::newRow("NFS export") << "/srv/films" << "nfs4" << true << true;
        QTest::newRow("sshfs below home") << "/home/me/remote" << "fuse.sshfs" << true << true;
        // The location is fine; only the missing medium rules it out.
        QTest::newRow("not ready (empty drive)") << "/media/cdrom" << "iso9660" << false << false;
        QTest::newRow("the root") << "/" << "ext4" << true << false;
        // This volume contains /home/me, which is already offered as the home place.
        QTest::newRow("the home folder's volume") << "/home" << "ext4" << true << false;
        QTest::newRow("boot") << "/boot/efi" << "vfat" << true << false;
        QTest::newRow("kernel") << "/proc" << "proc" << true << false;
        QTest::newRow("control groups") << "/sys/fs/cgroup" << "cgroup2" << true << false;
        QTest::newRow("shared memory") << "/dev/shm" << "tmpfs" << true << false;
        QTest::newRow("runtime folder") << "/run/user/1000" << "tmpfs" << true << false;
        // An ordinary disk type is refused here because of its location below /run, while
        // /run/media above is accepted.
        QTest::newRow("runtime on a disk") << "/run/lock" << "ext4" << true << false;
        QTest::newRow("snap image") << "/snap/core22/1380" << "squashfs" << true << false;
        QTest::newRow("container file") << "/etc/hosts" << "ext4" << true << false;
        QTest::newRow("container layer") << "/var/lib/docker/overlay2/x/merged" << "overlay" << true << false;
        QTest::newRow("portal in a hidden folder") << "/home/me/.cache/doc" << "fuse.portal" << true << false;
        // The type is harmless, so the hidden ".local" segment in the path is what excludes it.
        // The sshfs row above, also below home but without a hidden segment, is the counterpart.
        QTest::newRow("hidden mount below home") << "/home/me/.local/share/box" << "ext4" << true << false;
    }
    void pickableVolumes()
    {
        QFETCH(QString, root);
        QFETCH(QString, type);
        QFETCH(bool, ready);
        QFETCH(bool, pickable);
        ExplorerVolume v;
        v.rootPath = root;
        v.fileSystemType = type;
        v.ready = ready;
        // The home folder is a fixed argument, so the outcome does not depend on the account
        // running the test.
        QCOMPARE(isPickableVolume(v, QStringLiteral("/home/me")), pickable);
    }

    void placesByNameAndFreeSpace()
    {
        // The LL suffix keeps this and the products below in 64 bits; 20 GB already exceeds a
        // 32-bit integer.
        const qint64 gb = 1024LL * 1024 * 1024;
        // The fields are root path, file system type, label, free bytes, total bytes and ready
        // flag. The order is deliberately not that of the expected places.
        QList<ExplorerVolume> volumes{
            {QStringLiteral("/"), QStringLiteral("ext4"), QString(), 20 * gb, 64 * gb, true},
            {QStringLiteral("/proc"), QStringLiteral("proc"), QString(), 0, 0, true},
            {QStringLiteral("/mnt/nas"), QStringLiteral("cifs"), QString(), 512 * gb, 4096 * gb, true},
            {QStringLiteral("/media/me/USB STICK"), QStringLiteral("vfat"), QStringLiteral("USB STICK"), gb / 2, 8 * gb, true},
            {QStringLiteral("/home"), QStringLiteral("ext4"), QString(), 100 * gb, 400 * gb, true},
            {QStringLiteral("/mnt/nas"), QStringLiteral("cifs"), QString(), 512 * gb, 4096 * gb, true}, // mounted twice
        };
        const QList<ExplorerEntry> places = explorerPlaces(QStringLiteral("/home/me"), volumes);
        // "/proc" and "/home" are dropped and the double mount of the NAS gives one entry. The USB
        // stick is named by its label; the NAS has none, so it takes the last part of its path.
        QCOMPARE(names(places), (QStringList{"Home", "USB STICK", "nas", "File System"}));
        QCOMPARE(places.at(0).path, QStringLiteral("/home/me"));
        // The space shown for Home is that of the nearest volume holding it: /home with 100 of 400
        // GB, not "/" with 20 of 64.
        QCOMPARE(places.at(0).detail, QStringLiteral("/home/me \u2014 100.0 GB free of 400.0 GB"));
        // Half a gigabyte is shown in the smaller unit, as 512.0 MB.
        QCOMPARE(places.at(1).detail, QStringLiteral("/media/me/USB STICK \u2014 512.0 MB free of 8.0 GB"));
        QCOMPARE(places.at(2).path, QStringLiteral("/mnt/nas"));
        QCOMPARE(places.at(3).path, QStringLiteral("/"));
        QCOMPARE(places.at(3).detail, QStringLiteral("/ \u2014 20.0 GB free of 64.0 GB"));
        QCOMPARE(places.at(1).icon, QStringLiteral("storage"));
        for (const ExplorerEntry &p : places)
            QVERIFY(p.isFolder);

        // This machine's own volumes: Home first, the root last, no kernel file system between.
        const QList<ExplorerEntry> here = explorerPlaces(QDir::homePath(), mountedExplorerVolumes());
        // The volumes differ from machine to machine, so only what must hold on each is checked:
        // Home and the root are there, at the two ends.
        QVERIFY(here.size() >= 2);
        QCOMPARE(here.first().path, QDir::cleanPath(QDir::homePath()));
        QCOMPARE(here.last().path, QStringLiteral("/"));
        for (const ExplorerEntry &p : here) {
            for (const char *system : {"/proc", "/sys", "/dev", "/run/user", "/etc"})
                QVERIFY2(!p.path.startsWith(QLatin1String(system)), qPrintable(p.path));
        }
    }

    // The folder picker starts on its places; a place lists its folders, up stays inside it and
    // from its top returns to the places (on the place's row); back from the places closes.
    void folderPickerPlaces()
    {
        // Walks one explorer through three places, so each step starts from the row the one before
        // left selected. Adding or removing a key press shifts all the indices after it.
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString usb = explorerTree(dir.filePath(QStringLiteral("media")));
        QDir().mkpath(home + QStringLiteral("/Videos"));
        MediaHubFixture f;
        auto outcome = testsupport::pushAndKeep(f.router.get(), QStringLiteral("/file-explorer"),
                                                QVariantMap{{QStringLiteral("isFilePicker"), false}});
        FileExplorerScreenState::Dependencies deps;
        deps.router = f.router.get();
        // The places are fixed so that rows and paths are known. The coroutine reads its captures
        // without suspending first; with a co_await before that, they would have to live as long
        // as the coroutine.
        deps.places = [home, usb]() -> QCoro::Task<QList<ExplorerEntry>> {
            co_return QList<ExplorerEntry>{{QStringLiteral("Home"), home, true, home, QStringLiteral("home")},
                                           {QStringLiteral("USB"), usb, true, usb, QStringLiteral("storage")},
                                           {QStringLiteral("File System"), QStringLiteral("/"), true, QStringLiteral("/"),
                                            QStringLiteral("computer")}};
        };
        FileExplorerScreenState screen(deps);
        screen.setIsFilePicker(false);
        screen.setMainFocusItem(nullptr);
        screen.start(QVariant());
        QTRY_VERIFY(!screen.isLoading());
        f.advance(1000);
        const auto key = [&](int k) {
            screen.keyPressed(k, false);
            screen.keyReleased(k, false);
        };
        QVERIFY(screen.atPlaces());
        QCOMPARE(screen.title(), QStringLiteral("Select Folder"));
        QCOMPARE(names(screen.entries()), (QStringList{"Home", "USB", "File System"}));
        // The places have no fixed row on top: there is no current folder to choose, so row 0 is
        // Home itself.
        QCOMPARE(screen.rowCount(), 3);
        QCOMPARE(screen.rowPitch(), int(FileExplorerScreenState::kPlaceRowPitch));

        // Into the USB place: row 0 is "Select Current Folder" again.
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QTRY_COMPARE(screen.currentPath(), usb);
        QVERIFY(!screen.atPlaces());
        // The top of the place is remembered as the limit for going up. Its parent folder is on
        // disk too, but Back must never list it.
        QCOMPARE(screen.placeTop(), std::optional<QString>(usb));
        QCOMPARE(screen.rowCount(), 3); // the fixed row, A and b
        // The selection starts on the fixed row, so "A" is one Down away, at row 1.
        QCOMPARE(screen.selectedIndex(), 0);
        key(Qt::Key_Down);
        key(Qt::Key_Return); // A
        QTRY_COMPARE(screen.currentPath(), usb + QStringLiteral("/A"));
        // Up lists the parent inside the place, then the places with the USB row selected.
        key(Qt::Key_Escape);
        QTRY_COMPARE(screen.currentPath(), usb);
        // At the top of the place the same key leads to the places instead of the parent folder,
        // and keeps the picker open.
        key(Qt::Key_Escape);
        QTRY_VERIFY(screen.atPlaces());
        QCOMPARE(screen.selectedIndex(), 1);
        QVERIFY(screen.currentPath().isEmpty());
        QVERIFY(!outcome->done);

        // The root place goes up to "/" and no further; its folders are listed.
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QTRY_COMPARE(screen.currentPath(), QStringLiteral("/"));
        // What "/" holds differs between machines, so the test only asks for something.
        QVERIFY(screen.entryCount() > 0);
        screen.tapBack();
        QTRY_VERIFY(screen.atPlaces());
        QCOMPARE(screen.selectedIndex(), 2);

        // Home: its folder is chosen with the fixed row.
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(screen.selectedIndex(), 0);
        key(Qt::Key_Return);
        QTRY_COMPARE(screen.currentPath(), home);
        // Row 0 is the fixed row now, so this second Return chooses the home folder itself, not
        // "Videos" inside it.
        key(Qt::Key_Return);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->result.toString(), home);

        // Back from the places closes without a result.
        auto second = testsupport::pushAndKeep(f.router.get(), QStringLiteral("/file-explorer"),
                                               QVariantMap{{QStringLiteral("isFilePicker"), false}});
        FileExplorerScreenState again(deps);
        again.setIsFilePicker(false);
        again.setMainFocusItem(nullptr);
        again.start(QVariant());
        // Both conditions are needed: being at the places does not by itself say that their list
        // has arrived.
        QTRY_VERIFY(again.atPlaces() && !again.isLoading());
        f.advance(1000);
        again.keyPressed(Qt::Key_Back, false);
        again.keyReleased(Qt::Key_Back, false);
        QTRY_VERIFY(second->done);
        QVERIFY(!second->result.isValid());
    }

    // Plays the user's whole way with two real screens on one router: the hub opens the explorer,
    // the explorer returns a path to the hub, and the hub returns it to whoever opened the hub.
    void pickerEndToEnd()
    {
        MediaHubFixture f;
        f.startStates();
        QTemporaryDir dir;
        const QString root = explorerTree(dir.path());
        testsupport::awaited(f.local->addFolder(root));
        const QVariantMap extra{{QStringLiteral("isFilePicker"), true},
                                {QStringLiteral("allowedExtensions"), QStringList{QStringLiteral(".srt")}}};
        const auto hubOutcome = testsupport::pushAndKeep(f.router.get(), QStringLiteral("/local-media"), extra);
        LocalMediaScreenState::Dependencies hubDeps;
        hubDeps.local = f.local.get();
        hubDeps.network = f.network.get();
        hubDeps.router = f.router.get();
        LocalMediaScreenState hub(hubDeps);
        hub.setIsFilePicker(true);
        hub.setAllowedExtensions(QStringList{QStringLiteral(".srt")});
        hub.setMainFocusItem(nullptr);
        // Cancelling the explorer leaves the hub open.
        hub.tapLocalCard(0);
        QCOMPARE(f.top(), QStringLiteral("/file-explorer"));
        // In picker mode the card opens the explorer on that folder instead of the folder screen.
        QCOMPARE(f.router->pages().last().arguments.value(QStringLiteral("initialPath")).toString(), root);
        // A pop without a value is the cancel case.
        f.router->pop();
        // Lets the event loop run, so that a hub that closed on an empty result would have done so
        // before the checks.
        QTest::qWait(20);
        QCOMPARE(f.top(), QStringLiteral("/local-media"));
        QVERIFY(!hubOutcome->done);
        // Choosing "c.srt" closes both with its path.
        hub.tapLocalCard(0);
        FileExplorerScreenState::Dependencies deps;
        deps.router = f.router.get();
        FileExplorerScreenState explorer(deps);
        // Everything the explorer is set up with comes from the arguments the hub pushed, so a
        // value the hub failed to pass on would show up here.
        const QVariantMap args = f.router->pages().last().arguments;
        explorer.setIsFilePicker(args.value(QStringLiteral("isFilePicker")).toBool());
        explorer.setAllowedExtensions(args.value(QStringLiteral("allowedExtensions")));
        explorer.setMainFocusItem(nullptr);
        explorer.start(args.value(QStringLiteral("initialPath")));
        QTRY_VERIFY(!explorer.isLoading());
        f.advance(1000);
        // Two moves pass "A" and "b" and select c.srt.
        explorer.handleNavigation(NavDirection::Down);
        explorer.handleNavigation(NavDirection::Down);
        QVERIFY(explorer.handleSelectAction());
        // Waits for the hub's outcome, not the explorer's, which proves that the path was handed
        // on through both pages.
        QTRY_VERIFY(hubOutcome->done);
        QCOMPARE(hubOutcome->result.toString(), root + QStringLiteral("/c.srt"));
        QCOMPARE(f.top(), QStringLiteral("/home"));
    }
};

// A folder with mode 000, listed by an account that cannot read it (as root every folder
// reads: the test runs itself again as "nobody" through setpriv).
class TestExplorerAsUser : public QObject {
    Q_OBJECT

private slots:
    // One function with two roles: as root it prepares the tree and starts the second run, and
    // under another account it does the actual checks. The tree's path reaches that run through an
    // environment variable, so without it a run by an ordinary user fails at once.
    void lockedFolderAsAnAccount()
    {
        if (geteuid() != 0) {
            const QString root = qEnvironmentVariable("QM_UNPRIVILEGED_TREE");
            QVERIFY(!root.isEmpty());
            Explorer e;
            e.open(root);
            // The locked folder is still listed, sorted among the folders at index 2, because
            // listing its parent needs no right to read it. Only opening it fails.
            QCOMPARE(names(e.screen->entries()), (QStringList{"A", "b", "locked", "c.srt", "Movie.SRT"}));
            e.key(Qt::Key_Down);
            e.key(Qt::Key_Down);
            e.key(Qt::Key_Return);
            QTRY_VERIFY(e.screen->snackBar()->isVisible());
            QCOMPARE(e.screen->snackBar()->text(), QStringLiteral("Cannot access folder: locked"));
            QCOMPARE(e.screen->currentPath(), root);
            QCOMPARE(e.screen->entries().size(), 5);
            return;
        }
        // QTemporaryDir gives its folder to the owner alone, which would shut the other account
        // out of the whole tree. The process id keeps parallel runs apart.
        const QString base = QStringLiteral("/tmp/quillmere-explorer-") + QString::number(getpid());
        const QString root = explorerTree(base);
        QDir().mkpath(root + QStringLiteral("/locked"));
        // Success is judged by this exact line in the other run's output, so renaming the class or
        // the function means changing these strings too.
        QVERIFY(testsupport::runTestClassAsNobody(base, root, QStringLiteral("TestExplorerAsUser"),
                                                  QStringLiteral("PASS   : TestExplorerAsUser::lockedFolderAsAnAccount()"), [&] {
                                                      testsupport::runTool(QStringLiteral("chmod"), {QStringLiteral("000"), root + QStringLiteral("/locked")});
                                                  }));
    }
};

// Both classes declare Q_OBJECT in a source file, so the moc file included below has to stay for
// them to link.
QM_TEST_CLASS(TestMediaFolders)
QM_TEST_CLASS(TestExplorerAsUser)
#include "tst_media_folders.moc"
