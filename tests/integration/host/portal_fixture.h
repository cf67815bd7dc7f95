/*
 * Runs a bus daemon and a Python script as child processes whose lifetimes are those of two
 * objects. The bus comes first, since its address goes into the environment of the portal and of
 * the host under test; declared in that order in a test, they are also destroyed in the reverse
 * order. The constructors do not report failure: a caller checks for an empty address() and for
 * isReady(). After that, commands reach the script as text lines on its standard input.
 */
#pragma once

// A private D-Bus session bus and a stub freedesktop settings portal on it (stub_portal.py),
// for the tests that follow the desktop's settings.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace {

inline QString portalPython()
{
    // The system interpreter has python3-dbus.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// A private D-Bus session bus for one test, with no activatable services: only what the test
// starts is on it.
class PrivateBus {
public:
    PrivateBus()
    {
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (config.open(QIODevice::WriteOnly)) {
            // The %1 becomes the temporary directory, so the socket is created there, away from
            // the desktop's own bus. The policy lets any client own any name, which the stub needs
            // to take the portal's name.
            config.write(QStringLiteral(
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                             "<auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n")
                             .arg(m_dir.path())
                             .toUtf8());
            config.close();
        }
        // With --nofork the daemon stays the direct child of m_daemon, so the kill in the
        // destructor reaches it. The address goes to descriptor 1, which is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // If the daemon does not start or prints nothing within 10 seconds, the address stays
        // empty.
        if (m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    QString address() const { return m_address; }

private:
    // Declared before the process, so it is destroyed after it: the directory with the socket
    // outlasts the daemon.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

class StubPortal {
public:
    StubPortal(const QString &busAddress, int colorScheme, std::optional<double> textScale = std::nullopt)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        m_process.setProcessEnvironment(env);
        QStringList args{QStringLiteral(QUILLMERE_TEST_DATA_DIR "/stub_portal.py"), QString::number(colorScheme)};
        if (textScale)
            args << QString::number(*textScale);
        m_process.start(portalPython(), args);
        // Waits for the script's own word, because a started process may not yet be on the bus.
        m_ready = m_process.waitForReadyRead(10000) && m_process.readLine().trimmed() == "ready";
    }
    ~StubPortal()
    {
        // End of input lets the script finish by itself; the kill is for a script still running
        // after 3 seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool isReady() const { return m_ready; }
    void set(int value)
    {
        // Returns when the line is written, not when the script has acted on it, so tests poll for
        // the effect.
        m_process.write(QByteArray("set ") + QByteArray::number(value) + '\n');
        m_process.waitForBytesWritten(2000);
    }
    // Changes the text scaling factor and emits SettingChanged.
    void setTextScale(double value)
    {
        m_process.write(QByteArray("scale ") + QByteArray::number(value) + '\n');
        m_process.waitForBytesWritten(2000);
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

} // namespace
