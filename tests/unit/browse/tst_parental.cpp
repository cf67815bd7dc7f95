// PIN hashes, the PIN dialogs and the parental gate with a real settings service.
#include "multi_test.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_dialog_controller.h"
#include "presentation/widgets/parental/pin_hash.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Maps each digit to its key by offset, so '7' becomes Qt::Key_7; the argument must hold digits
// only. Each key has to be reported as handled, even a digit the full entry then drops. A failing
// QVERIFY returns from this helper only, and the calling test runs on.
void typePin(PinDialogController &d, const QString &pin)
{
    for (QChar c : pin)
        QVERIFY(d.handleKey(Qt::Key_0 + (c.unicode() - u'0'), false, false, false));
}

// Everything written through Qt's message handler while it is installed.
struct LogCapture {
    // Static because a Qt message handler is a plain function pointer and cannot carry an object.
    // The list therefore outlives each capture, which is why the constructor empties it.
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Does not pass messages on to the previous handler, so nothing logged during a capture
    // reaches the normal test output.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { lines() << msg; }
    QtMessageHandler previous;
    LogCapture()
    {
        lines().clear();
        // The call returns the handler it replaces; it is kept so that the destructor can put it
        // back.
        previous = qInstallMessageHandler(&LogCapture::handler);
        AppLogger::setOutputEnabled(true);
        // Each category is switched on explicitly, so that lines of these categories are there to
        // be searched. The destructor has to go through the same four.
        for (LogCategory c : {LogCategory::Ui, LogCategory::Focus, LogCategory::Auth, LogCategory::General})
            AppLogger::setCategoryOverride(c, true);
    }
    ~LogCapture()
    {
        for (LogCategory c : {LogCategory::Ui, LogCategory::Focus, LogCategory::Auth, LogCategory::General})
            AppLogger::setCategoryOverride(c, false);
        qInstallMessageHandler(previous);
    }
};

} // namespace

// One temporary folder serves the whole class, so each test that opens a preferences file needs a
// file name of its own, or it would load settings left by an earlier one.
class TestParental : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before each use, giving gate-1.json, gate-2.json and so on: every data row starts
    // from an empty store.
    int m_case = 0;

private slots:
    void hashIsLowerHexSha256()
    {
        // The literal pins both the algorithm and the spelling: 64 lower-case hex digits,
        // unsalted. Any change here would stop hashes that are already stored from matching.
        QCOMPARE(PinHash::hashPin("1234"),
                 QString("03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"));
        QVERIFY(PinHash::matches("1234", PinHash::hashPin("1234")));
        QVERIFY(!PinHash::matches("1235", PinHash::hashPin("1234")));
        QVERIFY(!PinHash::matches("1234", QString()));
        // A shared prefix is not enough; strings of different length are unequal.
        QVERIFY(!PinHash::hashesEqual(u"abc", u"abcd"));
        QVERIFY(PinHash::hashesEqual(u"", u""));
    }

    void setConfirmAndMismatch()
    {
        PinDialogController d;
        QSignalSpy done(&d, &PinDialogController::finished);
        d.openDialog(PinDialogController::Set);
        QCOMPARE(d.title(), QString("Set PIN"));
        // Focus opens on OK, index 11, so Enter without any typing submits an empty entry.
        QCOMPARE(d.keypadIndex(), 11);
        QVERIFY(d.handleKey(Qt::Key_Return, false, false, false)); // Enter at once submits "OK"
        QCOMPARE(d.errorText(), PinDialogController::kMustBeFour);
        // The fifth digit is accepted as a key but dropped, leaving "1234" as the first entry.
        typePin(d, "12345");
        QCOMPARE(d.entryLength(), 4);
        QVERIFY(d.handleKey(Qt::Key_Return, false, false, false));
        QCOMPARE(d.title(), QString("Confirm PIN"));
        // Same digits as "1234" in another order, so only a comparison by position notices the
        // difference.
        typePin(d, "1243");
        d.submit();
        // A mismatch goes back to the first step and forgets both entries; the user does not
        // merely retry the confirmation.
        QCOMPARE(d.title(), QString("Set PIN"));
        QCOMPARE(d.errorText(), PinDialogController::kMismatch);
        QCOMPARE(d.entryLength(), 0);
        typePin(d, "9");
        QVERIFY(d.errorText().isEmpty());
        // Removes the lone 9. Left in place, the next four digits would make the entry "9432".
        d.pressClear();
        typePin(d, "4321");
        d.submit();
        typePin(d, "4321");
        d.submit();
        // Counted over the whole exchange: the errors and the mismatch before it emitted nothing.
        // The signal carries success and the hash of the new PIN, not the PIN itself.
        QCOMPARE(done.size(), 1);
        QVERIFY(done.at(0).at(0).toBool());
        QCOMPARE(done.at(0).at(1).toString(), PinHash::hashPin("4321"));
    }

    void verifyRightWrongAndKeypadDigits()
    {
        PinDialogController d;
        QSignalSpy done(&d, &PinDialogController::finished);
        d.openDialog(PinDialogController::Verify, PinHash::hashPin("2580"));
        // The second argument marks a key from the numeric keypad. Returning false leaves the key
        // unhandled.
        QVERIFY(!d.handleKey(Qt::Key_2, true, false, false)); // numeric keypad: not digit input
        typePin(d, "111");
        d.submit();
        QCOMPARE(d.errorText(), PinDialogController::kMustBeFour);
        // Too short an entry keeps its digits so that the user can complete it, whereas a wrong
        // PIN of full length empties it.
        QCOMPARE(d.entryLength(), 3);
        d.handleKey(Qt::Key_Backspace, false, false, false);
        QCOMPARE(d.entryLength(), 2);
        // Backspace left "11", so this makes "1111": long enough to be compared with the stored
        // hash and refused.
        typePin(d, "11");
        d.submit();
        QCOMPARE(d.errorText(), PinDialogController::kIncorrect);
        QCOMPARE(d.entryLength(), 0);
        QVERIFY(d.isOpen());
        // The keypad alone: 2 (index 1), 5 (4), 8 (7), 0 (10), then OK (11).
        d.handleKey(Qt::Key_Up, false, false, false);  // 11 -> 8 ("9")
        d.handleKey(Qt::Key_Up, false, false, false);  // -> 5 ("6")
        d.handleKey(Qt::Key_Up, false, false, false);  // -> 2 ("3")
        d.handleKey(Qt::Key_Left, false, false, false); // -> 1 ("2")
        // Three steps up and one left give 11 - 9 - 1 = 1. The sum only works because digits typed
        // by key did not move the keypad focus from OK.
        QCOMPARE(d.keypadIndex(), 1);
        // Each round presses the focused key and goes down one row of three: 2 at index 1, 5 at 4,
        // 8 at 7. The last step down ends on 0 at index 10, which is pressed after the loop.
        for (int i = 0; i < 3; ++i) {
            d.handleKey(Qt::Key_Select, false, false, false);
            d.handleKey(Qt::Key_Down, false, false, false);
        }
        QCOMPARE(d.keypadIndex(), 10);
        d.handleKey(Qt::Key_Select, false, false, false);
        d.handleKey(Qt::Key_Right, false, false, false);
        d.handleKey(Qt::Key_Right, false, false, false); // stays on OK
        QCOMPARE(d.keypadIndex(), 11);
        d.handleKey(Qt::Key_Select, false, false, false);
        QCOMPARE(done.size(), 1);
        QVERIFY(done.at(0).at(0).toBool());
        // Verifying creates no new PIN, so there is no hash to hand over.
        QVERIFY(done.at(0).at(1).toString().isEmpty());
    }

    void changeKeepsCurrentVerifiedOnMismatch()
    {
        PinDialogController d;
        QSignalSpy done(&d, &PinDialogController::finished);
        // Change has three steps: current PIN, new PIN, confirmation. The hash given here is
        // checked in the first step only.
        d.openDialog(PinDialogController::Change, PinHash::hashPin("1111"));
        QCOMPARE(d.title(), QString("Enter Current PIN"));
        typePin(d, "1111");
        d.submit();
        QCOMPARE(d.title(), QString("Enter New PIN"));
        typePin(d, "2222");
        d.submit();
        // Differs from "2222" in the last digit. The dialog returns to the new PIN and does not
        // ask for the current one again.
        typePin(d, "2223");
        d.submit();
        QCOMPARE(d.title(), QString("Enter New PIN"));
        typePin(d, "3333");
        d.submit();
        typePin(d, "3333");
        d.submit();
        QCOMPARE(done.at(0).at(1).toString(), PinHash::hashPin("3333"));
        // The same controller is opened a second time, while the spy goes on counting. The wrong
        // PIN emits nothing, so the cancel below is the second signal, at index 1.
        d.openDialog(PinDialogController::Verify); // no stored hash: always wrong
        typePin(d, "3333");
        d.submit();
        QCOMPARE(d.errorText(), PinDialogController::kIncorrect);
        d.handleKey(Qt::Key_Escape, false, false, false);
        QCOMPARE(done.size(), 2);
        QVERIFY(!done.at(1).at(0).toBool());
    }

    // Unlike PinDialogController, this dialog needs no OK: the fourth digit starts the check. OK
    // is left with the short entry, which it answers with an error.
    void rememberDialogKeys()
    {
        PinDialogWithRememberController d;
        QSignalSpy ok(&d, &PinDialogWithRememberController::accepted);
        d.openDialog(PinHash::hashPin("0000"));
        d.pressLabel("1");
        d.pressLabel("2");
        d.pressLabel("3");
        d.pressFocused(); // OK with 3 digits
        QCOMPARE(d.errorText(), PinDialogWithRememberController::kEnterFour);
        QCOMPARE(d.entryLength(), 3);
        // Completes "1234", which does not match the hash of "0000", so the entry is emptied for
        // another try.
        d.handleKey(Qt::Key_4, false, false); // the fourth verifies at once
        QCOMPARE(d.errorText(), PinDialogWithRememberController::kIncorrect);
        QCOMPARE(d.entryLength(), 0);
        // Focus walk: OK (11) -left-> 0 (10) -left-> C (9) -down-> remember (12).
        d.handleKey(Qt::Key_Left, false, false);
        d.handleKey(Qt::Key_Left, false, false);
        d.handleKey(Qt::Key_Down, false, false);
        QCOMPARE(d.keypadIndex(), 12);
        // The remember row is the lowest, so a further step down stays on it.
        d.handleKey(Qt::Key_Down, false, false);
        QCOMPARE(d.keypadIndex(), 12);
        // Return acts on the focused item: here it switches remember on and submits nothing.
        d.handleKey(Qt::Key_Return, false, false);
        QVERIFY(d.remember());
        d.handleKey(Qt::Key_Up, false, false);
        QCOMPARE(d.keypadIndex(), 9);
        // Digit keys work wherever the focus is, here on C. The fourth zero accepts and closes the
        // dialog, and the signal's argument is the remember choice.
        for (int i = 0; i < 4; ++i)
            d.handleKey(Qt::Key_0, false, false);
        QCOMPARE(ok.size(), 1);
        QVERIFY(ok.at(0).at(0).toBool());
        QVERIFY(!d.isOpen());
    }

    // The first two rows meet all four conditions, the second also showing that the name match
    // ignores case. Each other row breaks exactly one condition, so a failing row names the
    // condition at fault.
    void gateFourConditions_data()
    {
        QTest::addColumn<bool>("parental");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("asks");
        QTest::newRow("all four hold") << true << "Adult Movies" << false << "1234" << true;
        QTest::newRow("capital XXX") << true << "XXX night" << false << "1234" << true;
        QTest::newRow("parental control off") << false << "Adult Movies" << false << "1234" << false;
        QTest::newRow("not adult") << true << "News 24" << false << "1234" << false;
        QTest::newRow("session unlocked") << true << "Adult Movies" << true << "1234" << false;
        QTest::newRow("no PIN") << true << "Adult Movies" << false << QString() << false;
    }
    void gateFourConditions()
    {
        QFETCH(bool, parental);
        QFETCH(QString, name);
        QFETCH(bool, unlocked);
        QFETCH(QString, pin);
        QFETCH(bool, asks);
        PreferencesStore store(m_dir.filePath(QStringLiteral("gate-%1.json").arg(++m_case)));
        SettingsService settings(store);
        settings.setParentalControlEnabled(parental);
        if (unlocked)
            settings.unlockParentalSession(QStringLiteral("p1"));
        ParentalGate gate({.settings = &settings,
                           .profileId = [] { return QStringLiteral("p1"); },
                           .pinHash = [pin]() -> std::optional<QString> {
                               // No value stands for a profile without a PIN. The gate then lets
                               // the title through, as there is nothing to compare an entry with.
                               return pin.isEmpty() ? std::nullopt : std::optional(PinHash::hashPin(pin));
                           }});
        QCOMPARE(gate.needsPin(name), asks);
        QSignalSpy decided(&gate, &ParentalGate::accessDecided);
        // The 7 is the caller's request number. It comes back as the first argument of
        // accessDecided, so that an answer can be matched to its request.
        gate.requestAccess(name, 7);
        if (!asks) {
            // Waits for the signal instead of expecting it at once, so the test holds whether the
            // gate answers directly or through the event loop.
            QTRY_COMPARE(decided.size(), 1);
            QVERIFY(decided.at(0).at(1).toBool());
            QVERIFY(!gate.dialogOpen());
            return;
        }
        QVERIFY(gate.dialogOpen());
        // Cancel: false, nothing starts.
        gate.dialog()->handleKey(Qt::Key_Escape, false, false);
        QTRY_COMPARE(decided.size(), 1);
        QCOMPARE(decided.at(0).at(0).toInt(), 7);
        QVERIFY(!decided.at(0).at(1).toBool());
    }

    void gateRememberUntilRestartAndProfileChange()
    {
        const QString prefs = m_dir.filePath(QStringLiteral("remember.json"));
        // Captured by reference in the profileId callback, so the assignment further down changes
        // what the gate reads.
        QString profile = QStringLiteral("p1");
        const QString hash = PinHash::hashPin("4711");
        {
            PreferencesStore store(prefs);
            SettingsService settings(store);
            settings.setParentalControlEnabled(true);
            ParentalGate gate({.settings = &settings,
                               .profileId = [&profile] { return profile; },
                               .pinHash = [hash]() -> std::optional<QString> { return hash; }});
            QSignalSpy decided(&gate, &ParentalGate::accessDecided);

            // Right PIN without remember: this title opens, the next one asks again.
            gate.requestAccess("adult one", 1);
            // No OK is pressed: the fourth digit verifies and settles the request.
            for (QChar c : QStringLiteral("4711"))
                gate.dialog()->pressLabel(QString(c));
            QTRY_COMPARE(decided.size(), 1);
            QVERIFY(decided.at(0).at(1).toBool());
            QVERIFY(gate.needsPin("adult two"));

            // A second select while the prompt is open opens nothing and is refused.
            gate.requestAccess("adult two", 2);
            QVERIFY(gate.dialogOpen());
            // Request 3 is refused while request 2 still waits for its PIN, so the answers arrive
            // in the order 1, 3, 2.
            gate.requestAccess("adult three", 3);
            QTRY_COMPARE(decided.size(), 2);
            QCOMPARE(decided.at(1).at(0).toInt(), 3);
            QVERIFY(!decided.at(1).at(1).toBool());
            QVERIFY(gate.dialogOpen());
            gate.dialog()->setRemember(true);
            for (QChar c : QStringLiteral("4711"))
                gate.dialog()->pressLabel(QString(c));
            QTRY_COMPARE(decided.size(), 3);
            // Index 2 is the answer to request 2, whose prompt outlived the refusal of request 3.
            QVERIFY(decided.at(2).at(1).toBool());
            QVERIFY(settings.parentalSessionUnlocked());
            QVERIFY(!gate.needsPin("adult four"));

            // Another profile: locked again, its own PIN asked.
            profile = QStringLiteral("p2");
            // The gate sees the profile only through a callback, which cannot report a change, so
            // the switch has to be announced. Both profiles return the same hash here; what is
            // checked is the relocking.
            gate.activeProfileChanged();
            QVERIFY(!settings.parentalSessionUnlocked());
            QVERIFY(gate.needsPin("adult four"));
        }
        // A restart forgets the unlock.
        PreferencesStore store(prefs);
        // The first store and service ended with the block above, so this pair has only the file
        // to go by.
        SettingsService settings(store);
        // Shows that the file was written and read back: a value set before the restart is still
        // there.
        QVERIFY(settings.settings().parentalControlEnabled);
        QVERIFY(!settings.parentalSessionUnlocked());
    }

    void pinsAndHashesAreNeverLogged()
    {
        // Created before the store, the service and the gate, so that lines logged while they are
        // being built are searched too.
        LogCapture capture;
        const QString pin = QStringLiteral("8642");
        const QString hash = PinHash::hashPin(pin);
        PreferencesStore store(m_dir.filePath(QStringLiteral("log.json")));
        SettingsService settings(store);
        settings.setParentalControlEnabled(true);
        ParentalGate gate({.settings = &settings,
                           .profileId = [] { return QStringLiteral("p"); },
                           .pinHash = [hash]() -> std::optional<QString> { return hash; }});
        gate.requestAccess("Adult", 1);
        gate.requestAccess("Adult", 2); // logs the refused second prompt
        // Eight digits make two attempts: "1111" fails on its fourth digit and empties the entry,
        // then "8642" succeeds. Both outcomes get a chance to log something.
        for (QChar c : QStringLiteral("1111") + pin)
            gate.dialog()->pressLabel(QString(c));
        PinDialogController d;
        d.openDialog(PinDialogController::Set);
        typePin(d, pin);
        d.submit();
        typePin(d, pin);
        d.submit();
        // Without this check an empty capture would pass the search below without having tested
        // anything.
        QVERIFY2(!capture.lines().isEmpty(), "the gate's own lines reach the handler");
        for (const QString &line : capture.lines()) {
            // The refused "1111" counts as well, since a mistyped PIN can be close to the real
            // one.
            QVERIFY2(!line.contains(pin) && !line.contains(hash) && !line.contains(QStringLiteral("1111")),
                     qPrintable(line));
        }
    }
};

QM_TEST_CLASS(TestParental)
#include "tst_parental.moc"
