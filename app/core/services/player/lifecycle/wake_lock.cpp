/*
 * Asks the desktop's screen saver over D-Bus not to start, and takes the request back on release.
 * Three values carry the state: what the owner wants, whether a call is under way, and the cookie
 * of an inhibit in force. acquire() sends at most one request at a time, and the answer is checked
 * against the current wish, so quick changes between acquire and release settle on the last one.
 */
#include "core/services/player/lifecycle/wake_lock.h"

#include "core/logging/app_logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

void logWakeLock(const QString &message)
{
    QM_LOG(Debug, Player, "WakeLock", message);
}

QDBusMessage call(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(ScreenSaverInhibitor::kService),
                                          QString::fromLatin1(ScreenSaverInhibitor::kPath),
                                          QString::fromLatin1(ScreenSaverInhibitor::kInterface),
                                          QString::fromLatin1(method));
}

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject *parent)
    : ScreenSaverInhibitor(QDBusConnection::sessionBus(), parent)
{
}

ScreenSaverInhibitor::ScreenSaverInhibitor(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    *m_alive = false;
    // Covers an inhibit already answered; one still under way is undone by its callback, which
    // sees the alive flag cleared.
    if (m_cookie)
        sendUnInhibit(*m_cookie);
}

void ScreenSaverInhibitor::acquire()
{
    m_wanted = true;
    // With a call under way only the wish is set. After acquire, release, acquire, the one pending
    // answer is simply kept.
    if (!m_cookie && !m_pending)
        sendInhibit();
}

void ScreenSaverInhibitor::release()
{
    m_wanted = false;
    // The cookie is cleared as it is sent, so a second release sends nothing.
    if (m_cookie)
        sendUnInhibit(*std::exchange(m_cookie, std::nullopt));
}

void ScreenSaverInhibitor::sendInhibit()
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage message = call("Inhibit");
    message << QStringLiteral("Quillmere") << QStringLiteral("Playing video");
    m_pending = true;
    // The watcher has no parent and is its own connection context, so the answer is still handled
    // after this object is gone; the callback deletes it.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message));
    const auto alive = m_alive;
    QDBusConnection bus = m_bus;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, alive, bus, watcher](QDBusPendingCallWatcher *) mutable {
                         watcher->deleteLater();
                         const QDBusPendingReply<uint> reply = *watcher;
                         // From here until the return no member may be touched; the captured bus
                         // copy is what sends the UnInhibit.
                         if (!*alive) {
                             // Gone meanwhile: nobody wants the inhibit any more.
                             if (!reply.isError())
                                 bus.asyncCall(call("UnInhibit") << reply.value());
                             return;
                         }
                         m_pending = false;
                         // No cookie is stored and nothing is pending, so the next acquire() asks
                         // again.
                         if (reply.isError()) {
                             logWakeLock(QStringLiteral("No screen saver inhibit: ") + reply.error().name());
                             emit inhibitAnswered(false);
                             return;
                         }
                         m_cookie = reply.value();
                         // Released while the call was under way: the cookie is known only now, so
                         // the inhibit is given back here.
                         if (!m_wanted) {
                             sendUnInhibit(*std::exchange(m_cookie, std::nullopt));
                             emit inhibitAnswered(false);
                             return;
                         }
                         logWakeLock(QStringLiteral("Screen saver inhibited"));
                         emit inhibitAnswered(true);
                     });
}

void ScreenSaverInhibitor::sendUnInhibit(uint cookie)
{
    if (!m_bus.isConnected())
        return;
    m_bus.asyncCall(call("UnInhibit") << cookie);
    logWakeLock(QStringLiteral("Screen saver inhibit released"));
}
