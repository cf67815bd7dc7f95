// SMB locations against the test smbd: logins, listings, names, readers, the state's limits
// and sessions.
#include "core/io/byte_source.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/share_readers.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_byte_reader.h"
#include "core/services/network_media/smb/smb_client.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "multi_test.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "share_servers.h"
#include "smb_support.h"
#include "task_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>

using testsupport::awaited;

namespace {

QByteArray readAll(ByteSource &source)
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

} // namespace

class TestSmbShares : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_run;     // this run's folder inside [Movies]
    QString m_runPath; // its path on the location: "/Movies/<run>"

private slots:
    void initTestCase()
    {
        if (!m_servers.hasSmb())
            QFAIL(testsupport::ShareServers::missing("smbd"));
        registerSmbProtocol();
        m_run = testsupport::freshFolder(m_servers.smbMovies, QStringLiteral("smb"));
        m_runPath = QStringLiteral("/Movies/") + QFileInfo(m_run).fileName();
    }

    void logins_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("user share, right password") << QStringLiteral("/Movies") << true << QString() << QString() << true;
        QTest::newRow("user share, workgroup given") << QStringLiteral("/Movies") << true << QString() << QStringLiteral("QMTEST") << true;
        QTest::newRow("user share, wrong password") << QStringLiteral("/Movies") << true << QStringLiteral("wrong") << QString() << false;
        QTest::newRow("user share as guest") << QStringLiteral("/Movies") << false << QString() << QString() << false;
        QTest::newRow("guest share as guest") << QStringLiteral("/Public") << false << QString() << QString() << true;
        QTest::newRow("a folder inside the share") << m_runPath << true << QString() << QString() << true;
        QTest::newRow("a file is not a folder") << QStringLiteral("/Public/nothing-here") << false << QString() << QString() << false;
        QTest::newRow("no such share") << QStringLiteral("/Nope") << true << QString() << QString() << false;
        QTest::newRow("empty share path") << QString() << true << QString() << QString() << false;
        QTest::newRow("root share path") << QStringLiteral("/") << true << QString() << QString() << false;
    }
    void logins()
    {
        QFETCH(QString, path);
        QFETCH(bool, withUser);
        QFETCH(QString, password);
        QFETCH(QString, domain);
        QFETCH(bool, reachable);
        NetworkShare share = testsupport::smbShare(m_servers, path, withUser);
        if (!domain.isEmpty())
            share.domain = domain;
        SmbProtocolHandler handler;
        const std::optional<QString> pw = withUser ? std::optional<QString>(password.isEmpty() ? m_servers.password : password)
                                                   : std::nullopt;
        QCOMPARE(awaited(handler.testConnection(share, pw)), reachable);
        QCOMPARE(awaited(handler.connect(share, pw)), reachable);
        if (reachable)
            QVERIFY(!awaited(handler.listFiles(share.path)).isEmpty() || path != u"/Movies");
        awaited(handler.disconnect());
    }

    // Folders first, then names by code unit; a link to a folder is a folder; sizes and times
    // from the one listing pass; names with blanks, "#", "%" and other scripts come back as
    // they are and read through the app address byte for byte.
    void listingAndNames()
    {
        const QString root = m_run + QStringLiteral("/listing");
        const QStringList names = {QStringLiteral("10a.mkv"), QStringLiteral("9a.mkv"), QStringLiteral("_x.mkv"),
                                   QStringLiteral("a.mkv"), QStringLiteral("B.mkv"), QStringLiteral("My Movie #1.mkv"),
                                   QStringLiteral("100% ü.mkv"), QStringLiteral("Кіно.mkv")};
        QHash<QString, QByteArray> contents;
        for (const QString &name : names) {
            contents.insert(name, QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).repeated(100 + names.indexOf(name)));
            QVERIFY(testsupport::writeFile(root + u'/' + name, contents.value(name)));
        }
        QDir().mkpath(root + QStringLiteral("/zdir"));
        QDir().mkpath(root + QStringLiteral("/Adir #% é"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/Adir #% é/inner.mkv"), "inner bytes"));
        QVERIFY(QFile::link(root + QStringLiteral("/zdir"), root + QStringLiteral("/linkdir")));

        const NetworkShare share = testsupport::smbShare(m_servers, m_runPath);
        ShareSessions::remember(share, m_servers.password);
        SmbProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        const QString path = m_runPath + QStringLiteral("/listing");
        const QList<NetworkFile> files = awaited(handler.listFiles(path));
        QStringList order;
        for (const NetworkFile &file : files)
            order << file.name;
        QCOMPARE(order, (QStringList{QStringLiteral("Adir #% é"), QStringLiteral("linkdir"), QStringLiteral("zdir"),
                                     QStringLiteral("100% ü.mkv"), QStringLiteral("10a.mkv"), QStringLiteral("9a.mkv"),
                                     QStringLiteral("_x.mkv"), QStringLiteral("a.mkv"), QStringLiteral("B.mkv"),
                                     QStringLiteral("My Movie #1.mkv"), QStringLiteral("Кіно.mkv")}));
        for (const NetworkFile &file : files) {
            QCOMPARE(file.path, path + u'/' + file.name);
            const QFileInfo local(root + u'/' + file.name);
            QCOMPARE(file.isDirectory, local.isDir());
            if (!file.isDirectory) {
                QCOMPARE(file.size, local.size());
                QVERIFY(file.modified);
                QVERIFY2(qAbs(file.modified->toMSecsSinceEpoch() - local.lastModified().toMSecsSinceEpoch()) < 2000,
                         qPrintable(file.name));
                const QString url = awaited(handler.getStreamUrl(file));
                QCOMPARE(url, QStringLiteral("qmshare://%1%2").arg(share.id, file.path));
                std::unique_ptr<ByteSource> source = ByteSources::open(url);
                QCOMPARE(source->size(), local.size());
                QCOMPARE(readAll(*source), contents.value(file.name));
                source->seek(5);
                char five[5];
                QCOMPARE(source->read(five, 5), 5);
                QCOMPARE(QByteArray(five, 5), contents.value(file.name).mid(5, 5));
            }
        }
        // Into the folder with the odd name, and the link.
        const QList<NetworkFile> inner = awaited(handler.listFiles(files.at(0).path));
        QCOMPARE(inner.size(), 1);
        QCOMPARE(inner.at(0).path, path + QStringLiteral("/Adir #% é/inner.mkv"));
        QCOMPARE(readAll(*ByteSources::open(awaited(handler.getStreamUrl(inner.at(0))))), QByteArray("inner bytes"));
        QVERIFY(awaited(handler.listFiles(files.at(1).path)).isEmpty());

        // An unknown location, or a file that is not there, does not open.
        QVERIFY_THROWS_EXCEPTION(ByteSourceError, ByteSources::open(QStringLiteral("qmshare://unknown/x.mkv")));
        QVERIFY_THROWS_EXCEPTION(ByteSourceError, ByteSources::open(ShareUrl::build(share.id, path + QStringLiteral("/none.mkv"))));
        awaited(handler.disconnect());
    }

    void vanishedFolder()
    {
        const QString local = m_run + QStringLiteral("/vanishing");
        QVERIFY(testsupport::writeFile(local + QStringLiteral("/a.mkv"), "x"));
        SmbProtocolHandler handler;
        QVERIFY(awaited(handler.connect(testsupport::smbShare(m_servers, m_runPath), m_servers.password)));
        const QString path = m_runPath + QStringLiteral("/vanishing");
        QCOMPARE(awaited(handler.listFiles(path)).size(), 1);
        QVERIFY(QDir(local).removeRecursively());
        const auto listed = fake::awaitResult(handler.listFiles(path));
        QVERIFY(listed.errorAs<NetworkError>());
        QCOMPARE(QString::fromUtf8(listed.errorAs<NetworkError>()->what()), QStringLiteral("Directory not found: ") + path);
        awaited(handler.disconnect());
    }

    // A server that accepts the connection and never answers: adding gives up after 15 s.
    void silentServerLimit()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath(QStringLiteral("p.json")));
        NetworkMediaNotifier state({&preferences, nullptr, {}, std::chrono::seconds(15)});
        QElapsedTimer clock;
        clock.start();
        const bool added = awaited(state.addShare(QStringLiteral("Silent"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                                                  silent.serverPort(), QStringLiteral("/Movies"), m_servers.user,
                                                  std::nullopt, m_servers.password, false));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!added);
        QVERIFY2(elapsed >= 14000 && elapsed <= 16000, qPrintable(QString::number(elapsed)));
        QCOMPARE(state.errorText(), QStringLiteral("Could not connect to share. Please check the address and credentials."));
        QVERIFY(!state.isLoading());
    }

    // Switching between two locations ten times leaves one session open on the server.
    void oneSessionAfterSwitches()
    {
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath(QStringLiteral("p.json")));
        NetworkMediaNotifier state({&preferences, nullptr, {}, std::chrono::seconds(15)});
        QVERIFY(awaited(state.addShare(QStringLiteral("Movies"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                                       m_servers.smbPort, m_runPath, m_servers.user, std::nullopt, m_servers.password, false)));
        QVERIFY(awaited(state.addShare(QStringLiteral("Public"), NetworkProtocol::Smb, QStringLiteral("localhost"),
                                       m_servers.smbPort, QStringLiteral("/Public"), std::nullopt, std::nullopt, std::nullopt, false)));
        for (int i = 0; i < 10; ++i)
            QVERIFY2(awaited(state.connectToShare(state.state().shares.at(i % 2))), qPrintable(state.errorText()));
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::ownConnectionsTo(m_servers.smbPort).size(), 1, 10000);
        QCOMPARE(testsupport::smbstatusSessionsFrom(m_servers.smbConf, testsupport::ownConnectionsTo(m_servers.smbPort)), 1);
        awaited(state.disconnect());
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::ownConnectionsTo(m_servers.smbPort).size(), 0, 10000);
    }

    // A listing held up inside libsmbclient (a server that accepts and never answers) does not
    // hold up a playback read: playback reads have a library copy of their own. The read ends
    // while the listing still waits.
    void playbackReadsDoNotWaitForListings()
    {
        QVERIFY(Smb::playbackHasOwnLibrary());
        const QByteArray bytes(256 * 1024, 'p');
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/playing.mkv"), bytes));
        const NetworkShare share = testsupport::smbShare(m_servers, m_runPath);
        ShareSessions::remember(share, m_servers.password);
        std::unique_ptr<ByteSource> reader = ByteSources::open(ShareUrl::build(share.id, m_runPath + QStringLiteral("/playing.mkv")));
        char buffer[65536];
        QCOMPARE(reader->read(buffer, sizeof buffer), qint64(sizeof buffer));

        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        NetworkShare held = share;
        held.port = silent.serverPort();
        std::atomic<bool> listing{true};
        std::thread lister([&] {
            const std::unique_ptr<SmbClient> client = Smb::createClient(SmbLogin{QString(), m_servers.user, m_servers.password});
            QList<SmbEntry> entries;
            client->listFolder(Smb::url(held, m_runPath), &entries);
            listing = false;
        });
        QVERIFY(silent.waitForNewConnection(10000));
        QTest::qWait(300); // inside the library now, waiting for the server's answer
        QVERIFY(listing);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(reader->read(buffer, sizeof buffer), qint64(sizeof buffer));
        const bool stillListing = listing;
        silent.nextPendingConnection()->abort();
        lister.join();
        QVERIFY2(stillListing, "the playback read waited for the listing");
        ShareSessions::forget(share.id);
    }

    // A folder opens while its thumbnails are still being read: a preview read held up inside
    // libsmbclient (a server that accepts and never answers) does not hold up a listing, nor a
    // listing a preview. Previews have a library copy of their own.
    void listingsDoNotWaitForPreviews()
    {
        QVERIFY(Smb::previewHasOwnLibrary());
        const NetworkShare share = testsupport::smbShare(m_servers, m_runPath);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        NetworkShare held = share;
        held.port = silent.serverPort();
        std::atomic<bool> previewing{true};
        std::thread preview([&] {
            const std::unique_ptr<SmbClient> client =
                Smb::createClient(SmbLogin{QString(), m_servers.user, m_servers.password}, Smb::Purpose::Preview);
            qint64 size = -1;
            client->openFile(Smb::url(held, m_runPath + QStringLiteral("/clip.mkv")), &size);
            previewing = false;
        });
        // Accepted: the preview is inside the library, waiting for the server's answer.
        QVERIFY(silent.waitForNewConnection(10000));
        QVERIFY(previewing);
        const std::unique_ptr<SmbClient> lister = Smb::createClient(SmbLogin{QString(), m_servers.user, m_servers.password});
        QList<SmbEntry> entries;
        const int listed = lister->listFolder(Smb::url(share, m_runPath), &entries);
        const bool stillPreviewing = previewing;
        silent.nextPendingConnection()->abort();
        preview.join();
        QCOMPARE(listed, 0);
        QVERIFY2(stillPreviewing, "the listing waited for the preview read");
    }
};

QM_TEST_CLASS(TestSmbShares)
#include "tst_smb_shares.moc"
