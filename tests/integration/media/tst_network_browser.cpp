// The network browser's controller over the real network media state, thumbnail workers and
// router, against the loopback servers of scripts/test-servers.sh (apache2 WebDAV, smbd,
// pyftpdlib, sshd): listing, search and picker filter, folders in and out, play, picker
// results through the hub, failures, keys, and the thumbnail prefetch.
#include "../network_media/smb_support.h"
#include "core/io/private_temp.h"
#include "core/native_plugins/network_protocols.h"
#include "core/services/network_media/ftp/ftp_client.h"
#include "core/services/network_media/sftp/sftp_client.h"
#include "core/services/network_media/share_cache.h"
#include "core/services/network_media/share_sessions.h"
#include "log_capture.h"
#include "media_hub_fixture.h"
#include "multi_test.h"
#include "own_sshd.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/screens/media/network_browser_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "share_servers.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <unistd.h>

using testsupport::awaited;
using testsupport::MediaHubFixture;

namespace {

// A browser on the fixture's states, as the route for `shareId` would build it.
struct BrowserRig {
    MediaHubFixture &f;
    NetworkMetadataNotifier metadata;
    ManualClock clock;
    std::unique_ptr<NetworkBrowserScreenState> browser;

    explicit BrowserRig(MediaHubFixture &fixture) : f(fixture) {}
    ~BrowserRig() { browser.reset(); }

    NetworkBrowserScreenState *open(const QString &shareId, const QVariantMap &extra = {}, bool push = true)
    {
        if (!f.network)
            f.startStates();
        if (push)
            f.router->push(AppRouter::pathWithId(u"/network-browser/", shareId), extra);
        NetworkBrowserScreenState::Dependencies deps;
        deps.media = f.network.get();
        deps.metadata = &metadata;
        deps.router = f.router.get();
        deps.clock = &clock;
        browser = std::make_unique<NetworkBrowserScreenState>(deps);
        const QVariantMap arguments = f.router->pages().last().arguments;
        browser->setShareId(shareId);
        browser->setFilePicker(arguments.value(QStringLiteral("isFilePicker")).toBool());
        browser->setAllowedExtensions(arguments.value(QStringLiteral("allowedExtensions")));
        browser->setPageId(f.router->topPageId());
        browser->setMainFocusItem(nullptr);
        f.advance(1000); // past the focus engine's cooldowns
        browser->layoutGrid(1280, false); // 4 columns
        browser->start();
        return browser.get();
    }
    bool listed(int count = -1) const
    {
        return QTest::qWaitFor([&] {
            return browser->view() != NetworkBrowserScreenState::kViewLoading && (count < 0 || browser->count() == count);
        }, 20000);
    }
    QStringList names() const
    {
        QStringList list;
        for (int i = 0; i < browser->count(); ++i)
            list << browser->files()->fileAt(i)->name;
        return list;
    }
    int indexOf(const QString &name) const { return names().indexOf(name); }
    void key(Qt::Key key, bool repeat = false)
    {
        browser->keyPressed(key, repeat);
        browser->keyReleased(key, repeat);
    }
};

QString addLocation(MediaHubFixture &f, NetworkProtocol protocol, const QString &name, int port, const QString &path,
                    const QString &user, const QString &password)
{
    if (!f.network)
        f.startStates();
    const bool added = awaited(f.network->addShare(name, protocol, QStringLiteral("127.0.0.1"), port, path,
                                                   user.isEmpty() ? std::nullopt : std::optional<QString>(user),
                                                   std::nullopt,
                                                   password.isEmpty() ? std::nullopt : std::optional<QString>(password), true));
    if (!added) {
        qWarning("adding %s failed: %s", qPrintable(path), qPrintable(f.network->errorText()));
        return {};
    }
    return f.network->state().shares.constLast().id;
}

// The files of the FTP or SFTP playback cache.
QStringList playbackCopies(bool ftp)
{
    QStringList files;
    QDirIterator it(PrivateTemp::subfolder(ftp ? QStringLiteral("ftp_cache") : QStringLiteral("sftp_cache")), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// A new playback copy of the file `name` (not among `before`) is complete. The cache keeps at
// most three copies, so counting them cannot tell a new one once copies of earlier runs fill it.
bool copied(bool ftp, const QStringList &before, const QString &name)
{
    const QStringList now = playbackCopies(ftp);
    return std::any_of(now.cbegin(), now.cend(), [&](const QString &path) {
        return !before.contains(path) && QFileInfo(path).fileName() == name;
    });
}

// Relays loopback connections from a port of its own to a server's port. stop() closes the
// port and every relayed connection (the server went away); start() opens the same port again.
class TcpRelay : public QObject {
public:
    explicit TcpRelay(quint16 target) : m_target(target) {}
    ~TcpRelay() override { stop(); }

    bool start()
    {
        m_server = std::make_unique<QTcpServer>();
        if (!m_server->listen(QHostAddress::LocalHost, m_port))
            return false;
        m_port = m_server->serverPort();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server->nextPendingConnection()) {
                in->setParent(this);
                auto *out = new QTcpSocket(in);
                out->connectToHost(QHostAddress::LocalHost, m_target);
                QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                QObject::connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
                QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                m_sockets << in;
            }
        });
        return true;
    }
    void stop()
    {
        m_server.reset();
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
            if (socket)
                socket->abort();
        }
        m_sockets.clear();
    }
    quint16 port() const { return m_port; }

private:
    quint16 m_target;
    quint16 m_port = 0;
    std::unique_ptr<QTcpServer> m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};

void openReadable(const QString &root)
{
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), root});
}

} // namespace

class TestNetworkBrowser : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_davRun;   // this run's folder under the WebDAV root's "dav"
    QString m_davPath;  // its path on the location
    QString m_clip;     // a real two-second video

private slots:
    void initTestCase()
    {
        if (!m_servers.hasWebDav())
            QFAIL(testsupport::ShareServers::missing("apache2"));
        initNetworkProtocols();
        m_davRun = testsupport::freshFolder(m_servers.davRoot + QStringLiteral("/dav"), QStringLiteral("browser"));
        m_davPath = QStringLiteral("/dav/") + QFileInfo(m_davRun).fileName();
        m_clip = m_davRun + QStringLiteral("/clip.mp4");
        QVERIFY(testsupport::makeTestVideo(m_clip));
    }

    // The displayed list: search (lower-cased, substring), a query that hides all, the list
    // built again only for a new listing, query or filter; a thumbnail updates its row.
    void listingAndSearch()
    {
        const QString base = m_davRun + QStringLiteral("/search");
        for (const QString &name : {QStringLiteral("xabcx.mkv"), QStringLiteral("ABC.txt"), QStringLiteral("other.mkv")})
            QVERIFY(testsupport::writeFile(base + u'/' + name, "x"));
        QVERIFY(QFile::copy(m_clip, base + QStringLiteral("/real.mp4")));
        QDir().mkpath(base + QStringLiteral("/Sub"));
        openReadable(base);
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Dav"), m_servers.davPort,
                                       m_davPath + QStringLiteral("/search"), m_servers.user, m_servers.password);
        QVERIFY(!id.isEmpty());
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(5));
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewGrid);
        QCOMPARE(b->title(), QStringLiteral("Dav"));
        QCOMPARE(rig.names(), (QStringList{QStringLiteral("Sub"), QStringLiteral("ABC.txt"), QStringLiteral("other.mkv"),
                                           QStringLiteral("real.mp4"), QStringLiteral("xabcx.mkv")}));
        QCOMPARE(b->files()->data(b->files()->index(0), NetworkFileListModel::KindRole).toString(), QStringLiteral("folder"));
        QCOMPARE(b->files()->data(b->files()->index(1), NetworkFileListModel::KindRole).toString(), QStringLiteral("file"));
        QCOMPARE(b->files()->data(b->files()->index(3), NetworkFileListModel::KindRole).toString(), QStringLiteral("video"));

        QSignalSpy resets(b->files(), &QAbstractItemModel::modelReset);
        QSignalSpy rows(b->files(), &QAbstractItemModel::dataChanged);
        // The prefetch makes the real video's thumbnail and duration: one row changes, no reset.
        b->prefetchVisible(0, 600);
        const QModelIndex real = b->files()->index(3);
        QTRY_VERIFY_WITH_TIMEOUT(b->files()->data(real, NetworkFileListModel::HasThumbnailRole).toBool(), 20000);
        QCOMPARE(b->files()->data(real, NetworkFileListModel::DurationTextRole).toString(), QStringLiteral("00:02"));
        QVERIFY(QFile::exists(b->files()->data(real, NetworkFileListModel::ThumbnailRole).toUrl().toLocalFile()));
        QVERIFY(rows.size() >= 2);
        QCOMPARE(resets.size(), 0);

        b->searchChanged(QStringLiteral("ABC"));
        QCOMPARE(b->query(), QStringLiteral("abc"));
        QCOMPARE(rig.names(), (QStringList{QStringLiteral("ABC.txt"), QStringLiteral("xabcx.mkv")}));
        QCOMPARE(resets.size(), 1);
        b->searchChanged(QStringLiteral("abc")); // the same query: nothing built again
        QCOMPARE(resets.size(), 1);
        b->searchChanged(QStringLiteral("nothing like it"));
        QCOMPARE(b->count(), 0);
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewEmpty);
        b->searchChanged(QString());
        QCOMPARE(b->count(), 5);
    }

    // Picker through the hub with [".srt"]: folders and Movie.SRT shown, movie.mkv hidden; the
    // hub's push completes with "network_<id>_<path>" (a tapped video is returned too); the
    // connection stays open for the opener.
    void pickerThroughTheHub()
    {
        const QString base = m_davRun + QStringLiteral("/subs");
        QVERIFY(testsupport::writeFile(base + QStringLiteral("/Movie.SRT"), "1\n00:00:01,000 --> 00:00:02,000\nHi\n"));
        QVERIFY(testsupport::writeFile(base + QStringLiteral("/movie.mkv"), "x"));
        QVERIFY(testsupport::writeFile(base + QStringLiteral("/upper.SRT2"), "x"));
        QDir().mkpath(base + QStringLiteral("/more"));
        openReadable(base);
        for (const bool pickVideo : {false, true}) {
            MediaHubFixture f;
            const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Subs"), m_servers.davPort, m_davPath,
                                           m_servers.user, m_servers.password);
            QVERIFY(!id.isEmpty());
            f.openHub(true, pickVideo ? std::nullopt : std::optional<QStringList>(QStringList{QStringLiteral(".srt")}));
            f.hub->tapNetworkCard(0);
            QTRY_VERIFY(f.top().startsWith(QStringLiteral("/network-browser/")));
            BrowserRig rig(f);
            NetworkBrowserScreenState *b = rig.open(id, {}, false);
            QVERIFY(b->isFilePicker());
            QVERIFY(rig.listed());
            QVERIFY(b->scopeId().startsWith(QStringLiteral("network_browser_screen_") + id + QStringLiteral("_picker_")));
            awaited(b->openEntry(rig.indexOf(QStringLiteral("subs"))));
            QVERIFY(rig.listed());
            if (pickVideo) {
                QCOMPARE(rig.names(), (QStringList{QStringLiteral("more"), QStringLiteral("movie.mkv"), QStringLiteral("Movie.SRT"),
                                                   QStringLiteral("upper.SRT2")}));
                awaited(b->openEntry(rig.indexOf(QStringLiteral("movie.mkv"))));
            } else {
                QCOMPARE(rig.names(), (QStringList{QStringLiteral("more"), QStringLiteral("Movie.SRT")}));
                awaited(b->openEntry(rig.indexOf(QStringLiteral("Movie.SRT"))));
            }
            // WebDAV paths are the location's own (below its base folder).
            const QString expected = QStringLiteral("network_") + id + u'_'
                                   + (pickVideo ? QStringLiteral("/subs/movie.mkv") : QStringLiteral("/subs/Movie.SRT"));
            QTRY_VERIFY(f.outcome->done);
            QCOMPARE(f.outcome->result.toString(), expected);
            QCOMPARE(f.top(), QStringLiteral("/home"));
            // No player opened, and the opener can still read through the connection.
            QVERIFY(f.network->isConnectedToShare(id));
        }
    }

    // Folders in and out on smbd: back selects the folder that was left (clamped when the
    // parent shrank), back at the location's own folder disconnects (no session left in
    // smbstatus) and closes the screen.
    void foldersInAndOutOnSmb()
    {
        if (!m_servers.hasSmb())
            QFAIL(testsupport::ShareServers::missing("smbd"));
        const QString run = testsupport::freshFolder(m_servers.smbMovies, QStringLiteral("browser"));
        const QString path = QStringLiteral("/Movies/") + QFileInfo(run).fileName();
        // 8 entries: six folders first, so "f" is index 5.
        for (const QString &folder : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                      QStringLiteral("e"), QStringLiteral("f")})
            QDir().mkpath(run + u'/' + folder);
        QVERIFY(testsupport::writeFile(run + QStringLiteral("/f/inside.mkv"), "x"));
        QVERIFY(testsupport::writeFile(run + QStringLiteral("/x.mkv"), "x"));
        QVERIFY(testsupport::writeFile(run + QStringLiteral("/y.mkv"), "x"));
        openReadable(run);
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Smb, QStringLiteral("Movies"), m_servers.smbPort, path,
                                       m_servers.user, m_servers.password);
        QVERIFY(!id.isEmpty());
        const int depth = f.router->depth();
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(8));
        QCOMPARE(rig.indexOf(QStringLiteral("f")), 5);
        QCOMPARE(b->currentPath(), path);
        // Select 5 with the keys (4 columns: right, down) and enter it.
        rig.key(Qt::Key_Right);
        rig.key(Qt::Key_Down);
        QCOMPARE(b->selectedIndex(), 5);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(b->currentPath(), path + QStringLiteral("/f"));
        QVERIFY(rig.listed(1));
        QCOMPARE(b->selectedIndex(), 0);
        awaited(b->goBack());
        QCOMPARE(b->currentPath(), path);
        QCOMPARE(b->selectedIndex(), 5);

        // The parent shrinks to 3 entries while the sub-folder is shown: back selects 2.
        awaited(b->openEntry(5));
        QCOMPARE(b->currentPath(), path + QStringLiteral("/f"));
        for (const QString &folder : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                      QStringLiteral("e")})
            QVERIFY(QDir(run + u'/' + folder).removeRecursively());
        awaited(b->goBack());
        QCOMPARE(b->count(), 3);
        QCOMPARE(b->selectedIndex(), 2);

        // Back at the location's own folder: disconnected, closed.
        const QSet<int> ports = testsupport::ownConnectionsTo(m_servers.smbPort);
        QVERIFY(!ports.isEmpty());
        QVERIFY(testsupport::smbstatusSessionsFrom(m_servers.smbConf, ports) >= 1);
        QVERIFY(b->handleBack());
        QTRY_COMPARE(f.router->depth(), depth);
        QTRY_VERIFY(!f.network->state().currentShare.has_value());
        QTRY_COMPARE(testsupport::smbstatusSessionsFrom(m_servers.smbConf, ports), 0);
    }

    // Play: "/player/vod" with url, title and contentId; a second tap while the player opens
    // opens no second one.
    void playOpensOnePlayer()
    {
        QVERIFY(QDir().mkpath(m_davRun + QStringLiteral("/play")));
        QVERIFY(QFile::copy(m_clip, m_davRun + QStringLiteral("/play/My Movie #1.mp4")));
        openReadable(m_davRun + QStringLiteral("/play"));
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Play"), m_servers.davPort,
                                       m_davPath + QStringLiteral("/play"), m_servers.user, m_servers.password);
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(1));
        const int depth = f.router->depth();
        b->tapFile(0);
        b->tapFile(0);
        QTRY_COMPARE(f.router->depth(), depth + 1);
        QTest::qWait(300);
        QCOMPARE(f.router->depth(), depth + 1);
        const RoutePage &player = f.router->pages().last();
        QCOMPARE(player.location, QStringLiteral("/player/vod"));
        QCOMPARE(player.extra.value(QStringLiteral("title")).toString(), QStringLiteral("My Movie #1.mp4"));
        QCOMPARE(player.extra.value(QStringLiteral("contentId")).toString(),
                 QStringLiteral("network_") + id + QStringLiteral("_/My Movie #1.mp4"));
        QVERIFY(player.extra.value(QStringLiteral("url")).toString().endsWith(QStringLiteral("/play/My%20Movie%20%231.mp4")));
        // The browser stays below the player with its connection open.
        QVERIFY(f.network->isConnectedToShare(id));
        QCOMPARE(b->selectedIndex(), 0);
    }

    // A video that cannot be played (a copy past its budget: the server's file has no end)
    // tells why on the folder still shown; no player opens.
    void aVideoThatDoesNotPlaySaysWhy()
    {
        if (!m_servers.hasHostile())
            QFAIL(testsupport::ShareServers::missing("the hostile servers"));
        ShareCache::setCopyBudgetForTests(1024 * 1024);
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Sftp, QStringLiteral("Endless"), m_servers.hostileSftpPort,
                                       QStringLiteral("/files"), m_servers.hostileSftpUser, m_servers.password);
        QVERIFY(!id.isEmpty());
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(2));
        const int depth = f.router->depth();
        QVERIFY(!b->snackBar()->isVisible());
        awaited(b->openEntry(rig.indexOf(QStringLiteral("zero.mkv"))));
        ShareCache::setCopyBudgetForTests(std::nullopt);
        QCOMPARE(f.router->depth(), depth);
        QVERIFY(b->snackBar()->isVisible());
        QCOMPARE(b->snackBar()->kind(), SnackBarState::kError);
        QCOMPARE(b->snackBar()->text(),
                 NetworkMediaNotifier::notPlayedText(QStringLiteral("zero.mkv"), ShareCache::tooLargeText(1024 * 1024)));
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewGrid);
        awaited(f.network->disconnect());
    }

    // An id that names no saved location: "Share not found", never another location's
    // listing; a refused connection and a dead sub-folder show their errors; Retry lists again
    // once the server is back.
    void failures()
    {
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Other"), m_servers.davPort, m_davPath,
                                       m_servers.user, m_servers.password);
        QVERIFY(awaited(f.network->connectToShare(f.network->state().shares.at(0))));
        QVERIFY(!f.network->state().currentFiles.isEmpty());
        {
            BrowserRig rig(f);
            NetworkBrowserScreenState *b = rig.open(QStringLiteral("no-such-location"));
            QTRY_COMPARE(b->view(), NetworkBrowserScreenState::kViewError);
            QCOMPARE(b->errorText(), QStringLiteral("Share not found"));
            QCOMPARE(b->count(), 0);
            QCOMPARE(b->currentPath(), QString());
            // Back closes without touching the other location's connection.
            awaited(b->goBack());
            QVERIFY(f.network->isConnectedToShare(id));
        }

        // A server of its own: pyftpdlib in a process this test stops and starts again.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        QTemporaryDir ftpRoot;
        QVERIFY(testsupport::writeFile(ftpRoot.filePath(QStringLiteral("a.mkv")), "x"));
        QDir().mkpath(ftpRoot.filePath(QStringLiteral("gone")));
        const auto startFtp = [&](QProcess &server) {
            server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-p"),
                                                              QString::number(port), QStringLiteral("-d"), ftpRoot.path()});
            return QTest::qWaitFor([&] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, quint16(port));
                return socket.waitForConnected(200);
            }, 10000);
        };
        QProcess server;
        QVERIFY(startFtp(server));
        const QString ftpId = addLocation(f, NetworkProtocol::Ftp, QStringLiteral("Own FTP"), port, QStringLiteral("/"), QString(), QString());
        QVERIFY(!ftpId.isEmpty());
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(ftpId);
        QVERIFY(rig.listed(2));
        // A sub-folder removed on the server.
        QVERIFY(QDir(ftpRoot.filePath(QStringLiteral("gone"))).removeRecursively());
        awaited(b->openEntry(rig.indexOf(QStringLiteral("gone"))));
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewError);
        QVERIFY2(b->errorText().startsWith(QStringLiteral("Failed to open folder: ")), qPrintable(b->errorText()));
        // The server stops: Retry shows the connection failure.
        server.kill();
        QVERIFY(server.waitForFinished(5000));
        awaited(b->connectToShare());
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewError);
        QVERIFY2(b->errorText().startsWith(QStringLiteral("Connection failed: ")), qPrintable(b->errorText()));
        // Back again: Retry (select in the error view) lists.
        QProcess again;
        QVERIFY(startFtp(again));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(b->view(), NetworkBrowserScreenState::kViewGrid, 20000);
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewGrid);
        QCOMPARE(rig.names(), QStringList{QStringLiteral("a.mkv")});
        awaited(f.network->disconnect());
        again.kill();
        again.waitForFinished(5000);
    }

    // The server goes away while a folder is opened: the error is a sentence (the address and
    // the raw text go to the log only); once the server is back, Retry opens the folder that
    // failed, not the one shown before, and Back leads to that one.
    void retryOpensWhatFailed()
    {
        QVERIFY(testsupport::writeFile(m_davRun + QStringLiteral("/Films/Kids/cartoon.mkv"), "x"));
        QVERIFY(testsupport::writeFile(m_davRun + QStringLiteral("/Films/drama.mkv"), "x"));
        openReadable(m_davRun);
        TcpRelay relay(quint16(m_servers.davPort));
        QVERIFY(relay.start());
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Relayed"), relay.port(), m_davPath,
                                       m_servers.user, m_servers.password);
        QVERIFY(!id.isEmpty());
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed());
        awaited(b->openEntry(rig.indexOf(QStringLiteral("Films"))));
        const QString films = b->currentPath();
        QVERIFY2(films.endsWith(QStringLiteral("/Films")), qPrintable(films));

        relay.stop();
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network});
        awaited(b->openEntry(rig.indexOf(QStringLiteral("Kids"))));
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewError);
        QCOMPARE(b->errorText(), QStringLiteral("Failed to open folder: the server refused the connection"));
        QVERIFY2(log.contains(QStringLiteral("Connection refused")), qPrintable(log.captured().join(u'\n')));
        QCOMPARE(b->currentPath(), films);

        QVERIFY(relay.start());
        rig.key(Qt::Key_Return); // Retry
        QTRY_COMPARE_WITH_TIMEOUT(b->view(), NetworkBrowserScreenState::kViewGrid, 20000);
        QCOMPARE(b->currentPath(), films + QStringLiteral("/Kids"));
        QCOMPARE(rig.names(), QStringList{QStringLiteral("cartoon.mkv")});
        awaited(b->goBack());
        QCOMPARE(b->currentPath(), films);
        awaited(f.network->disconnect());
    }

    // An SFTP server whose key changed: the browser says so with the new key's fingerprint;
    // the location's options offer "Accept New Server Key", whose question shows that
    // fingerprint; accepted, Retry opens the location.
    void changedServerKeyIsAcceptedFromTheOptions()
    {
        if (!m_servers.hasSsh())
            QFAIL(testsupport::ShareServers::missing("sshd"));
        QTemporaryDir keys;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        const QString second = testsupport::makeHostKey(keys.path(), QStringLiteral("second"));
        const QString fingerprint = testsupport::hostKeyFingerprint(second);
        MediaHubFixture f;
        QString id;
        {
            testsupport::OwnSshd server(m_servers, keys.path(), port, testsupport::makeHostKey(keys.path(), QStringLiteral("first")));
            id = addLocation(f, NetworkProtocol::Sftp, QStringLiteral("Keys"), port, m_servers.sshFiles, m_servers.user, m_servers.password);
            QVERIFY(!id.isEmpty());
        }
        testsupport::OwnSshd server(m_servers, keys.path(), port, second);
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QTRY_COMPARE_WITH_TIMEOUT(b->view(), NetworkBrowserScreenState::kViewError, 20000);
        QCOMPARE(b->errorText(), NetworkMediaNotifier::identityChangedText(fingerprint));

        f.openHub();
        f.hub->pressAndHoldNetworkCard(0);
        QVERIFY(f.hub->options()->isOpen());
        const QList<FolderMenuOption> menu = f.hub->options()->options();
        const auto accept = std::find_if(menu.cbegin(), menu.cend(), [](const FolderMenuOption &o) { return o.identifier == u"acceptKey"; });
        QVERIFY(accept != menu.cend());
        QCOMPARE(accept->label, QStringLiteral("Accept New Server Key"));
        f.hub->options()->tap(int(accept - menu.cbegin()));
        QVERIFY(f.hub->confirmOpen());
        QCOMPARE(f.hub->confirmTitle(), QStringLiteral("Accept New Server Key"));
        QVERIFY(f.hub->confirmText().contains(fingerprint));
        QCOMPARE(f.hub->confirmLabel(), QStringLiteral("Accept Key"));
        QVERIFY(f.hub->confirmKeyPressed(Qt::Key_Right, false));
        QVERIFY(f.hub->confirmKeyPressed(Qt::Key_Return, false));
        QVERIFY(!f.hub->confirmOpen());
        QCOMPARE(f.hub->snackBar()->text(), QStringLiteral("New server key accepted for \"Keys\""));
        QVERIFY(!f.network->changedServerKey(id));

        rig.key(Qt::Key_Return); // Retry
        QTRY_VERIFY_WITH_TIMEOUT(b->view() == NetworkBrowserScreenState::kViewGrid || b->view() == NetworkBrowserScreenState::kViewEmpty, 20000);
        // The options no longer offer it.
        f.advance(1000);
        f.hub->pressAndHoldNetworkCard(0);
        for (const FolderMenuOption &option : f.hub->options()->options())
            QVERIFY(option.identifier != u"acceptKey");
        f.hub->options()->close();
        awaited(f.network->disconnect());
    }

    // The location goes away while a sub-folder is shown: Back cannot move up, so it
    // disconnects and closes the screen, telling the opener why; a folder that failed to open
    // (the connection in error) is left the same way.
    void backWhenTheLocationGoes()
    {
        MediaHubFixture f;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        QTemporaryDir ftpRoot;
        QDir().mkpath(ftpRoot.filePath(QStringLiteral("sub/inner")));
        QVERIFY(testsupport::writeFile(ftpRoot.filePath(QStringLiteral("sub/a.mkv")), "x"));
        QProcess server;
        const auto startFtp = [&] {
            server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-p"),
                                                              QString::number(port), QStringLiteral("-d"), ftpRoot.path()});
            return QTest::qWaitFor([&] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, quint16(port));
                return socket.waitForConnected(200);
            }, 10000);
        };
        QVERIFY(startFtp());
        const QString id = addLocation(f, NetworkProtocol::Ftp, QStringLiteral("Own FTP"), port, QStringLiteral("/"), QString(), QString());
        QVERIFY(!id.isEmpty());
        const QString location = AppRouter::pathWithId(u"/network-browser/", id);
        {
            const auto outcome = testsupport::pushAndKeep(f.router.get(), location, {});
            BrowserRig rig(f);
            NetworkBrowserScreenState *b = rig.open(id, {}, false);
            QVERIFY(rig.listed(1));
            awaited(b->openEntry(rig.indexOf(QStringLiteral("sub"))));
            QCOMPARE(rig.names(), (QStringList{QStringLiteral("inner"), QStringLiteral("a.mkv")}));
            server.kill();
            QVERIFY(server.waitForFinished(5000));
            awaited(b->goBack());
            QCOMPARE(f.top(), QStringLiteral("/home"));
            QTRY_VERIFY(outcome->done);
            QVERIFY2(outcome->result.toMap().value(NetworkBrowserScreenState::kNoticeKey).toString().startsWith(
                         QStringLiteral("Disconnected from \"Own FTP\"")),
                     qPrintable(outcome->result.toMap().value(NetworkBrowserScreenState::kNoticeKey).toString()));
            QTRY_VERIFY(!f.network->isConnectedToShare(id));
        }
        QVERIFY(startFtp());
        {
            const auto outcome = testsupport::pushAndKeep(f.router.get(), location, {});
            BrowserRig rig(f);
            NetworkBrowserScreenState *b = rig.open(id, {}, false);
            QVERIFY(rig.listed(1));
            awaited(b->openEntry(rig.indexOf(QStringLiteral("sub"))));
            QVERIFY(QDir(ftpRoot.filePath(QStringLiteral("sub/inner"))).removeRecursively());
            awaited(b->openEntry(rig.indexOf(QStringLiteral("inner"))));
            QCOMPARE(b->view(), NetworkBrowserScreenState::kViewError);
            awaited(b->goBack());
            QCOMPARE(f.top(), QStringLiteral("/home"));
            QTRY_VERIFY(outcome->done);
            QVERIFY(outcome->result.toMap().value(NetworkBrowserScreenState::kNoticeKey).toString().contains(
                QStringLiteral("Failed to open folder: ")));
        }
        server.kill();
        server.waitForFinished(5000);
    }

    // The key table over 4 columns, the search and back zones, the empty grid, and the
    // fast-move rule with the test clock.
    void keys_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("zone");
        QTest::newRow("10: down from 6 to the last card") << 10 << 6 << int(Qt::Key_Down) << 9 << "grid";
        QTest::newRow("10: down from 8 stays") << 10 << 8 << int(Qt::Key_Down) << 8 << "grid";
        QTest::newRow("10: right from 3 stays") << 10 << 3 << int(Qt::Key_Right) << 3 << "grid";
        QTest::newRow("10: left from 4 stays") << 10 << 4 << int(Qt::Key_Left) << 4 << "grid";
        QTest::newRow("10: up from 2 to the search field") << 10 << 2 << int(Qt::Key_Up) << 2 << "search";
        QTest::newRow("10: up from 6") << 10 << 6 << int(Qt::Key_Up) << 2 << "grid";
        QTest::newRow("8: down from 5 stays") << 8 << 5 << int(Qt::Key_Down) << 5 << "grid";
        QTest::newRow("8: down from 1") << 8 << 1 << int(Qt::Key_Down) << 5 << "grid";
    }
    void keys()
    {
        QFETCH(int, entries);
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(QString, zone);
        const QString folder = m_davRun + QStringLiteral("/keys%1").arg(entries);
        if (!QDir(folder).exists()) {
            for (int i = 0; i < entries; ++i)
                QVERIFY(testsupport::writeFile(folder + QStringLiteral("/f%1.txt").arg(i), "x"));
            openReadable(folder);
        }
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Keys"), m_servers.davPort,
                                       m_davPath + QStringLiteral("/keys%1").arg(entries), m_servers.user, m_servers.password);
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(entries));
        QCOMPARE(b->columns(), 4);
        b->setSelectedIndex(from);
        f.advance(1000);
        QSignalSpy scrolls(b, &NetworkBrowserScreenState::scrollRequested);
        rig.key(Qt::Key(key));
        QCOMPARE(b->selectedIndex(), to);
        QCOMPARE(b->focusZone(), zone);
        QCOMPARE(scrolls.size(), to != from ? 1 : 0);
    }

    void zonesAndTiming()
    {
        const QString folder = m_davRun + QStringLiteral("/zones");
        for (int i = 0; i < 30; ++i)
            QVERIFY(testsupport::writeFile(folder + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x"));
        QDir().mkpath(folder + QStringLiteral("/empty"));
        openReadable(folder);
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Zones"), m_servers.davPort,
                                       m_davPath + QStringLiteral("/zones"), m_servers.user, m_servers.password);
        const int depth = f.router->depth();
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(31));
        f.advance(1000);
        QSignalSpy focus(b, &NetworkBrowserScreenState::focusRequested);
        QSignalSpy scrolls(b, &NetworkBrowserScreenState::scrollRequested);
        // Two presses 150 ms apart: the second jumps; 300 ms apart: it animates; a repeat jumps.
        rig.key(Qt::Key_Down);
        rig.clock.advanceMs(150);
        rig.key(Qt::Key_Down);
        rig.clock.advanceMs(300);
        rig.key(Qt::Key_Down);
        b->keyPressed(Qt::Key_Down, true);
        QCOMPARE(scrolls.size(), 4);
        QCOMPARE(scrolls.at(1).at(2).toBool(), true);
        QCOMPARE(scrolls.at(2).at(2).toBool(), false);
        QCOMPARE(scrolls.at(3).at(2).toBool(), true);
        QCOMPARE(scrolls.at(2).at(1).toString(), QStringLiteral("down"));
        QCOMPARE(b->selectedIndex(), 16);
        // Up to row 0, up again: the search zone.
        for (int i = 0; i < 5; ++i)
            rig.key(Qt::Key_Up);
        QCOMPARE(b->focusZone(), QStringLiteral("search"));
        QCOMPARE(focus.constLast().at(0).toInt(), int(NetworkBrowserScreenState::SearchTarget));
        // Search zone: up and right stay, down selects card 0 and scrolls it into view.
        QVERIFY(b->handleNavigation(NavDirection::Up));
        QVERIFY(b->handleNavigation(NavDirection::Right));
        QCOMPARE(b->focusZone(), QStringLiteral("search"));
        QVERIFY(!b->handleSelect());
        QVERIFY(b->handleNavigation(NavDirection::Down));
        QCOMPARE(b->focusZone(), QStringLiteral("grid"));
        QCOMPARE(b->selectedIndex(), 0);
        QCOMPARE(scrolls.constLast().at(0).toInt(), 0);
        // Search zone, left: the back button (index -1); select there goes back (closes here).
        QVERIFY(b->handleNavigation(NavDirection::Up));
        QVERIFY(b->handleNavigation(NavDirection::Left));
        QCOMPARE(b->focusZone(), QStringLiteral("back"));
        QCOMPARE(b->selectedIndex(), -1);
        QCOMPARE(focus.constLast().at(0).toInt(), int(NetworkBrowserScreenState::BackTarget));
        QVERIFY(b->handleNavigation(NavDirection::Down));
        QCOMPARE(b->selectedIndex(), 0);
        // An empty folder: arrows do nothing (not even up), back goes up.
        awaited(b->openEntry(rig.indexOf(QStringLiteral("empty"))));
        QCOMPARE(b->view(), NetworkBrowserScreenState::kViewEmpty);
        for (const NavDirection d : {NavDirection::Up, NavDirection::Down, NavDirection::Left, NavDirection::Right})
            QVERIFY(!b->handleNavigation(d));
        QCOMPARE(b->focusZone(), QStringLiteral("grid"));
        awaited(b->goBack());
        QCOMPARE(b->count(), 31);
        // Back button zone: select there goes back (at the location's folder: closes).
        b->setSelectedIndex(0);
        QVERIFY(b->handleNavigation(NavDirection::Up));
        QVERIFY(b->handleNavigation(NavDirection::Left));
        QCOMPARE(b->focusZone(), QStringLiteral("back"));
        QVERIFY(b->handleSelect());
        QTRY_COMPARE(f.router->depth(), depth);
        QTRY_VERIFY(!f.network->state().currentShare.has_value());
    }

    // The prefetch asks for the rows around the viewport through getThumbnailSource: at most
    // (ceil(720/180) + 4) x 4 = 32 videos of a 2,000-video folder at 1280x720, nothing twice
    // when scrolling back.
    void prefetchIsBounded()
    {
        const QString folder = m_davRun + QStringLiteral("/many");
        QDir().mkpath(folder);
        // Hard links to the one clip: 2,000 names, the bytes once.
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(::link(QFile::encodeName(m_clip).constData(),
                            QFile::encodeName(folder + QStringLiteral("/v%1.mp4").arg(i, 4, 10, QLatin1Char('0'))).constData()), 0);
        openReadable(folder);
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol::Webdav, QStringLiteral("Many"), m_servers.davPort,
                                       m_davPath + QStringLiteral("/many"), m_servers.user, m_servers.password);
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(2000));
        // 1280x720: the grid is 720 - 64 (bar) - 36 (path) high: rows 0 to 5.
        b->prefetchVisible(0, 620);
        QTRY_COMPARE(b->prefetchRequests(), 24);
        QCOMPARE(int(rig.metadata.state().size()), 24);
        // Scroll notifications while those load ask for nothing again.
        b->prefetchVisible(10, 620);
        QTest::qWait(100);
        QCOMPARE(b->prefetchRequests(), 24);
        QTRY_VERIFY_WITH_TIMEOUT(rig.metadata.pending() == 0, 60000);
        QVERIFY(b->files()->data(b->files()->index(0), NetworkFileListModel::HasThumbnailRole).toBool());
        // Further down: rows 48 to 55 (at most (ceil(620/180) + 4) x 4 = 32).
        b->prefetchVisible(50 * 180, 620);
        QTRY_COMPARE(b->prefetchRequests(), 24 + 32);
        QTRY_VERIFY_WITH_TIMEOUT(rig.metadata.pending() == 0, 60000);
        // Back up: every card there is known.
        b->prefetchVisible(0, 620);
        b->prefetchVisible(50 * 180, 620);
        QTest::qWait(200);
        QCOMPARE(b->prefetchRequests(), 24 + 32);
    }

    // FTP and SFTP: the prefetch reads only the first 10,485,760 bytes of each video (the
    // readers' count; pyftpdlib's log for FTP: sshd does not log internal-sftp's transfers here),
    // never the whole file (no playback copy). Playing copies it: two quick taps open one player,
    // and an address that comes after the browser closed plays nothing.
    void prefetchReadsOnlyTheStart_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("FTP") << int(NetworkProtocol::Ftp);
        QTest::newRow("SFTP") << int(NetworkProtocol::Sftp);
    }
    void prefetchReadsOnlyTheStart()
    {
        QFETCH(int, protocol);
        const bool ftp = NetworkProtocol(protocol) == NetworkProtocol::Ftp;
        if (ftp ? !m_servers.hasFtp() : !m_servers.hasSsh())
            QFAIL(testsupport::ShareServers::missing(ftp ? "pyftpdlib" : "sshd"));
        const QString run = testsupport::freshFolder(ftp ? m_servers.ftpRoot : m_servers.sshFiles, QStringLiteral("browser"));
        // Two real videos of about 16 MB each.
        QVERIFY(testsupport::makeTestVideo(run + QStringLiteral("/big1.mp4"), QStringLiteral("1280x720"), 4, QStringLiteral("32M")));
        QVERIFY(QFileInfo(run + QStringLiteral("/big1.mp4")).size() > 12 * 1024 * 1024);
        QVERIFY(QFile::copy(run + QStringLiteral("/big1.mp4"), run + QStringLiteral("/big2.mp4")));
        openReadable(run);
        const QString path = (ftp ? QString() : m_servers.sshFiles) + u'/' + QFileInfo(run).fileName();
        MediaHubFixture f;
        const QString id = addLocation(f, NetworkProtocol(protocol), QStringLiteral("Big"), ftp ? m_servers.ftpPort : m_servers.sshPort,
                                       path, m_servers.user, m_servers.password);
        QVERIFY(!id.isEmpty());
        BrowserRig rig(f);
        NetworkBrowserScreenState *b = rig.open(id);
        QVERIFY(rig.listed(2));
        const QStringList copiesBefore = playbackCopies(ftp);
        const qint64 readBefore = ftp ? FtpByteReader::totalBytesRead() : SftpByteReader::totalBytesRead();
        b->prefetchVisible(0, 620);
        QTRY_COMPARE(b->prefetchRequests(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.metadata.pending() == 0, 60000);
        const qint64 size = QFileInfo(run + QStringLiteral("/big1.mp4")).size();
        // The readers' own count: at most the first 10,485,760 bytes of each of the two videos.
        const qint64 read = (ftp ? FtpByteReader::totalBytesRead() : SftpByteReader::totalBytesRead()) - readBefore;
        QVERIFY2(read > 0 && read <= 2 * 10485760, qPrintable(QString::number(read)));
        int transfers = 2;
        if (ftp) {
            // pyftpdlib logs each transfer as incomplete, short of the file.
            transfers = 0;
            const auto logged = [&] {
                QFile log(m_servers.ftpLog);
                return log.open(QIODevice::ReadOnly)
                    && log.readAll().count(QByteArray(QFileInfo(run).fileName().toUtf8()) + "/big") >= 2;
            };
            QTRY_VERIFY_WITH_TIMEOUT(logged(), 10000);
            QFile log(m_servers.ftpLog);
            QVERIFY(log.open(QIODevice::ReadOnly));
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (!line.contains(QFileInfo(run).fileName().toUtf8()) || !line.contains("RETR "))
                    continue;
                const auto m = QRegularExpression(QStringLiteral("completed=(\\d) bytes=(\\d+)")).match(QString::fromUtf8(line));
                QVERIFY2(m.hasMatch(), line.constData());
                QVERIFY2(m.captured(1) == u"0" && m.captured(2).toLongLong() < size, line.constData());
                ++transfers;
            }
        }
        QVERIFY(transfers >= 2);
        // No playback copy was made for the thumbnails.
        QCOMPARE(playbackCopies(ftp), copiesBefore);

        // Playing copies the file first: two quick taps ask twice and open one player.
        const int depth = f.router->depth();
        b->tapFile(0);
        b->tapFile(0);
        QTRY_COMPARE_WITH_TIMEOUT(f.router->depth(), depth + 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(copied(ftp, copiesBefore, QStringLiteral("big1.mp4")), 30000);
        QTest::qWait(1500);
        QCOMPARE(f.router->depth(), depth + 1);
        QCOMPARE(f.router->pages().last().location, QStringLiteral("/player/vod"));
        f.router->pop();
        // The other video, and the browser closed before its copy is done: nothing plays.
        const QStringList copies = playbackCopies(ftp);
        b->tapFile(1);
        f.router->pop();
        const int below = f.router->depth();
        QTRY_VERIFY_WITH_TIMEOUT(copied(ftp, copies, QStringLiteral("big2.mp4")), 30000);
        QTest::qWait(1000);
        QCOMPARE(f.router->depth(), below);
        QVERIFY(f.router->location() != QStringLiteral("/player/vod"));
        awaited(f.network->disconnect());
    }
};

QM_TEST_CLASS(TestNetworkBrowser)
#include "tst_network_browser.moc"
