#pragma once

// Keys as an X11 keyboard or remote sends them, typed into a window of the test run's X server
// by xdotool: key names are X keysyms ("XF86AudioPlay", "XF86Back", "Escape"). Qt's xcb
// backend turns them into the key codes the application really sees (XF86AudioPlay arrives as
// Qt::Key_MediaPlay, XF86Back as Qt::Key_Back). Only for tests in a real window (xcb).
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWindow>

namespace x11keys {

// xdotool is there and the application draws on X11.
inline bool available()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

inline bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Sent to the window itself, so other programs' windows on the same server cannot take the
// keys (the window need not hold the X input focus).
inline QStringList target(const QWindow *window)
{
    return {QStringLiteral("--window"), QString::number(window->winId())};
}

// Press and release of one key.
inline bool key(const QWindow *window, const QString &keysym)
{
    return xdotool(QStringList{QStringLiteral("key")} + target(window) + QStringList{keysym});
}

// Text typed key by key into the window (as a keyboard types it).
inline bool typeText(const QWindow *window, const QString &text)
{
    return xdotool(QStringList{QStringLiteral("type")} + target(window) + QStringList{QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// A key held: its press, `repeats` auto-repeat steps (X11 sends each as a release and a press
// at the same moment) and its release. These are events sent to the window (XSendEvent): Qt
// does not mark them as auto-repeat; holdFor sends a held key the server repeats itself.
inline bool hold(const QWindow *window, const QString &keysym, int repeats)
{
    QStringList arguments{QStringLiteral("keydown")};
    arguments << target(window) << keysym;
    for (int i = 0; i < repeats; ++i)
        arguments << QStringLiteral("keyup") << target(window) << keysym << QStringLiteral("keydown")
                  << target(window) << keysym;
    arguments << QStringLiteral("keyup") << target(window) << keysym;
    return xdotool(arguments);
}

// A key held on the server's own keyboard path (XTEST) for `ms`, the window given the X input
// focus first: the server repeats it as it repeats a held key (after its delay, 660 ms unless
// set otherwise, 25 a second). With X11AutoRepeat installed (QuickHarness does) the window
// gets a press, auto-repeat presses and one release, as the application does. The event loop
// runs meanwhile.
inline bool holdFor(const QWindow *window, const QString &keysym, int ms)
{
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())}))
        return false;
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms + 10000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("xdotool"), {QStringLiteral("keydown"), keysym, QStringLiteral("sleep"),
                                              QString::number(ms / 1000.0), QStringLiteral("keyup"), keysym});
    if (!process.waitForStarted(5000))
        return false;
    loop.exec();
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace x11keys
