#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

// Keeps the screen awake while held.
class WakeLock {
public:
    virtual ~WakeLock() = default;
    virtual void acquire() = 0;
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};

// The desktop's wake lock: org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus.
// Calls are asynchronous; a release while the inhibit call is under way undoes it when the
// answer comes, also after this object is gone. Without a session bus, or without a screen
// saver service on it, nothing happens and nothing is reported.
class ScreenSaverInhibitor : public QObject, public WakeLock {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.ScreenSaver";
    static constexpr const char *kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char *kInterface = "org.freedesktop.ScreenSaver";

    explicit ScreenSaverInhibitor(QObject *parent = nullptr);
    ScreenSaverInhibitor(const QDBusConnection &bus, QObject *parent = nullptr);
    ~ScreenSaverInhibitor() override;

    void acquire() override;
    void release() override;
    // Wanted; the inhibit may still be on its way.
    bool isHeld() const override { return m_wanted; }
    // The screen saver's cookie while an inhibit is in force.
    std::optional<uint> cookie() const { return m_cookie; }

signals:
    // After each answer of the screen saver (tests).
    void inhibitAnswered(bool inForce);

private:
    void sendInhibit();
    void sendUnInhibit(uint cookie);

    QDBusConnection m_bus;
    bool m_wanted = false;
    bool m_pending = false;
    std::optional<uint> m_cookie;
    // Shared with the callbacks of calls still under way when this object goes.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
