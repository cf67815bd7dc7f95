// The gate as the application wires it: PIN hashes from the active profile's row, the unlock
// kept in the settings service, and a switch of profile locking it again.
#include "memory_secret_store.h"
#include "multi_test.h"

#include "core/preferences/preferences_store.h"
#include "core/services/credentials/secret_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "fake_provider/await_result.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_hash.h"
#include "root/di/service_container.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the task to its end and keeps only whether it succeeded. The task is taken by value and
// moved on, because a QCoro task cannot be copied.
template <typename T>
bool ok(QCoro::Task<T> task)
{
    return fake::awaitResult(std::move(task)).ok();
}

// Presses one key per digit, so requestAccess() must have opened the dialog first. There is no
// confirming key: the last digit of the PIN sets off the check.
void typePin(ParentalGate &gate, const QString &pin)
{
    for (QChar c : pin)
        gate.dialog()->pressLabel(QString(c));
}

} // namespace

// Secrets stay in memory, and the catalogue and preferences lie in a temporary folder, so the test
// leaves the user's keyring and settings alone. Both members outlive the container, which is local
// to the test and holds a pointer to the credentials.
class TestParentalGateWired : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SecureCredentialService m_credentials{std::make_shared<testsupport::MemorySecretStore>()};

private slots:
    void unlockBelongsToOneProfile()
    {
        ServiceContainer::Options options;
        options.database.filePath = m_dir.filePath("catalogue.sqlite");
        options.credentials = &m_credentials;
        ServiceContainer container(std::make_unique<PreferencesStore>(m_dir.filePath("prefs.json")), options);
        AppDatabase *db = container.database();
        ActiveUserNotifier *users = container.activeUser();
        SettingsService *settings = container.settings();
        for (const QString &id : {QStringLiteral("p1"), QStringLiteral("p2")}) {
            UsersCompanion row;
            row.id = id;
            row.name = QStringLiteral("Profile ") + id;
            row.accountType = qint64(1);
            row.createdAt = QDateTime::currentDateTimeUtc();
            QVERIFY(ok(db->insertUser(row)));
        }
        // p2 gets its PIN directly in the database while it is not active. p1 stays without one
        // for now, which the first needsPin() check depends on.
        QVERIFY(ok(db->updateUserPin(QStringLiteral("p2"), PinHash::hashPin("2222"))));
        QVERIFY(ok(users->setActiveUser(QStringLiteral("p1"))));
        settings->setParentalControlEnabled(true);

        ParentalGate gate({.settings = settings, .activeUser = users});
        // No PIN on p1: adult titles open at once.
        QVERIFY(!gate.needsPin("Adult Movies"));
        // Goes through the notifier, so the PIN lands on the active profile p1. The gate already
        // exists and has to pick up the change.
        QVERIFY(ok(users->updateUserPin(PinHash::hashPin("1111"))));
        QVERIFY(gate.needsPin("Adult Movies"));

        // The spy counts over the whole test: p1's decision is entry 0 and p2's is entry 1. The
        // second argument of the signal says whether access was granted.
        QSignalSpy decided(&gate, &ParentalGate::accessDecided);
        gate.requestAccess("Adult Movies", 1);
        QVERIFY(gate.dialogOpen());
        // Has to be set before typing, because the fourth digit already decides. It is what makes
        // the unlock last beyond this one request.
        gate.dialog()->setRemember(true);
        typePin(gate, "1111");
        QTRY_COMPARE(decided.size(), 1);
        QVERIFY(decided.at(0).at(1).toBool());
        QVERIFY(settings->parentalSessionUnlocked());
        // A different title, to show that the unlock holds for the session and not just for the
        // channel asked for.
        QVERIFY(!gate.needsPin("XXX"));

        // A rename republishes the same profile: still unlocked.
        QVERIFY(ok(users->updateUserName(QStringLiteral("p1"), QStringLiteral("Renamed"))));
        QVERIFY(settings->parentalSessionUnlocked());

        // Switching to p2 locks again; p1's PIN does not open p2's adult channels.
        QVERIFY(ok(users->switchUser(QStringLiteral("p2"))));
        QTRY_COMPARE(users->userId(), QStringLiteral("p2"));
        QVERIFY(!settings->parentalSessionUnlocked());
        QVERIFY(gate.needsPin("Adult Movies"));
        gate.requestAccess("Adult Movies", 2);
        // The wrong PIN leaves the dialog open with its error and sends no decision. "2222" can be
        // typed right after it, and the spy goes from 1 to 2, not to 3.
        typePin(gate, "1111");
        QCOMPARE(gate.dialog()->errorText(), PinDialogWithRememberController::kIncorrect);
        typePin(gate, "2222");
        QTRY_COMPARE(decided.size(), 2);
        QVERIFY(decided.at(1).at(1).toBool());
        QVERIFY(!settings->parentalSessionUnlocked()); // not remembered this time
    }
};

QM_TEST_CLASS(TestParentalGateWired)
#include "tst_parental_gate.moc"
