#include "walk_xtest.h"

// After every Qt header: Xlib defines names Qt uses.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace walk {

namespace {
// A connection of its own, opened once (the test's process lives as long as the walk).
Display *display()
{
    static Display *const connection = [] {
        Display *d = XOpenDisplay(nullptr);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
            XCloseDisplay(d);
            d = nullptr;
        }
        return d;
    }();
    return connection;
}
} // namespace

bool xtestKey(const QByteArray &keysym)
{
    Display *d = display();
    if (!d)
        return false;
    const KeySym sym = XStringToKeysym(keysym.constData());
    if (sym == NoSymbol)
        return false;
    const KeyCode code = XKeysymToKeycode(d, sym);
    // Only a key that gives the symbol without a modifier.
    if (code == 0 || XkbKeycodeToKeysym(d, code, 0, 0) != sym)
        return false;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    return true;
}

} // namespace walk
