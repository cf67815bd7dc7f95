// The network media state over a scripted handler: saved locations, the one connection, folder
// walking, and the ways operations overtake each other.
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/share_sessions.h"
#include "fake_handler.h"
#include "memory_secret_store.h"
#include "multi_test.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "task_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::awaited;

namespace {

// The name is the part after the last slash, so "/Movies/Kids" is named "Kids". The third field
// marks an entry as a folder; navigateToFolder does nothing for one where it is false.
NetworkFile folder(const QString &path)
{
    return NetworkFile{path.section(u'/', -1), path, true, 0, std::nullopt};
}
// The size defaults to 10 so that two calls with the same path build equal values. That lets a
// test compare a whole listing with a freshly built one instead of field by field.
NetworkFile file(const QString &path, qint64 size = 10)
{
    return NetworkFile{path.section(u'/', -1), path, false, size, std::nullopt};
}

// Member order matters. The notifier holds raw pointers to the preferences and the credential
// service, so it is declared after them and destroyed before them. Its clock captures this, so a
// fixture has to stay where it was built.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> preferences;
    // The fixture keeps its own reference to the store that the credential service writes to, so
    // secret() can look at what was really saved without asking the service.
    std::shared_ptr<testsupport::MemorySecretStore> secrets = std::make_shared<testsupport::MemorySecretStore>();
    std::unique_ptr<NetworkCredentialService> credentials;
    // One script is shared by the fixture and the fake handlers. Tests set results, folders and
    // gates on it, and read back the call log and the counts of live and disconnected handlers.
    std::shared_ptr<testsupport::FakeHandlerScript> script = std::make_shared<testsupport::FakeHandlerScript>();
    std::unique_ptr<NetworkMediaNotifier> state;
    // Counts clock reads and serves as the seconds of the next timestamp, so an expected time
    // tells which read produced it.
    int clockTicks = 0;

    // With std::nullopt the key for saved locations stays unset; a given string is written under
    // it as it stands, broken JSON included. The limit is how long a connection test may take;
    // connectionTestLimit shortens it so that it need not wait 15 seconds.
    explicit Fixture(const std::optional<QString> &stored = std::nullopt, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        // This has to come before the notifier is built, because the saved list is already loaded
        // when its constructor returns.
        if (stored)
            preferences->setString(NetworkMediaNotifier::kSharesKey, *stored);
        credentials = std::make_unique<NetworkCredentialService>(secrets);
        // The session passwords and the registered creators are static and outlive a fixture.
        // Without clearing them here, a password or creator left by one test could decide the
        // result of the next.
        ShareSessions::clear();
        NetworkProtocolFactory::resetForTests();
        // FTP gets no creator on purpose: the tests for "Protocol FTP not supported" depend on its
        // absence.
        for (NetworkProtocol protocol : {NetworkProtocol::Smb, NetworkProtocol::Sftp}) {
            // A lambda can't copy-capture a member directly, so the pointer is first copied to a
            // local. Capturing the copy rather than this means that a creator or a handler still
            // at work does not depend on the fixture being alive.
            auto s = script;
            NetworkProtocolFactory::registerCreator(protocol, [s] { return std::make_unique<testsupport::FakeHandler>(s); });
        }
        NetworkMediaNotifier::Dependencies deps;
        deps.preferences = preferences.get();
        deps.credentials = credentials.get();
        // Each read is one second after the one before and carries 250 microseconds: the first
        // gives 10:00:01.000250, the second 10:00:02.000250. QTime accepts seconds up to 59, so
        // one fixture has room for 59 reads.
        deps.clock = [this] {
            ++clockTicks;
            return LocalTimestamp{QDateTime(QDate(2024, 5, 1), QTime(10, 0, clockTicks), Qt::LocalTime), 250};
        };
        deps.testLimit = limit;
        state = std::make_unique<NetworkMediaNotifier>(deps);
        // The notifier puts the real SMB creator back; the tests use the scripted one.
        auto s = script;
        NetworkProtocolFactory::registerCreator(NetworkProtocol::Smb, [s] { return std::make_unique<testsupport::FakeHandler>(s); });
    }
    // The destructor body runs before the members are destroyed, so the creators holding the
    // script are dropped first and none of them stays registered for the next test.
    ~Fixture() { NetworkProtocolFactory::resetForTests(); }

    // Waits for the result, so the entry is in the list when this returns true. Port 445 and the
    // user "anna" are fixed; two calls with the same host and path therefore collide as
    // duplicates, even with different protocols.
    bool add(const QString &host, const QString &path, NetworkProtocol protocol = NetworkProtocol::Smb,
             std::optional<QString> password = QStringLiteral("pw"), bool remember = true)
    {
        return awaited(state->addShare(QStringLiteral("Share ") + host + path, protocol, host, 445, path,
                                       QStringLiteral("anna"), std::nullopt, password, remember));
    }
    // Returns a copy, so a value kept by a test does not follow later changes and can serve as the
    // "before" side of a comparison. The index must be within the list.
    NetworkShare share(int i) const { return state->state().shares.at(i); }
    // Parses the text in the preferences rather than asking the notifier, which shows that a
    // change was really written. A missing key or text that is not a JSON array gives an empty
    // array, so a size of 0 alone does not prove that an empty list was saved.
    QJsonArray stored() const
    {
        return QJsonDocument::fromJson(preferences->getString(NetworkMediaNotifier::kSharesKey).value_or(QString()).toUtf8()).array();
    }
    // Reads the secret store under the credential service's own key. An empty optional means that
    // nothing is kept for this id.
    std::optional<QString> secret(const QString &id) const
    {
        return awaited(secrets->read(NetworkCredentialService::key(id)));
    }
};

} // namespace

// Each slot builds its own Fixture, so the tests share no state and can run in any order. QtTest
// calls a slot ending in _data first and then runs the slot of the same name once per row. As the
// class with Q_OBJECT lives in a .cpp file, the .moc file has to be included at the end.
class TestNetworkMediaState : public QObject {
    Q_OBJECT

private slots:
    void loadsSavedLocations()
    {
        {
            Fixture f;
            QVERIFY(f.state->isLoaded());
            QVERIFY(!f.state->state().isLoading);
            QVERIFY(f.state->state().shares.isEmpty());
            QVERIFY(!f.state->state().error);
        }
        {
            Fixture f(QString{});
            QVERIFY(f.state->state().shares.isEmpty());
            QVERIFY(!f.state->state().error);
        }
        {
            // The second entry names no protocol and is read as SMB; its missing isPinned is no
            // error either. The first one loads although FTP has no creator, so support for a
            // protocol is a matter for connecting, not for loading.
            Fixture f(QStringLiteral("[{\"id\":\"a\",\"name\":\"A\",\"protocol\":\"ftp\",\"host\":\"h\",\"port\":21,\"path\":\"/x\",\"isPinned\":true},"
                                     "{\"id\":\"b\",\"name\":\"B\",\"host\":\"h2\",\"port\":445,\"path\":\"\"}]"));
            QCOMPARE(f.state->state().shares.size(), 2);
            QCOMPARE(f.share(0).protocol, NetworkProtocol::Ftp);
            QVERIFY(f.share(0).isPinned);
            QCOMPARE(f.share(1).protocol, NetworkProtocol::Smb);
            QVERIFY(!f.state->state().error);
        }
    }

    // One unreadable entry: the error stays, and the stored text is kept aside before the first
    // write replaces it.
    void unreadableListIsKeptAside_data()
    {
        QTest::addColumn<QString>("stored");
        // The first entry is complete and the second lacks its port. The whole list still counts
        // as unreadable: no half list is shown, which the next write would then save as if it were
        // everything.
        QTest::newRow("one entry without a port")
            << QStringLiteral("[{\"id\":\"a\",\"name\":\"A\",\"host\":\"h\",\"port\":21,\"path\":\"/x\"},{\"id\":\"b\",\"name\":\"B\",\"host\":\"h2\",\"path\":\"/y\"}]");
        QTest::newRow("not an array") << QStringLiteral("{\"id\":\"a\"}");
        QTest::newRow("not JSON") << QStringLiteral("[{\"id\":");
        QTest::newRow("an entry that is not an object") << QStringLiteral("[1]");
    }
    void unreadableListIsKeptAside()
    {
        QFETCH(QString, stored);
        Fixture f(stored);
        QCOMPARE(f.state->state().error, std::optional<QString>(QStringLiteral("Failed to load shares")));
        QVERIFY(f.state->state().shares.isEmpty());
        // Loading alone must not touch the preferences; the copy appears with the first write,
        // which is the add below.
        QVERIFY(!f.preferences->contains(NetworkMediaNotifier::kUnreadableKey));
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies")));
        QCOMPARE(f.preferences->getString(NetworkMediaNotifier::kUnreadableKey), std::optional<QString>(stored));
        // The new text holds just the added location. Nothing from the unreadable text is merged
        // in, which is why the copy under the other key matters.
        QCOMPARE(f.stored().size(), 1);
        // Only the first write sets it aside; a second one leaves the copy as it is.
        awaited(f.state->togglePin(f.share(0).id));
        QCOMPARE(f.preferences->getString(NetworkMediaNotifier::kUnreadableKey), std::optional<QString>(stored));
    }

    void addingALocation()
    {
        Fixture f;
        // The spy has to be connected before the add starts, or the change to the loading state
        // would be missed.
        QSignalSpy changes(f.state.get(), &NetworkMediaNotifier::stateChanged);
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies"), NetworkProtocol::Smb, QStringLiteral("s3cret")));
        const NetworkShare share = f.share(0);
        // QUuid::fromString gives a null id for text it can't parse, so this checks the format;
        // the next line checks that it is a random (version 4) id.
        QVERIFY(!QUuid::fromString(share.id).isNull());
        QCOMPARE(QUuid::fromString(share.id).version(), QUuid::Random);
        QVERIFY(!share.id.contains(u'_'));
        // Second 01 means that the add read the clock once and that this was the first read since
        // the fixture was built.
        QCOMPARE(share.lastAccessed->toIsoString(), QStringLiteral("2024-05-01T10:00:01.000250"));
        QVERIFY(!f.state->state().isLoading);
        QVERIFY(!f.state->state().error);
        // The log entry consists of the step, the host and the password. One entry means that the
        // typed password was tested exactly once, and that adding neither connects nor lists a
        // folder.
        QCOMPARE(f.script->calls, QStringList{QStringLiteral("test nas s3cret")});
        QCOMPARE(f.script->alive, 0); // the test's handler is gone
        QCOMPARE(f.stored().size(), 1);
        QCOMPARE(f.stored().at(0).toObject().value(QStringLiteral("host")).toString(), QStringLiteral("nas"));
        // The preferences are plain text, so the password must not appear anywhere in them. It
        // belongs in the secret store and in the session passwords, which the next two checks look
        // at.
        QVERIFY(!f.preferences->getString(NetworkMediaNotifier::kSharesKey)->contains(QStringLiteral("s3cret")));
        QCOMPARE(f.secret(share.id), std::optional<QString>(QStringLiteral("{\"username\":\"anna\",\"password\":\"s3cret\",\"domain\":null}")));
        QCOMPARE(ShareSessions::find(share.id)->password, std::optional<QString>(QStringLiteral("s3cret")));
        // Switching the loading flag on and delivering the result are separate changes, so at
        // least two signals arrive. The lower bound leaves the notifier free to send more.
        QVERIFY(changes.size() >= 2);

        // Remember without a password, or a password without remember: nothing stored.
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Music"), NetworkProtocol::Smb, std::nullopt, true));
        QVERIFY(!f.secret(f.share(1).id));
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Photos"), NetworkProtocol::Smb, QStringLiteral("pw"), false));
        QVERIFY(!f.secret(f.share(2).id));
        // ...but this run may still open it.
        QCOMPARE(ShareSessions::find(f.share(2).id)->password, std::optional<QString>(QStringLiteral("pw")));
    }

    void addingFails()
    {
        Fixture f;
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies")));

        // The same host, port and path: refused, isLoading untouched.
        auto gate = std::make_shared<testsupport::HandlerGate>();
        // The gate holds the fake connection test until release() is called, which keeps the first
        // add unfinished while a second one is tried.
        f.script->testGate = gate;
        auto pending = f.state->addShare(QStringLiteral("x"), NetworkProtocol::Smb, QStringLiteral("other"), 445,
                                         QStringLiteral("/p"), std::nullopt, std::nullopt, std::nullopt, false);
        QVERIFY(f.state->state().isLoading);
        // The protocol differs from the saved entry, but host, port and path are the same, and
        // those three decide. The call comes back while the other add still waits at the gate, so
        // a duplicate is refused without waiting its turn.
        QVERIFY(!awaited(f.state->addShare(QStringLiteral("dup"), NetworkProtocol::Sftp, QStringLiteral("nas"), 445,
                                           QStringLiteral("/Movies"), std::nullopt, std::nullopt, std::nullopt, false)));
        QCOMPARE(f.state->state().error, std::optional<QString>(QStringLiteral("Share already exists")));
        // The flag belongs to the add still at the gate. If the refusal cleared it, the interface
        // would look idle while a test is running.
        QVERIFY(f.state->state().isLoading);
        gate->release();
        QVERIFY(awaited(std::move(pending)));
        f.script->testGate.reset();

        f.script->testResult = false;
        QVERIFY(!f.add(QStringLiteral("nas"), QStringLiteral("/Refused")));
        QCOMPARE(f.state->state().error,
                 std::optional<QString>(QStringLiteral("Could not connect to share. Please check the address and credentials.")));
        QVERIFY(!f.state->state().isLoading);
        // The two are "/Movies" and the add that was held at the gate; neither the duplicate nor
        // the refused location left an entry.
        QCOMPARE(f.state->state().shares.size(), 2);

        // No creator is registered for FTP, so this fails with its own message instead of the one
        // about address and credentials. The loading flag has to go off on this path too.
        QVERIFY(!f.add(QStringLiteral("ftp.example"), QStringLiteral("/"), NetworkProtocol::Ftp));
        QCOMPARE(f.state->state().error, std::optional<QString>(QStringLiteral("Protocol FTP not supported")));
        QVERIFY(!f.state->state().isLoading);
    }

    // Only the same host, port and path is the same location; no port means the protocol's own.
    void duplicatesIncludeThePort_data()
    {
        QTest::addColumn<int>("savedProtocol");
        QTest::addColumn<qint64>("savedPort");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("duplicate");
        const int smb = int(NetworkProtocol::Smb), sftp = int(NetworkProtocol::Sftp), dlna = int(NetworkProtocol::Dlna);
        const QString nas = QStringLiteral("nas"), movies = QStringLiteral("/Movies");
        QTest::newRow("same port") << smb << qint64(4450) << smb << qint64(4450) << nas << movies << true;
        QTest::newRow("another port") << smb << qint64(4450) << smb << qint64(4451) << nas << movies << false;
        // A port of 0 stands for "none given". The saved 0 is compared as SMB's default 445, which
        // equals the typed 445, so this is a duplicate; the next row checks the same in the other
        // direction.
        QTest::newRow("none, then the default") << smb << qint64(0) << smb << qint64(445) << nas << movies << true;
        QTest::newRow("the default, then none") << smb << qint64(445) << smb << qint64(0) << nas << movies << true;
        QTest::newRow("none, then another") << smb << qint64(0) << smb << qint64(4450) << nas << movies << false;
        // Both ports are 0, but each is resolved with its own protocol's default. Those differ, so
        // the locations differ; comparing the raw zeros would wrongly refuse the second one.
        QTest::newRow("none for two protocols") << smb << qint64(0) << sftp << qint64(0) << nas << movies << false;
        // The saved 0 becomes 445 through SMB and the new entry gives 445 itself. With equal
        // ports, the differing protocol does not make it another location.
        QTest::newRow("another protocol, same port") << smb << qint64(0) << sftp << qint64(445) << nas << movies << true;
        // Where a protocol has no default to fill in, 0 is compared with 0 and the two still
        // match.
        QTest::newRow("no default port") << dlna << qint64(0) << dlna << qint64(0) << nas << movies << true;
        QTest::newRow("another path") << smb << qint64(445) << smb << qint64(445) << nas << QStringLiteral("/Music") << false;
        QTest::newRow("another host") << smb << qint64(445) << smb << qint64(445) << QStringLiteral("nas2") << movies << false;
    }
    void duplicatesIncludeThePort()
    {
        QFETCH(int, savedProtocol);
        QFETCH(qint64, savedPort);
        QFETCH(int, protocol);
        QFETCH(qint64, port);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(bool, duplicate);
        // Saved as an earlier version wrote it.
        Fixture f(QStringLiteral("[{\"id\":\"a\",\"name\":\"A\",\"protocol\":\"%1\",\"host\":\"nas\",\"port\":%2,"
                                 "\"path\":\"/Movies\"}]")
                      .arg(NetworkProtocols::valueName(NetworkProtocol(savedProtocol)))
                      .arg(savedPort));
        auto s = f.script;
        // The fixture registers no DLNA creator. Adding one here rules out "not supported" as the
        // reason for a refusal, so the DLNA row can fail only on the duplicate check.
        NetworkProtocolFactory::registerCreator(NetworkProtocol::Dlna, [s] { return std::make_unique<testsupport::FakeHandler>(s); });
        // Makes sure that the saved entry was read; with an empty list the rows expecting no
        // duplicate would pass without testing anything.
        QCOMPARE(f.state->state().shares.size(), 1);
        const bool added = awaited(f.state->addShare(QStringLiteral("B"), NetworkProtocol(protocol), host, port, path,
                                                     std::nullopt, std::nullopt, std::nullopt, false));
        QCOMPARE(added, !duplicate);
        QCOMPARE(f.state->state().shares.size(), duplicate ? 1 : 2);
        QCOMPARE(f.stored().size(), duplicate ? 1 : 2);
        QCOMPARE(f.state->state().error, duplicate ? std::optional<QString>(QStringLiteral("Share already exists")) : std::nullopt);
        QCOMPARE(f.script->calls.size(), duplicate ? 0 : 1); // a duplicate is never tested on the server
        // The stored entry is read as it was written.
        QCOMPARE(f.share(0).port, savedPort);
        if (!duplicate)
            QCOMPARE(f.share(1).port, port);
    }

    // A test that never answers counts as failed after the limit; its handler lives until the
    // test returns and is then freed.
    void connectionTestLimit()
    {
        // The gate is not released before the add returns, so the 300 ms limit is the one thing
        // that can end the wait.
        Fixture f(std::nullopt, std::chrono::milliseconds(300));
        auto gate = std::make_shared<testsupport::HandlerGate>();
        f.script->testGate = gate;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!f.add(QStringLiteral("silent"), QStringLiteral("/x")));
        // The lower bound shows that the limit ended the add; a handler failing at once would give
        // the same error text much sooner.
        QVERIFY(clock.elapsed() >= 250); // a coarse timer may fire up to 5 % early
        QCOMPARE(f.state->state().error,
                 std::optional<QString>(QStringLiteral("Could not connect to share. Please check the address and credentials.")));
        // The handler is still inside its blocked test. Freeing it when the limit passes would
        // pull the object away from under a running call.
        QCOMPARE(f.script->alive, 1);
        gate->release();
        // The handler goes some time after the release, with no result left to wait for, so the
        // count is polled.
        QTRY_COMPARE(f.script->alive, 0);
        // The late answer is a success, but the add has already been reported as failed and must
        // not put the location in the list afterwards.
        QVERIFY(f.state->state().shares.isEmpty());
    }

    // cancelLoading takes back the loading flag and nothing else: the running add is not aborted,
    // and its result still counts when it arrives. A caller must not read it as "the location will
    // not be added".
    void cancellingLoadingLetsTheAddLand()
    {
        Fixture f;
        auto gate = std::make_shared<testsupport::HandlerGate>();
        f.script->testGate = gate;
        auto pending = f.state->addShare(QStringLiteral("x"), NetworkProtocol::Smb, QStringLiteral("nas"), 445,
                                         QStringLiteral("/p"), std::nullopt, std::nullopt, std::nullopt, false);
        QVERIFY(f.state->state().isLoading);
        f.state->cancelLoading();
        QVERIFY(!f.state->state().isLoading);
        f.state->cancelLoading(); // nothing to cancel
        gate->release();
        QVERIFY(awaited(std::move(pending)));
        QCOMPARE(f.state->state().shares.size(), 1);
    }

    void updatingALocation()
    {
        Fixture f;
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies"), NetworkProtocol::Smb, QStringLiteral("old")));
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Music")));
        const QString id = f.share(0).id;
        // The pin and the display name are not parameters of updateShare. They are set first so
        // that the checks below can show that an update carries them over.
        awaited(f.state->togglePin(id));
        awaited(f.state->renameShare(id, QStringLiteral("Films")));

        // User name and domain not given keep the stored ones; pin and display name stay.
        QVERIFY(awaited(f.state->updateShare(id, QStringLiteral("Movies 2"), QStringLiteral("nas2"), 4450,
                                             QStringLiteral("/Movies2"), std::nullopt, QStringLiteral("WG"),
                                             QStringLiteral("new"), true)));
        NetworkShare share = f.share(0);
        QCOMPARE(share.name, QStringLiteral("Movies 2"));
        QCOMPARE(share.host, QStringLiteral("nas2"));
        QCOMPARE(share.port, 4450);
        QCOMPARE(share.username, std::optional<QString>(QStringLiteral("anna")));
        QCOMPARE(share.domain, std::optional<QString>(QStringLiteral("WG")));
        QVERIFY(share.isPinned);
        QCOMPARE(share.displayName, std::optional<QString>(QStringLiteral("Films")));
        // The stored credentials are built from the merged entry: the kept user name, the new
        // domain and the typed password. Writing just the given arguments would have lost "anna".
        QCOMPARE(f.secret(id), std::optional<QString>(QStringLiteral("{\"username\":\"anna\",\"password\":\"new\",\"domain\":\"WG\"}")));
        QCOMPARE(f.stored().at(0).toObject().value(QStringLiteral("host")).toString(), QStringLiteral("nas2"));

        // "Remember" turned off: the stored password goes.
        QVERIFY(awaited(f.state->updateShare(id, QStringLiteral("Movies 2"), QStringLiteral("nas2"), 4450,
                                             QStringLiteral("/Movies2"), std::nullopt, std::nullopt, std::nullopt, false)));
        QVERIFY(!f.secret(id));
        QVERIFY(!f.share(0).rememberPassword);

        // A failed test must leave the entry as it was, so the host is still "nas2" and not "bad".
        f.script->testResult = false;
        QVERIFY(!awaited(f.state->updateShare(id, QStringLiteral("X"), QStringLiteral("bad"), 1, QStringLiteral("/"),
                                              std::nullopt, std::nullopt, std::nullopt, false)));
        QCOMPARE(f.state->state().error, std::optional<QString>(QStringLiteral("Could not connect with new settings. Please verify.")));
        QCOMPARE(f.share(0).host, QStringLiteral("nas2"));

        // An unknown id is the caller's mistake, not a failed connection. It comes back as a
        // NetworkError in the result, so awaitResult is used to look at the error instead of the
        // value.
        const auto missing = fake::awaitResult(f.state->updateShare(QStringLiteral("nope"), {}, {}, 0, {}, std::nullopt,
                                                                    std::nullopt, std::nullopt, false));
        QCOMPARE(QString::fromUtf8(missing.errorAs<NetworkError>()->what()), QStringLiteral("Share not found"));
    }

    // An edit without a typed password tests with the one the location has (the remembered
    // one after a restart, else the one this run knows) and keeps it stored; a typed one
    // replaces it.
    void editKeepsThePassword()
    {
        Fixture f;
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies"), NetworkProtocol::Smb, QStringLiteral("kept"), true));
        // Remember is off here, so this password is held by the running session alone. Together
        // the two locations cover both places an edit can take a password from.
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Music"), NetworkProtocol::Smb, QStringLiteral("run"), false));
        const QString remembered = f.share(0).id;
        const QString runOnly = f.share(1).id;
        ShareSessions::forget(remembered); // a restart: only protected storage has it
        f.script->calls.clear();
        QVERIFY(awaited(f.state->updateShare(remembered, QStringLiteral("Renamed"), QStringLiteral("nas"), 445, QStringLiteral("/Movies"),
                                             std::nullopt, std::nullopt, std::nullopt, true)));
        // Nothing was typed and the session had forgotten the password, so "kept" can only have
        // come from protected storage. An untouched password field must not be taken as "no
        // password", which would fail the test or wipe the stored one.
        QCOMPARE(f.script->calls, QStringList{QStringLiteral("test nas kept")});
        QCOMPARE(f.secret(remembered), std::optional<QString>(QStringLiteral("{\"username\":\"anna\",\"password\":\"kept\",\"domain\":null}")));
        // A successful edit also puts the password back into the session, so the next edit or
        // connect finds it there.
        QCOMPARE(ShareSessions::find(remembered)->password, std::optional<QString>(QStringLiteral("kept")));

        QVERIFY(awaited(f.state->updateShare(runOnly, QStringLiteral("Music"), QStringLiteral("nas"), 445, QStringLiteral("/Music"),
                                             std::nullopt, std::nullopt, std::nullopt, false)));
        QCOMPARE(f.script->calls.last(), QStringLiteral("test nas run"));
        // Using the session's password for the test must not store it: remember is still off for
        // this location.
        QVERIFY(!f.secret(runOnly));

        QVERIFY(awaited(f.state->updateShare(remembered, QStringLiteral("Renamed"), QStringLiteral("nas"), 445, QStringLiteral("/Movies"),
                                             std::nullopt, std::nullopt, QStringLiteral("typed"), true)));
        QCOMPARE(f.script->calls.last(), QStringLiteral("test nas typed"));
        QVERIFY(f.secret(remembered)->contains(QStringLiteral("\"typed\"")));
    }

    // Retry runs again what failed last: a folder that could not be opened (not the folder
    // shown), a refresh, or the connection.
    void retryRunsWhatFailed()
    {
        Fixture f;
        // A path missing from the script's folders fails with "Directory not found", while one
        // inserted with an empty list opens normally. "/Movies/Kids" is offered here but not yet
        // inserted, so opening it fails first and works later.
        f.script->folders.insert(QStringLiteral("/Movies"), {folder(QStringLiteral("/Movies/Kids"))});
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies")));
        QVERIFY(awaited(f.state->connectToShare(f.share(0))));
        awaited(f.state->navigateToFolder(folder(QStringLiteral("/Movies/Kids"))));
        QCOMPARE(f.state->errorText(), QStringLiteral("Failed to open folder: Directory not found: /Movies/Kids"));
        f.script->folders.insert(QStringLiteral("/Movies/Kids"), {file(QStringLiteral("/Movies/Kids/a.mkv"))});
        f.script->calls.clear();
        awaited(f.state->retry());
        // Listing "/Movies" here would mean that retry had refreshed the folder shown instead of
        // opening the one that failed.
        QCOMPARE(f.script->calls, QStringList{QStringLiteral("list /Movies/Kids")});
        QCOMPARE(f.state->currentPath(), QStringLiteral("/Movies/Kids"));
        // The failed attempt added nothing to the history and the retry added "/Movies" once. A
        // second entry would make one step back appear to do nothing.
        QCOMPARE(f.state->state().pathHistory, QStringList{QStringLiteral("/Movies")});
        QVERIFY(!f.state->state().error);

        f.script->folders.remove(QStringLiteral("/Movies/Kids"));
        awaited(f.state->refreshShare(f.share(0).id));
        QCOMPARE(f.state->errorText(), QStringLiteral("Failed to refresh: Directory not found: /Movies/Kids"));
        f.script->folders.insert(QStringLiteral("/Movies/Kids"), {});
        f.script->calls.clear();
        awaited(f.state->retry());
        QCOMPARE(f.script->calls, QStringList{QStringLiteral("list /Movies/Kids")});
        QVERIFY(f.state->state().currentFiles.isEmpty());
        // Retrying a refresh lists the same folder and is not a step into it, so the history keeps
        // its single entry.
        QCOMPARE(f.state->state().pathHistory, QStringList{QStringLiteral("/Movies")});
        QVERIFY(!f.state->state().error);

        // A new failure replaces what retry remembers: the next retry connects and then lists the
        // location's own folder, not "/Movies/Kids".
        f.script->connectResult = false;
        QVERIFY(!awaited(f.state->connectToShare(f.share(0))));
        f.script->connectResult = true;
        f.script->calls.clear();
        awaited(f.state->retry());
        QCOMPARE(f.script->calls.first(), QStringLiteral("connect %1 pw").arg(f.share(0).id));
        QCOMPARE(f.script->calls.last(), QStringLiteral("list /Movies"));
        QVERIFY(f.state->isConnectedToShare(f.share(0).id));
    }

    // A rename made while an update's test runs is not lost.
    void updateKeepsWhatChangedMeanwhile()
    {
        Fixture f;
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies")));
        const QString id = f.share(0).id;
        auto gate = std::make_shared<testsupport::HandlerGate>();
        // Set after the add, whose own connection test would otherwise wait at the gate forever.
        f.script->testGate = gate;
        auto pending = f.state->updateShare(id, QStringLiteral("New"), QStringLiteral("nas"), 445, QStringLiteral("/Movies"),
                                            std::nullopt, std::nullopt, std::nullopt, false);
        // This lands while the update is waiting, so the update has to write its fields onto the
        // entry as it is when the test returns. Saving a copy taken at the start would undo both
        // the rename and the pin.
        awaited(f.state->renameShare(id, QStringLiteral("  Renamed  ")));
        awaited(f.state->togglePin(id));
        gate->release();
        QVERIFY(awaited(std::move(pending)));
        // The name comes from the update and the display name from the rename. They are separate
        // fields, so neither change overwrites the other.
        QCOMPARE(f.share(0).name, QStringLiteral("New"));
        QCOMPARE(f.share(0).displayName, std::optional<QString>(QStringLiteral("Renamed")));
        QVERIFY(f.share(0).isPinned);
    }

    void pinsAndNames()
    {
        Fixture f;
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies")));
        const QString id = f.share(0).id;
        awaited(f.state->togglePin(id));
        QVERIFY(f.share(0).isPinned);
        QVERIFY(f.stored().at(0).toObject().value(QStringLiteral("isPinned")).toBool());
        awaited(f.state->togglePin(id));
        QVERIFY(!f.share(0).isPinned);
        awaited(f.state->renameShare(id, QStringLiteral("  Films ")));
        QCOMPARE(f.share(0).displayName, std::optional<QString>(QStringLiteral("Films")));
        // A name of blanks is ignored: the display name stays "Films" and is not cleared.
        awaited(f.state->renameShare(id, QStringLiteral("   ")));
        QCOMPARE(f.share(0).displayName, std::optional<QString>(QStringLiteral("Films")));
        // The display name wins over the name given when adding, which is "Share nas/Movies" here.
        QCOMPARE(f.share(0).effectiveName(), QStringLiteral("Films"));
    }

    // Names as typed or sent by a device: control characters become one blank, at most 255
    // code units; a name with nothing left is named by its place.
    void namesAreBounded()
    {
        Fixture f;
        // The carriage return and the line feed are two control characters in a row but leave a
        // single blank: "Films line two xxx...". The long tail then has to be cut to the limit.
        const QString huge = QStringLiteral("Films\r\nline two ") + QString(200000, u'x');
        QVERIFY(awaited(f.state->addShare(huge, NetworkProtocol::Smb, QStringLiteral("nas"), 445, QStringLiteral("/Movies"),
                                          QStringLiteral("anna"), std::nullopt, QStringLiteral("pw"), false)));
        QCOMPARE(f.share(0).name.size(), NetworkShare::kMaxNameLength);
        QVERIFY(f.share(0).name.startsWith(QStringLiteral("Films line two xxx")));
        QVERIFY(f.stored().at(0).toObject().value(QStringLiteral("name")).toString().size() <= NetworkShare::kMaxNameLength);
        const QString id = f.share(0).id;
        // The leading tab is dropped, the line feed becomes a blank, and so does the escape
        // character. What follows it is ordinary text and stays, which gives "New name
        // [31myyy...".
        awaited(f.state->renameShare(id, QStringLiteral("\tNew\nname\x1b[31m") + QString(100000, u'y')));
        QVERIFY(f.share(0).displayName->startsWith(QStringLiteral("New name [31myyy")));
        QCOMPARE(f.share(0).displayName->size(), NetworkShare::kMaxNameLength);
        // This name has nothing but control characters, so it ends up empty and is replaced by
        // host, slash and path. The path brings its own slash, hence "nas//Movies".
        QVERIFY(awaited(f.state->updateShare(id, QStringLiteral("\n\r\x07"), QStringLiteral("nas"), 445, QStringLiteral("/Movies"),
                                             QStringLiteral("anna"), std::nullopt, QStringLiteral("pw"), false)));
        QCOMPARE(f.share(0).name, QStringLiteral("nas//Movies"));
    }

    void connectingWalkingAndRemoving()
    {
        Fixture f;
        f.script->folders.insert(QStringLiteral("/Movies"), {folder(QStringLiteral("/Movies/Kids")), file(QStringLiteral("/Movies/a.mkv"))});
        f.script->folders.insert(QStringLiteral("/Movies/Kids"), {file(QStringLiteral("/Movies/Kids/b.mkv"))});
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies"), NetworkProtocol::Smb, QStringLiteral("pw"), true));
        const NetworkShare share = f.share(0);
        ShareSessions::clear(); // a new run: only protected storage knows the password
        f.script->calls.clear();

        QVERIFY(awaited(f.state->connectToShare(share)));
        // The password was read from protected storage, as the session was cleared above.
        // Connecting comes first and the location's folder is listed next; no separate connection
        // test runs.
        QCOMPARE(f.script->calls, (QStringList{QStringLiteral("connect %1 pw").arg(share.id), QStringLiteral("list /Movies")}));
        const NetworkMediaState &s = f.state->state();
        QCOMPARE(s.currentShare->status, NetworkConnectionStatus::Connected);
        QCOMPARE(s.currentPath, QStringLiteral("/Movies"));
        QCOMPARE(s.currentFiles.size(), 2);
        QCOMPARE(f.share(0).status, NetworkConnectionStatus::Connected);
        // The add made the first clock read and connecting the second, so the time moved from
        // second 01 to second 02.
        QCOMPARE(f.share(0).lastAccessed->toIsoString(), QStringLiteral("2024-05-01T10:00:02.000250"));
        QVERIFY(f.state->isConnectedToShare(share.id));
        QVERIFY(!f.state->canGoBack());

        awaited(f.state->navigateToFolder(file(QStringLiteral("/Movies/a.mkv")))); // not a folder
        QCOMPARE(f.state->currentPath(), QStringLiteral("/Movies"));
        awaited(f.state->navigateToFolder(folder(QStringLiteral("/Movies/Kids"))));
        QCOMPARE(f.state->currentPath(), QStringLiteral("/Movies/Kids"));
        // The history holds the folders left behind, not the current one. It is empty at the
        // location's own folder, which is why canGoBack() was false there.
        QCOMPARE(f.state->state().pathHistory, QStringList{QStringLiteral("/Movies")});
        QCOMPARE(f.state->state().currentFiles, QList<NetworkFile>{file(QStringLiteral("/Movies/Kids/b.mkv"))});

        // A folder that can't be opened reports an error but leaves path and history alone, so the
        // interface goes on showing the last folder that worked.
        awaited(f.state->navigateToFolder(folder(QStringLiteral("/Movies/Kids/Gone"))));
        QCOMPARE(f.state->errorText(), QStringLiteral("Failed to open folder: Directory not found: /Movies/Kids/Gone"));
        QCOMPARE(f.state->currentPath(), QStringLiteral("/Movies/Kids"));
        QCOMPARE(f.state->state().pathHistory, QStringList{QStringLiteral("/Movies")});

        awaited(f.state->navigateBack());
        QCOMPARE(f.state->currentPath(), QStringLiteral("/Movies"));
        QVERIFY(!f.state->canGoBack());
        // A successful step back also clears the message left by the folder that could not be
        // opened.
        QVERIFY(!f.state->state().error);
        awaited(f.state->navigateBack()); // empty history: nothing
        QCOMPARE(f.state->currentPath(), QStringLiteral("/Movies"));

        // A failed way back changes only the loading flag.
        awaited(f.state->navigateToFolder(folder(QStringLiteral("/Movies/Kids"))));
        f.script->folders.remove(QStringLiteral("/Movies"));
        awaited(f.state->navigateBack());
        QCOMPARE(f.state->currentPath(), QStringLiteral("/Movies/Kids"));
        // The entry is still in the history after the failed step, so the user can try to go back
        // again.
        QCOMPARE(f.state->state().pathHistory, QStringList{QStringLiteral("/Movies")});
        QVERIFY(!f.state->state().isLoading);
        QVERIFY(!f.state->state().error);

        // For the player.
        QCOMPARE(awaited(f.state->listFilesInFolder(QStringLiteral("/Movies/Kids"))).size(), 1);
        // For the player, a folder that can't be listed is just an empty list, with no error to
        // handle.
        QVERIFY(awaited(f.state->listFilesInFolder(QStringLiteral("/nowhere"))).isEmpty());
        QCOMPARE(awaited(f.state->getStreamUrl(file(QStringLiteral("/Movies/a.mkv")))),
                 std::optional<QString>(QStringLiteral("fake://nas/Movies/a.mkv")));
        // The address holds the location's id and not its host or user, and the blank in the file
        // name stays as it is.
        QCOMPARE(awaited(f.state->getThumbnailSource(file(QStringLiteral("/Movies/a b.mkv")))),
                 std::optional<QString>(QStringLiteral("qmshare://%1/Movies/a b.mkv").arg(share.id)));

        // Refresh stamps the scan time and lists the current folder again.
        f.script->folders.insert(QStringLiteral("/Movies/Kids"), {});
        // The current folder is "/Movies/Kids", whose list was just emptied, so an empty result
        // shows that the server was asked again.
        awaited(f.state->refreshShare(share.id));
        QVERIFY(f.share(0).lastScanned);
        QVERIFY(f.state->state().currentFiles.isEmpty());
        f.script->folders.remove(QStringLiteral("/Movies/Kids"));
        awaited(f.state->refreshShare(share.id));
        QCOMPARE(f.state->errorText(), QStringLiteral("Failed to refresh: Directory not found: /Movies/Kids"));
        QVERIFY(fake::awaitResult(f.state->refreshShare(QStringLiteral("nope"))).errorAs<NetworkError>());

        // Removing the connected location keeps the connection.
        awaited(f.state->removeShare(share.id));
        QVERIFY(f.state->state().shares.isEmpty());
        QVERIFY(f.stored().isEmpty());
        // Removal has to clear both places that hold the password, the secret store and the
        // session. Otherwise credentials would remain for an id that no entry refers to any more.
        QVERIFY(!f.secret(share.id));
        QVERIFY(!ShareSessions::find(share.id));
        // The open connection does not depend on the saved list, so a film being watched is not
        // cut off by the removal. It ends with the explicit disconnect below.
        QVERIFY(f.state->isConnectedToShare(share.id));
        QCOMPARE(f.state->state().currentShare->id, share.id);

        awaited(f.state->disconnect());
        QVERIFY(!f.state->isConnectedToShare(share.id));
        QVERIFY(!f.state->state().currentShare);
        QVERIFY(f.state->currentPath().isEmpty());
        // Handlers made for connection tests don't count here: the one disconnect belongs to the
        // handler of the open connection.
        QCOMPARE(f.script->disconnected, 1);
        // Without a connection these calls quietly give an empty list, no address or no change, so
        // callers need not check for a connection first.
        QVERIFY(awaited(f.state->listFilesInFolder(QStringLiteral("/Movies"))).isEmpty());
        QVERIFY(!awaited(f.state->getStreamUrl(file(QStringLiteral("/Movies/a.mkv")))));
        awaited(f.state->navigateBack());
        QVERIFY(f.state->currentPath().isEmpty());
    }

    void connectionFailures()
    {
        Fixture f;
        // The folder exists but is empty. That is enough to connect, unlike a folder the script
        // does not know.
        f.script->folders.insert(QStringLiteral("/Movies"), {});
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies"), NetworkProtocol::Smb, QStringLiteral("pw"), false));
        // This copy was taken before the first connect and is passed to each attempt below, so
        // connecting has to work with an entry that is no longer up to date.
        NetworkShare share = f.share(0);

        // Added without "remember": this run still opens it with the tested password.
        f.script->calls.clear();
        QVERIFY(awaited(f.state->connectToShare(share)));
        QCOMPARE(f.script->calls.first(), QStringLiteral("connect %1 pw").arg(share.id));
        awaited(f.state->disconnect());
        // The saved entry keeps the status it had.
        QCOMPARE(f.share(0).status, NetworkConnectionStatus::Connected);
        const NetworkShare before = f.share(0);

        f.script->connectResult = false;
        QVERIFY(!awaited(f.state->connectToShare(share)));
        QCOMPARE(f.state->errorText(), QStringLiteral("Connection failed: Failed to connect"));
        // The failure is shown on the current location, while the saved entry keeps its last good
        // status; an outage must not change the list.
        QCOMPARE(f.state->state().currentShare->status, NetworkConnectionStatus::Error);
        QCOMPARE(f.state->state().currentShare->errorMessage, std::optional<QString>(QStringLiteral("Failed to connect")));
        QVERIFY(f.share(0) == before); // the list is untouched
        QVERIFY(!f.state->state().isLoading);

        f.script->connectResult = true;
        // Connecting now works, but the location's folder can't be listed. The attempt as a whole
        // counts as failed, so true means that there are files to show.
        f.script->folders.clear();
        QVERIFY(!awaited(f.state->connectToShare(share)));
        QCOMPARE(f.state->errorText(), QStringLiteral("Connection failed: Directory not found: /Movies"));

        NetworkShare ftp = share;
        // Changing the protocol on a copy leads to the missing creator under a known id. The saved
        // entry is still SMB.
        ftp.protocol = NetworkProtocol::Ftp;
        QVERIFY(!awaited(f.state->connectToShare(ftp)));
        QCOMPARE(f.state->errorText(), QStringLiteral("Connection failed: Protocol FTP not supported"));
    }

    // disconnect while a connect waits: the connect yields false, closes its handler and
    // leaves the state disconnected.
    void disconnectDuringConnect()
    {
        Fixture f;
        f.script->folders.insert(QStringLiteral("/Movies"), {});
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies")));
        auto gate = std::make_shared<testsupport::HandlerGate>();
        f.script->connectGate = gate;
        auto pending = f.state->connectToShare(f.share(0));
        // The status is set before connectToShare returns, so the interface can show the attempt
        // at once.
        QCOMPARE(f.state->state().currentShare->status, NetworkConnectionStatus::Connecting);
        awaited(f.state->disconnect());
        QVERIFY(!f.state->state().currentShare);
        gate->release();
        // The handler could connect after the gate opened, but a disconnect came in between. The
        // late success must not bring back the location the user has left, so the result is false
        // and the state stays empty.
        QVERIFY(!awaited(std::move(pending)));
        QVERIFY(!f.state->state().currentShare);
        QVERIFY(!f.state->state().isLoading);
        QVERIFY(!f.state->isConnectedToShare(f.share(0).id));
        // No connection was ever taken over, so this one count is the overtaken attempt closing
        // its own handler. Without that, a session would stay open on the server with nobody
        // holding it.
        QCOMPARE(f.script->disconnected, 1);
        QTRY_COMPARE(f.script->alive, 0);

        // A second connect overtakes the first the same way.
        auto first = f.state->connectToShare(f.share(0));
        f.script->connectGate.reset();
        QVERIFY(awaited(f.state->connectToShare(f.share(0))));
        gate->release();
        // The result speaks for the call, not for the location: the first call gives false
        // although the same location is connected by now, through the second.
        QVERIFY(!awaited(std::move(first)));
        QVERIFY(f.state->isConnectedToShare(f.share(0).id));
        // The handler left is the second one's; the first must neither replace it nor remain
        // beside it.
        QCOMPARE(f.script->alive, 1);
    }

    // Switching locations closes the handler of the one left.
    void switchingClosesTheReplacedHandler()
    {
        Fixture f;
        f.script->folders.insert(QStringLiteral("/A"), {});
        f.script->folders.insert(QStringLiteral("/B"), {});
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/A")));
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/B")));
        // Alternates between "/A" and "/B" for ten connects. The first has nothing to replace and
        // the other nine each close the handler before them, which gives 9 disconnects and one
        // live handler.
        for (int i = 0; i < 10; ++i)
            QVERIFY(awaited(f.state->connectToShare(f.share(i % 2))));
        QCOMPARE(f.script->disconnected, 9);
        QTRY_COMPARE(f.script->alive, 1);
    }

    // A rename or pin made while connecting is kept; status and time go on the entry as it is.
    void connectKeepsChangesMadeMeanwhile()
    {
        Fixture f;
        f.script->folders.insert(QStringLiteral("/Movies"), {});
        QVERIFY(f.add(QStringLiteral("nas"), QStringLiteral("/Movies")));
        const NetworkShare share = f.share(0);
        auto gate = std::make_shared<testsupport::HandlerGate>();
        // Holding the listing instead of the connect stops the attempt at its last step before
        // status and time are written, so the rename and the pin fall in between.
        f.script->listGate = gate;
        auto pending = f.state->connectToShare(share);
        // The share passed to connectToShare is now out of date. If the connect wrote that copy
        // back when it finished, the new name and the pin would be lost.
        awaited(f.state->renameShare(share.id, QStringLiteral("Films")));
        awaited(f.state->togglePin(share.id));
        gate->release();
        QVERIFY(awaited(std::move(pending)));
        QCOMPARE(f.share(0).displayName, std::optional<QString>(QStringLiteral("Films")));
        QVERIFY(f.share(0).isPinned);
        QCOMPARE(f.share(0).status, NetworkConnectionStatus::Connected);
        // The current location has to pick up the new name as well, or the heading and the list
        // would disagree.
        QCOMPARE(f.state->state().currentShare->displayName, std::optional<QString>(QStringLiteral("Films")));
        // Finishing the connect saves the list again, so the stored text is checked too: a write
        // based on the old copy would show up here, or after the next start.
        const QJsonObject stored = f.stored().at(0).toObject();
        QCOMPARE(stored.value(QStringLiteral("displayName")).toString(), QStringLiteral("Films"));
        QVERIFY(stored.value(QStringLiteral("isPinned")).toBool());
    }
};

QM_TEST_CLASS(TestNetworkMediaState)
#include "tst_network_media_state.moc"
