// Removing profiles with the real Secret Service and a real catalogue file: three accounts
// (two provider-API, one playlist), each with rows in every catalogue table; the order of the
// removal's steps and what each failure leaves behind; account operations one at a time.
#include "profiles_fixture.h"

#include "catalogue_support.h"
#include "core/services/credentials/secret_store.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "multi_test.h"

namespace {

// The field names that, joined with a profile id by SecureCredentialService::key, address a
// profile's protected entries. The helpers and the secret-tool checks loop over this list, so a
// field missing here would be left out of every check that a removal is complete.
const QStringList kFields{QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("serverUrl"),
                          QStringLiteral("m3uUrl"), QStringLiteral("epgUrl")};

// The real Secret Service with failures switched on by the test: reads (the storage does not
// answer) or removals.
class FlakyStore : public SecretStore {
public:
    // The tests read through this member directly, which lets them look at the real entries while
    // a failure switch is on.
    std::shared_ptr<SecretStore> inner = std::make_shared<KeychainSecretStore>();
    bool failReads = false;
    bool failRemovals = false;

    QCoro::Task<void> write(QString key, QString value) override
    {
        QCoro::Task<void> writing = inner->write(key, value);
        co_await writing;
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The exception is thrown inside the coroutine, so it reaches the caller when the task is
        // awaited, not at the call. The inner store is not asked at all.
        if (failReads)
            throw CredentialStoreError(QStringLiteral("Secure storage did not answer in time"));
        QCoro::Task<std::optional<QString>> reading = inner->read(key);
        co_return co_await reading;
    }
    QCoro::Task<void> remove(QString key) override
    {
        // Thrown before the inner store is reached, so a refused removal really leaves the entry
        // in place for a later attempt.
        if (failRemovals)
            throw CredentialStoreError(QStringLiteral("Could not delete an entry from secure storage"));
        QCoro::Task<void> removing = inner->remove(key);
        co_await removing;
    }
};

// The entry as the desktop's own tool sees it (QtKeychain's attributes: service and key).
QString secretToolLookup(const QString &key)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("quillmere"), QStringLiteral("user"), key});
    // A tool that does not start, or takes longer than 15 seconds, yields a marker text. Callers
    // compare with an empty string to prove absence, so a timeout cannot pass for a deleted entry.
    if (!tool.waitForFinished(15000))
        return QStringLiteral("<secret-tool hung>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

// Each test starts from three signed-in accounts with A active, removes or switches some of them
// through f.users, and compares text snapshots taken before and after. The sign-ins, the removals
// and the start-up load go through m_store, whose switches make single steps fail; the checks read
// its inner store and the database directly. The ids a, b and c are set anew by init() for every
// test.
class TestProfileRemoval : public QObject {
    Q_OBJECT

    ProfilesFixture f;
    std::shared_ptr<FlakyStore> m_store;
    // The fixture holds a plain pointer to this service, so cleanup() clears that pointer before
    // it destroys the object.
    std::unique_ptr<SecureCredentialService> m_service;
    QString a, b, c; // provider-API, provider-API, playlist

    QString signInPlaylist(const QString &name)
    {
        // The two-argument form of arg() fills both places in one pass, so a percent sign in the
        // user name is not taken for a place marker.
        const QString url = f.base() + QStringLiteral("/get.php?username=%1&password=%2")
                                           .arg(f.provider->username(), f.provider->password());
        // Dereferencing the value presumes that the task ended without an exception. A sign-in
        // that merely answers false gives an empty id, which makeThreeAccounts() checks for.
        if (!*awaitTask(f.users->loginWithM3u(name, url, f.base() + QStringLiteral("/xmltv.php"), std::nullopt)).value)
            return {};
        return f.users->userId();
    }

    // The five entries of a profile as text (absent ones marked).
    QString entries(const QString &id)
    {
        QStringList lines;
        for (const QString &field : kFields) {
            const auto read = awaitTask(m_store->inner->read(SecureCredentialService::key(id, field)));
            if (!read.ok())
                return QStringLiteral("<unreadable>");
            // The outer optional says that the read finished, the inner one that the entry exists.
            // An absent entry gets its own text, so that it differs from one holding an empty
            // string.
            lines << field + u'=' + (read.value->has_value() ? **read.value : QStringLiteral("<none>"));
        }
        return lines.join(u'\n');
    }
    bool hasNoEntries(const QString &id)
    {
        for (const QString &field : kFields) {
            const auto read = awaitTask(m_store->inner->read(SecureCredentialService::key(id, field)));
            // A read error counts as "not shown to be empty", so an unreachable store cannot make
            // a removal look complete.
            if (!read.ok() || read.value->has_value())
                return false;
        }
        return true;
    }
    // Joins the database dump and the protected entries into one text, so a single comparison
    // covers both. The dump holds the mark as "is_active=0" or "is_active=1", which several tests
    // rewrite to build the expected text.
    QString snapshot(const QString &id) { return testsupport::dumpProfile(*f.database, id) + entries(id); }

    // A, B (provider API) and C (playlist); A is active with a catalogue, favourites, watch
    // progress and a PIN; every profile has rows in all eleven tables.
    void makeThreeAccounts()
    {
        QVERIFY(f.signInXtream(QStringLiteral("A")));
        a = f.users->userId();
        QVERIFY(f.signInXtream(QStringLiteral("B")));
        b = f.users->userId();
        c = signInPlaylist(QStringLiteral("C"));
        QVERIFY(!c.isEmpty());
        // Signing in makes the new profile the active one, so C is active at this point and A has
        // to be chosen again. This must come before the PIN is set, because updateUserPin takes no
        // id and writes to the active profile.
        QVERIFY(awaitTask(f.users->setActiveUser(a)).ok());
        QVERIFY(awaitTask(f.users->updateUserPin(QStringLiteral("pin-hash-a"))).ok());
        for (const QString &id : {a, b, c})
            testsupport::fillEveryProfileTable(*f.database, id, 3);
        QVERIFY(awaitTask(f.database->execute(QStringLiteral("UPDATE vods SET watch_progress = 0.5, is_favorite = 1 "
                                                             "WHERE user_id = ?"),
                                              {a}))
                    .ok());
        QCOMPARE(f.users->userId(), a);
        QCOMPARE(f.activeIds(), QStringList{a});
        // Shows that all three accounts have entries to lose; without it, a later hasNoEntries()
        // could succeed because nothing had been stored.
        QVERIFY(!hasNoEntries(a) && !hasNoEntries(b) && !hasNoEntries(c));
    }

    // Runs a removal to its end and turns the outcome into text. Only a ProfileRemovalError gives
    // its own message, so comparing that text also checks the exception's type.
    QString removalError(QCoro::Task<bool> task)
    {
        auto result = awaitTask(std::move(task));
        if (result.ok())
            return QStringLiteral("<no failure>");
        // The failure arrives as a stored exception pointer, and rethrowing it is how its type can
        // be told apart.
        try {
            std::rethrow_exception(result.error);
        } catch (const ProfileRemovalError &e) {
            return e.message();
        } catch (...) {
            return QStringLiteral("<another failure>");
        }
    }

    // Imitates a new start of the application on the same files. The flush has to come first,
    // because the new PreferencesStore knows only what has reached the file; the old notifier goes
    // before the store it works with is replaced.
    void restartNotifiers()
    {
        f.preferences->flush();
        f.users.reset();
        f.preferences = std::make_unique<PreferencesStore>(f.preferencesPath());
        f.makeNotifiers();
    }

private slots:
    void init()
    {
        f.start();
        f.setAccount(QStringLiteral("Active"), f.now.addDays(30));
        m_store = std::make_shared<FlakyStore>();
        m_service = std::make_unique<SecureCredentialService>(m_store);
        // Handed to the fixture before makeNotifiers(), so that the notifiers built there work on
        // the FlakyStore and the failure switches affect them.
        f.credentialService = m_service.get();
        f.makeNotifiers();
        makeThreeAccounts();
    }

    void cleanup()
    {
        // Both switches go off before the fixture stops, so a test that returned early at a failed
        // check does not leave its failures on during the shutdown. The service and the store are
        // released last, when the fixture no longer uses them.
        m_store->failReads = false;
        m_store->failRemovals = false;
        f.stop();
        f.credentialService = nullptr;
        m_service.reset();
        m_store.reset();
    }

    void deletingAnotherAccountLeavesTheRestIdentical_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("another account") << false;
        QTest::newRow("the active account") << true;
    }
    void deletingAnotherAccountLeavesTheRestIdentical()
    {
        QFETCH(bool, active);
        // The active account's successor is the first other one in table order: B.
        const QString victim = active ? a : b;
        // With active set, A goes and B and C must survive; otherwise B goes and A and C must
        // survive.
        const QStringList rest = active ? QStringList{b, c} : QStringList{a, c};
        QStringList before;
        for (const QString &id : rest)
            before << snapshot(id);
        // Proves that the external tool finds the entry under this key. The empty answers expected
        // after the removal then mean a deleted entry and not a lookup that never matched.
        QVERIFY(secretToolLookup(SecureCredentialService::key(victim, QStringLiteral("password")))
                == f.provider->password());

        QVERIFY(*awaitTask(f.users->deleteUserById(victim)).value);

        QVERIFY(!f.row(victim));
        QCOMPARE(testsupport::profileRowCount(*f.database, victim), 0);
        QVERIFY(hasNoEntries(victim));
        for (const QString &field : kFields)
            QCOMPARE(secretToolLookup(SecureCredentialService::key(victim, field)), QString());
        // Every row, favourite, watch progress and protected entry of the others is as it was;
        // only the active mark moved to the successor.
        for (int i = 0; i < rest.size(); ++i) {
            // When A is removed, B's text from before has "is_active=0" and must now read
            // "is_active=1"; C's has to match without any change. When B is removed, both texts
            // must match as they are.
            QString expected = before.at(i);
            if (active && rest.at(i) == b)
                expected.replace(QStringLiteral("is_active=0"), QStringLiteral("is_active=1"));
            QCOMPARE(snapshot(rest.at(i)), expected);
        }
        QCOMPARE(f.users->userId(), active ? b : a);
        QCOMPARE(f.activeIds(), QStringList{active ? b : a});
        // The PIN was set on A alone, so the published state has none once B takes over.
        QCOMPARE(f.users->state()->pinHash,
                 active ? std::optional<QString>() : std::optional<QString>(QStringLiteral("pin-hash-a")));
        QVERIFY(f.users->pendingRemovals().isEmpty());
    }

    void deletingTheActiveAccountSwitchesToTheFirstOther()
    {
        const QString beforeB = snapshot(b);
        const QString beforeC = snapshot(c);
        // Created after the accounts were set up, so the sign-ins and switches of init() are not
        // counted.
        QSignalSpy left(f.users.get(), &ActiveUserNotifier::aboutToLeaveProfile);
        QVERIFY(*awaitTask(f.users->deleteUserById(a)).value);

        QVERIFY(!f.row(a));
        QVERIFY(hasNoEntries(a));
        QCOMPARE(testsupport::profileRowCount(*f.database, a), 0);
        QCOMPARE(f.users->userId(), b);
        QCOMPARE(f.activeIds(), QStringList{b});
        // The switch kept B's catalogue, favourites and progress (only its mark changed); the
        // third account was not touched.
        QCOMPARE(snapshot(b), QString(beforeB).replace(QStringLiteral("is_active=0"), QStringLiteral("is_active=1")));
        QVERIFY(testsupport::profileRowCount(*f.database, b) > 0);
        // The successor's state carries its password, which is kept outside the database row, so
        // its protected entries were loaded as part of the switch.
        QCOMPARE(f.users->state()->password, std::optional<QString>(f.provider->password()));
        QCOMPARE(snapshot(c), beforeC);
        // A's work stopped when it was left and again before its rows went; B's never.
        QCOMPARE(left.count(), 2);
        for (const QList<QVariant> &signal : std::as_const(left))
            QCOMPARE(signal.at(0).toString(), a);
    }

    void deletingTheLastAccountLeavesNone()
    {
        // B and C go first while A stays active, so the last removal has no successor to switch
        // to. The spy starts after them and sees that removal alone.
        QVERIFY(*awaitTask(f.users->deleteUserById(b)).value);
        QVERIFY(*awaitTask(f.users->deleteUserById(c)).value);
        QSignalSpy changes(f.users.get(), &ActiveUserNotifier::stateChanged);
        QVERIFY(*awaitTask(f.users->deleteUserById(a)).value);
        QVERIFY(!f.users->hasUser());
        QVERIFY(f.rows().isEmpty());
        QVERIFY(hasNoEntries(a));
        // "None" is published once, after the rows are gone.
        QCOMPARE(changes.count(), 1);
    }

    void storageThatDoesNotAnswerChangesNothing_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("another account") << false;
        QTest::newRow("the active account") << true;
    }
    void storageThatDoesNotAnswerChangesNothing()
    {
        QFETCH(bool, active);
        const QString victim = active ? a : b;
        const QString before = snapshot(a) + snapshot(b) + snapshot(c);
        m_store->failReads = true;
        // The store's own message comes through as a ProfileRemovalError. The snapshots, the
        // active profile and the pending list then show that the removal stopped before changing
        // anything.
        QCOMPARE(removalError(f.users->deleteUserById(victim)), QStringLiteral("Secure storage did not answer in time"));
        m_store->failReads = false;
        QCOMPARE(snapshot(a) + snapshot(b) + snapshot(c), before);
        QCOMPARE(f.users->userId(), a);
        QVERIFY(f.users->pendingRemovals().isEmpty());
    }

    void aRefusedDeleteKeepsTheAccountWhole_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("another account") << false;
        QTest::newRow("the active account") << true;
    }
    void aRefusedDeleteKeepsTheAccountWhole()
    {
        QFETCH(bool, active);
        const QString victim = active ? a : b;
        // The trigger aborts the DELETE of this one row, which makes the database step fail while
        // the store still works. SQLite allows no bound parameters in a trigger, so the id is
        // written into the statement.
        QVERIFY(awaitTask(f.database->execute(QStringLiteral("CREATE TRIGGER keep_one BEFORE DELETE ON users WHEN old.id = '%1' "
                                                             "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END")
                                                  .arg(victim)))
                    .ok());
        const QString beforeVictim = snapshot(victim);
        const QString beforeC = snapshot(c);

        const QString message = removalError(f.users->deleteUserById(victim));
        QVERIFY2(message.startsWith(QStringLiteral("Could not delete the account: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("kept by the test")), qPrintable(message));
        // A refused delete must not put the id on the list of removals to finish later, since the
        // account still exists and needs its entries.
        QVERIFY(f.users->pendingRemovals().isEmpty());
        QVERIFY(f.row(victim));
        QCOMPARE(snapshot(c), beforeC);
        // For an inactive victim there is no switch before the delete, so its whole snapshot must
        // match. For the active one the mark has moved to B by then, which is why that branch
        // checks single facts instead.
        if (!active) {
            // Nothing of it changed: rows, entries, and A stays active.
            QCOMPARE(snapshot(victim), beforeVictim);
            QCOMPARE(f.users->userId(), a);
            QVERIFY(!message.contains(QStringLiteral("no longer the active account")));
        } else {
            // The switch came first: A stays, no longer active, and the message says so.
            QVERIFY2(message.endsWith(QStringLiteral("The account was kept, but it is no longer the active account.")),
                     qPrintable(message));
            QCOMPARE(f.users->userId(), b);
            QCOMPARE(f.activeIds(), QStringList{b});
            QVERIFY(!hasNoEntries(a));
        }
    }

    void entriesThatCannotGoAreRemovedAtTheNextStart()
    {
        m_store->failRemovals = true;
        // The removal still reports success: the rows are gone, and the entries that could not be
        // deleted are recorded by id in pendingRemovals().
        QVERIFY(*awaitTask(f.users->deleteUserById(b)).value);
        m_store->failRemovals = false;
        QVERIFY(!f.row(b));
        QCOMPARE(testsupport::profileRowCount(*f.database, b), 0);
        QVERIFY(!hasNoEntries(b));
        QCOMPARE(f.users->pendingRemovals(), QStringList{b});

        restartNotifiers();
        QCOMPARE(f.users->pendingRemovals(), QStringList{b}); // kept in the preferences file
        QVERIFY(awaitTask(f.users->build()).ok());
        // The clean-up may still be running when build() returns, so both checks wait for it
        // instead of looking once.
        QTRY_VERIFY(f.users->pendingRemovals().isEmpty());
        QTRY_VERIFY(hasNoEntries(b));
        QCOMPARE(f.users->userId(), a);
        QVERIFY(!hasNoEntries(a) && !hasNoEntries(c));
    }

    void aPendingIdWithARowIsNeverPurged()
    {
        // Plants the id of an existing profile in the stored list. The entry has to be dropped
        // from the list without touching C's rows or protected entries.
        f.preferences->setStringList(ActiveUserNotifier::kPendingRemovalsKey, {c});
        restartNotifiers();
        const QString beforeC = snapshot(c);
        QVERIFY(awaitTask(f.users->build()).ok());
        QTRY_VERIFY(f.users->pendingRemovals().isEmpty());
        QCOMPARE(snapshot(c), beforeC);

        // Also when the list is worked off before the next removal.
        f.preferences->setStringList(ActiveUserNotifier::kPendingRemovalsKey, {c});
        // Removing B makes the running notifier work through the planted list as well, with no
        // restart in between.
        QVERIFY(*awaitTask(f.users->deleteUserById(b)).value);
        QVERIFY(f.users->pendingRemovals().isEmpty());
        QCOMPARE(snapshot(c), beforeC);
    }

    void logoutRemovesTheActiveProfileThroughTheSameSteps()
    {
        // With reads failing, logout() reports the failure and A stays active, just as
        // deleteUserById() does under the same fault.
        m_store->failReads = true;
        QVERIFY(!awaitTask(f.users->logout()).ok());
        m_store->failReads = false;
        QCOMPARE(f.users->userId(), a);

        const QString beforeB = snapshot(b);
        QVERIFY(awaitTask(f.users->logout()).ok());
        QVERIFY(!f.row(a));
        QVERIFY(hasNoEntries(a));
        QCOMPARE(testsupport::profileRowCount(*f.database, a), 0);
        // The first remaining profile is shown, unmarked and uncleared.
        QCOMPARE(f.users->userId(), b);
        QVERIFY(f.activeIds().isEmpty());
        // B's text must match with "is_active=0" still in it. deleteUserById() would have marked B
        // as active here.
        QCOMPARE(snapshot(b), beforeB);
    }

    void aFailedImportReturnsToTheProfileActiveBeforeIt()
    {
        // C is the new profile; A was active before it. C's removal restores A, uncleared.
        QVERIFY(awaitTask(f.users->setActiveUser(c)).ok());
        // Taken after the switch to C, so A's mark reads 0 in this text; the removal is expected
        // to turn just that into 1.
        QString beforeA = testsupport::dumpProfile(*f.database, a);
        // The successor is named explicitly, so A does not come back merely by being the first
        // remaining profile.
        QVERIFY(*awaitTask(f.users->removeProfile(c, ProfileSuccessor::restore(a))).value);
        QCOMPARE(f.users->userId(), a);
        QCOMPARE(f.activeIds(), QStringList{a});
        QVERIFY(!f.row(c));
        QVERIFY(hasNoEntries(c));
        // Only the active mark moved back.
        QString afterA = testsupport::dumpProfile(*f.database, a);
        QCOMPARE(afterA, beforeA.replace(QStringLiteral("is_active=0"), QStringLiteral("is_active=1")));
    }

    void operationsRunOneAtATime()
    {
        // Two switches and a rename asked for at once finish in the order asked, never
        // interleaved: each publishes its own profile before the next one starts.
        QStringList events;
        connect(f.users.get(), &ActiveUserNotifier::aboutToLeaveProfile, this,
                [&events](const QString &id) { events << QStringLiteral("leave ") + id; });
        connect(f.users.get(), &ActiveUserNotifier::stateChanged, this,
                [&events, this] { events << QStringLiteral("state ") + f.users->userId() + u' ' + f.users->userName(); });
        QSignalSpy busy(f.users.get(), &ActiveUserNotifier::busyChanged);

        // The tasks begin to run when they are called, not when they are awaited, so all three
        // requests are made before the event loop lets any of them finish.
        QCoro::Task<void> first = f.users->switchUser(b);
        QCoro::Task<void> second = f.users->switchUser(c);
        QCoro::Task<void> rename = f.users->updateUserName(c, QStringLiteral("Renamed C"));
        QVERIFY(f.users->isBusy());
        QVERIFY(awaitTask(std::move(first)).ok());
        QVERIFY(awaitTask(std::move(second)).ok());
        QVERIFY(awaitTask(std::move(rename)).ok());
        QVERIFY(!f.users->isBusy());
        QCOMPARE(busy.count(), 2); // busy once, idle once

        // A is left and B published, then B is left and C published. The rename publishes C once
        // more under its new name, with no "leave" before it because the active profile stays the
        // same.
        const QStringList expected{QStringLiteral("leave ") + a, QStringLiteral("state ") + b + QStringLiteral(" B"),
                                   QStringLiteral("leave ") + b, QStringLiteral("state ") + c + QStringLiteral(" C"),
                                   QStringLiteral("state ") + c + QStringLiteral(" Renamed C")};
        QCOMPARE(events, expected);
        QCOMPARE(f.activeIds(), QStringList{c});
    }
};

QM_TEST_CLASS(TestProfileRemoval)
#include "tst_profile_removal.moc"
