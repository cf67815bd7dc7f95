// Costs on the key path: spatial search over many targets, one key through the engine, and
// the tooltip's layout and paint. Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_focus
#include "presentation/graphics/graphics_backend.h"
#include <cstdio>
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/services/focus/tooltip_painter.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

// A grid of `count` cards of 180 x 100 with 20 between them, registered as targets.
struct Grid {
    // Places the cards in rows of eight, 200 apart across and 120 down: card 9 is in column 1 of
    // row 1, at (200, 120). The number in a card's id is its index.
    explicit Grid(int count)
    {
        window.resize(1920, 1080);
        const int columns = 8;
        for (int i = 0; i < count; ++i) {
            // The window's content item becomes parent and owner, so the cards die with the window
            // and the vector holds plain pointers.
            auto *item = new QQuickItem(window.contentItem());
            item->setPosition(QPointF((i % columns) * 200.0, (i / columns) * 120.0));
            item->setSize(QSizeF(180, 100));
            items.push_back(item);
            SpatialNavigationEngine::instance()->registerTarget(
                QStringLiteral("card_%1").arg(i), item, item, QStringLiteral("grid"));
        }
    }
    // The engine is shared by the whole process. This body runs before the window member is
    // destroyed, so no target is left pointing at a deleted card.
    ~Grid() { SpatialNavigationEngine::instance()->resetForTests(); }
    QQuickWindow window;
    std::vector<QQuickItem *> items;
};

void BM_FindTarget(benchmark::State &state)
{
    Grid grid(int(state.range(0)));
    // Starts in the middle so that there are cards on every side: of 50, card_25 is in row 3, with
    // card_33 right below it.
    const QString from = QStringLiteral("card_%1").arg(state.range(0) / 2);
    auto *engine = SpatialNavigationEngine::instance();
    for (auto _ : state) {
        auto found = engine->findTarget(from, NavDirection::Down);
        benchmark::DoNotOptimize(found);
    }
    // Gives the library the size behind each timing, from which Complexity() fits a growth curve
    // over the three sizes.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindTarget)->Arg(50)->Arg(500)->Arg(5000)->Complexity();

void BM_KeyThroughEngine(benchmark::State &state)
{
    // Clears the shared engine, so scopes from earlier work do not add to the count under test.
    GlobalFocusEngine::instance()->resetForTests();
    std::vector<std::unique_ptr<FocusScopeRegistration>> screens;
    for (int i = 0; i < state.range(0); ++i)
        screens.push_back(std::make_unique<FocusScopeRegistration>(QStringLiteral("screen_%1").arg(i)));
    int moves = 0;
    // Returns true from the first call (1 > 0), and does almost nothing else, so the time is that
    // of the engine's own path.
    screens.back()->setNavigationOverride([&moves](NavDirection) { return ++moves > 0; });
    for (auto _ : state) {
        auto r = GlobalFocusEngine::instance()->handleKeyEvent(Qt::Key_Down, KeyEventKind::Down);
        benchmark::DoNotOptimize(r);
    }
    // Unregisters the scopes while the counter captured by the override still exists; it is
    // declared later and would be destroyed first.
    screens.clear();
    GlobalFocusEngine::instance()->resetForTests();
}
BENCHMARK(BM_KeyThroughEngine)->Arg(1)->Arg(10);

void BM_TooltipLayout(benchmark::State &state)
{
    QQuickWindow window;
    TooltipPainter painter(window.contentItem());
    painter.setSize(QSizeF(1280, 720));
    painter.setTargetRect(QRectF(600, 300, 80, 40));
    painter.setPosition(TooltipPosition::Below);
    int i = 0;
    for (auto _ : state) {
        // A new text each time: nothing cached.
        painter.setMessage(QStringLiteral("Manage Users %1").arg(i++));
        // Asks for the geometry that depends on the new text, so the loop times more than the
        // setter.
        benchmark::DoNotOptimize(painter.bubbleRect());
    }
}
BENCHMARK(BM_TooltipLayout);

void BM_TooltipPaint(benchmark::State &state)
{
    QQuickWindow window;
    TooltipPainter painter(window.contentItem());
    painter.setSize(QSizeF(1280, 720));
    painter.setTargetRect(QRectF(600, 300, 80, 40));
    painter.setPosition(TooltipPosition::Below);
    painter.setMessage(QStringLiteral("Submit Feedback"));
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Wipes the previous tooltip so that translucent pixels do not build up. This fill is part
        // of the measured time.
        target.fill(Qt::transparent);
        // Lives for one iteration, so painting has ended before the next fill touches the image.
        QPainter p(&target);
        painter.paint(&p);
    }
}
BENCHMARK(BM_TooltipPaint);

} // namespace

int main(int argc, char **argv)
{
    // Comes first, because the windows and text used by the benchmarks need a running GUI
    // application.
    QGuiApplication app(argc, argv);
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
