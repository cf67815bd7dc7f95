// The network browser in a window under X11, over the application's services and the loopback
// WebDAV server and smbd: the grid at four window sizes (screenshots under
// QUILLMERE_SCREENSHOT_DIR), thumbnails and duration badges of real videos, and keys sent the
// way X11 sends them (xdotool: arrows, a held Down with auto-repeat pairs, Return, XF86Back).
#include "../network_media/smb_support.h"
#include "core/native_plugins/network_protocols.h"
#include "core/services/network_media/share_cache.h"
#include "media_scene.h"
#include "multi_test.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/screens/media/network_browser_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "share_servers.h"
#include "task_support.h"
#include "x11_keys.h"

#include <QProcess>
#include <QtTest>

using MediaSceneTest::MediaScene;

namespace {

// A folder with 3 real videos, 2 folders and 5 other files below the WebDAV or SMB root.
QString makeBrowserTree(const QString &root, const QString &clip)
{
    const QString run = testsupport::freshFolder(root, QStringLiteral("quick"));
    for (const QString &name : {QStringLiteral("Holiday 2024.mp4"), QStringLiteral("Birthday.mp4"), QStringLiteral("Concert.mp4")})
        QFile::copy(clip, run + u'/' + name);
    QDir().mkpath(run + QStringLiteral("/Series"));
    QDir().mkpath(run + QStringLiteral("/Documentaries"));
    testsupport::writeFile(run + QStringLiteral("/Series/Episode 1.mp4"), "x");
    testsupport::writeFile(run + QStringLiteral("/notes.txt"), QByteArray(2048, 'n'));
    for (const QString &name : {QStringLiteral("poster.jpg"), QStringLiteral("Holiday 2024.srt"), QStringLiteral("readme.md"),
                                QStringLiteral("track.flac")})
        testsupport::writeFile(run + u'/' + name, QByteArray(1536, 'x'));
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), run});
    return run;
}

NetworkBrowserScreenState *browserOf(MediaScene &s)
{
    QQuickItem *page = s.item(QStringLiteral("networkBrowserScreen"));
    return page ? page->findChild<NetworkBrowserScreenState *>(QStringLiteral("networkBrowserState")) : nullptr;
}

} // namespace

// What the browser shows, for a listing that did not arrive.
static QString listingText(NetworkBrowserScreenState *b)
{
    return QStringLiteral("%1 entries, view \"%2\", error \"%3\"").arg(b->count()).arg(b->view(), b->errorText());
}

class TestNetworkBrowserQuick : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QTemporaryDir m_tmp;
    QString m_clip;

    // The browser for a new location, shown over the hub in a window of `size`.
    NetworkBrowserScreenState *openBrowser(MediaScene &s, const QSize &size, NetworkProtocol protocol, int port, const QString &path)
    {
        s.start();
        const bool added = testsupport::awaited(s.services->networkMedia()->addShare(
            QStringLiteral("Media Server"), protocol, QStringLiteral("127.0.0.1"), port, path, m_servers.user, std::nullopt,
            m_servers.password, true));
        if (!added) {
            qWarning("adding the location failed: %s", qPrintable(s.services->networkMedia()->errorText()));
            return nullptr;
        }
        if (!s.show(size))
            return nullptr;
        const QString id = s.services->networkMedia()->state().shares.constLast().id;
        s.services->router()->push(AppRouter::pathWithId(u"/network-browser/", id));
        if (!QTest::qWaitFor([&] { return browserOf(s) != nullptr; }, 5000))
            return nullptr;
        return browserOf(s);
    }

private slots:
    void initTestCase()
    {
        if (!m_servers.hasWebDav() || !m_servers.hasSmb())
            QFAIL(testsupport::ShareServers::missing("apache2 or smbd"));
        initNetworkProtocols();
        m_clip = m_tmp.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(testsupport::makeTestVideo(m_clip, QStringLiteral("640x360"), 3));
    }

    // WebDAV at 1920x1080 (6 columns), 1280x720 (4), 500x800 (0.85 cards, search button) and
    // 900x500 (4 columns of the 180 target); smbd at 1920x1080.
    void gridAtFourSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("smb");
        QTest::addColumn<int>("columns");
        QTest::newRow("dav 1920x1080") << QSize(1920, 1080) << false << 6;
        QTest::newRow("dav 1280x720") << QSize(1280, 720) << false << 4;
        QTest::newRow("dav 500x800") << QSize(500, 800) << false << 2;
        QTest::newRow("dav 900x500") << QSize(900, 500) << false << 4;
        QTest::newRow("smb 1920x1080") << QSize(1920, 1080) << true << 6;
    }
    void gridAtFourSizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, smb);
        QFETCH(int, columns);
        const QString run = makeBrowserTree(smb ? m_servers.smbMovies : m_servers.davRoot + QStringLiteral("/dav"), m_clip);
        const QString path = (smb ? QStringLiteral("/Movies/") : QStringLiteral("/dav/")) + QFileInfo(run).fileName();
        MediaScene s;
        NetworkBrowserScreenState *b = openBrowser(s, size, smb ? NetworkProtocol::Smb : NetworkProtocol::Webdav,
                                                   smb ? m_servers.smbPort : m_servers.davPort, path);
        QVERIFY(b);
        QTRY_COMPARE_WITH_TIMEOUT(b->view(), QStringLiteral("grid"), 20000);
        QCOMPARE(b->count(), 10);
        QCOMPARE(b->columns(), columns);
        // Real thumbnails for the three videos, with their duration when it was read (a thumbnail
        // already in the cache from an earlier row comes without one).
        const auto ready = [&] {
            int thumbnails = 0;
            for (int i = 0; i < b->count(); ++i) {
                const QModelIndex index = b->files()->index(i);
                if (b->files()->data(index, NetworkFileListModel::KindRole).toString() != u"video")
                    continue;
                const QString duration = b->files()->data(index, NetworkFileListModel::DurationTextRole).toString();
                if (!duration.isEmpty() && duration != u"00:03")
                    return false;
                thumbnails += b->files()->data(index, NetworkFileListModel::HasThumbnailRole).toBool() ? 1 : 0;
            }
            return thumbnails == 3;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 90000);
        QCOMPARE(s.text(QStringLiteral("networkBrowserTitle")), QStringLiteral("Media Server"));
        QVERIFY(s.item(QStringLiteral("networkBrowserPath"))->isVisible());
        const bool portrait = size.width() < 600;
        QCOMPARE(s.item(QStringLiteral("networkBrowserSearchButton"))->isVisible(), portrait);
        QCOMPARE(s.item(QStringLiteral("networkBrowserSearch"))->isVisible(), !portrait);
        // The drawn grid has the keys' column count: card `columns` starts the second row.
        QQuickItem *first = s.item(QStringLiteral("NetworkFile_Documentaries"));
        QQuickItem *card = s.item(QStringLiteral("NetworkFile_") + b->files()->fileAt(columns)->name);
        QVERIFY(first && card);
        QCOMPARE(card->x(), first->x());
        QVERIFY(card->y() > first->y());
        const qreal ratio = first->width() / first->height();
        QVERIFY2(qAbs(ratio - (portrait ? 0.85 : 16.0 / 9.0)) < 0.02, qPrintable(QString::number(ratio)));
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("networkBrowserKeys"));
        s.harness->keyClick(Qt::Key_Right);
        s.harness->keyClick(Qt::Key_Right);
        QCOMPARE(b->selectedIndex(), qMin(2, columns - 1)); // the right edge stops it
        if (portrait) {
            // The search button opens the field over the bar.
            QMetaObject::invokeMethod(s.item(QStringLiteral("networkBrowserSearchButton")), "pressed");
            QTRY_VERIFY(s.item(QStringLiteral("networkBrowserCompactSearch"))->isVisible());
        }
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("network-browser-%1-%2x%3").arg(smb ? QStringLiteral("smb") : QStringLiteral("dav"))
                         .arg(size.width()).arg(size.height()));
        if (size == QSize(1920, 1080) && !smb) {
            // The error view: a location whose server is gone.
            NetworkShare broken = s.services->networkMedia()->state().shares.constLast();
            broken.port = 1;
            (void)fake::awaitResult(s.services->networkMedia()->connectToShare(broken));
            QTRY_COMPARE(b->view(), QStringLiteral("error"));
            QVERIFY(b->errorText().startsWith(QStringLiteral("Connection failed: ")));
            QVERIFY(s.harness->waitForFrame());
            s.screenshot(QStringLiteral("network-browser-error-1920x1080"));
        }
    }

    // Keys as X11 sends them: Right, Down, held Down (auto-repeat), Return into a folder,
    // XF86Back up again (the folder's card selected), XF86Back at the top closes and
    // disconnects (no SMB session left).
    void x11Keys()
    {
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        const QString run = testsupport::freshFolder(m_servers.smbMovies, QStringLiteral("keys"));
        for (int i = 0; i < 40; ++i)
            QFile::copy(m_clip, run + QStringLiteral("/v%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        QDir().mkpath(run + QStringLiteral("/A folder"));
        testsupport::writeFile(run + QStringLiteral("/A folder/inside.txt"), "x");
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), run});
        MediaScene s;
        NetworkBrowserScreenState *b = openBrowser(s, QSize(1280, 720), NetworkProtocol::Smb, m_servers.smbPort,
                                                   QStringLiteral("/Movies/") + QFileInfo(run).fileName());
        QVERIFY(b);
        const int browserDepth = s.services->router()->depth();
        QTRY_VERIFY2_WITH_TIMEOUT(b->count() == 41, qPrintable(listingText(b)), 20000);
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("networkBrowserKeys"));
        QWindow *window = s.harness->window();
        QVERIFY(x11keys::key(window, QStringLiteral("Right")));
        QVERIFY(x11keys::key(window, QStringLiteral("Down")));
        QTRY_COMPARE(b->selectedIndex(), 5);
        // Held Down: the repeats move row by row to the last card (row 10 holds only 40).
        QVERIFY(x11keys::hold(window, QStringLiteral("Down"), 12));
        QTRY_COMPARE(b->selectedIndex(), 40);
        QQuickItem *grid = s.item(QStringLiteral("networkBrowserGrid"));
        QTRY_VERIFY(grid->property("contentY").toReal() > 0);
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("network-browser-keys-1280x720"));
        // Up held to the first row, Return enters the folder there.
        QVERIFY(x11keys::hold(window, QStringLiteral("Up"), 8));
        QTRY_COMPARE(b->selectedIndex(), 4);
        QVERIFY(x11keys::key(window, QStringLiteral("Up")));
        QTRY_COMPARE(b->selectedIndex(), 0);
        QCOMPARE(b->focusZone(), QStringLiteral("grid"));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(b->currentPath().endsWith(QStringLiteral("/A folder")), 10000);
        QTRY_COMPARE(b->count(), 1);
        QVERIFY(x11keys::key(window, QStringLiteral("XF86Back")));
        QTRY_VERIFY_WITH_TIMEOUT(!b->currentPath().endsWith(QStringLiteral("/A folder")) && b->count() == 41, 10000);
        QCOMPARE(b->selectedIndex(), 0);
        const QSet<int> ports = testsupport::ownConnectionsTo(m_servers.smbPort);
        QVERIFY(testsupport::smbstatusSessionsFrom(m_servers.smbConf, ports) >= 1);
        QVERIFY(x11keys::key(window, QStringLiteral("XF86Back")));
        QTRY_COMPARE(s.services->router()->depth(), browserDepth - 1);
        QTRY_VERIFY(!s.services->networkMedia()->state().currentShare.has_value());
        QTRY_COMPARE(testsupport::smbstatusSessionsFrom(m_servers.smbConf, ports), 0);
        QTRY_VERIFY(s.item(QStringLiteral("localMediaScreen")));
    }

    // A video that cannot be played (its server's file has no end, and its copy would pass the
    // budget): Return on its card leaves the folder shown, with the reason in the snack bar.
    void aVideoThatDoesNotPlaySaysWhy_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void aVideoThatDoesNotPlaySaysWhy()
    {
        QFETCH(QSize, size);
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        if (!m_servers.hasHostile())
            QFAIL(testsupport::ShareServers::missing("the hostile servers"));
        ShareCache::setCopyBudgetForTests(1024 * 1024);
        MediaScene s;
        s.start();
        QVERIFY(testsupport::awaited(s.services->networkMedia()->addShare(
            QStringLiteral("Endless files"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"), m_servers.hostileSftpPort,
            QStringLiteral("/files"), m_servers.hostileSftpUser, std::nullopt, m_servers.password, false)));
        QVERIFY(s.show(size));
        const int depth = s.services->router()->depth();
        s.services->router()->push(AppRouter::pathWithId(u"/network-browser/", s.services->networkMedia()->state().shares.constLast().id));
        QVERIFY(QTest::qWaitFor([&] { return browserOf(s) != nullptr; }, 5000));
        NetworkBrowserScreenState *b = browserOf(s);
        QTRY_VERIFY2_WITH_TIMEOUT(b->count() == 2, qPrintable(listingText(b)), 20000);
        QTRY_VERIFY(s.harness->activeFocusItem() && s.harness->activeFocusItem()->objectName() == QStringLiteral("networkBrowserKeys"));
        QWindow *window = s.harness->window();
        QVERIFY(x11keys::key(window, QStringLiteral("Right")));
        QTRY_COMPARE(b->files()->fileAt(b->selectedIndex())->name, QStringLiteral("zero.mkv"));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QQuickItem *snack = s.item(QStringLiteral("networkBrowserSnack"));
        QVERIFY(snack);
        QTRY_VERIFY_WITH_TIMEOUT(b->snackBar()->isVisible(), 20000);
        ShareCache::setCopyBudgetForTests(std::nullopt);
        QCOMPARE(b->snackBar()->text(),
                 NetworkMediaNotifier::notPlayedText(QStringLiteral("zero.mkv"), ShareCache::tooLargeText(1024 * 1024)));
        QTRY_VERIFY(snack->isVisible());
        QCOMPARE(s.services->router()->depth(), depth + 1); // no player
        QCOMPARE(b->view(), QStringLiteral("grid"));
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("network-browser-not-played-%1x%2").arg(size.width()).arg(size.height()));
    }
};

QM_TEST_CLASS(TestNetworkBrowserQuick)
#include "tst_network_browser_quick.moc"
