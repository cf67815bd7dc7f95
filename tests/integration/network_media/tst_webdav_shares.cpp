// WebDAV locations against the test apache2 (mod_dav, HTML folder pages, TLS), nginx's and
// Python's folder pages, and libmpv playing a stream address.
#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"
#include "core/services/player/mpv/mpv_core.h"
#include "log_capture.h"
#include "multi_test.h"
#include "player_test_support.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "share_servers.h"
#include "task_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using testsupport::awaited;

namespace {

// Describes a share without touching a server or saving anything. A port of 0 stands for the test
// apache2's port, and withUser = false leaves the user name unset. The password is not part of the
// record: the tests hand it to connect() or testConnection() themselves.
NetworkShare davShare(const testsupport::ShareServers &servers, const QString &path, const QString &host = QStringLiteral("127.0.0.1"),
                      int port = 0, bool withUser = true)
{
    NetworkShare share;
    share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.name = QStringLiteral("Test WebDAV");
    share.protocol = NetworkProtocol::Webdav;
    share.host = host;
    share.port = port ? port : servers.davPort;
    share.path = path;
    if (withUser)
        share.username = servers.user;
    return share;
}

// Gives folders a trailing slash, so that one list comparison checks names, kinds and order
// together: the folder "inner" becomes "inner/", while "top.mkv" stays as it is.
QStringList namesOf(const QList<NetworkFile> &files)
{
    QStringList names;
    for (const NetworkFile &f : files)
        names << f.name + (f.isDirectory ? QStringLiteral("/") : QString());
    return names;
}

} // namespace

// The slots run in the order they are declared, and they share the folders initTestCase() makes.
// listingAndBaseMapping() and tls() expect exactly two entries in dav/<run>, so they have to stay
// ahead of playsTheStreamAddress(), which adds a "play" folder there.
class TestWebDavShares : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_run; // this run's folder name, under dav/, index/ and locked/

private slots:
    void initTestCase()
    {
        // A failure here keeps Qt Test from running the test slots, so none of them has to check
        // for the servers again.
        if (!m_servers.hasWebDav())
            QFAIL(testsupport::ShareServers::missing("apache2 or nginx"));
        registerWebDavProtocol();
        QFile ca(m_servers.davCa);
        QVERIFY(ca.open(QIODevice::ReadOnly));
        // Set through a static call, so the handlers made later need no setup of their own. tls()
        // relies on it, and also checks that the untrusted host still fails with this certificate
        // loaded.
        WebDavProtocolHandler::setExtraCaCertificates(QSslCertificate::fromData(ca.readAll()));
        // Id128 gives 32 hex digits without braces or dashes, and the first eight make a name such
        // as "run-3f9a01bc" that needs no escaping in an address.
        m_run = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        for (const QString &area : {QStringLiteral("dav"), QStringLiteral("index"), QStringLiteral("locked")}) {
            // The helper returns a folder under a name of its own. Renaming it to m_run gives all
            // three areas the same last path part, so a test only has to swap "/dav/" for
            // "/index/" or "/locked/".
            const QString root = testsupport::freshFolder(m_servers.davRoot + u'/' + area, QStringLiteral("x"));
            QVERIFY(QDir().rename(root, m_servers.davRoot + u'/' + area + u'/' + m_run));
            const QString base = m_servers.davRoot + u'/' + area + u'/' + m_run;
            // The names are picked for their escaping: a bare "#" would cut an address off as a
            // fragment, a blank needs %20, and the Cyrillic name needs UTF-8 percent-encoding.
            QVERIFY(testsupport::writeFile(base + QStringLiteral("/Movies HD/My Movie #1.mkv"), "movie"));
            QVERIFY(testsupport::writeFile(base + QStringLiteral("/Movies HD/Кіно.mkv"), "kino"));
            // The odd length of 1234 bytes is what the listing test later expects as the file's
            // size.
            QVERIFY(testsupport::writeFile(base + QStringLiteral("/top.mkv"), QByteArray(1234, 'x')));
            QDir().mkpath(base + QStringLiteral("/Movies HD/inner"));
        }
    }

    // "/dav/<run>" lists the base itself; listed paths (below the base) pass through.
    void listingAndBaseMapping()
    {
        const QString base = QStringLiteral("/dav/") + m_run;
        const NetworkShare share = davShare(m_servers, base);
        WebDavProtocolHandler handler;
        QVERIFY(awaited(handler.testConnection(share, m_servers.password)));
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        // dav/ answers PROPFIND, so the handler must not have gone over to reading folder pages.
        // Otherwise the size and time checks below would exercise the wrong reader.
        QVERIFY(!handler.isFallback());
        const QList<NetworkFile> top = awaited(handler.listFiles(base));
        QCOMPARE(namesOf(top), (QStringList{QStringLiteral("Movies HD/"), QStringLiteral("top.mkv")}));
        // Paths in a listing leave out the base: the server's /dav/<run>/Movies HD is reported as
        // "/Movies HD". The next listing passes that path straight back, and the handler has to
        // put the base in front again.
        QCOMPARE(top.at(0).path, QStringLiteral("/Movies HD"));
        QCOMPARE(top.at(1).size, qint64(1234));
        QVERIFY(top.at(1).modified);
        // HTTP dates are in GMT, so this holds only if the handler has converted the time to local
        // time.
        QCOMPARE(top.at(1).modified->timeSpec(), Qt::LocalTime);
        const QList<NetworkFile> inner = awaited(handler.listFiles(top.at(0).path));
        QCOMPARE(namesOf(inner), (QStringList{QStringLiteral("inner/"), QStringLiteral("My Movie #1.mkv"), QStringLiteral("Кіно.mkv")}));
        QCOMPARE(inner.at(1).path, QStringLiteral("/Movies HD/My Movie #1.mkv"));
        // The address carries the login itself, with user and password percent-encoded so that a
        // ":" or "@" in them cannot split it wrongly. The base comes back in front of the listed
        // path, slashes stay, and "My Movie #1.mkv" turns into "My%20Movie%20%231.mkv".
        QCOMPARE(awaited(handler.getStreamUrl(inner.at(1))),
                 QStringLiteral("http://") + QString::fromLatin1(QUrl::toPercentEncoding(m_servers.user)) + u':'
                     + QString::fromLatin1(QUrl::toPercentEncoding(m_servers.password)) + QStringLiteral("@127.0.0.1:")
                     + QString::number(m_servers.davPort) + base + QStringLiteral("/Movies%20HD/My%20Movie%20%231.mkv"));
        // A folder that does not exist has to end in an error, not in an empty list that looks
        // like an empty folder.
        QVERIFY(fake::awaitResult(handler.listFiles(QStringLiteral("/gone"))).errorAs<std::exception>());
        awaited(handler.disconnect());
        // The same path listed fine before disconnect(), so the error comes from the handler's
        // state and not from the path.
        QCOMPARE(QString::fromUtf8(fake::awaitResult(handler.listFiles(base)).errorAs<NetworkStateError>()->what()),
                 QStringLiteral("Not connected to WebDAV server"));

        // A wrong password: PROPFIND is refused and the page of the base needs a login too.
        QVERIFY(!awaited(handler.testConnection(share, QStringLiteral("wrong"))));
        QVERIFY(!awaited(handler.connect(share, QStringLiteral("wrong"))));
    }

    // Port 443 speaks TLS and checks the certificate.
    void tls()
    {
        const NetworkShare trusted = davShare(m_servers, QStringLiteral("/dav/") + m_run, m_servers.davTlsHost, 443);
        WebDavProtocolHandler handler;
        QVERIFY(awaited(handler.connect(trusted, m_servers.password)));
        QCOMPARE(awaited(handler.listFiles(trusted.path)).size(), 2);
        // A file entry built by hand is enough, since the test is only about the scheme of the
        // address and not about a listing.
        QVERIFY(awaited(handler.getStreamUrl(NetworkFile{QStringLiteral("top.mkv"), QStringLiteral("/top.mkv"), false, 0, std::nullopt}))
                    .startsWith(QStringLiteral("https://")));
        // Folder, port and password are the same as for the trusted host, which leaves the host
        // and its certificate as the difference. The handler is still connected to the trusted
        // host at this point, and connect() must report false all the same.
        const NetworkShare untrusted = davShare(m_servers, QStringLiteral("/dav/") + m_run, m_servers.davUntrustedHost, 443);
        QVERIFY(!awaited(handler.testConnection(untrusted, m_servers.password)));
        QVERIFY(!awaited(handler.connect(untrusted, m_servers.password)));
    }

    // Servers without WebDAV: their folder pages are read; one behind a password is not.
    void htmlFallback()
    {
        // Declared first so that it covers the whole test: if a check returns early, the QProcess
        // destructor kills the server.
        QProcess python;
        QTcpServer probe;
        // Listening without a port lets the system pick a free one. The probe is closed again
        // before Python starts, because two listeners cannot hold the same port.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int pythonPort = probe.serverPort();
        probe.close();
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                                                          QStringLiteral("127.0.0.1"), QString::number(pythonPort), QStringLiteral("--directory"),
                                                          m_servers.davRoot});
        QVERIFY(python.waitForStarted());
        // waitForStarted() only says that the process runs, not that it listens yet. Connecting is
        // therefore tried again, up to 100 ms each time, for at most 10 s.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(pythonPort));
            return socket.waitForConnected(100);
        }(), 10000);

        const QList<std::pair<QString, int>> servers = {{QStringLiteral("apache autoindex"), m_servers.davPort},
                                                        {QStringLiteral("nginx"), m_servers.nginxPort},
                                                        {QStringLiteral("python http.server"), pythonPort}};
        // The same checks run against each server, so the messages carry the server's name to show
        // which one failed.
        for (const auto &[server, port] : servers) {
            const QString base = QStringLiteral("/index/") + m_run;
            const NetworkShare share = davShare(m_servers, base, QStringLiteral("127.0.0.1"), port);
            WebDavProtocolHandler handler;
            QVERIFY2(awaited(handler.connect(share, m_servers.password)), qPrintable(server));
            QVERIFY2(handler.isFallback(), qPrintable(server));
            const QList<NetworkFile> top = awaited(handler.listFiles(base));
            // Only the presence of the names is checked, not their order or number, unlike the
            // exact comparison in the WebDAV listing.
            QVERIFY2(namesOf(top).contains(QStringLiteral("Movies HD/")), qPrintable(server + u' ' + namesOf(top).join(u',')));
            QVERIFY2(namesOf(top).contains(QStringLiteral("top.mkv")), qPrintable(server));
            QCOMPARE(top.at(namesOf(top).indexOf(QStringLiteral("Movies HD/"))).path, QStringLiteral("/Movies HD"));
            const QList<NetworkFile> inner = awaited(handler.listFiles(QStringLiteral("/Movies HD")));
            QVERIFY2(namesOf(inner).contains(QStringLiteral("My Movie #1.mkv")), qPrintable(server + u' ' + namesOf(inner).join(u',')));
            QVERIFY2(namesOf(inner).contains(QStringLiteral("Кіно.mkv")), qPrintable(server));
            // The error has to carry the HTTP status of the page, so a missing folder can be told
            // from a page without entries.
            const auto missing = fake::awaitResult(handler.listFiles(QStringLiteral("/gone/")));
            QVERIFY(missing.errorAs<NetworkError>());
            QCOMPARE(QString::fromUtf8(missing.errorAs<NetworkError>()->what()), QStringLiteral("Failed to fetch directory listing: 404"));
        }
        python.terminate();
        python.waitForFinished(3000);

        // The right user and password are given, and connect() must still return false: this area
        // is not opened through its folder page.
        WebDavProtocolHandler handler;
        QVERIFY(!awaited(handler.connect(davShare(m_servers, QStringLiteral("/locked/") + m_run), m_servers.password)));
    }

    // libmpv opens the stream address of a name with a blank and "#".
    // A server that accepts the connection and never answers: connecting and the connection
    // test both fail with the time-out after 30 s (run side by side), without a second wait
    // for the plain-page fallback.
    void silentServerLimit()
    {
        // The system completes the TCP handshake for a listening socket, so both clients get a
        // connection and then wait for an answer that nothing here sends.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network});
        const NetworkShare share = davShare(m_servers, QStringLiteral("/dav/") + m_run, QStringLiteral("127.0.0.1"), silent.serverPort());
        // A named value that outlives both tasks, so a coroutine that holds a reference to it
        // across its suspensions stays valid.
        const std::optional<QString> password = m_servers.password;
        WebDavProtocolHandler connecting;
        WebDavProtocolHandler testing;
        QElapsedTimer timer;
        timer.start();
        // Both tasks are started before either is awaited. A QCoro task runs at once up to its
        // first suspension, so the two waits overlap and the test takes about 30 s instead of 60.
        QCoro::Task<bool> connected = connecting.connect(share, password);
        QCoro::Task<bool> tested = testing.testConnection(share, password);
        QVERIFY(!awaited(std::move(connected)));
        QVERIFY(!awaited(std::move(tested)));
        const qint64 elapsed = timer.elapsed();
        // The window allows one second less and one and a half more than the 30 s limit. A second
        // wait after the first would end near 60000 ms and fall outside it.
        QVERIFY2(elapsed >= 29000 && elapsed <= 31500, qPrintable(QString::number(elapsed)));
        const QString expected = QStringLiteral("Receiving timed out after 30000 ms without data");
        const QString lines = log.captured().join(u'\n');
        QVERIFY2(log.contains(QStringLiteral("WebDAV connect failed: ")) && log.contains(QStringLiteral("WebDAV connection test failed: ")),
                 qPrintable(lines));
        // One time-out line for each of the two handlers; a further attempt that also timed out
        // would raise the count.
        QCOMPARE(lines.count(expected), 2);
        QVERIFY(!log.contains(QStringLiteral("fallback")));
    }

    void playsTheStreamAddress()
    {
        playertest::writeConfig(playertest::sharedFolder() + QStringLiteral("/config"));
        QString error;
        const playertest::TestMedia *media = playertest::sharedMedia(&error);
        QVERIFY2(media, qPrintable(error));
        const QString folder = m_servers.davRoot + QStringLiteral("/dav/") + m_run + QStringLiteral("/play");
        QDir().mkpath(folder);
        // The clip is an MP4 under an .mkv name. That does no harm, as libmpv detects the
        // container from the content.
        QVERIFY(QFile::copy(media->mp4, folder + QStringLiteral("/My Movie #1.mkv")));
        // The web server may run as another user than the test, so group and others need read
        // access to the copy.
        QFile::setPermissions(folder + QStringLiteral("/My Movie #1.mkv"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
        const NetworkShare share = davShare(m_servers, QStringLiteral("/dav/") + m_run);
        WebDavProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        const QList<NetworkFile> files = awaited(handler.listFiles(QStringLiteral("/play")));
        QCOMPARE(files.size(), 1);
        const QString url = awaited(handler.getStreamUrl(files.at(0)));
        MpvCore core(playertest::headlessOptions());
        // The spy is attached before the command is sent, so a quick load cannot slip past it.
        QSignalSpy loaded(&core, &MpvCore::fileLoaded);
        // A result of 0 only means that mpv took the command. Whether the server accepted the
        // address shows in fileLoaded, which is awaited next.
        QCOMPARE(QCoro::waitFor(core.command({QStringLiteral("loadfile"), url})), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        QCoro::waitFor(core.terminate());
    }

    // Added with "remember", connected, listed, played: the password is in no file of the
    // app's folders, and no log line holds it or an address with user information.
    void passwordStaysInTheKeyring()
    {
        // Capturing starts before the password is first used, so adding the share is covered as
        // well as playing from it.
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network, LogCategory::Player,
                                     LogCategory::Database, LogCategory::Download, LogCategory::Utility});
        PreferencesStore preferences(PreferencesStore::defaultFilePath());
        NetworkCredentialService credentials;
        {
            // This first notifier lives only in its own block. The second one below then has to
            // find the share in the preferences and the password in the credential service, as
            // after a restart.
            NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
            QVERIFY(awaited(state.addShare(QStringLiteral("DAV"), NetworkProtocol::Webdav, QStringLiteral("127.0.0.1"),
                                           m_servers.davPort, QStringLiteral("/dav/") + m_run, m_servers.user,
                                           std::nullopt, m_servers.password, true)));
        }
        preferences.flush();
        // Drops the sessions kept outside the notifiers, so the next connect cannot get by on one
        // that still knows the password.
        ShareSessions::clear();
        NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
        // The new share is taken from the end of the list, as the preferences file may already
        // hold others.
        const NetworkShare saved = state.state().shares.at(state.state().shares.size() - 1);
        QVERIFY2(awaited(state.connectToShare(saved)), qPrintable(state.errorText()));
        const NetworkFile top = *std::find_if(state.state().currentFiles.cbegin(), state.state().currentFiles.cend(),
                                              [](const NetworkFile &f) { return f.name == u"top.mkv"; });
        const std::optional<QString> url = awaited(state.getStreamUrl(top));
        // The address handed to the player does contain the login. That gives the log checks below
        // something that could have leaked.
        QVERIFY(url && url->contains(QStringLiteral("@127.0.0.1")));
        QCOMPARE(awaited(state.getThumbnailSource(top)), url);
        awaited(state.disconnect());
        preferences.flush();

        const QList<QByteArray> forms = testsupport::secretForms(m_servers.user, m_servers.password);
        for (const QString &root : {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
                                    qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath()}) {
            // An unset variable fails the test, since otherwise one of the app's folders would go
            // unsearched without notice.
            QVERIFY(!root.isEmpty());
            const QStringList holding = testsupport::filesHolding(root, forms);
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
        }
        const QByteArray logged = log.captured().join(u'\n').toUtf8();
        // Shows that the capture really saw the step that handles the address; without it, an
        // empty log would pass the checks that follow.
        QVERIFY(logged.contains("[WEBDAV] Stream URL generated for top.mkv"));
        for (const QByteArray &form : forms)
            QVERIFY2(!logged.contains(form), form.constData());
        // Catches an address with user information even if the login in it is written in a form
        // that is not in the list.
        QVERIFY(!logged.contains("@127.0.0.1"));
        // The entry belongs to this run's share id, so no later run would use it.
        awaited(credentials.deleteCredentials(saved.id));
    }
};

QM_TEST_CLASS(TestWebDavShares)
#include "tst_webdav_shares.moc"
