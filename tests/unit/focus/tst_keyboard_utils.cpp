/*
 * Checks how key codes and Qt key events are translated: codes into navigation directions and
 * names, events into key event kinds. One table of codes drives three functions at once, so
 * toDirection(), isBackKey() and isSelectKey() must agree on each row.
 */
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "multi_test.h"

#include <QKeyEvent>
#include <QtTest>

class TestKeyboardUtils : public QObject {
    Q_OBJECT

private slots:
    void directions_data()
    {
        // QFETCH needs the same type as the column, hence the int casts on the Qt::Key values.
        QTest::addColumn<int>("key");
        QTest::addColumn<NavDirection>("direction");
        QTest::newRow("up") << int(Qt::Key_Up) << NavDirection::Up;
        QTest::newRow("down") << int(Qt::Key_Down) << NavDirection::Down;
        QTest::newRow("left") << int(Qt::Key_Left) << NavDirection::Left;
        QTest::newRow("right") << int(Qt::Key_Right) << NavDirection::Right;
        QTest::newRow("enter") << int(Qt::Key_Return) << NavDirection::Select;
        QTest::newRow("numpad enter") << int(Qt::Key_Enter) << NavDirection::Select;
        QTest::newRow("select") << int(Qt::Key_Select) << NavDirection::Select;
        QTest::newRow("escape") << int(Qt::Key_Escape) << NavDirection::Back;
        QTest::newRow("go back") << int(Qt::Key_Back) << NavDirection::Back;
        // From here on the keys must map to no direction; Backspace is not Back, and Space is not
        // Select.
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << NavDirection::None;
        QTest::newRow("tab") << int(Qt::Key_Tab) << NavDirection::None;
        QTest::newRow("space") << int(Qt::Key_Space) << NavDirection::None;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << NavDirection::None;
        QTest::newRow("media play") << int(Qt::Key_MediaPlay) << NavDirection::None;
        QTest::newRow("letter") << int(Qt::Key_A) << NavDirection::None;
    }
    void directions()
    {
        QFETCH(int, key);
        QFETCH(NavDirection, direction);
        QCOMPARE(KeyboardUtils::toDirection(key), direction);
        // The expected answers follow from the direction: "escape" must be a back key and not a
        // select key, "tab" neither.
        QCOMPARE(KeyboardUtils::isBackKey(key), direction == NavDirection::Back);
        QCOMPARE(KeyboardUtils::isSelectKey(key), direction == NavDirection::Select);
    }

    void eventKinds()
    {
        // The key stays the same throughout, so only the event type and the auto-repeat flag can
        // change the result.
        const auto kind = [](QEvent::Type type, bool autoRepeat) {
            return KeyboardUtils::eventKind(QKeyEvent(type, Qt::Key_Down, Qt::NoModifier,
                                                      QString(), autoRepeat));
        };
        // The result is optional, and QCOMPARE wants both sides of one type, so the expected kinds
        // are wrapped; an empty optional means the event has no kind.
        QCOMPARE(kind(QEvent::KeyPress, false), std::optional(KeyEventKind::Down));
        QCOMPARE(kind(QEvent::KeyPress, true), std::optional(KeyEventKind::Repeat));
        QCOMPARE(kind(QEvent::KeyRelease, false), std::optional(KeyEventKind::Up));
        // The release half of an X11 auto-repeat pair is no key-up.
        QCOMPARE(kind(QEvent::KeyRelease, true), std::optional<KeyEventKind>());
    }

    void keyNames()
    {
        // Keys are named by their Qt enumerator, prefix included, while directions get a plain
        // lower-case word.
        QCOMPARE(KeyboardUtils::keyName(Qt::Key_Escape), QStringLiteral("Key_Escape"));
        QCOMPARE(navDirectionName(NavDirection::Back), QStringLiteral("back"));
    }
};

QM_TEST_CLASS(TestKeyboardUtils)
#include "tst_keyboard_utils.moc"
