#include "quick_harness/quick_harness.h"

#include "core/services/focus/key_time.h"
#include "core/services/focus/x11_auto_repeat.h"
#include "presentation/graphics/graphics_backend.h"

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>


namespace {

QString textFor(int key, Qt::KeyboardModifiers modifiers)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar c = QChar(u'a' + (key - Qt::Key_A));
        return (modifiers & Qt::ShiftModifier) ? QString(c.toUpper()) : QString(c);
    }
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QString(QChar(key));
    switch (key) {
    case Qt::Key_Return: return QStringLiteral("\r");
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Backspace: return QStringLiteral("\b");
    case Qt::Key_Escape: return QStringLiteral("\x1b");
    default: return {};
    }
}

// A key a test sends is pressed as it is delivered: QtTest stamps it on a clock of its own, in
// whole milliseconds, and KeyTime would take the difference to its own clock (0 or 1 ms, more on a
// busy machine) for the key's age, moving it across a rule's boundary under a manual clock. The
// filter, newest on the application and so before KeyTime's, takes the stamp off for the one key.
class PressedOnDelivery final : public QObject {
public:
    PressedOnDelivery() { QCoreApplication::instance()->installEventFilter(this); }
    ~PressedOnDelivery() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            static_cast<QKeyEvent *>(event)->setTimestamp(0);
        return false;
    }
};

} // namespace

QuickHarness::QuickHarness()
    : m_engine(std::make_unique<QQmlEngine>())
{
    // Where the application's static QML modules keep their files (a default from Qt 6.5 on).
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The scene graph the application would draw with on this display.
    GraphicsBackend::configure();
    // Keys from the X server are seen as the application sees them, with their times.
    X11AutoRepeat::install();
    KeyTime::install();
}

QuickHarness::~QuickHarness()
{
    if (m_engine)
        m_engine->setIncubationController(nullptr);
    // Items first, while the engine still exists.
    if (m_ownedWindow) {
        m_ownedWindow->hide();
        delete m_root.data();
        m_ownedWindow.reset();
    } else {
        delete m_rootObject.data();
    }
}

bool QuickHarness::loadQml(const QByteArray &qml, const QSize &size)
{
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/quick_harness/Scene.qml")));
    return finishLoad(component, size);
}

bool QuickHarness::loadUrl(const QUrl &url, const QSize &size)
{
    QQmlComponent component(m_engine.get(), url);
    return finishLoad(component, size);
}

bool QuickHarness::finishLoad(QQmlComponent &component, const QSize &size)
{
    if (component.isLoading())
        (void)QTest::qWaitFor([&] { return !component.isLoading(); }, 5000);
    QObject *object = component.create();
    if (!object) {
        m_errors = component.errorString();
        return false;
    }
    m_rootObject = object;
    if (auto *window = qobject_cast<QQuickWindow *>(object)) {
        m_window = window;
        m_root = window->contentItem();
        if (size.isValid() && (window->width() == 0 || window->height() == 0))
            window->resize(size);
    } else if (auto *item = qobject_cast<QQuickItem *>(object)) {
        m_ownedWindow = std::make_unique<QQuickWindow>();
        m_window = m_ownedWindow.get();
        m_root = item;
        m_window->resize(size);
        item->setParentItem(m_window->contentItem());
        item->setSize(size);
        QObject::connect(m_window, &QWindow::widthChanged, item,
                         [item](int w) { item->setWidth(w); });
        QObject::connect(m_window, &QWindow::heightChanged, item,
                         [item](int h) { item->setHeight(h); });
    } else {
        m_errors = QStringLiteral("The root object is neither an Item nor a Window");
        delete object;
        return false;
    }
    // As the application's QQuickView: asynchronous creation (a view's cache buffer,
    // asynchronous loaders) goes on between the window's frames.
    m_engine->setIncubationController(m_window->incubationController());
    m_window->setTitle(QStringLiteral("quick harness"));
    m_window->show();
    m_window->requestActivate();
    if (!QTest::qWaitForWindowExposed(m_window, 5000)) {
        m_errors = QStringLiteral("The window was not exposed");
        return false;
    }
    if (!QTest::qWaitForWindowActive(m_window, 5000)) {
        m_errors = QStringLiteral("The window did not become active");
        return false;
    }
    waitForFrame();
    return true;
}

QQuickItem *QuickHarness::item(const QString &objectName) const
{
    if (!m_rootObject)
        return nullptr;
    if (m_rootObject->objectName() == objectName)
        return qobject_cast<QQuickItem *>(m_rootObject.data());
    if (auto *found = m_rootObject->findChild<QQuickItem *>(objectName))
        return found;
    // Items created by views and loaders are visual children only.
    QList<QQuickItem *> todo{m_root.data()};
    while (!todo.isEmpty()) {
        QQuickItem *i = todo.takeFirst();
        if (!i)
            continue;
        if (i->objectName() == objectName)
            return i;
        todo += i->childItems();
    }
    return nullptr;
}

void QuickHarness::resize(const QSize &size)
{
    if (m_window)
        m_window->resize(size);
}

// Keys take QtTest's platform path (qt_handleKeyEvent, exported by QtGui): unlike
// QTest::keyPress it carries the auto-repeat flag.
void QuickHarness::keyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    PressedOnDelivery now;
    qt_handleKeyEvent(m_window, QEvent::KeyPress, key, modifiers, textFor(key, modifiers),
                      autoRepeat, 1);
}

void QuickHarness::keyRelease(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    PressedOnDelivery now;
    qt_handleKeyEvent(m_window, QEvent::KeyRelease, key, modifiers, textFor(key, modifiers),
                      autoRepeat, 1);
}

void QuickHarness::keyClick(int key, Qt::KeyboardModifiers modifiers)
{
    keyPress(key, modifiers);
    keyRelease(key, modifiers);
}

void QuickHarness::autoRepeatStep(int key, Qt::KeyboardModifiers modifiers)
{
    keyRelease(key, modifiers, true);
    keyPress(key, modifiers, true);
}

void QuickHarness::holdKey(int key, int repeats, int intervalMs, Qt::KeyboardModifiers modifiers)
{
    keyPress(key, modifiers);
    for (int i = 0; i < repeats; ++i) {
        if (intervalMs > 0)
            QTest::qWait(intervalMs);
        autoRepeatStep(key, modifiers);
    }
    if (intervalMs > 0)
        QTest::qWait(intervalMs);
    keyRelease(key, modifiers);
}

void QuickHarness::mouseMove(const QPointF &pos)
{
    m_lastMouse = pos;
    QTest::mouseMove(m_window, pos.toPoint());
}

void QuickHarness::mousePress(const QPointF &pos, Qt::MouseButton button)
{
    m_lastMouse = pos;
    m_buttons |= button;
    QTest::mousePress(m_window, button, Qt::NoModifier, pos.toPoint());
}

void QuickHarness::mouseRelease(const QPointF &pos, Qt::MouseButton button)
{
    m_lastMouse = pos;
    m_buttons &= ~button;
    QTest::mouseRelease(m_window, button, Qt::NoModifier, pos.toPoint());
}

void QuickHarness::mouseClick(const QPointF &pos, Qt::MouseButton button)
{
    mousePress(pos, button);
    mouseRelease(pos, button);
}

void QuickHarness::wheel(const QPointF &pos, const QPoint &angleDelta)
{
    m_lastMouse = pos;
    QWheelEvent event(pos, m_window->mapToGlobal(pos), QPoint(), angleDelta, m_buttons,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_window, &event);
}

void QuickHarness::touchTap(const QPointF &pos)
{
    if (!m_touch)
        m_touch = QTest::createTouchDevice();
    QTest::touchEvent(m_window, m_touch).press(0, pos.toPoint(), m_window);
    QTest::touchEvent(m_window, m_touch).release(0, pos.toPoint(), m_window);
}

QPointF QuickHarness::centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

bool QuickHarness::waitForFrame(int timeoutMs)
{
    if (!m_window)
        return false;
    QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
    m_window->update();
    return swapped.wait(timeoutMs) || swapped.count() > 0;
}

QImage QuickHarness::grab()
{
    return m_window ? m_window->grabWindow() : QImage();
}

QString QuickHarness::saveScreenshot(const QString &dir, const QString &name)
{
    if (!QDir().mkpath(dir))
        return {};
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return grab().save(path) ? path : QString();
}
