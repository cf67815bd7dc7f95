/*
 * Checks which dialog each validation result leads to: title, icon, accent, buttons and text
 * lines. The helpers build a result with nothing but its status set and flatten a spec into string
 * lists, so a whole dialog is compared at once. One table runs through the six statuses that have
 * a dialog, and a separate test holds that the remaining two tested give an empty optional. The
 * text tests then fill in the optional dates and the account status and clear them again, one at a
 * time, to walk through the fallback wording.
 */
#include "presentation/widgets/dialogs/validation_dialogs/validation_dialogs.h"

#include <QtTest>

#include "multi_test.h"

namespace {

// Dates and account status stay at their defaults; a test that needs them sets them on the
// returned copy before asking for the spec.
ValidationResult resultOf(ValidationStatus status)
{
    ValidationResult r;
    r.status = status;
    return r;
}

QStringList texts(const ValidationDialogSpec &spec)
{
    QStringList out;
    for (const auto &line : spec.lines)
        out << line.text;
    return out;
}

// Joins label and action into one string, such as "Cancel>ValidationDialogAction.dismiss", so a
// single list comparison covers labels, actions and button order.
QStringList labels(const ValidationDialogSpec &spec)
{
    QStringList out;
    for (const auto &button : spec.buttons)
        out << button.label + u'>' + validationDialogActionText(button.action);
    return out;
}

} // namespace

class TestValidationSpecs : public QObject {
    Q_OBJECT

private slots:
    void eachStatusHasItsDialog_data()
    {
        // The status travels as an int and is cast back in the test, so the table needs no
        // meta-type for the enum.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("errorAccent");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QStringList>("buttons");
        using S = ValidationStatus;
        // This row and "revoked" are the two that expect dismissible to be false, and neither
        // lists a dismiss action among its buttons.
        QTest::newRow("expired") << int(S::Expired) << "Subscription Expired" << "timer_off" << true << false
                                 << QStringList{"Stay Offline>ValidationDialogAction.stayOffline",
                                                "Switch Account>ValidationDialogAction.logout"};
        QTest::newRow("revoked") << int(S::Revoked) << "Access Revoked" << "block" << true << false
                                 << QStringList{"Switch Account>ValidationDialogAction.logout"};
        QTest::newRow("credentials invalid")
            << int(S::CredentialsInvalid) << "Authentication Failed" << "lock" << true << true
            << QStringList{"Cancel>ValidationDialogAction.dismiss", "Update Account>ValidationDialogAction.updateCredentials"};
        QTest::newRow("credentials missing")
            << int(S::CredentialsMissing) << "Credentials Not Found" << "key_off" << false << true
            << QStringList{"Cancel>ValidationDialogAction.dismiss", "Update Account>ValidationDialogAction.updateCredentials"};
        QTest::newRow("network error") << int(S::NetworkError) << "Offline Mode" << "wifi_off" << false << true
                                       << QStringList{"Continue Offline>ValidationDialogAction.stayOffline"};
        QTest::newRow("server error") << int(S::ServerError) << "Server Unavailable" << "cloud_off" << false << true
                                      << QStringList{"OK>ValidationDialogAction.dismiss"};
    }
    void eachStatusHasItsDialog()
    {
        QFETCH(int, status);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(bool, errorAccent);
        QFETCH(bool, dismissible);
        QFETCH(QStringList, buttons);
        const std::optional<ValidationDialogSpec> spec = ValidationDialogs::specFor(resultOf(ValidationStatus(status)));
        // QVERIFY leaves the test when the optional is empty, so the dereferences below are
        // reached only with a spec.
        QVERIFY(spec);
        QCOMPARE(spec->title, title);
        QCOMPARE(spec->icon, icon);
        QCOMPARE(spec->errorAccent, errorAccent);
        QCOMPARE(spec->dismissible, dismissible);
        QCOMPARE(labels(*spec), buttons);
    }

    void noDialogForValidOrNotApplicable()
    {
        QVERIFY(!ValidationDialogs::specFor(resultOf(ValidationStatus::Valid)));
        QVERIFY(!ValidationDialogs::specFor(resultOf(ValidationStatus::NotApplicable)));
    }

    void expiredTexts()
    {
        ValidationResult r = resultOf(ValidationStatus::Expired);
        // The provider's date first, the stored one without it, "Unknown" without either.
        r.newExpDate = QDateTime(QDate(2025, 3, 5), QTime(12, 0));
        // The two dates differ so that a mix-up shows. 5 March 2025 must read 5/3/2025: day first
        // and no leading zeros.
        r.previousExpDate = QDateTime(QDate(2024, 11, 20), QTime(12, 0));
        QCOMPARE(texts(*ValidationDialogs::specFor(r)),
                 (QStringList{"Your subscription expired on 5/3/2025.",
                              "Please contact your provider to renew your subscription."}));
        r.newExpDate.reset();
        // With only the stored date left, a day above 12 also rules out a month-first order.
        QCOMPARE(ValidationDialogs::expiryDateText(r), QStringLiteral("20/11/2024"));
        r.previousExpDate.reset();
        QCOMPARE(ValidationDialogs::expiryDateText(r), QStringLiteral("Unknown"));
        // The fallback word takes the place of the date inside the same sentence; there is no
        // separate wording for a missing date.
        QCOMPARE(texts(*ValidationDialogs::specFor(r)).first(), QStringLiteral("Your subscription expired on Unknown."));
    }

    void revokedTexts()
    {
        ValidationResult r = resultOf(ValidationStatus::Revoked);
        r.accountStatus = QStringLiteral("Banned");
        // Copied out of the temporary optional, so the spec stays valid for the check of the line
        // kind and is untouched by the later reset of the status.
        const ValidationDialogSpec spec = *ValidationDialogs::specFor(r);
        QCOMPARE(texts(spec), (QStringList{"Your account access has been revoked.", "Status: Banned",
                                           "Please contact your provider for assistance."}));
        // The status line is marked by its kind as well as its text, and it must stay in second
        // place.
        QCOMPARE(spec.lines.at(1).kind, ValidationDialogSpec::LineKind::Status);
        // Without an account status the line is not dropped: it stays at index 1 and reads
        // "Disabled".
        r.accountStatus.reset();
        QCOMPARE(texts(*ValidationDialogs::specFor(r)).at(1), QStringLiteral("Status: Disabled"));
    }

    // Comparing whole lists also fixes the number of lines: one for invalid credentials and for
    // the server error, two for missing credentials and for the network error.
    void otherTexts()
    {
        QCOMPARE(texts(*ValidationDialogs::specFor(resultOf(ValidationStatus::CredentialsInvalid))),
                 QStringList{"Your credentials are no longer valid. Your password may have been changed by your provider."});
        QCOMPARE(texts(*ValidationDialogs::specFor(resultOf(ValidationStatus::CredentialsMissing))),
                 (QStringList{"Your account credentials could not be found in local storage.",
                              "This can happen after reinstalling the app or clearing app data. Please re-enter your "
                              "account details."}));
        QCOMPARE(texts(*ValidationDialogs::specFor(resultOf(ValidationStatus::NetworkError))),
                 (QStringList{"Could not verify your subscription status.",
                              "You can continue using cached content, but some features may be limited."}));
        QCOMPARE(texts(*ValidationDialogs::specFor(resultOf(ValidationStatus::ServerError))),
                 QStringList{"The server is temporarily unavailable. Please try again later."});
    }
};

QM_TEST_CLASS(TestValidationSpecs)
#include "tst_validation_specs.moc"
