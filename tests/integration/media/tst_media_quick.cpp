// The My Media hub in a window under X11: it draws its sections, cards and dialogs at
// 1920x1080 and 500x800, answers keys sent the way X11 sends them (auto-repeat pairs), and the
// info dialog's copy reaches the X clipboard. Screenshots go to QUILLMERE_SCREENSHOT_DIR.
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/dlna/dlna_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "dlna_responder.h"
#include "media_scene.h"
#include "multi_test.h"
#include "own_sshd.h"
#include "presentation/screens/media/file_explorer_screen_state.h"
#include "presentation/screens/media/local_folder_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/dlna_discovery_dialog_state.h"
#include "presentation/widgets/media/folder_info_dialog_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "presentation/widgets/media/rename_folder_dialog_state.h"
#include "x11_keys.h"

#include <QClipboard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

using MediaSceneTest::MediaScene;

// Drives the real media screens in a window and checks both what the state objects report and
// which item holds the keyboard focus. A test builds a local MediaScene, calls start(), may add
// folders, calls show(), and then sends input through the harness or through X11. The order
// matters: keys go to whichever item has the focus, so the tests wait with QTRY for the expected
// focus item before typing. Screenshots follow a waitForFrame() where the state has just changed,
// so the picture shows the new state. The DLNA class also redirects a process-wide discovery
// service, and puts it back when it ends.
class TestMediaQuick : public QObject {
    Q_OBJECT

private slots:
    // One scene goes through the hub's whole key path: network grid, local grid, options sheet,
    // then the info, rename and removal dialogs. The steps depend on each other, since the local
    // card focused early on is the one whose options are opened later.
    void hubDrawsAndAnswersKeys()
    {
        MediaScene s;
        // Three shares and three folders exist before show(), so the first drawn frame already has
        // both sections filled.
        s.start(MediaScene::shares(3));
        s.addFolder(QStringLiteral("Filme"), 2);
        s.addFolder(QStringLiteral("Serien"), 1);
        s.addFolder(QStringLiteral("Urlaub"));
        (void)fake::awaitResult(s.services->localMedia()->togglePin(s.services->localMedia()->state().folders.at(2).id));
        QVERIFY(s.show(QSize(1920, 1080)));
        LocalMediaScreenState *hub = s.hub();
        QVERIFY(s.item(QStringLiteral("networkGrid")));
        QVERIFY(s.item(QStringLiteral("LocalFolder_Urlaub")));
        QVERIFY(s.item(QStringLiteral("CompactButton_Add Local"))->isVisible());
        QCOMPARE(s.item(QStringLiteral("localMediaTitle"))->property("text").toString(), QStringLiteral("My Media"));
        // The first local card is the pinned one.
        QQuickItem *grid = s.item(QStringLiteral("localGrid"));
        QVERIFY(grid);
        QQuickItem *first = s.item(QStringLiteral("LocalFolder_Urlaub"));
        // "Urlaub" was added last but is pinned, so it must stand left of "Filme", which was added
        // first. Comparing x positions tests the drawn order, not just the order in the model.
        QVERIFY(first->x() < s.item(QStringLiteral("LocalFolder_Filme"))->x());
        s.screenshot(QStringLiteral("hub-1920x1080"));

        // Keys through the platform path: left, down to the network grid, right.
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("localMediaKeys"));
        s.harness->keyClick(Qt::Key_Left);
        s.harness->keyClick(Qt::Key_Down);
        s.harness->keyClick(Qt::Key_Right);
        QCOMPARE(hub->focusZone(), QStringLiteral("network"));
        // Indices count from 0, so 1 is the second of the three shares: Down landed on the first
        // card and Right moved one further.
        QCOMPARE(hub->networkIndex(), 1);
        s.harness->keyClick(Qt::Key_Down);
        QCOMPARE(hub->focusZone(), QStringLiteral("local"));
        s.screenshot(QStringLiteral("hub-keys-1920x1080"));
        // Select held with auto-repeat pairs every 30 ms: the options sheet, then nothing.
        const int depth = s.services->router()->depth();
        // 36 repeats at 30 ms keep the key down for about 1.1 s. The repeats go on after the
        // options sheet may have opened, so this also checks that they neither open the folder nor
        // choose an option in the sheet.
        s.harness->holdKey(Qt::Key_Return, 36, 30);
        QTRY_VERIFY(hub->options()->isOpen());
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("folderOptionsOverlay"));
        // The depth was read before the hold. An unchanged value means the held select opened the
        // sheet without also pushing the folder's screen.
        QCOMPARE(s.services->router()->depth(), depth);
        QVERIFY(s.harness->waitForFrame());
        // The pointer on "Info", the key highlight on "Refresh".
        QQuickItem *info = s.item(QStringLiteral("option_info"));
        QVERIFY(info);
        s.harness->mouseMove(QuickHarness::centreOf(info));
        QTRY_COMPARE(hub->options()->hoveredIndex(), 2);
        // Hover and key focus are separate indices: the pointer sets hoveredIndex to 2 and leaves
        // the key highlight at 0, so the screenshot shows both at once.
        QCOMPARE(hub->options()->focusedIndex(), 0);
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("options-hover-1920x1080"));
        // Down at "Remove" stays.
        for (int i = 0; i < 6; ++i)
            s.harness->keyClick(Qt::Key_Down);
        // Six Downs from 0 would give 6 if nothing stopped them; the highlight holds at the last
        // option, 4. The two Ups that follow give 4, 3, 2, which is "Info".
        QCOMPARE(hub->options()->focusedIndex(), 4);
        s.harness->keyClick(Qt::Key_Up);
        s.harness->keyClick(Qt::Key_Up);
        s.harness->keyClick(Qt::Key_Return); // "Info"
        QTRY_VERIFY(hub->info()->isOpen());
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("folderInfoDialog"));
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("info-1920x1080"));
        s.harness->keyClick(Qt::Key_Space);
        // Space must leave the dialog open while Return closes it. The check comes straight after
        // the key, before Return is sent.
        QVERIFY(hub->info()->isOpen());
        s.harness->keyClick(Qt::Key_Return);
        QTRY_VERIFY(!hub->info()->isOpen());
        // The focus has to be back on the hub before the next sheet opens; otherwise the wait for
        // the sheet's focus would start from a dialog that is still closing.
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("localMediaKeys"));
        // Rename through the keys.
        hub->handleLongPress();
        QVERIFY(hub->options()->isOpen());
        // isOpen() is true as soon as the handler returns, but the focus moves later. Without this
        // wait the next Down could still go to the hub's own key handler.
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("folderOptionsOverlay"));
        // One Down goes from "Refresh" at 0 to the rename option at 1.
        s.harness->keyClick(Qt::Key_Down);
        s.harness->keyClick(Qt::Key_Return);
        QTRY_VERIFY(hub->rename()->isOpen());
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("rename-1920x1080"));
        // Cancelled through the state object, so no key is needed to leave the text field.
        hub->rename()->cancel();
        // The removal question.
        hub->handleLongPress();
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("folderOptionsOverlay"));
        // The sheet opens with its highlight at 0 again, so four Downs reach "Remove" at 4.
        for (int i = 0; i < 4; ++i)
            s.harness->keyClick(Qt::Key_Down);
        s.harness->keyClick(Qt::Key_Return);
        QTRY_VERIFY(hub->confirmOpen());
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("removeConfirmDialog"));
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("remove-1920x1080"));
        s.harness->keyClick(Qt::Key_Escape);
        QTRY_VERIFY(!hub->confirmOpen());
        // Escape answers the question with no: the three folders added at the start are still
        // there.
        QCOMPARE(s.services->localMedia()->state().folders.size(), 3);
    }

    // An SFTP location whose server key changed: the options offer "Accept New Server Key"
    // (keys reach it), its question shows the new fingerprint, Right and Return accept it.
    void acceptingAChangedServerKey()
    {
        const auto servers = testsupport::ShareServers::fromEnvironment();
        // A missing sshd fails this test instead of skipping it, unlike the clipboard test below,
        // which skips when its tools are absent.
        if (!servers.hasSsh())
            QFAIL(testsupport::ShareServers::missing("sshd"));
        registerSftpProtocol();
        QTemporaryDir keys;
        QTcpServer probe;
        // Listening without a port number lets the system choose a free one. The probe is closed
        // again so that sshd can bind the same port.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        const QString second = testsupport::makeHostKey(keys.path(), QStringLiteral("second"));
        // Computed from the key file before any connection is made, so the error text and the
        // dialog are compared with a value that does not come from the client.
        const QString fingerprint = testsupport::hostKeyFingerprint(second);
        MediaScene s;
        s.start();
        NetworkMediaNotifier *network = s.services->networkMedia();
        {
            // The inner block ends this server's lifetime before the second one starts. Both use
            // the same port, so for the client it is the same location with a different host key.
            testsupport::OwnSshd server(servers, keys.path(), port, testsupport::makeHostKey(keys.path(), QStringLiteral("first")));
            // value_or(false) makes a missing result count as a failure. The share has to be added
            // while the first key is being served; otherwise there would be no earlier key for the
            // second one to differ from.
            QVERIFY(fake::awaitResult(network->addShare(QStringLiteral("Home server"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"),
                                                        port, servers.sshFiles, servers.user, std::nullopt, servers.password, false))
                        .value.value_or(false));
        }
        testsupport::OwnSshd server(servers, keys.path(), port, second);
        // Here the fallback is true, so a missing result fails the check as well: the connection
        // must report an explicit false.
        QVERIFY(!fake::awaitResult(network->connectToShare(network->state().shares.at(0))).value.value_or(true));
        // The refusal must be the changed-identity message with the new key's fingerprint. Any
        // other connection error, such as a server that is not up yet, would give a different text
        // and fail here.
        QCOMPARE(network->errorText(), NetworkMediaNotifier::identityChangedText(fingerprint));
        (void)fake::awaitResult(network->disconnect());

        // The window opens only after the refused connection, so the changed key is already known
        // when the options are opened.
        QVERIFY(s.show(QSize(1920, 1080)));
        LocalMediaScreenState *hub = s.hub();
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("localMediaKeys"));
        s.harness->keyClick(Qt::Key_Left);
        s.harness->keyClick(Qt::Key_Down);
        QCOMPARE(hub->focusZone(), QStringLiteral("network"));
        hub->handleLongPress();
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("folderOptionsOverlay"));
        QVERIFY(s.item(QStringLiteral("option_acceptKey")));
        for (int i = 0; i < 3; ++i)
            s.harness->keyClick(Qt::Key_Down);
        // Checks the identifier under the highlight, not just the index, so a change in the order
        // of the options shows up here and not as a wrong action after Return.
        QCOMPARE(hub->options()->options().at(hub->options()->focusedIndex()).identifier, QStringLiteral("acceptKey"));
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("options-accept-key-1920x1080"));
        s.harness->keyClick(Qt::Key_Return);
        QTRY_VERIFY(hub->confirmOpen());
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("removeConfirmDialog"));
        // The question must show the fingerprint computed from the second key file, since that is
        // what the user compares before accepting.
        QVERIFY(s.item(QStringLiteral("confirmText"))->property("text").toString().contains(fingerprint));
        QVERIFY(s.item(QStringLiteral("confirmButton_Accept Key")));
        // Return acts on the highlighted button, so Right has to move to "Accept Key" first.
        s.harness->keyClick(Qt::Key_Right);
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("accept-key-1920x1080"));
        s.harness->keyClick(Qt::Key_Return);
        QTRY_VERIFY(!hub->confirmOpen());
        // Accepting clears the changed-key mark at once, before any new connection is tried.
        QVERIFY(!network->changedServerKey(network->state().shares.at(0).id));
        // The second server is still running with the same key that was refused above, so a
        // success here can only come from accepting it.
        const bool connected = fake::awaitResult(network->connectToShare(network->state().shares.at(0))).value.value_or(false);
        // The end of the server's log: where the last connection stopped.
        QVERIFY2(connected, qPrintable(network->errorText() + QStringLiteral("\nsshd: ") + QString::fromUtf8(server.log().right(900))));
        (void)fake::awaitResult(network->disconnect());
    }

    // Follows a copied value out of the process: first through Qt's clipboard, then through a
    // separate program that asks the X server for the selection.
    void copyReachesTheXClipboard()
    {
        if (!x11keys::available() || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("needs X11 and xclip");
        MediaScene s;
        s.start(MediaScene::shares(1));
        QVERIFY(s.show(QSize(1280, 720)));
        LocalMediaScreenState *hub = s.hub();
        hub->pressAndHoldNetworkCard(0);
        // In a network card's options "Info" is at index 3, while in a local folder's options it
        // is at 2. The index has to match the kind of card.
        hub->options()->tap(3);
        QTRY_VERIFY(hub->info()->isOpen());
        QVERIFY(s.harness->waitForFrame());
        // The button is looked up inside the URI row, so the click copies that row's value and not
        // another one's.
        QQuickItem *copy = testsupport::findItem(s.item(QStringLiteral("infoRow_URI")), QStringLiteral("copyButton"));
        QVERIFY(copy && copy->isVisible());
        s.harness->mouseClick(QuickHarness::centreOf(copy));
        // This reads the clipboard from inside the process that owns it, so it shows the copy
        // happened but not that other X clients can get it. The xclip run below covers that.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("smb://192.168.1.10/films"));
        QCOMPARE(hub->snackBar()->text(), QStringLiteral("Copied to clipboard"));
        QProcess xclip;
        // Started without blocking: QProcess::waitForFinished() would hold up this thread without
        // running the main event loop, and xclip's request for the selection would stay
        // unanswered.
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        // The clipboard's owner is this process: it answers xclip from its event loop.
        QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 10000);
        // If xclip could not start, its state is also NotRunning and the wait above ends normally;
        // the empty output then fails this comparison.
        QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), QStringLiteral("smb://192.168.1.10/films"));
        // A long press on any value copies it too.
        QQuickItem *pinned = s.item(QStringLiteral("infoRow_Pinned"));
        QVERIFY(pinned);
        QQuickItem *value = testsupport::findItem(pinned, QStringLiteral("infoValue"));
        const QPointF at = QuickHarness::centreOf(value);
        // Press, wait and release make a hold of about 700 ms. qWait() keeps the event loop
        // running, so timers and handlers can react while the button is down.
        s.harness->mousePress(at);
        QTest::qWait(700);
        s.harness->mouseRelease(at);
        // The clipboard still held the share's URI, so "No" (the folder is not pinned) proves that
        // a second copy took place.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("No"));
    }

    // Covers two setups with one MediaScene: first a narrow hub that begins empty, then, after
    // stop() and a new start(), the hub as a file picker.
    void narrowAndPickerAndEmpty()
    {
        MediaScene s;
        s.start();
        QVERIFY(s.show(QSize(500, 800)));
        QVERIFY(s.item(QStringLiteral("localMediaEmpty"))->isVisible());
        QVERIFY(s.item(QStringLiteral("addMenuButton"))->isVisible());
        s.screenshot(QStringLiteral("hub-empty-500x800"));
        s.addFolder(QStringLiteral("Filme"), 1);
        // The folder is added while the hub is on screen, so the empty notice has to go away
        // through a live update, without the page being opened again.
        QTRY_VERIFY(!s.item(QStringLiteral("localMediaEmpty"))->isVisible());
        // This part was started without shares, so the network section's header must stay hidden
        // even though a local folder now exists.
        QVERIFY(!s.item(QStringLiteral("networkHeader"))->isVisible());
        s.harness->mouseClick(QuickHarness::centreOf(s.item(QStringLiteral("addMenuButton"))));
        QTRY_VERIFY(s.item(QStringLiteral("localMediaAddMenu"))->isVisible());
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("hub-add-menu-500x800"));

        // Picker mode at 1920x1080: "Select File", one action, no options on cards.
        s.stop();
        s.start(MediaScene::shares(2));
        s.addFolder(QStringLiteral("Untertitel"), 0);
        // Picker mode comes from the arguments passed with the route, not from a setting, which is
        // why the hub is shown with an explicit path here.
        QVERIFY(s.show(QSize(1920, 1080), QStringLiteral("/local-media"),
                       QVariantMap{{QStringLiteral("isFilePicker"), true},
                                   {QStringLiteral("allowedExtensions"), QStringList{QStringLiteral(".srt")}}}));
        QCOMPARE(s.item(QStringLiteral("localMediaTitle"))->property("text").toString(), QStringLiteral("Select File"));
        QVERIFY(s.item(QStringLiteral("CompactButton_Browse Files")));
        // A null result is wanted: in picker mode the button must not be found at all, which is
        // stricter than being hidden.
        QVERIFY(!s.item(QStringLiteral("CompactButton_Add Network")));
        QQuickItem *card = s.item(QStringLiteral("LocalFolder_Untertitel"));
        s.harness->mouseClick(QuickHarness::centreOf(card), Qt::RightButton);
        // A right click on a card must leave the options closed in picker mode, because a picker
        // only offers choosing a file.
        QVERIFY(!s.hub()->options()->isOpen());
        s.screenshot(QStringLiteral("hub-picker-1920x1080"));
    }
};

// The local folder screen and the file explorer in a window.
class TestMediaFolderQuick : public QObject {
    Q_OBJECT

    static QQuickItem *page(MediaScene &s, const QString &name) { return s.item(name); }

private slots:
    // Runs the same steps at both window sizes with a new scene each time, so no selection or
    // focus carries over from the wide run to the narrow one.
    void localFolderScreen()
    {
        for (const QSize size : {QSize(1920, 1080), QSize(500, 800)}) {
            MediaScene s;
            s.start();
            // Twelve videos at five to a row give rows of 5, 5 and 2. The short last row is what
            // the second Down below tests.
            s.addFolder(QStringLiteral("Filme"), 12);
            const QString id = s.services->localMedia()->state().folders.at(0).id;
            QVERIFY(s.show(size, QStringLiteral("/local-media/") + id));
            QTRY_VERIFY(page(s, QStringLiteral("localFolderScreen")));
            auto *state = page(s, QStringLiteral("localFolderScreen"))->findChild<LocalFolderScreenState *>(QStringLiteral("localFolderState"));
            QVERIFY(state);
            // The videos may arrive after the page is shown, so the count is waited for before any
            // card is looked up.
            QTRY_COMPARE(state->count(), 12);
            QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("localFolderKeys"));
            QCOMPARE(s.item(QStringLiteral("localFolderTitle"))->property("text").toString(), QStringLiteral("Filme"));
            // Five cards in a row whatever the width: card 5 starts the second row.
            QQuickItem *first = s.item(QStringLiteral("VideoCard_video0.mp4"));
            QQuickItem *sixth = s.item(QStringLiteral("VideoCard_video5.mp4"));
            QVERIFY(first && sixth);
            QCOMPARE(sixth->x(), first->x());
            QVERIFY(sixth->y() > first->y());
            s.harness->keyClick(Qt::Key_Right);
            s.harness->keyClick(Qt::Key_Right);
            s.harness->keyClick(Qt::Key_Down);
            // Right twice goes 0, 1, 2, and Down adds one row of five: 2 + 5 = 7.
            QCOMPARE(state->selectedIndex(), 7);
            s.harness->keyClick(Qt::Key_Down);
            // Down from 7 would be 12, past the last index 11. A row does exist below, so the
            // selection goes to its last card instead of staying at 7.
            QCOMPARE(state->selectedIndex(), 11);
            QVERIFY(s.harness->waitForFrame());
            s.screenshot(QStringLiteral("local-folder-%1x%2").arg(size.width()).arg(size.height()));
            // Up twice from the last row reaches the search field, which takes the focus.
            s.harness->keyClick(Qt::Key_Up);
            s.harness->keyClick(Qt::Key_Up);
            // The three Ups go from 11 to 6, then to 1, and the third leaves the grid for the
            // search field.
            s.harness->keyClick(Qt::Key_Up);
            QCOMPARE(state->focusZone(), QStringLiteral("search"));
            QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("textFieldInput"));
            // The folder goes away: "Folder not found".
            (void)fake::awaitResult(s.services->localMedia()->removeFolder(id));
            // The folder is removed while its own screen is open, so the screen has to notice the
            // change by itself; nothing navigates here.
            QTRY_VERIFY(s.item(QStringLiteral("localFolderNotFound"))->isVisible());
            QVERIFY(s.harness->waitForFrame());
            if (size.width() == 1920)
                s.screenshot(QStringLiteral("local-folder-not-found-1920x1080"));
        }
    }

    // Opens the explorer as an .srt picker on a small folder tree, then checks the filter, the way
    // up to the back arrow, and that Return acts there on release.
    void fileExplorer()
    {
        for (const QSize size : {QSize(1920, 1080), QSize(500, 800)}) {
            MediaScene s;
            s.start();
            const QString root = s.dir.filePath(QStringLiteral("pick"));
            for (const QString &d : {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral(".hidden")})
                QDir().mkpath(root + u'/' + d);
            // Each name covers a case of the filter: a plain match, a match in capitals, and an
            // extension that is not allowed. The files are empty because only their names matter.
            for (const QString &f : {QStringLiteral("c.srt"), QStringLiteral("Movie.SRT"), QStringLiteral("notes.txt")}) {
                QFile file(root + u'/' + f);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            QVERIFY(s.show(size, QStringLiteral("/file-explorer"),
                           QVariantMap{{QStringLiteral("initialPath"), root},
                                       {QStringLiteral("isFilePicker"), true},
                                       {QStringLiteral("allowedExtensions"), QStringList{QStringLiteral(".srt")}}}));
            QTRY_VERIFY(page(s, QStringLiteral("fileExplorerScreen")));
            auto *state = page(s, QStringLiteral("fileExplorerScreen"))->findChild<FileExplorerScreenState *>(QStringLiteral("fileExplorerState"));
            // Of the six entries made, four remain: folders A and b, c.srt and Movie.SRT.
            // ".hidden" and notes.txt are left out, so the extension test ignores case and the
            // filter does not apply to folders.
            QTRY_COMPARE(state->entryCount(), 4);
            QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("fileExplorerKeys"));
            QCOMPARE(s.item(QStringLiteral("fileExplorerTitle"))->property("text").toString(), QStringLiteral("pick"));
            s.harness->keyClick(Qt::Key_Down);
            s.harness->keyClick(Qt::Key_Down);
            QVERIFY(s.harness->waitForFrame());
            s.screenshot(QStringLiteral("file-explorer-%1x%2").arg(size.width()).arg(size.height()));
            // Up to the back arrow; select there closes without a file, nothing else.
            s.harness->keyClick(Qt::Key_Up);
            s.harness->keyClick(Qt::Key_Up);
            // The two Downs above led to index 2, so the Ups go 2, 1, 0 and the third one leaves
            // the list for the back arrow.
            s.harness->keyClick(Qt::Key_Up);
            QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("BackButton"));
            // The selection stays at 0 while the arrow has the focus. A Return that reached the
            // list would therefore enter folder A, which the next checks rule out.
            QCOMPARE(state->selectedIndex(), 0);
            const int depth = s.services->router()->depth();
            // Press and release are sent separately to show which of them acts: after the press
            // the depth is unchanged, and only the release closes the page.
            s.harness->keyPress(Qt::Key_Return);
            QCOMPARE(s.services->router()->depth(), depth); // A (a folder) was not entered
            QCOMPARE(state->currentPath(), root);
            s.harness->keyRelease(Qt::Key_Return);
            QTRY_COMPARE(s.services->router()->depth(), depth - 1);
        }
    }

    // A held Down: the repeats that come between two frames move the selection once, just
    // before the next frame (one selection change, one scroll); only the two cards whose
    // selection changed are told.
    void heldDownMovesOncePerFrame()
    {
        MediaScene s;
        s.start();
        // Forty videos make eight full rows of five, so the first column is 0, 5, 10 and so on up
        // to 35, enough room for the moves below.
        s.addFolder(QStringLiteral("Filme"), 40);
        const QString id = s.services->localMedia()->state().folders.at(0).id;
        QVERIFY(s.show(QSize(1920, 1080), QStringLiteral("/local-media/") + id));
        auto *state = page(s, QStringLiteral("localFolderScreen"))->findChild<LocalFolderScreenState *>(QStringLiteral("localFolderState"));
        QTRY_COMPARE(state->count(), 40);
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("localFolderKeys"));
        QVERIFY(s.harness->waitForFrame());
        LocalVideoListModel *cards = state->videos();
        // Reads the role the cards are drawn from, not selectedIndex, because the two can differ:
        // with the focus in the search field no card may look selected.
        const auto selected = [&](int row) { return cards->data(cards->index(row), LocalVideoListModel::SelectedRole).toBool(); };
        QVERIFY(selected(0));
        // The spies are created after the first frames, so signals from loading and the first
        // focus are not counted.
        QSignalSpy moves(state, &LocalFolderScreenState::selectionChanged);
        QSignalSpy scrolls(state, &LocalFolderScreenState::scrollRequested);
        QSignalSpy told(cards, &QAbstractItemModel::dataChanged);
        QWindow *window = s.harness->window();
        // sendEvent() delivers straight to the window and returns once the event is handled. No
        // frame can come between two calls, which keys sent through the X server could not
        // guarantee.
        const auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent event(type, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
            QCoreApplication::sendEvent(window, &event);
        };
        send(QEvent::KeyPress, false); // the press moves at once
        QCOMPARE(state->selectedIndex(), 5);
        QCOMPARE(moves.size(), 1);
        // X11 reports auto-repeat as a release and a press, both marked as repeats. The three
        // pairs must only be collected, which is why the index is still 5 after the loop.
        for (int i = 0; i < 3; ++i) { // three repeats before the next frame
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        QCOMPARE(state->selectedIndex(), 5);
        QVERIFY(s.harness->waitForFrame());
        // The three collected steps are applied together: 5 + 3 * 5 = 20.
        QCOMPARE(state->selectedIndex(), 20);
        // One change for the first press and one for the whole batch; moving once per repeat would
        // give four.
        QCOMPARE(moves.size(), 2);
        QCOMPARE(scrolls.size(), 2);
        QCOMPARE(scrolls.last().at(0).toInt(), 20);
        const auto selectionRows = [&] {
            int n = 0;
            // The third argument of dataChanged is the list of changed roles. Only signals that
            // name SelectedRole are counted, so other updates to the cards do not disturb the
            // result.
            for (const QList<QVariant> &signal : std::as_const(told))
                n += signal.at(2).value<QList<int>>().contains(LocalVideoListModel::SelectedRole) ? 1 : 0;
            return n;
        };
        QCOMPARE(selectionRows(), 4); // 0 -> 5, 5 -> 20: two rows each
        QVERIFY(selected(20) && !selected(5) && !selected(0));
        // A repeat queued before the release still moves, before the release.
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        send(QEvent::KeyRelease, false);
        // No frame was awaited since the repeat, so the real release itself must have applied the
        // waiting step: 20 + 5 = 25.
        QCOMPARE(state->selectedIndex(), 25);
        // Up to the search field: no card drawn as selected.
        for (int i = 0; i < 6; ++i) {
            send(QEvent::KeyPress, false);
            send(QEvent::KeyRelease, false);
        }
        // These are real presses, so each acts at once: 25, 30, 35. The other four find no row
        // below and leave the selection at 35; it does not slide on to the last card, 39.
        QCOMPARE(state->selectedIndex(), 35);
        // Seven Ups go from 35 to 0 in steps of five, and the eighth leaves the grid for the
        // search field.
        for (int i = 0; i < 8; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &release);
        }
        QCOMPARE(state->focusZone(), QStringLiteral("search"));
        QVERIFY(!selected(0) && !selected(35));
    }

    // Both screens driven by keys as X11 sends them (xdotool into the window): arrows, a held
    // Down with auto-repeat pairs, Return and the remote's back key (XF86Back).
    void x11KeysDriveFolderAndExplorer()
    {
        // Without xdotool the test fails instead of skipping, so a setup that lacks it is noticed.
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        MediaScene s;
        s.start();
        s.addFolder(QStringLiteral("Filme"), 12);
        const QString id = s.services->localMedia()->state().folders.at(0).id;
        QVERIFY(s.show(QSize(1920, 1080)));
        // The hub is opened first and the folder pushed on top, so the back key has a page to
        // return to. This depth is the reference for the later returns.
        const int hubDepth = s.services->router()->depth();
        s.services->router()->push(QStringLiteral("/local-media/") + id);
        QTRY_VERIFY(page(s, QStringLiteral("localFolderScreen")));
        auto *folder = page(s, QStringLiteral("localFolderScreen"))->findChild<LocalFolderScreenState *>(QStringLiteral("localFolderState"));
        QTRY_COMPARE(folder->count(), 12);
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("localFolderKeys"));
        QWindow *window = s.harness->window();
        for (const char *keysym : {"Right", "Right", "Down"})
            QVERIFY(x11keys::key(window, QString::fromLatin1(keysym)));
        // 0, 1, 2 and then one row down to 7, as with the harness keys, but here the events pass
        // through the X server, so the result has to be waited for.
        QTRY_COMPARE(folder->selectedIndex(), 7);
        // Down held: the repeats move to the last row and stay there.
        QVERIFY(x11keys::hold(window, QStringLiteral("Down"), 6));
        QTRY_COMPARE(folder->selectedIndex(), 11);
        QVERIFY(x11keys::key(window, QStringLiteral("XF86Back")));
        QTRY_COMPARE(s.services->router()->depth(), hubDepth);
        // The hub's scope was just restored: the engine ignores select for 500 ms and back for 800 ms after that.
        QTest::qWait(900);

        // The explorer in file picker mode: Down, Down, Return picks c.srt.
        const QString root = s.dir.filePath(QStringLiteral("pick"));
        // mkpath() creates the missing parents too, so this also makes the root folder that the
        // two files go into.
        QDir().mkpath(root + QStringLiteral("/A"));
        for (const QString &f : {QStringLiteral("c.srt"), QStringLiteral("d.srt")}) {
            QFile file(root + u'/' + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QVariantMap args{{QStringLiteral("initialPath"), root},
                               {QStringLiteral("isFilePicker"), true},
                               {QStringLiteral("allowedExtensions"), QStringList{QStringLiteral(".srt")}}};
        // What the explorer's push completed with; shared with the push, which may end later.
        struct Outcome {
            // An invalid variant means the explorer closed without a file; a chosen file arrives
            // as its path.
            QVariant picked;
            bool done = false;
        };
        // Shared ownership keeps the result alive if a failed check ends this function while the
        // push is still waiting; the coroutine then writes into memory it still owns.
        auto outcome = std::make_shared<Outcome>();
        // These are references into the shared object, so resetting done further down resets the
        // very field that the next push will set.
        QVariant &picked = outcome->picked;
        bool &done = outcome->done;
        const QVariant extra(args);
        const QString location = QStringLiteral("/file-explorer");
        AppRouter *router = s.services->router();
        const auto pick = [&] {
            // The coroutine takes its values as parameters, not captures. Parameters are copied
            // into the coroutine frame, while captures would live in a temporary lambda that is
            // gone by the time co_await resumes.
            [](AppRouter *r, QString where, QVariant with, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
                const QVariant result = co_await r->push(where, with);
                out->picked = result;
                // Set after the result is stored, so a test that has seen done can read picked.
                out->done = true;
            }(router, location, extra, outcome);
        };
        pick();
        QTRY_VERIFY(page(s, QStringLiteral("fileExplorerScreen")));
        auto *explorer = page(s, QStringLiteral("fileExplorerScreen"))->findChild<FileExplorerScreenState *>(QStringLiteral("fileExplorerState"));
        // Folder A comes first, then c.srt and d.srt.
        QTRY_COMPARE(explorer->entryCount(), 3);
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("fileExplorerKeys"));
        // A single Down goes from A at 0 to c.srt at 1; the next Return then picks that file.
        QVERIFY(x11keys::key(window, QStringLiteral("Down")));
        QTRY_COMPARE(explorer->selectedIndex(), 1);
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(done);
        QCOMPARE(picked.toString(), root + QStringLiteral("/c.srt"));

        // Again: Up to the back arrow, Return there closes without a file; XF86Back from a
        // sub-folder listing closes too. (Each close restores the hub's scope: wait out the
        // engine's select and back cooldowns as a person would.)
        QTest::qWait(900);
        done = false;
        pick();
        QTRY_VERIFY(page(s, QStringLiteral("fileExplorerScreen")));
        // The page opened by the new push has its own state object, so the pointer has to be
        // looked up again; the old one belonged to the page that closed.
        explorer = page(s, QStringLiteral("fileExplorerScreen"))->findChild<FileExplorerScreenState *>(QStringLiteral("fileExplorerState"));
        QTRY_COMPARE(explorer->entryCount(), 3);
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("fileExplorerKeys"));
        // The new page starts at index 0, so one Up is enough to reach the back arrow.
        QVERIFY(x11keys::key(window, QStringLiteral("Up")));
        QTRY_COMPARE(s.harness->activeFocusItem()->objectName(), QStringLiteral("BackButton"));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(done);
        // picked still held the path of c.srt from the first round, so an invalid value shows that
        // this push really finished with no file.
        QVERIFY(!picked.isValid());
        QCOMPARE(s.services->router()->depth(), hubDepth);

        QTest::qWait(900);
        done = false;
        pick();
        QTRY_VERIFY(page(s, QStringLiteral("fileExplorerScreen")));
        explorer = page(s, QStringLiteral("fileExplorerScreen"))->findChild<FileExplorerScreenState *>(QStringLiteral("fileExplorerState"));
        QTRY_COMPARE(explorer->entryCount(), 3);
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("fileExplorerKeys"));
        QVERIFY(x11keys::key(window, QStringLiteral("Return"))); // into "A"
        QTRY_COMPARE(explorer->currentPath(), root + QStringLiteral("/A"));
        QVERIFY(x11keys::key(window, QStringLiteral("XF86Back")));
        // From inside A the back key ends the whole pick. It does not go up to the root listing,
        // or done would stay false.
        QTRY_VERIFY(done);
        QVERIFY(!picked.isValid());
    }
};

// The DLNA discovery dialog over the hub in a window, driven by keys as X11 sends them; the
// discovery service's searches go to a scripted loopback responder.
// The dialog frame (an ancestor of its "Done" button, below the window's root) has the focus.
static bool dialogHasFocus(MediaScene &s)
{
    QQuickItem *focused = s.harness->activeFocusItem();
    QQuickItem *done = s.item(QStringLiteral("dlnaDone"));
    // The window's root item is an ancestor of the button too, so ancestry alone would also accept
    // focus that lies outside the dialog. The hub's key item is ruled out for the same reason, and
    // a missing button gives false.
    return focused && done && focused->isAncestorOf(done) && focused != s.harness->window()->contentItem()
        && focused->objectName() != QStringLiteral("localMediaKeys");
}

// Both servers live as long as the test object and serve both window sizes. initTestCase() fills
// the HTTP descriptions once and points the discovery service at the responder; the test then
// changes only the responder's list of answers to decide which devices exist.
class TestDlnaDialogQuick : public QObject {
    Q_OBJECT

    testsupport::DescriptionServer m_http;
    // Its port receives the searches, and its responses list decides what comes back; an empty
    // list stands for a network where nobody answers.
    testsupport::Responder m_responder;

private slots:
    void initTestCase()
    {
        m_http.bodies.insert(QStringLiteral("/a.xml"),
                             testsupport::upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"),
                                                          QStringLiteral("Wohnzimmer NAS"), QStringLiteral("uuid:nas"),
                                                          {QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1")}));
        m_http.bodies.insert(QStringLiteral("/b.xml"),
                             testsupport::upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"),
                                                          QStringLiteral("書斎のサーバー"), QStringLiteral("uuid:study"),
                                                          {QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1")}));
        registerDlnaProtocol();
        // The service is a single shared instance, so this setting reaches every user of it in the
        // process until cleanupTestCase() takes it back.
        DlnaDiscoveryService::instance().setSearchTargetForTests(std::make_pair(QHostAddress(QHostAddress::LocalHost), m_responder.port()));
        // A scan of 1.5 s is long enough to see and capture the scanning view, and short enough
        // for the empty view to appear well within the 5 s allowed below.
        DlnaDiscoveryService::instance().setScanTimeForTests(1500);
    }
    void cleanupTestCase()
    {
        // Stops a scan that may still be running before the target it uses is removed.
        DlnaDiscoveryService::instance().stopScan();
        DlnaDiscoveryService::instance().setSearchTargetForTests(std::nullopt);
        DlnaDiscoveryService::instance().setScanTimeForTests(10000);
    }

    // For each size the dialog is opened twice on the same hub: once with no answers, closed by
    // Escape, and once with two servers, where one is added and the back key closes it.
    void scanningEmptyAndList()
    {
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        for (const QSize size : {QSize(1920, 1080), QSize(480, 800)}) {
            const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            MediaScene s;
            s.start();
            QVERIFY(s.show(size));
            LocalMediaScreenState *hub = s.hub();
            QVERIFY(hub);
            // The hub's first frame places its focus: open the dialog after it, as a user can.
            QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("localMediaKeys"));
            QVERIFY(s.harness->waitForFrame());
            DlnaDiscoveryDialogState *dialog = hub->discovery();
            // One spy covers both openings, because the hub keeps the same dialog state. The first
            // close is therefore entry 0 and the second is entry 1.
            QSignalSpy closed(dialog, &DlnaDiscoveryDialogState::closed);
            QWindow *window = s.harness->window();

            // Nobody answers: "Scanning network...", then "No Devices Found".
            m_responder.responses.clear();
            // The answers were cleared just before this, which matters in the second pass: the
            // list would still hold the two servers from the first.
            hub->tapHeaderAction(2); // Discover
            QTRY_VERIFY(s.item(QStringLiteral("dlnaScanning"))->isVisible());
            QVERIFY(s.harness->waitForFrame());
            s.screenshot(QStringLiteral("dlna-scanning") + suffix);
            QTRY_VERIFY_WITH_TIMEOUT(s.item(QStringLiteral("dlnaEmpty"))->isVisible(), 5000);
            QVERIFY(s.harness->waitForFrame());
            s.screenshot(QStringLiteral("dlna-empty") + suffix);
            // Keys go to the window the X server has activated, and to the dialog once it holds
            // the focus.
            QTRY_VERIFY(window->isActive());
            // The message names the item that does have the focus, or "nothing", since a bare
            // failure would not show where the keys would have gone.
            QTRY_VERIFY2(dialogHasFocus(s), qPrintable(suffix + QStringLiteral(" focus on ") + (s.harness->activeFocusItem() ? QString::fromLatin1(s.harness->activeFocusItem()->metaObject()->className()) + u' ' + s.harness->activeFocusItem()->objectName() : QStringLiteral("nothing"))));
            QVERIFY(x11keys::key(window, QStringLiteral("Escape")));
            QTRY_COMPARE(closed.size(), 1);
            QCOMPARE(closed.at(0).at(0), QVariant(false));

            // Two servers: "Done" has the focus, Down reaches the first row, Return adds it.
            m_responder.responses = {
                testsupport::Responder::answer(m_http.url(QStringLiteral("/a.xml"))),
                testsupport::Responder::answer(m_http.url(QStringLiteral("/b.xml")).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")))};
            QTest::qWait(900); // the hub's select cooldown after the dialog gave its focus back
            hub->tapHeaderAction(2);
            QTRY_COMPARE(dialog->devices().size(), 2);
            QTRY_VERIFY(s.item(QStringLiteral("dlnaList"))->isVisible());
            QTRY_VERIFY(dialogHasFocus(s));
            // "Done" has its own target value apart from the row numbers 0 and 1. The cast gives
            // QCOMPARE two values of the same type.
            QCOMPARE(dialog->focusedIndex(), int(DlnaDiscoveryDialogState::DoneTarget));
            QVERIFY(x11keys::key(window, QStringLiteral("Down")));
            QTRY_COMPARE(dialog->focusedIndex(), 0);
            QVERIFY(x11keys::key(window, QStringLiteral("Return")));
            QTRY_VERIFY(dialog->snackBar()->isVisible());
            QCOMPARE(dialog->snackBar()->text(), QStringLiteral("Added Wohnzimmer NAS"));
            // Adding a device leaves the dialog open with its focus in the list, so Down goes on
            // to the second row.
            QVERIFY(x11keys::key(window, QStringLiteral("Down")));
            QTRY_COMPARE(dialog->focusedIndex(), 1);
            QVERIFY(s.harness->waitForFrame());
            s.screenshot(QStringLiteral("dlna-list") + suffix);
            // Two servers were found but only the chosen one is saved.
            QCOMPARE(s.services->networkMedia()->state().shares.size(), 1);
            // The remote's back key closes with false; the hub shows the saved location.
            QVERIFY(x11keys::key(window, QStringLiteral("XF86Back")));
            QTRY_COMPARE(closed.size(), 2);
            // The result is false even though a location was added in this round, so the hub
            // cannot rely on it to learn of new shares; its cards are checked separately next.
            QCOMPARE(closed.at(1).at(0), QVariant(false));
            QTRY_COMPARE(hub->networkCards().size(), 1);
            QVERIFY(s.harness->waitForFrame());
            // The back key's release went to the hub: the hub is still open.
            QTest::qWait(300);
            QVERIFY(s.hub());
        }
    }
};

// The three classes are declared with Q_OBJECT in a .cpp file, so the moc output has to be
// included at the end of this same file, after their definitions.
QM_TEST_CLASS(TestMediaQuick)
QM_TEST_CLASS(TestMediaFolderQuick)
QM_TEST_CLASS(TestDlnaDialogQuick)
#include "tst_media_quick.moc"
