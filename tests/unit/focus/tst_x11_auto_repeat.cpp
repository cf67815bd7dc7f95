#include "core/services/focus/x11_auto_repeat.h"
#include "multi_test.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSpontaneKeyEvent>
#include <QWindow>
#include <QtTest>
#include <vector>

namespace x11repeat_test {

// What a window's own filter sees (it runs after the application's filters).
struct Seen {
    QEvent::Type type;
    int key;
    bool autoRepeat;
    bool spontaneous;
    quint32 scanCode;
    quint32 virtualKey;
    quint32 nativeModifiers;
    Qt::KeyboardModifiers modifiers;
    QString text;
    quint64 timestamp;
};

class Recorder : public QObject {
public:
    std::vector<Seen> seen;
    bool accept = true;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        seen.push_back({event->type(), key->key(), key->isAutoRepeat(), event->spontaneous(), key->nativeScanCode(),
                        key->nativeVirtualKey(), key->nativeModifiers(), key->modifiers(), key->text(),
                        key->timestamp()});
        event->setAccepted(accept);
        return true;
    }
};

// An X11 key event as the platform delivers it: spontaneous, with the X key code, keysym and
// state, through the application's filters.
bool deliver(QObject *to, QEvent::Type type, quint32 code, int key = Qt::Key_Return, bool qtRepeat = false,
             bool spontaneous = true, quint64 timestamp = 1000, bool *accepted = nullptr)
{
    QKeyEvent event(type, key, Qt::ShiftModifier, code, 0xff0d, 0x1, QStringLiteral("\r"), qtRepeat);
    event.setTimestamp(timestamp);
    if (spontaneous)
        QSpontaneKeyEvent::setSpontaneous(&event);
    const bool result = qApp->notify(to, &event);
    if (accepted)
        *accepted = event.isAccepted();
    return result;
}

} // namespace x11repeat_test

using namespace x11repeat_test;

class TestX11AutoRepeat : public QObject {
    Q_OBJECT

    QWindow *m_window = nullptr;
    Recorder *m_recorder = nullptr;
    X11AutoRepeat *m_filter = nullptr;

    QString pattern() const
    {
        // "P" press, "R" auto-repeat press, "U" release; lower case when the window got the
        // platform's own event rather than the filter's copy.
        QString out;
        for (const Seen &s : m_recorder->seen) {
            QChar c = s.type == QEvent::KeyRelease ? u'U' : (s.autoRepeat ? u'R' : u'P');
            out += s.spontaneous ? c.toLower() : c;
        }
        return out;
    }

private slots:
    void init()
    {
        m_window = new QWindow;
        m_recorder = new Recorder;
        m_window->installEventFilter(m_recorder);
        m_filter = new X11AutoRepeat;
        qApp->installEventFilter(m_filter);
    }
    void cleanup()
    {
        delete m_filter;
        delete m_window;
        delete m_recorder;
    }

    // With detectable auto-repeat the server sends a held key as presses and one release.
    void pressesOfAHeldKeyBecomeRepeats()
    {
        for (int i = 0; i < 4; ++i)
            deliver(m_window, QEvent::KeyPress, 36, Qt::Key_Return, false, true, 1000 + 40 * i);
        deliver(m_window, QEvent::KeyRelease, 36, Qt::Key_Return, false, true, 1200);
        deliver(m_window, QEvent::KeyPress, 36, Qt::Key_Return, false, true, 1300);
        deliver(m_window, QEvent::KeyRelease, 36, Qt::Key_Return, false, true, 1350);
        QCOMPARE(pattern(), QStringLiteral("pRRRupu"));
        QVERIFY(!m_filter->isDown(36));

        // The copy is the same key: code, text, modifiers, native codes and time.
        const Seen &copy = m_recorder->seen.at(2);
        QCOMPARE(copy.key, int(Qt::Key_Return));
        QCOMPARE(copy.scanCode, 36u);
        QCOMPARE(copy.virtualKey, 0xff0du);
        QCOMPARE(copy.nativeModifiers, 0x1u);
        QCOMPARE(copy.modifiers, Qt::ShiftModifier);
        QCOMPARE(copy.text, QStringLiteral("\r"));
        QCOMPARE(copy.timestamp, quint64(1080));
    }

    // X repeats the newest key; an older one held stays down until its own release.
    void twoKeysHeld()
    {
        deliver(m_window, QEvent::KeyPress, 116, Qt::Key_Down);
        deliver(m_window, QEvent::KeyPress, 116, Qt::Key_Down);
        deliver(m_window, QEvent::KeyPress, 114, Qt::Key_Right);
        deliver(m_window, QEvent::KeyPress, 114, Qt::Key_Right);
        deliver(m_window, QEvent::KeyRelease, 116, Qt::Key_Down);
        deliver(m_window, QEvent::KeyPress, 114, Qt::Key_Right);
        deliver(m_window, QEvent::KeyRelease, 114, Qt::Key_Right);
        deliver(m_window, QEvent::KeyPress, 116, Qt::Key_Down);
        QCOMPARE(pattern(), QStringLiteral("pRpRuRup"));
    }

    // Presses Qt flagged, events without an X key code (QTest), events the application sends
    // itself and events to items pass as they are and change nothing.
    void othersLeftAlone_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("qtRepeat");
        QTest::addColumn<bool>("spontaneous");
        QTest::addColumn<bool>("toWindow");
        QTest::addColumn<QString>("expected");
        QTest::newRow("flagged by Qt") << 36u << true << true << true << QStringLiteral("prr");
        QTest::newRow("no key code") << 0u << false << true << true << QStringLiteral("ppp");
        QTest::newRow("sent by the application") << 36u << false << false << true << QStringLiteral("PPP");
        QTest::newRow("to an item") << 36u << false << true << false << QStringLiteral("ppp");
    }
    void othersLeftAlone()
    {
        QFETCH(quint32, code);
        QFETCH(bool, qtRepeat);
        QFETCH(bool, spontaneous);
        QFETCH(bool, toWindow);
        QFETCH(QString, expected);
        QObject item;
        item.installEventFilter(m_recorder);
        QObject *to = toWindow ? static_cast<QObject *>(m_window) : &item;
        // The first press is a plain one in every row.
        deliver(to, QEvent::KeyPress, code, Qt::Key_Return, false, spontaneous);
        for (int i = 0; i < 2; ++i)
            deliver(to, QEvent::KeyPress, code, Qt::Key_Return, qtRepeat, spontaneous);
        QCOMPARE(pattern(), expected);
        // Nothing was taken for a key held at the window but the platform's own presses.
        QCOMPARE(m_filter->isDown(code), code != 0 && spontaneous && toWindow);
    }

    // The window's answer is the answer to the platform's event.
    void acceptanceCarriedBack()
    {
        bool accepted = true;
        deliver(m_window, QEvent::KeyPress, 36);
        m_recorder->accept = false;
        deliver(m_window, QEvent::KeyPress, 36, Qt::Key_Return, false, true, 1000, &accepted);
        QVERIFY(!accepted);
        m_recorder->accept = true;
        deliver(m_window, QEvent::KeyPress, 36, Qt::Key_Return, false, true, 1000, &accepted);
        QVERIFY(accepted);
        QCOMPARE(pattern(), QStringLiteral("pRR"));
    }

    // A key let go while another program had the keyboard: its next press is a new one.
    void clearForgetsKeys()
    {
        deliver(m_window, QEvent::KeyPress, 9, Qt::Key_Escape);
        m_filter->clear();
        deliver(m_window, QEvent::KeyPress, 9, Qt::Key_Escape);
        QCOMPARE(pattern(), QStringLiteral("pp"));
    }

    // Off X11 nothing is installed.
    void installOnlyOnX11()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QSKIP("runs on another platform");
        QVERIFY(!X11AutoRepeat::install());
        QVERIFY(!X11AutoRepeat::isInstalled());
    }
};

QM_TEST_CLASS(TestX11AutoRepeat)
#include "tst_x11_auto_repeat.moc"
