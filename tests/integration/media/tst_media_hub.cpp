// The My Media hub's controller over the real local and network media states, the router and
// the focus engine: displayed order, geometry, the key tables, the select hold under X11
// auto-repeat, back, the restore cooldown, options, removal, picker mode and failures.
#include "media_hub_fixture.h"
#include "multi_test.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/add_network_share_dialog_state.h"
#include "presentation/widgets/media/folder_info_dialog_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "presentation/widgets/media/rename_folder_dialog_state.h"

#include <QSignalSpy>
#include <QtTest>

using testsupport::MediaHubFixture;

namespace {
QStringList titles(const QVariantList &cards)
{
    QStringList list;
    for (const QVariant &card : cards)
        list << card.toMap().value(QStringLiteral("title")).toString();
    return list;
}
} // namespace

class TestMediaHub : public QObject {
    Q_OBJECT

private slots:
    void displayedListsAndHeaders()
    {
        MediaHubFixture f;
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.addFolder(QStringLiteral("B"));
        f.addFolder(QStringLiteral("C"));
        testsupport::awaited(f.local->togglePin(f.local->state().folders.at(2).id));
        f.openHub();
        QCOMPARE(titles(f.hub->localCards()), (QStringList{"C", "A", "B"}));
        QCOMPARE(f.hub->localHeader(), QStringLiteral("Local Folders (3)"));
        QVERIFY(f.hub->networkCards().isEmpty());
        QVERIFY(!f.hub->isEmpty());
        // Local index 0 highlights C and select opens C (down from "Add Local" enters the
        // first grid that has cards).
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("local"));
        QCOMPARE(f.hub->localIndex(), 0);
        f.key(Qt::Key_Return);
        QCOMPARE(f.top(), QStringLiteral("/local-media/") + f.local->state().folders.at(2).id);
    }

    void oneLocationNoFolders()
    {
        MediaHubFixture f;
        f.storeShares(1);
        f.openHub();
        QCOMPARE(f.hub->networkHeader(), QStringLiteral("Network Locations (1)"));
        QVERIFY(f.hub->localCards().isEmpty());
        QCOMPARE(f.hub->networkCards().at(0).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("SMB/CIFS"));
    }

    void loadingAndEmpty()
    {
        MediaHubFixture f;
        // Before the stored lists are read, the hub shows its spinner.
        LocalMediaScreenState::Dependencies deps;
        LocalMediaNotifier::Dependencies localDeps;
        localDeps.preferences = f.preferences.get();
        LocalMediaNotifier local(localDeps);
        NetworkMediaNotifier::Dependencies networkDeps;
        networkDeps.preferences = f.preferences.get();
        networkDeps.credentials = f.credentials.get();
        NetworkMediaNotifier network(networkDeps);
        deps.local = &local;
        deps.network = &network;
        deps.registerFocusScope = false;
        LocalMediaScreenState hub(deps);
        if (local.isLoading() || network.isLoading())
            QVERIFY(hub.isLoading());
        QTRY_VERIFY(!hub.isLoading());
        QVERIFY(hub.isEmpty());
    }

    void geometry_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("cardWidth");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<qreal>("icon");
        QTest::addColumn<qreal>("title");
        QTest::newRow("1000") << 1000.0 << 1.0 << 4 << 200.0 << 0.85 << 64.0 << 16.0;
        QTest::newRow("899") << 899.0 << 1.0 << 2 << 300.0 << 1.0 << 48.0 << 20.0;
        QTest::newRow("1280: six fit narrower") << 1280.0 << 1.0 << 6 << (1248.0 - 80) / 6 << 0.85 << 64.0 << 16.0;
        QTest::newRow("1920") << 1920.0 << 1.0 << 6 << 200.0 << 0.85 << 64.0 << 16.0;
        QTest::newRow("500: cards fit two columns") << 500.0 << 1.0 << 2 << 226.0 << 1.0 << 48.0 << 20.0;
        QTest::newRow("text 1.5") << 1920.0 << 1.5 << 6 << 200.0 << 0.805 << 89.6 << 22.4;
        QTest::newRow("text 1.8") << 1920.0 << 1.8 << 6 << 200.0 << 0.8 << 104.96 << 26.24;
    }
    void geometry()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, scale);
        QFETCH(int, columns);
        QFETCH(qreal, cardWidth);
        QFETCH(qreal, ratio);
        QFETCH(qreal, icon);
        QFETCH(qreal, title);
        const MediaHubLayout layout{width, scale};
        QCOMPARE(layout.columns(), columns);
        QVERIFY(qFuzzyCompare(layout.cardWidth(), cardWidth));
        QVERIFY(qFuzzyCompare(layout.ratio(), ratio));
        QVERIFY(qFuzzyCompare(layout.iconSize(), icon));
        QVERIFY(qFuzzyCompare(layout.titleFontSize(), title));
        // The drawn row holds exactly the columns the keys count.
        QVERIFY(columns * layout.cardWidth() + (columns - 1) * 16 <= width - 32 + 0.001);
        QVERIFY((columns + 1) * layout.cardWidth() + columns * 16 > width - 32 || columns == 6);
    }

    void keyTables()
    {
        MediaHubFixture f;
        f.storeShares(7);
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.openHub();
        QCOMPARE(f.hub->columns(), 4);
        // Header: up is not handled; left at the back button stays; right at Discover stays.
        QVERIFY(!GlobalFocusEngine::instance()->handleKey(Qt::Key_Up, false, false));
        f.key(Qt::Key_Left);
        QCOMPARE(f.hub->headerIndex(), -1);
        f.key(Qt::Key_Left);
        QCOMPARE(f.hub->headerIndex(), -1);
        f.key(Qt::Key_Right);
        QCOMPARE(f.hub->headerIndex(), 0);
        for (int i = 0; i < 4; ++i)
            f.key(Qt::Key_Right);
        QCOMPARE(f.hub->headerIndex(), 2);
        // Down from an action, as from the back button, enters the first grid with cards.
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("network"));
        QCOMPARE(f.hub->networkIndex(), 0);
        f.key(Qt::Key_Up);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("buttons"));
        f.key(Qt::Key_Left);
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("network"));
        QCOMPARE(f.hub->networkIndex(), 0);
        // 2 down gives 6; 3 down goes to local 0; 4 up gives 0; 0 up goes to the header at 0.
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->networkIndex(), 6);
        f.key(Qt::Key_Up);
        f.key(Qt::Key_Right);
        QCOMPARE(f.hub->networkIndex(), 3);
        f.key(Qt::Key_Right); // last column
        QCOMPARE(f.hub->networkIndex(), 3);
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("local"));
        QCOMPARE(f.hub->localIndex(), 0);
        // Local up with 7 shares: the first index of the last row (4).
        f.key(Qt::Key_Up);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("network"));
        QCOMPARE(f.hub->networkIndex(), 4);
        f.key(Qt::Key_Up);
        QCOMPARE(f.hub->networkIndex(), 0);
        f.key(Qt::Key_Up);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("buttons"));
        QCOMPARE(f.hub->headerIndex(), 0);
        // A scroll request followed every move inside a grid.
        QSignalSpy scrolls(f.hub.get(), &LocalMediaScreenState::scrollRequested);
        f.key(Qt::Key_Left);
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Right);
        QCOMPARE(scrolls.size(), 1);
        QCOMPARE(scrolls.at(0).at(1).toInt(), 1);
    }

    void keyTablesWithoutFolders()
    {
        MediaHubFixture f;
        f.storeShares(7);
        f.openHub();
        f.key(Qt::Key_Left);
        f.key(Qt::Key_Down);
        for (int i = 0; i < 3; ++i)
            f.key(Qt::Key_Right);
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("network"));
        QCOMPARE(f.hub->networkIndex(), 3);
    }

    void localUpToTheLastNetworkRow_data()
    {
        QTest::addColumn<int>("shares");
        QTest::addColumn<int>("expected");
        QTest::newRow("5") << 5 << 4;
        QTest::newRow("8") << 8 << 4;
        QTest::newRow("4") << 4 << 0;
    }
    void localUpToTheLastNetworkRow()
    {
        QFETCH(int, shares);
        QFETCH(int, expected);
        MediaHubFixture f;
        f.storeShares(shares);
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.addFolder(QStringLiteral("B"));
        f.openHub();
        f.hub->tapLocalCard(1);
        f.router->pop();
        f.advance(1000);
        QCOMPARE(f.hub->localIndex(), 1);
        f.key(Qt::Key_Up);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("network"));
        QCOMPARE(f.hub->networkIndex(), expected);
    }

    void headerDownWithoutLocations()
    {
        MediaHubFixture f;
        f.openHub();
        f.key(Qt::Key_Left);
        f.key(Qt::Key_Down); // nothing to go to
        QCOMPARE(f.hub->focusZone(), QStringLiteral("buttons"));
        QCOMPARE(f.hub->headerIndex(), -1);
        f.addFolder(QStringLiteral("A"));
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("local"));
        // From an action with nothing below, Down stays on it.
        f.key(Qt::Key_Up);
        QCOMPARE(f.hub->headerIndex(), 0);
        f.removeFolders();
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Down);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("buttons"));
        QCOMPARE(f.hub->headerIndex(), 1);
    }

    void selectHoldOpensOptions()
    {
        MediaHubFixture f;
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.openHub();
        f.key(Qt::Key_Left);
        f.key(Qt::Key_Down);
        const int depth = f.router->depth();
        // Held with X11 pairs (release + press flagged as repeats) every 30 ms.
        f.hub->keyPressed(Qt::Key_Return, false);
        for (int t = 0; t < 1100; t += 30) {
            f.advance(30);
            f.hub->keyReleased(Qt::Key_Return, true);
            f.hub->keyPressed(Qt::Key_Return, true);
        }
        QVERIFY(f.hub->options()->isOpen());
        QCOMPARE(f.hub->options()->title(), QStringLiteral("A"));
        f.hub->keyReleased(Qt::Key_Return, false);
        QCOMPARE(f.router->depth(), depth); // the release opened nothing
        f.hub->options()->close();
        // A press shorter than a second opens the card on its release.
        f.hub->keyPressed(Qt::Key_Return, false);
        f.advance(600);
        QVERIFY(!f.hub->options()->isOpen());
        f.hub->keyReleased(Qt::Key_Return, false);
        QCOMPARE(f.router->depth(), depth + 1);
    }

    void selectReleaseAfterScopeRestore()
    {
        MediaHubFixture f;
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.openHub();
        f.key(Qt::Key_Left);
        f.key(Qt::Key_Down);
        const int depth = f.router->depth();
        // A screen above with its own scope closes: the hub's scope is restored now.
        GlobalFocusEngine::instance()->pushScope(QStringLiteral("above"));
        GlobalFocusEngine::instance()->popScope(QStringLiteral("above"));
        f.hub->keyPressed(Qt::Key_Return, false);
        f.advance(200);
        f.hub->keyReleased(Qt::Key_Return, false);
        f.advance(2000);
        QCOMPARE(f.router->depth(), depth);
        QVERIFY(!f.hub->options()->isOpen());
        // Later the same press and release open the folder.
        f.key(Qt::Key_Return);
        QCOMPARE(f.router->depth(), depth + 1);
    }

    void backTwiceCloses()
    {
        MediaHubFixture f;
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.openHub();
        f.key(Qt::Key_Left);
        f.key(Qt::Key_Down);
        QCOMPARE(f.top(), QStringLiteral("/local-media"));
        f.key(Qt::Key_Escape);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("buttons"));
        QCOMPARE(f.hub->headerIndex(), -1);
        QCOMPARE(f.top(), QStringLiteral("/local-media"));
        f.key(Qt::Key_Back);
        QCOMPARE(f.top(), QStringLiteral("/home"));
        // Back on "Discover" highlights the back button first.
        f.openHub();
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Escape);
        QCOMPARE(f.hub->headerIndex(), -1);
        QCOMPARE(f.top(), QStringLiteral("/local-media"));
    }

    void removalThroughConfirmation()
    {
        MediaHubFixture f;
        f.storeShares(1);
        f.startStates();
        f.addFolder(QStringLiteral("Filme"));
        f.openHub();
        f.hub->pressAndHoldLocalCard(0);
        QVERIFY(f.hub->options()->isOpen());
        f.hub->options()->tap(4); // "remove"
        QVERIFY(!f.hub->options()->isOpen());
        QVERIFY(f.hub->confirmOpen());
        QCOMPARE(f.hub->confirmTitle(), QStringLiteral("Remove Folder"));
        QCOMPARE(f.hub->confirmText(), QStringLiteral("Are you sure you want to remove \"Filme\" from your library?"));
        // Cancel removes nothing.
        QVERIFY(f.hub->confirmKeyPressed(Qt::Key_Return, false));
        QVERIFY(!f.hub->confirmOpen());
        QCOMPARE(f.local->state().folders.size(), 1);
        // Remove, by the keys.
        f.hub->pressAndHoldLocalCard(0);
        f.hub->options()->tap(4);
        f.hub->confirmKeyPressed(Qt::Key_Right, false);
        f.hub->confirmKeyPressed(Qt::Key_Return, false);
        QTRY_VERIFY(f.local->state().folders.isEmpty());
        // The location, through its own dialog title.
        f.hub->pressAndHoldNetworkCard(0);
        QCOMPARE(f.hub->options()->options().size(), 6);
        f.hub->options()->tap(5);
        QCOMPARE(f.hub->confirmTitle(), QStringLiteral("Remove Network Share"));
        f.hub->answerConfirm(true);
        QTRY_VERIFY(f.network->state().shares.isEmpty());
        QVERIFY(f.hub->isEmpty());
        // After a restart both stay removed.
        f.hub.reset();
        f.startStates();
        QVERIFY(f.local->state().folders.isEmpty());
        QVERIFY(f.network->state().shares.isEmpty());
    }

    // A removal never leaves the highlight beyond its grid: the index is clamped, an emptied
    // grid hands the highlight to the other grid, then to the header.
    void removalKeepsAHighlight()
    {
        MediaHubFixture f;
        f.storeShares(1);
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.addFolder(QStringLiteral("B"));
        f.openHub();
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Right);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("local"));
        QCOMPARE(f.hub->localIndex(), 1);
        // Select held: the options of the highlighted card; "Remove", confirmed.
        const auto removeHighlighted = [&] {
            f.hub->keyPressed(Qt::Key_Return, false);
            f.advance(1100);
            f.hub->keyReleased(Qt::Key_Return, false);
            QVERIFY(f.hub->options()->isOpen());
            f.hub->options()->tap(int(f.hub->options()->options().size()) - 1);
            f.hub->answerConfirm(true);
        };
        removeHighlighted();
        QTRY_COMPARE(f.hub->localCards().size(), 1);
        QCOMPARE(f.hub->focusZone(), QStringLiteral("local"));
        QCOMPARE(f.hub->localIndex(), 0);
        removeHighlighted();
        QTRY_VERIFY(f.hub->localCards().isEmpty());
        QCOMPARE(f.hub->focusZone(), QStringLiteral("network"));
        QCOMPARE(f.hub->networkIndex(), 0);
        removeHighlighted();
        QTRY_VERIFY(f.hub->networkCards().isEmpty());
        QCOMPARE(f.hub->focusZone(), QStringLiteral("buttons"));
        QCOMPARE(f.hub->headerIndex(), 0);
        // The arrows still move the highlight.
        f.key(Qt::Key_Right);
        QCOMPARE(f.hub->headerIndex(), 1);
    }

    void optionsActions()
    {
        MediaHubFixture f;
        f.storeShares(1);
        f.startStates();
        f.addFolder(QStringLiteral("Filme"));
        f.openHub();
        // Pin and unpin.
        f.hub->pressAndHoldLocalCard(0);
        f.hub->options()->tap(3);
        QTRY_VERIFY(f.local->state().folders.at(0).isPinned);
        f.hub->pressAndHoldLocalCard(0);
        QCOMPARE(f.hub->options()->options().at(3).label, QStringLiteral("Unpin"));
        f.hub->options()->close();
        // Rename through the dialog.
        f.hub->pressAndHoldLocalCard(0);
        f.hub->options()->tap(1);
        QVERIFY(f.hub->rename()->isOpen());
        QCOMPARE(f.hub->rename()->title(), QStringLiteral("Rename Folder"));
        QCOMPARE(f.hub->rename()->text(), QStringLiteral("Filme"));
        f.hub->rename()->setText(QStringLiteral("  Kino  "));
        f.hub->rename()->save();
        QTRY_COMPARE(f.local->state().folders.at(0).effectiveName(), QStringLiteral("Kino"));
        QCOMPARE(titles(f.hub->localCards()), QStringList{QStringLiteral("Kino")});
        // Info.
        f.hub->pressAndHoldLocalCard(0);
        f.hub->options()->tap(2);
        QVERIFY(f.hub->info()->isOpen());
        QCOMPARE(f.hub->info()->title(), QStringLiteral("Folder Info"));
        f.hub->info()->close();
        f.hub->pressAndHoldNetworkCard(0);
        f.hub->options()->tap(3);
        QCOMPARE(f.hub->info()->title(), QStringLiteral("Network Share Info"));
        f.hub->info()->close();
        // Edit Connection: the location's own dialog, filled.
        f.hub->pressAndHoldNetworkCard(0);
        f.hub->options()->tap(2);
        QVERIFY(f.hub->addShareDialog()->isOpen());
        QVERIFY(f.hub->addShareDialog()->isEditMode());
        QCOMPARE(f.hub->addShareDialog()->fieldText(AddNetworkShareDialogState::HostField),
                 f.hub->displayedShares().at(0).host);
        f.hub->addShareDialog()->cancel();
        QCOMPARE(f.hub->addShareDialog()->lastResult(), QVariant(false));
        // Network rename title.
        f.hub->pressAndHoldNetworkCard(0);
        f.hub->options()->tap(1);
        QCOMPARE(f.hub->rename()->title(), QStringLiteral("Rename Network Location"));
        f.hub->rename()->cancel();
    }

    void failuresStayInTheSlot()
    {
        MediaHubFixture f;
        f.storeShares(1);
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.openHub();
        const LocalFolder folder = f.local->state().folders.at(0);
        const NetworkShare share = f.network->state().shares.at(0);
        // The entries go away while their sheets are open; the actions then meet "not found".
        f.hub->pressAndHoldLocalCard(0);
        testsupport::awaited(f.local->removeFolder(folder.id));
        f.hub->options()->tap(0); // refresh: "Folder not found", caught and logged
        f.hub->pressAndHoldNetworkCard(0);
        testsupport::awaited(f.network->removeShare(share.id));
        f.hub->options()->tap(0); // refresh: "Share not found"
        QTest::qWait(50);
        QVERIFY(f.hub->isEmpty());
    }

    void pickerMode()
    {
        MediaHubFixture f;
        f.storeShares(1);
        f.startStates();
        f.addFolder(QStringLiteral("A"));
        f.openHub(true, QStringList{QStringLiteral(".srt")});
        QCOMPARE(f.hub->title(), QStringLiteral("Select File"));
        QCOMPARE(f.hub->headerActions().size(), 1);
        QVERIFY(f.hub->scopeId().startsWith(QStringLiteral("local_media_screen_picker_")));
        // Right at "Browse Files" stays; no long press or right click on the cards.
        f.key(Qt::Key_Right);
        QCOMPARE(f.hub->headerIndex(), 0);
        f.hub->pressAndHoldLocalCard(0);
        QVERIFY(!f.hub->options()->isOpen());
        // Browse Files opens the file explorer (a file picker for ".srt" at the start folder);
        // left without a choice, the hub stays.
        f.key(Qt::Key_Return);
        QCOMPARE(f.top(), QStringLiteral("/file-explorer"));
        const QVariantMap args = f.router->pages().last().arguments;
        QCOMPARE(args.value(QStringLiteral("isFilePicker")).toBool(), true);
        QCOMPARE(args.value(QStringLiteral("initialPath")).toString(), f.startFolder());
        QCOMPARE(args.value(QStringLiteral("allowedExtensions")).toStringList(), QStringList{QStringLiteral(".srt")});
        f.router->pop();
        QTRY_COMPARE(f.top(), QStringLiteral("/local-media"));
        QVERIFY(!f.outcome->done);
        // A location in picker mode: the browser's result ends the hub with it.
        f.hub->tapNetworkCard(0);
        QVERIFY(f.top().startsWith(QStringLiteral("/network-browser/")));
        QCOMPARE(f.router->pages().last().arguments.value(QStringLiteral("isFilePicker")).toBool(), true);
        const QString picked = QStringLiteral("network_") + f.network->state().shares.at(0).id + QStringLiteral("_/films/a.srt");
        f.router->pop(picked);
        QTRY_COMPARE(f.top(), QStringLiteral("/home"));
        QTRY_VERIFY(f.outcome->done);
        QCOMPARE(f.outcome->result.toString(), picked);
    }

    void pickerFileChooser()
    {
        MediaHubFixture f;
        f.openHub(true, std::nullopt);
        f.key(Qt::Key_Return);
        QCOMPARE(f.top(), QStringLiteral("/file-explorer"));
        QVERIFY(!f.router->pages().last().arguments.value(QStringLiteral("allowedExtensions")).isValid());
        QVERIFY(!f.hub->allowedExtensionsValue().isValid());
        // The file chosen in the explorer ends the hub with its path.
        f.router->pop(QStringLiteral("/tmp/x.srt"));
        QTRY_COMPARE(f.top(), QStringLiteral("/home"));
        QTRY_VERIFY(f.outcome->done);
        QCOMPARE(f.outcome->result.toString(), QStringLiteral("/tmp/x.srt"));
    }

    void addActionsAndPhonePortrait()
    {
        MediaHubFixture f;
        f.openHub(false, std::nullopt, QSize(500, 800));
        QVERIFY(f.hub->isPhonePortrait());
        f.key(Qt::Key_Return); // header index 0: Add Local
        // The application's own explorer chooses the folder (remote keys, not a desktop dialog).
        QCOMPARE(f.top(), QStringLiteral("/file-explorer"));
        QCOMPARE(f.router->pages().last().arguments.value(QStringLiteral("isFilePicker")).toBool(), false);
        // Without a start folder: the explorer starts on its places.
        QVERIFY(f.router->pages().last().arguments.value(QStringLiteral("initialPath")).toString().isEmpty());
        // The chosen folder is added and shows up.
        const QString path = f.dir.filePath(QStringLiteral("tree/Neu"));
        QDir().mkpath(path);
        f.router->pop(path);
        QTRY_COMPARE(f.top(), QStringLiteral("/local-media"));
        QTRY_COMPARE(f.hub->localCards().size(), 1);
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Return); // index 1: Add Network
        QVERIFY(f.hub->addShareDialog()->isOpen());
        QVERIFY(!f.hub->addShareDialog()->isEditMode());
        f.hub->addShareDialog()->dismiss();
        QVERIFY(!f.hub->addShareDialog()->lastResult().isValid());
        f.advance(1000);
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Return); // index 2: Discover
        QCOMPARE(f.hub->snackBar()->text(), LocalMediaScreenState::kDiscoveryUnavailable);
        f.hub->chooseAddMenu(1);
        QVERIFY(f.hub->addShareDialog()->isOpen());
        f.hub->addShareDialog()->cancel();
    }

    void scrollEstimate()
    {
        MediaHubFixture f;
        f.storeShares(8);
        f.startStates();
        f.openHub();
        const qreal p = 200 / 0.85 + 16;
        // Local row 2 with two rows of shares: y = (2P + 56) + 48 + 2P; B = y + P - V + 40.
        const qreal y = (2 * p + 56) + 48 + 2 * p;
        const QVariant target = f.hub->scrollTarget(QStringLiteral("local"), 8, 0, 500, 5000);
        QVERIFY(qFuzzyCompare(target.toDouble(), y + p - 500 + 40));
        // Already in view: nothing.
        QVERIFY(!f.hub->scrollTarget(QStringLiteral("network"), 0, 0, 500, 5000).isValid());
        // Above the view: to y - 20.
        QVERIFY(qFuzzyCompare(f.hub->scrollTarget(QStringLiteral("network"), 4, 2000, 500, 5000).toDouble(), p + 16 - 20));
    }
};

QM_TEST_CLASS(TestMediaHub)
#include "tst_media_hub.moc"
