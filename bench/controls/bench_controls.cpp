// Costs of the focusable controls on a catalogue screen: building a grid of cards, moving the
// focus between them (with and without drawing the frame), one list step of the scrolling
// behaviour, and a typed key through the text field.
// Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_controls
#include "presentation/graphics/graphics_backend.h"
#include <cstdio>
#include "presentation/behaviours/list_scroll_behaviour.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <clocale>
#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)

namespace {

// One engine for all benchmarks, built on the first call, which must come after the
// QGuiApplication exists. It is not deleted, so no engine is torn down during static destruction,
// when the application object is already gone.
QQmlEngine &engine()
{
    static QQmlEngine *e = [] {
        auto *created = new QQmlEngine;
        created->addImportPath(QStringLiteral("qrc:/qt/qml"));
        return created;
    }();
    return *e;
}

// Builds the QML text by splicing the count and the glow flag between raw string pieces. A count
// of 64 gives 8 rows of 8 cards, named card0 to card63; BM_FocusMove finds them by that prefix.
QByteArray gridQml(int count, bool glow = true)
{
    return QByteArray(R"(
import QtQuick
import Quillmere.Controls
Grid {
    columns: 8
    spacing: 20
    Repeater {
        model: )") + QByteArray::number(count) + R"(
        delegate: FocusableWidget {
            required property int index
            objectName: "card" + index
            width: 180; height: 100
            showGlow: )" + QByteArray(glow ? "true" : "false") + R"(
            tooltip: "Card " + index
            onTap: {}
            Text { anchors.centerIn: parent; text: "Card " + index; textFormat: Text.PlainText; color: "white" }
        }
    }
}
)";
}

// A window holding one QML scene.
struct Scene {
    // Leaves the scene shown and its first events handled, so that this work falls before the
    // timed loop. QML that does not load, or whose root is not an Item, ends the program through
    // qFatal with the component's errors.
    explicit Scene(const QByteArray &qml)
    {
        QQmlComponent component(&engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        window.resize(1920, 1080);
        // A visual parent only: the unique_ptr remains the owner of the root item.
        root->setParentItem(window.contentItem());
        window.show();
        QCoreApplication::processEvents();
    }
    // The root goes before the window it is shown in. Declaring root after window gives the same
    // order, so keep the two members as they are.
    ~Scene() { root.reset(); }
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

// Times the whole life of a grid: compiling the QML text, creating the cards and deleting them at
// the end of each pass. There is no window, so nothing is drawn. Items are cards: 10 passes of 200
// count as 2,000.
void BM_BuildCardGrid(benchmark::State &state)
{
    const QByteArray qml = gridQml(int(state.range(0)));
    for (auto _ : state) {
        QQmlComponent component(&engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Grid.qml")));
        std::unique_ptr<QObject> grid(component.create());
        benchmark::DoNotOptimize(grid.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildCardGrid)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

// The same grid of plain rectangles and texts, for comparison.
void BM_BuildPlainGrid(benchmark::State &state)
{
    // Columns, spacing, cell size and label match gridQml, so the gap to BM_BuildCardGrid at 200
    // is what FocusableWidget adds over a Rectangle. Change both texts together.
    const QByteArray qml = QByteArray(R"(
import QtQuick
Grid {
    columns: 8
    spacing: 20
    Repeater {
        model: )") + QByteArray::number(state.range(0)) + R"(
        delegate: Rectangle {
            required property int index
            width: 180; height: 100
            color: "#141414"
            Text { anchors.centerIn: parent; text: "Card " + index; textFormat: Text.PlainText; color: "white" }
        }
    }
}
)";
    for (auto _ : state) {
        QQmlComponent component(&engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Plain.qml")));
        std::unique_ptr<QObject> grid(component.create());
        benchmark::DoNotOptimize(grid.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildPlainGrid)->Arg(200)->Unit(benchmark::kMillisecond);

// The first argument switches drawing, the second the glow; the order has to agree with the Args
// and ArgNames of the registration.
void BM_FocusMove(benchmark::State &state)
{
    Scene scene(gridQml(64, state.range(1) != 0));
    // Repeater delegates are visual children only.
    std::vector<QQuickItem *> cards;
    // The Repeater is itself a child item of the Grid. It has no card name, so the prefix test
    // leaves it out and the count comes to 64.
    for (QQuickItem *child : scene.root->childItems()) {
        if (child->objectName().startsWith(QLatin1String("card")))
            cards.push_back(child);
    }
    if (cards.size() != 64)
        qFatal("expected 64 cards, found %d", int(cards.size()));
    const bool draw = state.range(0) != 0;
    int i = 0;
    for (auto _ : state) {
        // Walks card 0 to 63 and then starts again at 0, so one step in 64 is a jump from the last
        // card to the first.
        cards[size_t(i++ % 64)]->forceActiveFocus();
        // Handles the events that the focus change has queued, so their cost belongs to the same
        // pass.
        QCoreApplication::processEvents();
        if (draw) {
            // grabWindow renders the scene and reads the picture back, so the figures with drawing
            // include that copy as well.
            QImage frame = scene.window.grabWindow();
            benchmark::DoNotOptimize(frame);
        }
    }
}
BENCHMARK(BM_FocusMove)
    ->Args({0, 0})->Args({0, 1})->Args({1, 1})
    ->ArgNames({"draw", "glow"})
    ->Unit(benchmark::kMicrosecond);

// Delegates register themselves with the behaviour when they are completed. The ListView builds
// them near the visible part only: at 98 px a row, about ten of the 10,000 fit into the 1,000 px
// of height.
void BM_ListScrollStep(benchmark::State &state)
{
    Scene scene(R"(
import QtQuick
import Quillmere.Controls
Item {
    width: 600; height: 1000
    property alias behaviour: behaviour
    ListScrollBehaviour { id: behaviour; contentView: list }
    ListView {
        id: list
        anchors.fill: parent
        model: 10000
        delegate: Rectangle {
            required property int index
            width: 600; height: 98
            Component.onCompleted: behaviour.registerContentItem(index, this)
        }
    }
}
)");
    auto *behaviour = scene.root->property("behaviour").value<ListScrollBehaviour *>();
    int index = 0;
    for (auto _ : state) {
        // A held key: every step after the first jumps.
        behaviour->scrollContentToIndex(index, QStringLiteral("down"));
        // After row 9999 comes row 0, so one step in 10,000 goes back to the top although the
        // direction given is still "down".
        index = (index + 1) % 10000;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ListScrollStep)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoTextField(benchmark::State &state)
{
    Scene scene(R"(
import QtQuick
import Quillmere.Controls
Item {
    width: 600; height: 200
    TvTextField { objectName: "field"; width: 400; text: "" }
}
)");
    auto *field = scene.root->findChild<QQuickItem *>(QStringLiteral("field"));
    field->forceActiveFocus();
    // The item that really holds the focus, which can be one inside the text field. The key events
    // are sent straight to it, and its text property is the one cleared below.
    QQuickItem *input = scene.window.activeFocusItem();
    int typed = 0;
    for (auto _ : state) {
        // sendEvent delivers at once, without the event queue, so the handling of the press and of
        // the release falls inside the timed pass.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(input, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(input, &release);
        // Clears the text after 200 letters with the clock stopped. Otherwise the text would grow
        // with the number of passes, and the cost of a key would depend on how long the benchmark
        // runs.
        if (++typed == 200) {
            state.PauseTiming();
            input->setProperty("text", QString());
            typed = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TypeIntoTextField)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    // On Unix the application object takes the locale from the environment. Setting the numeric
    // part back after that keeps a decimal point in the printed figures.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
