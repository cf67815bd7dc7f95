/*
 * Checks where a direction key moves the focus among the player controls, using plain data and no
 * real controls. A VOD layout and a live layout, plus small variations of them, supply the rows of
 * a table: layout, starting node, direction and expected move. A single test body sends each row
 * through the static navigate function, so a new focus rule needs just a new row. Two shorter
 * tests cover the id strings of the nodes and the layout's own answers about which controls are
 * present.
 */
#include "multi_test.h"
#include "presentation/widgets/player/controls/player_controls_focus_graph.h"

#include <QtTest>

// QTest stores table values in QVariant, so each custom column type must be a declared metatype.
// The macro has to stay at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(PlayerControlNode)
Q_DECLARE_METATYPE(NavDirection)
Q_DECLARE_METATYPE(PlayerControlsLayout)
Q_DECLARE_METATYPE(PlayerGraphMove)

namespace {

using N = PlayerControlNode;
using D = NavDirection;
using Move = PlayerGraphMove;

// Favourite and list are off, which makes Aspect the first top action. The live flag keeps its
// default, and trackNodes() confirms that this layout has a seek bar.
PlayerControlsLayout vod()
{
    PlayerControlsLayout l;
    l.favorite = false;
    l.list = false;
    l.mediaInfo = true;
    l.skipBack = true;
    l.skipForward = true;
    l.audio = true;
    l.subtitles = true;
    l.quality = true;
    return l;
}

// Here Favourite is the first top action and List comes after it, while Audio is the one track
// button switched on. The rows use this to test "not first" cases and a track row that leads
// straight to the volume slider.
PlayerControlsLayout live()
{
    PlayerControlsLayout l;
    l.live = true;
    l.favorite = true;
    l.list = true;
    l.mediaInfo = true;
    l.audio = true;
    return l;
}

// Switches on no optional control, so the rows can show where focus lands when there are no track
// buttons.
PlayerControlsLayout bare(bool isLive)
{
    PlayerControlsLayout l;
    l.live = isLive;
    return l;
}

} // namespace

class TestFocusGraph : public QObject {
    Q_OBJECT

private slots:
    void ids()
    {
        // Covers the whole enum only while its values run without gaps from 0 and Volume stays
        // last. A node added after Volume would not get its round trip checked.
        for (int i = 0; i <= int(N::Volume); ++i) {
            const auto node = N(i);
            QCOMPARE(playerControlNodeFromId(playerControlNodeId(node)), std::optional<N>(node));
        }
        // An unknown id must give an empty optional, not some default node.
        QCOMPARE(playerControlNodeFromId(QStringLiteral("nothing")), std::nullopt);
    }

    void graph_data()
    {
        // The names and types must match the QFETCH lines in graph(), and each row must stream its
        // values in this order.
        QTest::addColumn<PlayerControlsLayout>("layout");
        QTest::addColumn<PlayerControlNode>("from");
        QTest::addColumn<NavDirection>("direction");
        QTest::addColumn<PlayerGraphMove>("expected");

        // Back.
        QTest::newRow("back down") << vod() << N::Back << D::Down << Move::to(N::PlayPause);
        QTest::newRow("back up") << vod() << N::Back << D::Up << Move::unhandled();
        QTest::newRow("back left") << vod() << N::Back << D::Left << Move::unhandled();
        QTest::newRow("back right -> aspect (no favourite, no list)") << vod() << N::Back << D::Right << Move::to(N::Aspect);
        QTest::newRow("back right -> favourite") << live() << N::Back << D::Right << Move::to(N::Favorite);
        // With List switched on and Favourite still off, List becomes the first top action. The
        // "list left (first)" row below reuses this layout.
        PlayerControlsLayout listOnly = vod();
        listOnly.list = true;
        QTest::newRow("back right -> list") << listOnly << N::Back << D::Right << Move::to(N::List);
        PlayerControlsLayout detached = live();
        // Favourite and List are both still in the layout, yet Right from Back must skip them and
        // land on Aspect.
        detached.firstTopActionAttached = false;
        QTest::newRow("back right, first action not on screen") << detached << N::Back << D::Right << Move::to(N::Aspect);

        // Top actions.
        QTest::newRow("favourite left -> back") << live() << N::Favorite << D::Left << Move::to(N::Back);
        QTest::newRow("favourite right") << live() << N::Favorite << D::Right << Move::unhandled();
        QTest::newRow("favourite down") << live() << N::Favorite << D::Down << Move::to(N::PlayPause);
        // Left returns to Back just from the first top action. List is second in the live layout,
        // so the graph leaves the key unhandled; the next row has it first.
        QTest::newRow("list left (not first)") << live() << N::List << D::Left << Move::unhandled();
        QTest::newRow("list left (first)") << listOnly << N::List << D::Left << Move::to(N::Back);
        QTest::newRow("aspect left (first)") << vod() << N::Aspect << D::Left << Move::to(N::Back);
        QTest::newRow("aspect left (not first)") << live() << N::Aspect << D::Left << Move::unhandled();
        QTest::newRow("aspect up") << vod() << N::Aspect << D::Up << Move::unhandled();
        QTest::newRow("fullscreen down") << vod() << N::Fullscreen << D::Down << Move::to(N::PlayPause);
        QTest::newRow("diagnose down") << vod() << N::Diagnose << D::Down << Move::to(N::PlayPause);
        QTest::newRow("media info right") << vod() << N::MediaInfo << D::Right << Move::unhandled();

        // Centre row.
        for (N centre : {N::Previous, N::SkipBack, N::PlayPause, N::SkipForward, N::Next}) {
            // The id prefix keeps the row names distinct: five nodes with five rows each give 25
            // rows.
            const QByteArray name = playerControlNodeId(centre).toLatin1();
            QTest::newRow((name + " up").constData()) << vod() << centre << D::Up << Move::to(N::Aspect);
            QTest::newRow((name + " down (vod)").constData()) << vod() << centre << D::Down << Move::to(N::SeekBar);
            // Live has no seek bar, so Down goes directly to the first track button.
            QTest::newRow((name + " down (live)").constData()) << live() << centre << D::Down << Move::to(N::Audio);
            QTest::newRow((name + " left").constData()) << vod() << centre << D::Left << Move::unhandled();
            QTest::newRow((name + " right").constData()) << vod() << centre << D::Right << Move::unhandled();
        }
        // With neither seek bar nor track buttons, Volume is the last resort for Down.
        QTest::newRow("centre down, live without tracks") << bare(true) << N::PlayPause << D::Down << Move::to(N::Volume);

        // Seek bar.
        QTest::newRow("seek up") << vod() << N::SeekBar << D::Up << Move::to(N::PlayPause);
        QTest::newRow("seek down") << vod() << N::SeekBar << D::Down << Move::to(N::Audio);
        QTest::newRow("seek down, no track buttons") << bare(false) << N::SeekBar << D::Down << Move::to(N::Volume);
        QTest::newRow("seek left is the slider's") << vod() << N::SeekBar << D::Left << Move::unhandled();
        QTest::newRow("seek right is the slider's") << vod() << N::SeekBar << D::Right << Move::unhandled();

        // Track buttons.
        QTest::newRow("audio up (vod)") << vod() << N::Audio << D::Up << Move::to(N::SeekBar);
        QTest::newRow("audio up (live)") << live() << N::Audio << D::Up << Move::to(N::PlayPause);
        // Expects stay, not unhandled: the left end of the track row is a result of its own, and
        // graph() tells the two apart by comparing the kind.
        QTest::newRow("audio left (first)") << vod() << N::Audio << D::Left << Move::stay();
        QTest::newRow("audio right") << vod() << N::Audio << D::Right << Move::to(N::Subtitles);
        QTest::newRow("subtitles left") << vod() << N::Subtitles << D::Left << Move::to(N::Audio);
        QTest::newRow("subtitles right") << vod() << N::Subtitles << D::Right << Move::to(N::Quality);
        // Volume follows the last track button that is present: Quality here, Audio in the live
        // row below.
        QTest::newRow("quality right -> volume") << vod() << N::Quality << D::Right << Move::to(N::Volume);
        QTest::newRow("quality down") << vod() << N::Quality << D::Down << Move::unhandled();
        QTest::newRow("live audio right -> volume") << live() << N::Audio << D::Right << Move::to(N::Volume);

        // Volume slider.
        QTest::newRow("volume up (vod)") << vod() << N::Volume << D::Up << Move::to(N::SeekBar);
        QTest::newRow("volume up (live)") << live() << N::Volume << D::Up << Move::to(N::PlayPause);
        QTest::newRow("volume left is the slider's") << vod() << N::Volume << D::Left << Move::unhandled();
        QTest::newRow("volume down") << vod() << N::Volume << D::Down << Move::unhandled();
    }

    void graph()
    {
        QFETCH(PlayerControlsLayout, layout);
        QFETCH(PlayerControlNode, from);
        QFETCH(NavDirection, direction);
        QFETCH(PlayerGraphMove, expected);
        const PlayerGraphMove move = PlayerControlsFocusGraph::navigate(layout, from, direction);
        // The kind is compared first because the target counts just for a Move. Comparing ids
        // instead of enum values makes a failure print readable names.
        QCOMPARE(int(move.kind), int(expected.kind));
        if (expected.kind == PlayerGraphMove::Kind::Move)
            QCOMPARE(playerControlNodeId(move.target), playerControlNodeId(expected.target));
    }

    void trackNodes()
    {
        // The order matters as well as the content: it is the left-to-right order that the track
        // rows above walk through, with Volume at the end.
        QCOMPARE(vod().activeTrackNodes(), (QList<N>{N::Audio, N::Subtitles, N::Quality, N::Volume}));
        PlayerControlsLayout subtitlesOnly = bare(false);
        subtitlesOnly.subtitles = true;
        // The entry point of the bottom row is its first active node: Subtitles when Audio is
        // absent, Volume when no track button is there.
        QCOMPARE(subtitlesOnly.tracksNode(), N::Subtitles);
        QCOMPARE(bare(false).tracksNode(), N::Volume);
        QVERIFY(!live().isPresent(N::SeekBar));
        QVERIFY(vod().isPresent(N::SeekBar));
    }
};

QM_TEST_CLASS(TestFocusGraph)
#include "tst_focus_graph.moc"
