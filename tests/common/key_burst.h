#pragma once

// Keys a user pressed while the UI thread was busy (a video decoding, a sync, a build): each
// stamped as the window system stamps it, queued while the UI thread is blocked, then handled
// in one burst, as a busy machine handles them. The application's rules must follow the
// stamps (KeyTime), not the moment each key is handled.
#include "core/services/focus/key_time.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <functional>

namespace KeyBurst {

struct Key {
    int key;
    int atMs; // after the first key
    bool release = false;
    bool autoRepeat = false;
};

// `count` presses of `key`, `gapMs` apart, each released `holdMs` after its press.
inline QList<Key> taps(int key, int count, int gapMs, int holdMs = 10)
{
    QList<Key> keys;
    for (int i = 0; i < count; ++i) {
        keys.append({key, i * gapMs});
        keys.append({key, i * gapMs + holdMs, true});
    }
    return keys;
}

// `key` held for `heldMs`: its press, auto-repeat presses every `repeatMs` (X11 with detectable
// auto-repeat), its release.
inline QList<Key> held(int key, int heldMs, int repeatMs = 20)
{
    QList<Key> keys{{key, 0}};
    for (int at = repeatMs; at < heldMs; at += repeatMs)
        keys.append({key, at, false, true});
    keys.append({key, heldMs, true});
    return keys;
}

// Posts `keys` to `receiver` (a window, or a Receiver), blocks the UI thread until every key
// has been pressed and `blockMs` have passed since the first, then lets them be handled.
inline void deliver(QObject *receiver, const QList<Key> &keys, int blockMs = 500)
{
    KeyTime::install();
    // Stamps on the monotonic line in milliseconds, as the X server's are; a key handled at
    // once first teaches the application how the two clocks stand.
    const qint64 base = KeyTime::monotonicMs();
    QKeyEvent prompt(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
    prompt.setTimestamp(ulong(base));
    KeyTime::ageOf(prompt);
    int last = 0;
    for (const Key &k : keys) {
        const QString text = k.key == Qt::Key_Return ? QStringLiteral("\r") : QString();
        auto *event = new QKeyEvent(k.release ? QEvent::KeyRelease : QEvent::KeyPress, k.key, Qt::NoModifier, text,
                                    k.autoRepeat);
        event->setTimestamp(ulong(base + k.atMs));
        QCoreApplication::postEvent(receiver, event);
        last = std::max(last, k.atMs);
    }
    // The busy UI thread (the scenario, not a wait for a result).
    const qint64 until = base + std::max(blockMs, last + 1);
    for (qint64 left = until - KeyTime::monotonicMs(); left > 0; left = until - KeyTime::monotonicMs())
        QThread::msleep(quint64(left));
    QCoreApplication::sendPostedEvents(receiver);
    QCoreApplication::processEvents();
}

// Hands the key events it receives to a screen state's key functions.
class Receiver : public QObject {
public:
    using Handler = std::function<bool(int key, bool released, bool autoRepeat)>;
    explicit Receiver(Handler handler)
        : m_handler(std::move(handler))
    {
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::event(event);
        const auto *key = static_cast<QKeyEvent *>(event);
        event->setAccepted(m_handler(key->key(), event->type() == QEvent::KeyRelease, key->isAutoRepeat()));
        return true;
    }

private:
    Handler m_handler;
};

} // namespace KeyBurst

Q_DECLARE_METATYPE(KeyBurst::Key)
