// The programme guide in a window, opened by the router over the live page, driven by the
// remote's keys only: the grid's key table, Up into the bar and Down back through the category
// selector, Escape staying and the bar's back control leaving, Enter through the parental gate
// to the live player, the bars at 600 and 599 pixels, the search panel's states and keys, the
// details dialog, and the state kept when the guide is opened again. Screenshots go to
// QUILLMERE_SCREENSHOT_DIR when it is set. The time zone is pinned (ctest environment).
#include "grid_fixture.h"
#include "multi_test.h"

#include "core/network/http_client.h"
#include "core/services/display/display_metrics.h"
#include "presentation/behaviours/control_style.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "data/database/records/user_mapping.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "log_capture.h"
#include "memory_secret_store.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/epg/epg_grid_screen_state.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_hash.h"
#include "quick_harness/quick_harness.h"

#include <QCoro/QCoroQml>
#include <QProcess>
#include <QScopeGuard>
#include <QQmlContext>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace gridtest;
using S = EpgGridScreenState;

namespace {

const QString kUser = QStringLiteral("p1");

// Channel names as providers send them: repeated across groups, other scripts, an adult one.
QString channelName(int i)
{
    switch (i) {
    case 1:
        return QStringLiteral("BBC One");
    case 2:
        return QStringLiteral("Adult Movies");
    case 3:
        return QStringLiteral("Перший канал");
    case 5:
        return QStringLiteral("الجزيرة");
    case 41:
        return QStringLiteral("BBC One"); // the same name in the second group
    default:
        return QStringLiteral("Channel %1").arg(i);
    }
}

struct ScreenData : GridFixture {
    ScreenData()
    {
        addCategory(kUser, QStringLiteral("c1"), QStringLiteral("News"), 1);
        addCategory(kUser, QStringLiteral("c2"), QStringLiteral("Sport"), 2);
        addCategory(kUser, QStringLiteral("c3"), QStringLiteral("Світ"), 3);
        addChannels(kUser, QStringLiteral("c1"), 0, 40, channelName);
        addChannels(kUser, QStringLiteral("c2"), 40, 30, channelName);
        addChannels(kUser, QStringLiteral("c3"), 70, 5, channelName);
        // Row 6 has no guide at all.
        awaited(database->execute(QStringLiteral("UPDATE channels SET epg_channel_id = NULL WHERE stream_id = 6")));
        setFavourite(kUser, 1);
        setFavourite(kUser, 4);
        addGuide(kUser, 0, 75, at(2026, 3, 14, 12), at(2026, 3, 15, 12), 30);
        addProgramme(kUser, guideOf(44), QStringLiteral("Cup Final"), at(2026, 3, 15, 9), 90,
                     QStringLiteral("The final of the cup, live from the national stadium."));
        addProgramme(kUser, QStringLiteral("nobody.tv"), QStringLiteral("Cup Highlights"), at(2026, 3, 15, 10), 30);
    }
};

// Holds the window's frames (and the polish of its items that comes with them) until released.
class FrameHold : public QObject {
public:
    explicit FrameHold(QQuickWindow *window)
        : m_window(window)
    {
        m_window->installEventFilter(this);
    }
    ~FrameHold() override { release(); }
    void release()
    {
        if (!m_window)
            return;
        m_window->removeEventFilter(this);
        m_window->update();
        m_window = nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return watched == m_window && event->type() == QEvent::UpdateRequest;
    }

private:
    QPointer<QQuickWindow> m_window;
};

struct Scene {
    GridFixture &f;
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<EpgGridNotifier> grid;
    std::shared_ptr<ManualScreenTime> time;
    QuickHarness h;
    QStringList resolved;
    // The router's page transitions run, as in the application.
    bool animations = false;

    explicit Scene(GridFixture &fixture, EpgGridNotifier *shared = nullptr)
        : f(fixture)
        , time(std::make_shared<ManualScreenTime>(fixture.now))
    {
        accounts.setActiveProfileId(kUser);
        router = std::make_unique<AppRouter>(&accounts);
        router->setScreenComponent(QStringLiteral("EpgGridScreenV2"),
                                   QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/EpgGrid/EpgGridScreenV2.qml")));
        if (!shared)
            grid = f.notifier();
        m_grid = shared ? shared : grid.get();
    }
    ~Scene() { S::setDependencyOverride({}); }

    EpgGridNotifier *notifier() const { return m_grid; }

    bool load(const QSize &size = QSize(1920, 1080), std::function<void(S::Dependencies &)> adjust = {})
    {
        S::Dependencies deps;
        deps.grid = m_grid;
        deps.settings = f.settings.get();
        deps.activeProfile = [this] { return f.active; };
        deps.time = time;
        deps.gate = [](QString) -> QCoro::Task<bool> { co_return true; };
        deps.streamUrl = [this](Channel c) -> QCoro::Task<QString> {
            resolved << c.id;
            co_return c.streamUrl.value_or(QString());
        };
        if (adjust)
            adjust(deps);
        S::setDependencyOverride([deps] { return deps; });
        QCoro::Qml::registerTypes();
        h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), router.get());
        const QByteArray scene = QByteArrayLiteral(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; animationsEnabled: %1; focus: true }
        )qml")
                                     .replace("%1", animations ? "true" : "false");
        if (!h.loadQml(scene, size))
            return false;
        router->go(QStringLiteral("/live"));
        return open();
    }
    bool open()
    {
        QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/live/epg"));
        Q_UNUSED(pushed)
        h.waitForFrame();
        if (!settled() || !spinUntil([&] { return focusWithin(QStringLiteral("epgGridKeys")); }))
            return false;
        // The page the guide covered may have just given up its scope: select waits for that.
        waitForCooldown();
        return true;
    }
    // Until the focus engine's select cooldown after a closed screen is over.
    void waitForCooldown()
    {
        QTRY_VERIFY(!GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kSelectCooldownMs + 100));
    }
    QQuickItem *page() const
    {
        auto *view = h.item(QStringLiteral("routerView"));
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    S *state() const { return page() ? page()->findChild<S *>(QStringLiteral("epgGridState")) : nullptr; }
    bool settled()
    {
        return spinUntil([&] {
            return state() && !m_grid->state().isLoading && !m_grid->state().isSearching && !m_grid->searchRunning();
        }) && (testsupport::pump(30), true);
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        h.keyClick(k, modifiers);
        testsupport::pump(5);
    }
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c) {
            QTest::keyClick(h.window(), *c);
            testsupport::pump(5);
        }
    }
    // An item by name: an object child, or an item of the visual tree (delegates).
    QQuickItem *find(const QString &name) const
    {
        if (!page())
            return nullptr;
        if (auto *child = page()->findChild<QQuickItem *>(name))
            return child;
        std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == name)
                return item;
            for (QQuickItem *c : item->childItems()) {
                if (QQuickItem *found = walk(c))
                    return found;
            }
            return nullptr;
        };
        return walk(page());
    }
    bool focusWithin(const QString &name) const
    {
        for (QQuickItem *item = h.activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == name)
                return true;
        }
        return false;
    }
    QString focusedName() const
    {
        for (QQuickItem *item = h.activeFocusItem(); item; item = item->parentItem()) {
            if (!item->objectName().isEmpty())
                return item->objectName();
        }
        return {};
    }
    // In the bar: Left until the focused control lies over the category selector's column
    // (Down from there is the selector; from the bar's middle it is the grid).
    bool barOverSelector()
    {
        QQuickItem *selector = find(QStringLiteral("epgCategorySelector"));
        (void)QTest::qWaitFor([this] { return focusWithin(QStringLiteral("epgFullBar")); }, 2000);
        for (int i = 0; selector && i < 12 && focusWithin(QStringLiteral("epgFullBar")); ++i) {
            QQuickItem *f = h.activeFocusItem();
            const QPointF c = f->mapToScene(QPointF(f->width() / 2, f->height() / 2));
            if (c.x() < selector->mapToScene(QPointF(selector->width(), 0)).x())
                return true;
            key(Qt::Key_Left);
        }
        return false;
    }
    QQuickItem *rows() const { return find(QStringLiteral("epgRows")); }
    // Whether the focused row lies wholly inside the list's viewport.
    bool focusedRowVisible() const
    {
        QQuickItem *list = rows();
        const double top = list->property("contentY").toDouble() - list->property("originY").toDouble();
        const double rowTop = state()->focusedRow() * state()->rowHeight();
        return rowTop >= top - 0.5 && rowTop + state()->rowHeight() <= top + list->height() + 0.5;
    }
    QList<QQuickItem *> allShown(const QString &objectName, QQuickItem *from) const
    {
        QList<QQuickItem *> out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item || !item->isVisible())
                return;
            if (item->objectName() == objectName)
                out.append(item);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(from);
        return out;
    }
    QStringList textsOf(const QString &objectName) const
    {
        QStringList out;
        for (QQuickItem *item : allShown(objectName, page()))
            out << item->property("text").toString();
        return out;
    }
    bool shown(const QString &objectName) const { return !allShown(objectName, page()).isEmpty(); }
    // Pixels drawn in the search panel between the bottom of its result list and the bottom of
    // the Clear button, left of that button, that differ from the panel's ground there: nothing
    // of the list may show below it.
    int drawnBelowResults()
    {
        QQuickItem *list = find(QStringLiteral("epgSearchResults"));
        QQuickItem *clear = find(QStringLiteral("epgSearchClear"));
        if (!list || !clear)
            return -1;
        h.waitForFrame();
        testsupport::pump(50);
        h.waitForFrame();
        const QImage shot = h.grab().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = h.window()->effectiveDevicePixelRatio();
        const QRectF listBox = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF clearBox = clear->mapRectToScene(QRectF(0, 0, clear->width(), clear->height()));
        const QRect area = QRectF(QPointF(listBox.left(), listBox.bottom() + 1), QPointF(clearBox.left() - 4, clearBox.bottom()))
                               .toAlignedRect();
        const QRect pixels(area.topLeft() * dpr, area.size() * dpr);
        const QRgb ground = shot.pixel(pixels.topLeft());
        int drawn = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                drawn += shot.pixel(x, y) != ground;
        }
        return drawn;
    }
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        h.waitForFrame();
        testsupport::pump(150);
        h.waitForFrame();
        h.saveScreenshot(dir, name);
    }

private:
    EpgGridNotifier *m_grid = nullptr;
};

} // namespace

class TestEpgGridScreen : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        FocusTooltipService::instance()->hideTooltip();
    }

    void remoteWalkThroughTheGridKeys()
    {
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        S *st = s.state();
        EpgGridNotifier *grid = s.notifier();
        QCOMPARE(grid->state().filter.categoryId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(st->focusedRow(), 0);
        QVERIFY(!s.textsOf(QStringLiteral("epgBlockTitle")).isEmpty());
        s.shot(QStringLiteral("epg_1920_grid"));

        // Rows: Down, Page Down, End and Home keep the focused row on screen.
        for (int i = 0; i < 3; ++i)
            s.key(Qt::Key_Down);
        QCOMPARE(st->focusedRow(), 3);
        s.key(Qt::Key_PageDown);
        QCOMPARE(st->focusedRow(), 8);
        s.key(Qt::Key_End);
        QCOMPARE(st->focusedRow(), 39);
        QTRY_VERIFY(s.focusedRowVisible());
        s.key(Qt::Key_Down); // the last row: nothing
        QCOMPARE(st->focusedRow(), 39);
        s.key(Qt::Key_PageUp);
        QCOMPARE(st->focusedRow(), 34);
        QTRY_VERIFY(s.focusedRowVisible());
        s.key(Qt::Key_Home);
        QCOMPARE(st->focusedRow(), 0);
        QTRY_VERIFY(s.focusedRowVisible());
        // The rows that scrolled into view were loaded (visible ± 5).
        QTRY_VERIFY(grid->state().epgData.contains(guideOf(0)));

        // The window: Right and Left by 30 minutes, with Shift by an hour.
        const QDateTime start = grid->state().windowStart;
        s.key(Qt::Key_Right);
        QCOMPARE(grid->state().windowStart, start.addSecs(1800));
        s.key(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(grid->state().windowStart, start.addSecs(5400));
        s.key(Qt::Key_Left, Qt::ShiftModifier);
        s.key(Qt::Key_Left);
        QCOMPARE(grid->state().windowStart, start);
        // Days: ] and [.
        s.key(Qt::Key_BracketRight);
        QTRY_COMPARE(grid->state().selectedDay, QDate(2026, 3, 15));
        QCOMPARE(st->dateLabel(), QStringLiteral("Sun 15 Mar"));
        s.key(Qt::Key_BracketLeft);
        QTRY_COMPARE(grid->state().selectedDay, QDate(2026, 3, 14));
        // Zoom: + and = in, - out; the label follows.
        s.key(Qt::Key_Plus);
        QCOMPARE(st->zoomLabel(), QStringLiteral("2h"));
        s.key(Qt::Key_Equal);
        QCOMPARE(st->zoomLabel(), QStringLiteral("2h"));
        s.key(Qt::Key_Minus);
        s.key(Qt::Key_Minus);
        QCOMPARE(st->zoomLabel(), QStringLiteral("6h"));
        QCOMPARE(s.find(QStringLiteral("epgZoomLabel"))->property("text").toString(), QStringLiteral("6h"));
        s.key(Qt::Key_Minus);
        s.key(Qt::Key_Minus);
        QCOMPARE(st->zoomLabel(), QStringLiteral("8h"));
        s.key(Qt::Key_Plus);
        s.key(Qt::Key_Plus);
        QCOMPARE(st->zoomLabel(), QStringLiteral("4h"));
        // Prime time and now.
        s.key(Qt::Key_P);
        QTRY_COMPARE(grid->state().windowStart, at(2026, 3, 14, 20));
        s.key(Qt::Key_Right);
        s.key(Qt::Key_N);
        QTRY_COMPARE(grid->state().windowStart, at(2026, 3, 14, 20));

        // S and Ctrl+F open the search panel; Escape in its field closes it.
        s.key(Qt::Key_S);
        QVERIFY(st->searchOpen());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgSearchField")));
        s.key(Qt::Key_Escape);
        QVERIFY(!st->searchOpen());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        s.key(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(st->searchOpen());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgSearchField")));
        s.key(Qt::Key_Escape);
        QVERIFY(!st->searchOpen());
        // F alone and Backspace do nothing.
        s.key(Qt::Key_F);
        s.key(Qt::Key_Backspace);
        QVERIFY(!st->searchOpen());

        // Escape and Backspace on the grid stay on the guide.
        s.key(Qt::Key_Escape);
        s.key(Qt::Key_Backspace);
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QVERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));

        // Up from the first row into the bar; its tooltip shows.
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        QTRY_VERIFY(!FocusTooltipService::instance()->message().isEmpty());
        QVERIFY(grid->state().focusState.focusedRowIndex == 0);
        // Down: the category selector, then the grid.
        s.key(Qt::Key_Down);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("Select Category"));
        s.key(Qt::Key_Down);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        QCOMPARE(st->focusedRow(), 0);

        // Along the bar by Left and Right, select acts: Favorites filters the rows.
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        for (int i = 0; i < 20 && s.focusedName() != u"epgFavorites"; ++i)
            s.key(s.find(QStringLiteral("epgFavorites"))->mapToScene(QPointF()).x()
                          < s.h.activeFocusItem()->mapToScene(QPointF()).x()
                      ? Qt::Key_Left
                      : Qt::Key_Right);
        QCOMPARE(s.focusedName(), QStringLiteral("epgFavorites"));
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("Toggle Favorites"));
        s.key(Qt::Key_Return);
        QVERIFY(st->favoritesOnly());
        QCOMPARE(s.notifier()->state().filteredChannels().size(), 2);
        s.shot(QStringLiteral("epg_1920_favourites"));
        s.key(Qt::Key_Return);
        QVERIFY(!st->favoritesOnly());

        // Left to the bar's back control: select leaves the guide.
        for (int i = 0; i < 20 && !s.focusWithin(QStringLiteral("epgBackButton")); ++i)
            s.key(Qt::Key_Left);
        QVERIFY(s.focusWithin(QStringLiteral("epgBackButton")));
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("Go Back"));
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));
    }

    // Go Back (the remote's Back key, the system's back) leaves the guide like the bar's back
    // control: fresh, from the bar, after a channel; only once the panels on top are closed.
    void goBackLeavesTheGuide()
    {
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        s.key(Qt::Key_Back);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_VERIFY(!s.state());

        // From the bar.
        QVERIFY(s.open());
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        s.key(Qt::Key_Back);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_VERIFY(!s.state());

        // The search panel, the details dialog and the category menu close first.
        QVERIFY(s.open());
        s.key(Qt::Key_S);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgSearchField")));
        s.key(Qt::Key_Back);
        QTRY_VERIFY(!s.state()->searchOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        const Channel first = s.notifier()->state().channels.at(0);
        QTRY_VERIFY(!s.notifier()->state().getProgramsForChannel(first.epgChannelId).isEmpty());
        s.state()->showProgramDetails(s.notifier()->state().getProgramsForChannel(first.epgChannelId).at(0), first);
        QVERIFY(s.state()->detailsOpen());
        s.key(Qt::Key_Back);
        QVERIFY(!s.state()->detailsOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
        s.state()->openCategoryMenu();
        QVERIFY(s.state()->categoryMenuOpen());
        s.key(Qt::Key_Back);
        QVERIFY(!s.state()->categoryMenuOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));

        // The closed menu leaves the keys with its selector; Down is the grid.
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        s.key(Qt::Key_Down);

        // After a channel played from it: the player closes, then the guide.
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        QTRY_VERIFY(!s.state()->isNavigating());
        s.key(Qt::Key_Back);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));

        // Opened on its own (nothing to pop): to the browser.
        QTRY_VERIFY(!s.state());
        s.router->go(QStringLiteral("/live/epg"));
        QTRY_VERIFY(s.state() && !s.notifier()->state().isLoading);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        s.key(Qt::Key_Back);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));
    }

    void heldKeysAndTheCategorySelector()
    {
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        S *st = s.state();
        // A held Down (X11 auto-repeat pairs) moves one row per step and keeps the row visible.
        s.h.holdKey(Qt::Key_Down, 25, 5);
        QCOMPARE(st->focusedRow(), 26);
        QTRY_VERIFY(s.focusedRowVisible());
        // A held Right moves the window in 30-minute steps.
        const QDateTime start = s.notifier()->state().windowStart;
        s.h.holdKey(Qt::Key_Right, 3, 5);
        // (the repeats of one frame move the window once, before that frame)
        QTRY_COMPARE(s.notifier()->state().windowStart, start.addSecs(4 * 1800));
        // Repeats faster than frames: the press moves at once, the four repeats together before
        // the next frame. Inside the time range held, nothing is loaded.
        QVERIFY(s.settled());
        testsupport::pump(EpgGridNotifier::kViewportDebounceMs + 100);
        const int loads = f.windowQueries;
        QSignalSpy moves(s.notifier(), &EpgGridNotifier::windowChanged);
        s.h.holdKey(Qt::Key_Left, 4);
        QTRY_COMPARE(s.notifier()->state().windowStart, start.addSecs(-1800));
        QVERIFY(s.settled());
        QCOMPARE(moves.size(), 2);
        QCOMPARE(f.windowQueries, loads);

        // The selector shows the category; select opens its menu; Down and select choose.
        s.key(Qt::Key_Home);
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        QVERIFY(s.barOverSelector());
        s.key(Qt::Key_Down);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        QCOMPARE(s.textsOf(QStringLiteral("epgCategoryText")), QStringList{QStringLiteral("News")});
        s.key(Qt::Key_Return);
        QVERIFY(st->categoryMenuOpen());
        QTRY_VERIFY(s.shown(QStringLiteral("epgCategoryEntry_2")));
        QCOMPARE(s.allShown(QStringLiteral("epgCategoryEntry_2"), s.page()).first()->childItems().first()->property("text").toString(),
                 QStringLiteral("Світ"));
        s.shot(QStringLiteral("epg_1280_category_menu"));
        // Back dismisses without a change.
        s.key(Qt::Key_Escape);
        QVERIFY(!st->categoryMenuOpen());
        QCOMPARE(s.notifier()->state().filter.categoryId, std::optional<QString>(QStringLiteral("c1")));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        s.key(Qt::Key_Return);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(s.notifier()->state().filter.categoryId, std::optional<QString>(QStringLiteral("c2")));
        QCOMPARE(s.textsOf(QStringLiteral("epgCategoryText")), QStringList{QStringLiteral("Sport")});
        QCOMPARE(st->focusedRow(), 0);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        // Choosing the same category again reloads it and focuses the first row.
        for (int i = 0; i < 3; ++i)
            s.key(Qt::Key_Down);
        QCOMPARE(st->focusedRow(), 3);
        s.notifier()->focusRow(0);
        s.key(Qt::Key_Up);
        QVERIFY(s.barOverSelector());
        s.key(Qt::Key_Down);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        s.notifier()->focusRow(3);
        s.key(Qt::Key_Return);
        QCOMPARE(st->menuIndex(), 1);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(st->focusedRow(), 0);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        s.key(Qt::Key_Up);
        QVERIFY(s.barOverSelector());
        s.key(Qt::Key_Down);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        // Keys the selector leaves reach the grid: Right moves the window.
        const QDateTime before = s.notifier()->state().windowStart;
        s.key(Qt::Key_Right);
        QCOMPARE(s.notifier()->state().windowStart, before.addSecs(1800));
    }

    // Held-key stepping counts keys, not the time between them: Right pressed four times
    // 150 ms apart, or held with repeats 20 ms apart, handled in one burst after a 500 ms
    // block, moves the window one step per press and per repeat.
    void windowStepsAfterABusyMoment_data()
    {
        QTest::addColumn<QList<KeyBurst::Key>>("keys");
        QTest::addColumn<int>("steps");
        QTest::newRow("four presses 150 ms apart") << KeyBurst::taps(Qt::Key_Right, 4, 150) << 4;
        QTest::newRow("held 100 ms, repeats 20 ms apart") << KeyBurst::held(Qt::Key_Right, 100) << 5;
    }
    void windowStepsAfterABusyMoment()
    {
        QFETCH(QList<KeyBurst::Key>, keys);
        QFETCH(int, steps);
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        s.key(Qt::Key_Down);
        QVERIFY(s.settled());
        const QDateTime start = s.notifier()->state().windowStart;
        s.h.burst(keys);
        QTRY_COMPARE(s.notifier()->state().windowStart, start.addSecs(steps * 1800));
    }

    void enterPlaysThroughTheParentalGate()
    {
        ScreenData f;
        f.settings->setParentalControlEnabled(true);
        Scene s(f);
        const QString hash = PinHash::hashPin(QStringLiteral("2580"));
        QVERIFY2(s.load(QSize(1280, 720),
                        [&](S::Dependencies &deps) {
                            deps.gate = {};
                            deps.gateProfileId = [] { return kUser; };
                            deps.gatePinHash = [hash] { return std::optional<QString>(hash); };
                        }),
                 qPrintable(s.h.errors()));
        S *st = s.state();
        QVERIFY(st->parentalGate());
        // Row 6 has no guide data: Enter plays it all the same, with its stored address.
        s.notifier()->focusRow(6);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QCOMPARE(s.resolved, QStringList{QStringLiteral("p1_ch_6")});
        const RoutePage player = s.router->pages().last();
        QCOMPARE(player.arguments.value(QStringLiteral("url")).toString(), QStringLiteral("http://127.0.0.1:9/live/6.ts"));
        QCOMPARE(player.arguments.value(QStringLiteral("channelName")).toString(), QStringLiteral("Channel 6"));
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QTRY_VERIFY(!st->isNavigating());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        // Select right after the player closed is swallowed (the focus engine's cooldown).
        if (GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kSelectCooldownMs)) {
            s.key(Qt::Key_Return);
            testsupport::pump(50);
            QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
            QCOMPARE(s.resolved.size(), 1);
        }
        s.waitForCooldown();

        // An adult name asks for the PIN; cancelling keeps the guide.
        s.notifier()->focusRow(2);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->parentalGate()->dialogOpen());
        QTRY_VERIFY(s.find(QStringLiteral("epgPinDialog"))->isVisible());
        s.shot(QStringLiteral("epg_1280_pin"));
        s.key(Qt::Key_Escape);

        QTRY_VERIFY(!st->parentalGate()->dialogOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        // The right PIN starts it.
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->parentalGate()->dialogOpen());
        s.type("2580");
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QCOMPARE(s.router->pages().last().arguments.value(QStringLiteral("channelName")).toString(),
                 QStringLiteral("Adult Movies"));
    }

    // Providers list groups without channels, and hiding adult names can empty one: the guide
    // opens on the first category that shows channels, and over an empty list the category
    // selector stays, takes the focus and leads to another category.
    void categoriesWithoutChannelsByKeys()
    {
        GridFixture f;
        f.settings->setHideAdultChannels(true);
        f.addCategory(kUser, QStringLiteral("e1"), QStringLiteral("Empty Group"), 1);
        f.addCategory(kUser, QStringLiteral("e2"), QStringLiteral("After Dark"), 2);
        f.addCategory(kUser, QStringLiteral("c1"), QStringLiteral("News"), 3);
        f.addChannels(kUser, QStringLiteral("e2"), 0, 3, [](int i) { return QStringLiteral("Adult %1").arg(i); });
        f.addChannels(kUser, QStringLiteral("c1"), 3, 5);
        // Router animations off: with them this harness's placeholder page below the guide takes
        // the keys back after a previous scene (the whole-application walk covers them).
        Scene s(f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        S *st = s.state();
        EpgGridNotifier *grid = s.notifier();
        QCOMPARE(grid->state().filter.categoryId, std::optional<QString>(QStringLiteral("c1")));
        QVERIFY(st->hasChannels());
        QCOMPARE(st->categoryText(), QStringLiteral("News"));

        // The selector's menu by keys: Up into the bar, along it to its left part, Down to the
        // selector, select, Up twice.
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        QVERIFY(s.barOverSelector());
        s.key(Qt::Key_Down);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->categoryMenuOpen());
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Up);
        QCOMPARE(st->menuIndex(), 0);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(grid->state().filter.categoryId, std::optional<QString>(QStringLiteral("e1")));
        QCOMPARE(s.textsOf(QStringLiteral("epgEmptyText")), QStringList{QStringLiteral("No channels found")});
        // The selector stays over the empty list and holds the focus; Down keeps it there.
        QVERIFY(s.shown(QStringLiteral("epgCategorySelector")));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        s.shot(QStringLiteral("epg_1280_empty_category"));
        s.key(Qt::Key_Down);
        QVERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        // The adult-only group is empty too; then News again.
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->categoryMenuOpen());
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(grid->state().filter.categoryId, std::optional<QString>(QStringLiteral("e2")));
        QVERIFY(!st->hasChannels());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCategorySelector")));
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->categoryMenuOpen());
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(grid->state().filter.categoryId, std::optional<QString>(QStringLiteral("c1")));
        QVERIFY(st->hasChannels());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedRow(), 1);
    }

    void barsAtSixHundredAndBelow()
    {
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(600, 800)), qPrintable(s.h.errors()));
        S *st = s.state();
        QVERIFY(st->fullBar());
        QVERIFY(s.find(QStringLiteral("epgFullBar"))->isVisible());
        QVERIFY(!s.find(QStringLiteral("epgCompactBar"))->isVisible());
        QVERIFY(s.find(QStringLiteral("epgZoomIn"))->isVisible());
        QCOMPARE(s.textsOf(QStringLiteral("epgDateLabel")), QStringList{QStringLiteral("Sat 14 Mar")});

        s.h.resize(QSize(599, 800));
        QTRY_VERIFY(!st->fullBar());
        QVERIFY(st->narrow() && st->phonePortrait());
        QVERIFY(!s.find(QStringLiteral("epgFullBar"))->isVisible());
        QVERIFY(s.find(QStringLiteral("epgCompactBar"))->isVisible());
        QVERIFY(!s.find(QStringLiteral("epgZoomIn"))->isVisible());
        QCOMPARE(s.textsOf(QStringLiteral("epgCompactDateLabel")), QStringList{QStringLiteral("Sat, Mar 14")});
        QCOMPARE(st->channelColumnWidth(), 140 * st->scale());
        QCOMPARE(st->rowHeight(), 64 * st->scale());
        // The five feature buttons act; zoom works by keys only.
        QStringList labels;
        for (const char *key : {"favorites", "now", "prime", "search", "today"})
            labels << s.find(QStringLiteral("epgFeature_") + QLatin1String(key))->property("label").toString();
        QCOMPARE(labels, (QStringList{"Favorites", "Now", "Prime", "Search", "Today"}));
        s.h.mouseClick(s.h.centreOf(s.find(QStringLiteral("epgFeature_favorites"))));
        QVERIFY(st->favoritesOnly());
        QCOMPARE(s.find(QStringLiteral("epgFeature_favorites"))->property("icon").toString(), QStringLiteral("star"));
        s.h.mouseClick(s.h.centreOf(s.find(QStringLiteral("epgFeature_favorites"))));
        QVERIFY(!st->favoritesOnly());
        s.key(Qt::Key_Minus);
        QCOMPARE(st->zoomLabel(), QStringLiteral("6h"));
        // Programmes continue to the right: the fade shows.
        QTRY_VERIFY(s.find(QStringLiteral("epgFadeRight"))->isVisible());
        QVERIFY(!s.find(QStringLiteral("epgFadeLeft"))->isVisible());
        s.shot(QStringLiteral("epg_599x800_compact"));

        s.h.resize(QSize(400, 800));
        QTRY_COMPARE(st->channelColumnWidth(), 140 * st->scale());
        s.key(Qt::Key_Plus);
        s.shot(QStringLiteral("epg_400x800_phone_portrait"));
        // The compact bar is reached by keys too.
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgCompactBar")));
    }

    // The guide's sizes follow the display scale with the user's interface scale ("XXL" is
    // 1.45): rows, channel column and block text grow with it, and shrink back with it.
    void theGuideFollowsTheInterfaceScale()
    {
        DisplayMetrics metrics;
        metrics.setDevicePixelRatio(1.0);
        metrics.setInterfaceScale(1.45);
        ControlStyle::instance()->setMetrics(&metrics);
        const auto restore = qScopeGuard([] { ControlStyle::instance()->setMetrics(nullptr); });
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(1920, 1080)), qPrintable(s.h.errors()));
        S *st = s.state();
        QCOMPARE(st->scale(), metrics.dprScale());
        QVERIFY(qAbs(st->scale() - 1.5 * 1.45) < 1e-9);
        const qreal bigRow = st->rowHeight();
        s.shot(QStringLiteral("epg_xxl"));
        metrics.setInterfaceScale(1.0);
        QTRY_COMPARE(st->scale(), 1.5);
        QVERIFY(st->rowHeight() < bigRow);
    }

    void searchPanel()
    {
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(1920, 1080)), qPrintable(s.h.errors()));
        S *st = s.state();
        s.key(Qt::Key_S);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgSearchField")));
        QCOMPARE(st->searchView(), QStringLiteral("hint"));
        QCOMPARE(s.textsOf(QStringLiteral("epgSearchMessageText")), QStringList{QStringLiteral("Start typing to search programs")});
        s.shot(QStringLiteral("epg_1920_search_hint"));

        // Two letters: at most 50 results whose titles hold them.
        s.type("Sh");
        QVERIFY(s.settled());
        QCOMPARE(st->searchView(), QStringLiteral("results"));
        QCOMPARE(st->searchResults().size(), 50);
        for (const QVariant &r : st->searchResults())
            QVERIFY(r.toMap().value(QStringLiteral("title")).toString().contains(QStringLiteral("Sh")));
        const QVariantMap first = st->searchResults().first().toMap();
        QVERIFY(first.value(QStringLiteral("when")).toString().startsWith(QStringLiteral("Sat, Mar 14 • 20:00 - 20:30")));
        // The row cut by the list's bottom edge draws none of its icons below the list.
        QCOMPARE(s.drawnBelowResults(), 0);
        // One deleted: back to the hint, results emptied.
        s.key(Qt::Key_Backspace);
        QVERIFY(s.settled());
        QCOMPARE(st->searchView(), QStringLiteral("hint"));
        QVERIFY(st->searchResults().isEmpty());
        s.key(Qt::Key_Backspace);
        s.type("cup");
        QVERIFY(s.settled());
        QCOMPARE(st->searchResults().size(), 2);
        QCOMPARE(s.textsOf(QStringLiteral("epgSearchResultChannel")), QStringList{QStringLiteral("Channel 44")});
        s.shot(QStringLiteral("epg_1920_search_results"));
        QCOMPARE(s.drawnBelowResults(), 0);
        s.type("zzz");
        QVERIFY(s.settled());
        QCOMPARE(st->searchView(), QStringLiteral("empty"));
        QCOMPARE(s.textsOf(QStringLiteral("epgSearchMessageText")), QStringList{QStringLiteral("No programs found")});
        for (int i = 0; i < 3; ++i)
            s.key(Qt::Key_Backspace);
        QVERIFY(s.settled());

        // Escape while editing leaves editing first, then the caret mode; the next one closes.
        s.key(Qt::Key_Escape);
        QVERIFY(st->searchOpen());
        s.key(Qt::Key_Escape);
        QVERIFY(st->searchOpen());
        s.key(Qt::Key_Escape);
        QVERIFY(!st->searchOpen());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        QVERIFY(s.notifier()->state().searchResults.isEmpty());

        // Open again: the field is empty. Down to the first result, select: the other
        // category's channel, its row and the window 30 minutes before the programme.
        s.key(Qt::Key_S);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgSearchField")));
        QCOMPARE(st->searchText(), QString());
        s.type("cup");
        QVERIFY(s.settled());
        s.key(Qt::Key_Down);
        QCOMPARE(st->searchFocus(), 0);
        s.key(Qt::Key_Down);
        QCOMPARE(st->searchFocus(), 1);
        s.key(Qt::Key_Down);
        QCOMPARE(st->searchFocus(), int(S::ClearButton));
        s.key(Qt::Key_Right);
        QCOMPARE(st->searchFocus(), int(S::CancelButton));
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Up);
        QCOMPARE(st->searchFocus(), 0);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QVERIFY(!st->searchOpen());
        const EpgGridState &g = s.notifier()->state();
        QCOMPARE(g.filter.categoryId, std::optional<QString>(QStringLiteral("c2")));
        QCOMPARE(g.focusedChannel()->name, QStringLiteral("Channel 44"));
        QCOMPARE(g.windowStart, at(2026, 3, 15, 8, 30));
        // The date label names the day the window starts on.
        QCOMPARE(g.selectedDay, QDate(2026, 3, 15));
        QCOMPARE(st->dateLabel(), QStringLiteral("Sun 15 Mar"));
        QTRY_VERIFY(s.focusedRowVisible());
        QTRY_VERIFY(g.epgData.contains(guideOf(44)));

        // A result without a channel changes nothing.
        const QDateTime start = g.windowStart;
        s.key(Qt::Key_S);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgSearchField")));
        s.type("highlights");
        QVERIFY(s.settled());
        QCOMPARE(st->searchResults().size(), 1);
        QVERIFY(!st->searchResults().first().toMap().value(QStringLiteral("hasChannel")).toBool());
        st->chooseResult(0);
        QVERIFY(s.settled());
        QVERIFY(!st->searchOpen());
        QCOMPARE(s.notifier()->state().windowStart, start);
        QCOMPARE(s.notifier()->state().focusedChannel()->name, QStringLiteral("Channel 44"));
    }

    void detailsDialog()
    {
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(1920, 1080)), qPrintable(s.h.errors()));
        S *st = s.state();
        // A tap on the block airing now in row 3 opens its details.
        QQuickItem *block = nullptr;
        QTRY_VERIFY(!s.allShown(QStringLiteral("epgBlock"), s.rows()).isEmpty());
        for (QQuickItem *b : s.allShown(QStringLiteral("epgBlock"), s.rows())) {
            if (b->property("live").toBool() && b->parentItem()->parentItem()->parentItem()->property("index").toInt() == 3)
                block = b;
        }
        QVERIFY(block);
        s.h.mouseClick(s.h.centreOf(block));
        QTRY_VERIFY(st->detailsOpen());
        QCOMPARE(st->focusedRow(), 3);
        QVERIFY(st->detailsLive());
        QCOMPARE(st->detailsChannel(), QStringLiteral("Перший канал"));
        QCOMPARE(st->detailsTime(), QStringLiteral("20:00 - 20:30"));
        QCOMPARE(st->detailsFocus(), QStringLiteral("watch"));
        QVERIFY(s.shown(QStringLiteral("epgDetailsLive")));
        s.shot(QStringLiteral("epg_1920_details"));
        s.key(Qt::Key_Left);
        QCOMPARE(st->detailsFocus(), QStringLiteral("close"));
        s.key(Qt::Key_Return);
        QVERIFY(!st->detailsOpen());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));
        // Back closes too; Watch Now plays the channel.
        s.h.mouseClick(s.h.centreOf(block));
        QTRY_VERIFY(st->detailsOpen());
        s.key(Qt::Key_Escape);
        QVERIFY(!st->detailsOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
        s.h.mouseClick(s.h.centreOf(block));
        QTRY_VERIFY(st->detailsOpen());
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QCOMPARE(s.router->pages().last().arguments.value(QStringLiteral("channelName")).toString(),
                 QStringLiteral("Перший канал"));

        // A programme that has not started: only Close, which has the focus.
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QTRY_VERIFY(!st->isNavigating());
        s.waitForCooldown();
        const EpgProgram later = s.notifier()->state().getProgramsForChannel(guideOf(3)).last();
        st->showProgramDetails(later, s.notifier()->state().channels.at(3));
        QVERIFY(!st->detailsLive());
        QCOMPARE(st->detailsFocus(), QStringLiteral("close"));
        s.key(Qt::Key_Right);
        QCOMPARE(st->detailsFocus(), QStringLiteral("close"));
        s.key(Qt::Key_Return);
        QVERIFY(!st->detailsOpen());
    }

    // A row the guide asks to show while its rows have no height yet (a reopened guide whose
    // load ends before its first layout, a window shorter than the bar) comes into view once
    // they get their height, also while the grid does not have the keys yet.
    void aRowAskedForBeforeTheRowsHaveAHeightComesIntoView()
    {
        ScreenData f;
        auto grid = f.notifier();
        Scene s(f, grid.get());
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        QQuickItem *rows = s.rows();
        QVERIFY(rows);
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        s.h.resize(QSize(1280, 40));
        QTRY_VERIFY(rows->height() <= 0);
        grid->focusRow(30);
        QTRY_COMPARE(s.state()->focusedRow(), 30);
        emit s.state()->ensureRowVisible(30, true);
        QVERIFY(!s.focusedRowVisible());
        s.h.resize(QSize(1280, 720));
        QTRY_VERIFY(rows->height() > 0);
        QVERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        QTRY_VERIFY(s.focusedRowVisible());
    }

    // A reopened guide whose load ends before its first frame: the kept row is asked for while
    // the list has not laid out its rows at their height yet, and is in view once it has.
    void theKeptRowShowsWhenTheLoadEndsBeforeTheFirstFrame()
    {
        ScreenData f;
        auto grid = f.notifier();
        Scene s(f, grid.get());
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        grid->focusRow(30);
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));

        // The guide's load starts and ends while no frame is drawn.
        QObject watch;
        bool loading = false;
        bool loaded = false;
        QObject::connect(grid.get(), &EpgGridNotifier::stateChanged, &watch, [&] {
            if (grid->state().isLoading)
                loading = true;
            else if (loading)
                loaded = true;
        });
        FrameHold hold(s.h.window());
        QSignalSpy frames(s.h.window(), &QQuickWindow::frameSwapped);
        QCoro::Task<QVariant> pushed = s.router->push(QStringLiteral("/live/epg"));
        Q_UNUSED(pushed)
        QTRY_VERIFY(loaded && s.state());
        QCOMPARE(s.state()->focusedRow(), 30);
        QCOMPARE(frames.count(), 0);
        hold.release();
        QVERIFY(s.h.waitForFrame());
        QTRY_VERIFY(s.focusedRowVisible());
    }

    void theGuideKeepsItsStateForTheNextVisit()
    {
        ScreenData f;
        auto grid = f.notifier();
        Scene s(f, grid.get());
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        s.key(Qt::Key_Minus);
        s.key(Qt::Key_Right);
        s.h.holdKey(Qt::Key_Down, 29, 5);
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")) || s.focusWithin(QStringLiteral("epgGridKeys")));
        s.notifier()->toggleFavorites();
        s.notifier()->toggleFavorites();
        s.notifier()->focusRow(30);
        const QDateTime start = grid->state().windowStart;
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_VERIFY(!s.state());
        // Opened again: the same window, zoom and row, in view.
        QVERIFY(s.open());
        QCOMPARE(grid->state().windowStart, start);
        QCOMPARE(s.state()->zoomLabel(), QStringLiteral("6h"));
        QCOMPARE(s.state()->focusedRow(), 30);
        QTRY_VERIFY(s.focusedRowVisible());
        QTRY_VERIFY(grid->state().epgData.contains(guideOf(30)));
        // The favourites filter survives too.
        s.key(Qt::Key_Home);
        s.key(Qt::Key_Up);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        s.state()->toggleFavorites();
        QVERIFY(s.state()->favoritesOnly());
        s.router->pop();
        QTRY_VERIFY(!s.state());
        QVERIFY(s.open());
        QVERIFY(s.state()->favoritesOnly());
        QCOMPARE(grid->state().filteredChannels().size(), 2);
        QCOMPARE(s.find(QStringLiteral("epgFavorites"))->property("icon").toString(), QStringLiteral("star"));
    }
};

// The guide reloads when the active profile changes and when a synchronisation completes, with
// the real profile store and a real sync against the fake provider.
class TestEpgGridReloads : public QObject {
    Q_OBJECT

private slots:
    void aProfileChangeReloadsTheGuide()
    {
        ScreenData f;
        // A second profile without categories.
        f.addChannels(QStringLiteral("p2"), QStringLiteral("x"), 500, 4, [](int i) { return QStringLiteral("Second %1").arg(i); });
        for (const QString &id : {QStringLiteral("p1"), QStringLiteral("p2")}) {
            UsersCompanion row = UsersCompanion::insert(id, id, 1);
            row.createdAt = f.now;
            awaited(f.database->insertUser(row));
        }
        SecureCredentialService credentials(std::make_shared<testsupport::MemorySecretStore>());
        ActiveUserNotifier::Dependencies u;
        u.database = f.database.get();
        u.credentials = &credentials;
        ActiveUserNotifier users(u);
        awaited(users.setActiveUser(QStringLiteral("p1")));

        EpgGridNotifier::Dependencies g = f.dependencies();
        g.activeProfile = EpgNotifier::profileOf(&users);
        EpgGridNotifier grid(g);
        Scene s(f, &grid);
        testsupport::LogCapture log({LogCategory::Auth});
        QVERIFY2(s.load(QSize(1280, 720),
                        [&](S::Dependencies &deps) {
                            deps.users = &users;
                            deps.activeProfile = EpgNotifier::profileOf(&users);
                        }),
                 qPrintable(s.h.errors()));
        QCOMPARE(grid.state().channels.size(), 40);
        QCOMPARE(s.textsOf(QStringLiteral("epgCategoryText")), QStringList{QStringLiteral("News")});

        awaited(users.setActiveUser(QStringLiteral("p2")));
        QVERIFY(s.settled());
        QTRY_COMPARE(grid.state().channels.size(), 4);
        QVERIFY(!grid.state().filter.categoryId);
        QCOMPARE(s.state()->categoryText(), QStringLiteral("All Categories"));
        QVERIFY(log.contains(QStringLiteral("[EPG_GRID] User changed, refreshing data...")));
        // And back: the first category of the first profile again.
        awaited(users.setActiveUser(QStringLiteral("p1")));
        QVERIFY(s.settled());
        QTRY_COMPARE(grid.state().channels.size(), 40);
        QCOMPARE(grid.state().filter.categoryId, std::optional<QString>(QStringLiteral("c1")));
    }

    void aCompletedSyncReloadsTheGuide()
    {
        GridFixture f;
        fake::ProviderOptions options;
        options.liveCount = 20;
        options.vodCount = 0;
        options.seriesCount = 0;
        options.categoriesPerSection = 2;
        options.quirks = false;
        fake::FakeProvider provider(options);
        QVERIFY(provider.listen());
        HttpClient http;
        XtreamCodesClient api(&http);
        M3uParser m3u(&http);
        EpgParser guide(&http);

        UsersCompanion row = UsersCompanion::insert(QStringLiteral("p1"), QStringLiteral("Main"), 0);
        row.serverUrl = provider.baseUrl().toString();
        row.createdAt = f.now;
        row.isActive = true;
        awaited(f.database->insertUser(row));
        User user = userFromRow(*awaited(f.database->getUserById(QStringLiteral("p1"))));
        user.serverUrl = provider.baseUrl().toString();
        user.username = provider.username();
        user.password = provider.password();
        f.active = user;

        auto runs = std::make_shared<SyncRunRegistry>();
        ContentDownloadNotifier::Dependencies d;
        d.database = f.database.get();
        d.api = &api;
        d.currentProfile = [&f] { return f.active; };
        d.runs = runs;
        ContentDownloadNotifier downloads(d);
        SyncNotifier::Dependencies sd;
        sd.database = f.database.get();
        sd.api = &api;
        sd.m3uParser = &m3u;
        sd.epgParser = &guide;
        sd.downloads = &downloads;
        sd.profiles.current = [&f] { return f.active; };
        sd.runs = runs;
        sd.clearImageCache = [] {};
        sd.timing.sectionPause = std::chrono::milliseconds(10);
        sd.timing.pollInterval = std::chrono::milliseconds(20);
        sd.timing.idleDelay = std::chrono::milliseconds(150);
        SyncNotifier sync(sd);

        Scene s(f);
        testsupport::LogCapture log({LogCategory::Sync});
        QVERIFY2(s.load(QSize(1280, 720), [&](S::Dependencies &deps) { deps.sync = &sync; }), qPrintable(s.h.errors()));
        // Nothing downloaded yet: the grid says so and is not left loading.
        QVERIFY(!s.state()->hasChannels());
        QCOMPARE(s.textsOf(QStringLiteral("epgEmptyText")), QStringList{QStringLiteral("No channels found")});
        QVERIFY(!s.shown(QStringLiteral("epgCategorySelector")));

        QVERIFY(awaited(sync.syncLiveTv()));
        QTRY_COMPARE(sync.state().stage, SyncStage::Complete);
        QVERIFY(s.settled());
        QTRY_VERIFY(s.state()->hasChannels());
        QVERIFY(log.contains(QStringLiteral("[EPG_GRID] Sync completed, refreshing data...")));
        QCOMPARE(s.notifier()->state().categories.size(), 2);
        QVERIFY(s.shown(QStringLiteral("epgCategorySelector")));
    }
};

// Keys as X11 sends them, through xdotool into the real window (its own ctest entry runs this
// class on the X server; elsewhere it is skipped): arrows, XF86Back, a held key's auto-repeat,
// Shift, Ctrl and the bracket and plus keys.
class TestEpgGridX11 : public QObject {
    Q_OBJECT

    static bool xdo(const QStringList &args)
    {
        return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs the X server (ctest entry test_epg_grid_x11)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
    }

    void keysAsX11SendsThem()
    {
        ScreenData f;
        Scene s(f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        const QString window = QString::number(s.h.window()->winId());
        QVERIFY(xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        QTRY_VERIFY(s.h.window()->isActive());
        EpgGridNotifier *grid = s.notifier();

        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down")}));
        QTRY_COMPARE(s.state()->focusedRow(), 2);
        // Escape stays on the guide.
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Escape")}));
        testsupport::pump(200);
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
        QVERIFY(s.focusWithin(QStringLiteral("epgGridKeys")));

        // A held Down: the server's auto-repeat moves on row by row; the row stays in view.
        QVERIFY(xdo({QStringLiteral("keydown"), QStringLiteral("Down")}));
        testsupport::pump(1500);
        QVERIFY(xdo({QStringLiteral("keyup"), QStringLiteral("Down")}));
        testsupport::pump(100);
        QVERIFY2(s.state()->focusedRow() > 6, qPrintable(QString::number(s.state()->focusedRow())));
        QTRY_VERIFY(s.focusedRowVisible());

        const QDateTime start = grid->state().windowStart;
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("shift+Right")}));
        QTRY_COMPARE(grid->state().windowStart, start.addSecs(3600));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("bracketright")}));
        QTRY_COMPARE(grid->state().selectedDay, QDate(2026, 3, 15));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("plus")}));
        QTRY_COMPARE(s.state()->zoomLabel(), QStringLiteral("2h"));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("minus")}));
        QTRY_COMPARE(s.state()->zoomLabel(), QStringLiteral("4h"));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("ctrl+f")}));
        QTRY_VERIFY(s.state()->searchOpen());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgSearchField")));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("XF86Back")}));
        QTRY_VERIFY(!s.state()->searchOpen());

        // Home, Up into the bar, Left to its back control, Return leaves.
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Home"), QStringLiteral("Up")}));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("epgFullBar")));
        for (int i = 0; i < 20 && !s.focusWithin(QStringLiteral("epgBackButton")); ++i) {
            QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Left")}));
            testsupport::pump(30);
        }
        QVERIFY(s.focusWithin(QStringLiteral("epgBackButton")));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));

        // Opened again, the remote's Back leaves it.
        QTRY_VERIFY(!s.state());
        QVERIFY(s.open());
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("XF86Back")}));
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));
    }
};

QM_TEST_CLASS(TestEpgGridScreen)
QM_TEST_CLASS(TestEpgGridReloads)
QM_TEST_CLASS(TestEpgGridX11)
#include "tst_epg_grid_screen.moc"
