#pragma once

// The application's pages in a window, over the real services (SignInFixture): the router view
// inside the input-mode tracker and the tooltip overlay, as in the root view, with the controls'
// style following the theme store. Driven with keys only.
#include "sign_in_fixture.h"

#include "presentation/router/app_router.h"
#include "quick_harness/quick_harness.h"
#include "root/startup/quillmere_app_state.h"

#include <QDir>
#include <QQuickItem>

inline const QByteArray kSignInRoot = R"(
import QtQuick
import Quillmere.Shell
import Quillmere.Focus
import Quillmere.Controls
import Quillmere.Services

Item {
    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }
    InputModeWrapper {
        anchors.fill: parent
        FocusTooltipOverlay {
            anchors.fill: parent
            RouterView {
                objectName: "routerView"
                anchors.fill: parent
                focus: true
                router: Services.router
                animationsEnabled: true
            }
        }
    }
}
)";

struct SignInScene {
    SignInFixture &f;
    std::unique_ptr<QuillmereAppState> appState;
    std::unique_ptr<QuickHarness> harness;

    explicit SignInScene(SignInFixture &fixture) : f(fixture) {}
    ~SignInScene() { close(); }

    // Opens the window on the sign-in chooser.
    bool open(const QSize &size = QSize(1280, 720))
    {
        QuillmereAppState::Dependencies deps;
        deps.theme = f.container->theme();
        deps.animation = f.container->animation();
        appState = std::make_unique<QuillmereAppState>(deps);
        ServiceContainer::registerQmlSingleton();
        harness = std::make_unique<QuickHarness>();
        if (!harness->loadQml(kSignInRoot, size)) {
            qWarning("%s", qPrintable(harness->errors()));
            return false;
        }
        router()->go(QStringLiteral("/login"));
        return QTest::qWaitFor([this] { return page() && page()->objectName() == u"loginScreen"; }, 5000);
    }

    void close()
    {
        // A page transition still running ends first.
        if (harness && routerView())
            (void)QTest::qWaitFor([this] { return !routerView()->property("busy").toBool(); }, 3000);
        harness.reset();
        appState.reset();
    }

    AppRouter *router() const { return f.container->router(); }
    QQuickItem *routerView() const { return harness ? harness->item(QStringLiteral("routerView")) : nullptr; }
    QQuickItem *page() const
    {
        QQuickItem *view = routerView();
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    QObject *form() const
    {
        QQuickItem *p = page();
        return p ? p->property("form").value<QObject *>() : nullptr;
    }
    int focusedIndex() const
    {
        QObject *state = form();
        return state ? state->property("focusedIndex").toInt() : -1000;
    }
    QQuickItem *focused() const { return harness->activeFocusItem(); }

    // The item named `name` on the current page.
    QQuickItem *find(const QString &name) const
    {
        QQuickItem *p = page();
        if (!p)
            return nullptr;
        QList<QQuickItem *> todo{p};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->objectName() == name)
                return item;
            todo += item->childItems();
        }
        return nullptr;
    }
    QString textOf(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    bool shows(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    // Whether the active focus item is `name` or inside it.
    bool focusIsIn(const QString &name) const
    {
        QQuickItem *target = find(name);
        for (QQuickItem *item = focused(); item; item = item->parentItem()) {
            if (item == target)
                return true;
        }
        return false;
    }

    // Other programs' windows on the same X server (tests running beside this one) may take the
    // input focus; keys go to this window only while it is active.
    void ensureActive()
    {
        QQuickWindow *window = harness->window();
        if (window->isActive())
            return;
        window->requestActivate();
        (void)QTest::qWaitForWindowActive(window, 3000);
    }
    void key(int key)
    {
        ensureActive();
        harness->keyClick(key);
    }
    void keys(std::initializer_list<int> list)
    {
        for (int k : list)
            key(k);
    }
    // Types the text as key presses (the focused field starts editing with the first character).
    void type(const QString &text)
    {
        for (const QChar c : text) {
            ensureActive();
            if (c >= u'a' && c <= u'z')
                harness->keyClick(Qt::Key_A + (c.unicode() - u'a'));
            else if (c >= u'A' && c <= u'Z')
                harness->keyClick(Qt::Key_A + (c.unicode() - u'A'), Qt::ShiftModifier);
            else
                harness->keyClick(c.unicode());
        }
    }
    // The chooser with "My Media" focused and its cards known to the spatial navigation (they
    // register after their first frame).
    bool waitForChooser()
    {
        return QTest::qWaitFor([this] {
            ensureActive();
            if (!focusIsIn(QStringLiteral("my_media_option")))
                return false;
            for (const char *id : {"my_media_option", "xtream_option", "m3u_option", "activation_option"}) {
                QQuickItem *card = find(QLatin1String(id));
                if (!card || !card->property("registered").toBool())
                    return false;
            }
            return true;
        }, 5000);
    }
    // Waits for the field to have the focus, types the text (the field starts editing with the
    // first character), waits for the text to arrive and, with `submit`, submits it.
    bool fill(const QString &field, const QString &text, bool submit = true)
    {
        if (!QTest::qWaitFor([&] {
                ensureActive();
                return focusIsIn(field);
            }, 5000)) {
            qWarning("%s never had the focus", qPrintable(field));
            return false;
        }
        type(text);
        if (!QTest::qWaitFor([&] { return find(field)->property("text").toString() == text; }, 5000)) {
            qWarning("%s: typed text did not arrive", qPrintable(field));
            return false;
        }
        if (submit)
            key(Qt::Key_Return);
        return true;
    }
    // The focus engine swallows select and back keys for a moment after a screen closes.
    void waitForCooldown()
    {
        (void)QTest::qWaitFor([] {
            const qint64 ms = GlobalFocusEngine::instance()->millisecondsSinceScopeRestore();
            return ms < 0 || ms > GlobalFocusEngine::kBackCooldownMs + 50;
        }, 3000);
    }
    bool waitForPage(const QString &objectName, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return page() && page()->objectName() == objectName; }, timeoutMs);
    }
    // Waits until the page's transition has ended and its first focus request has run.
    void settle()
    {
        (void)QTest::qWaitFor([this] { return routerView() && !routerView()->property("busy").toBool(); }, 3000);
        harness->waitForFrame();
        QTest::qWait(50);
    }

    QString screenshotDir() const
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("sign-in")) : dir;
    }
    QString shoot(const QString &name)
    {
        // Focus and hover looks animate; let them end.
        QTest::qWait(400);
        harness->waitForFrame();
        return harness->saveScreenshot(screenshotDir(), name);
    }
};
