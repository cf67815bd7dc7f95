/*
 * Offers the freedesktop screen saver service on the session bus and records the calls it gets, so
 * a test can check which inhibitions are still held. Calls arrive once publish() has returned
 * true; the destructor withdraws the object and the name.
 */
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

// A screen saver on the session bus, on a connection of its own, so the application's calls
// travel through the bus daemon as on a desktop.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Cookies handed out and not yet given back.
    QList<uint> active;
    QStringList log;

    bool publish()
    {
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake_screen_saver"));
        // Fails when another process already owns the name, so the bus must have no real screen
        // saver.
        return m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))
            && m_bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this,
                                    QDBusConnection::ExportAllSlots);
    }
    ~FakeScreenSaver() override
    {
        if (m_bus.isConnected()) {
            m_bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
            m_bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        }
        // Drops the named entry; the connection itself closes when m_bus, the last reference here,
        // goes.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake_screen_saver"));
    }

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        log << QStringLiteral("Inhibit %1 / %2").arg(application, reason);
        // Incremented first, so the first cookie is 101.
        active << ++m_next;
        return m_next;
    }
    void UnInhibit(uint cookie)
    {
        log << QStringLiteral("UnInhibit %1").arg(cookie);
        // An unknown cookie removes nothing but is still logged.
        active.removeAll(cookie);
    }

private:
    QDBusConnection m_bus{QString()};
    uint m_next = 100;
};
