// DLNA discovery on a real network: two network namespaces joined by a veth pair that the test
// makes and removes, minidlna in one, this test program (run again by itself) in the other, and a
// listener that counts the searches. Needs root (CI runs as root).
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/dlna/dlna_protocol_handler.h"
#include "multi_test.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "share_servers.h"
#include "task_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using testsupport::awaited;

namespace {

// Runs one `ip` command and waits up to 10 s. It is false when the tool can't start, takes too
// long or exits with an error; the command's own output is not reported.
bool run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

const char *kCounter = R"(
import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(sys.argv[1])))
out = open(sys.argv[2], "a", buffering=1)
while True:
    data, sender = s.recvfrom(4096)
    if data.startswith(b"M-SEARCH"):
        out.write("%s %d %d\n" % (sender[0], sender[1], len(data)))
)";


// The three searches a socket sends: from `source`, one port, 101 bytes each.
void checkSearches(const QString &path, const QString &source)
{
    QFile file(path);
    // A failed check here returns from this helper only, but QtTest still marks the running test
    // as failed.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Without trimmed() the final newline would add an empty fourth element. An empty file gives
    // one empty element, so it fails the count as well.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        QCOMPARE(parts.value(0), source.toUtf8());
        // Comparing with the first line's port shows that the searches left through one socket,
        // whatever port the system chose.
        QCOMPARE(parts.value(1), lines.at(0).split(' ').value(1));
        QCOMPARE(parts.value(2), QByteArray("101"));
    }
}

} // namespace

// The two slots are halves of one test, and QM_DLNA_INNER decides which one does its work. Started
// normally, throughNamespaces() builds the network and starts this program again with the variable
// set; in that second process findsMinidlna() runs against the servers, whose addresses also
// arrive through the environment.
class TestDlnaNetwork : public QObject {
    Q_OBJECT

    bool inner() const { return qEnvironmentVariableIsSet("QM_DLNA_INNER"); }

private slots:
    // Inside the client namespace: the real search finds minidlna, and a saved server connects.
    void findsMinidlna()
    {
        if (!inner())
            QSKIP("runs inside the namespaces (see throughNamespaces)");
        const QString serverHost = qEnvironmentVariable("QM_DLNA_SERVER");
        DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
        QElapsedTimer clock;
        clock.start();
        const QList<DlnaDevice> devices = awaited(service.scanForDevices());
        // The scan is expected to use its whole 10 s window even when servers answer early, with
        // at most 500 ms on top.
        QVERIFY2(clock.elapsed() >= 10000 && clock.elapsed() <= 10500, qPrintable(QString::number(clock.elapsed())));
        // minidlna over IPv4, the other server over IPv6 only (FF05::C).
        QCOMPARE(devices.size(), 2);
        // Looks devices up by friendly name, so the order in which the servers answered doesn't
        // matter.
        const auto named = [&](const QString &name) {
            return *std::find_if(devices.cbegin(), devices.cend(), [&](const DlnaDevice &d) { return d.friendlyName == name; });
        };
        const NetworkShare share = DlnaDiscoveryService::createShareFromDevice(named(QStringLiteral("Quillmere Test")));
        QCOMPARE(share.host, serverHost);
        // The port set in the minidlna.conf that the outer half writes.
        QCOMPARE(share.port, qint64(8200));
        QCOMPARE(share.path, QStringLiteral("/ctl/ContentDir"));
        const NetworkShare six = DlnaDiscoveryService::createShareFromDevice(named(QStringLiteral("Quillmere IPv6")));
        QCOMPARE(six.host, qEnvironmentVariable("QM_DLNA_SERVER6"));
        QCOMPARE(six.port, qint64(8201));
        QCOMPARE(six.path, QStringLiteral("/cd/control"));

        // Done before the notifier below connects to any DLNA share.
        registerDlnaProtocol();
        QTemporaryDir folder;
        PreferencesStore preferences(folder.filePath(QStringLiteral("p.json")));
        NetworkMediaNotifier state({&preferences, nullptr, {}, std::chrono::seconds(15)});
        for (const NetworkShare &saved : {share, six}) {
            QVERIFY(awaited(state.addShare(saved.name, NetworkProtocol::Dlna, saved.host, saved.port, saved.path, std::nullopt,
                                           std::nullopt, std::nullopt, false)));
            // The share just added is the last in the list, so each pass connects to its own
            // server, first over IPv4 and then over IPv6.
            QVERIFY(awaited(state.connectToShare(state.state().shares.last())));
            QVERIFY(state.state().currentFiles.isEmpty());
        }
    }

    void throughNamespaces()
    {
        if (inner())
            QSKIP("the outer half");
        if (geteuid() != 0)
            QFAIL("needs root to make network namespaces (CI runs as root)");
        // The process id keeps names apart between runs at the same time. The link names use a
        // short prefix because Linux allows 15 characters for an interface: "qmds" and a
        // seven-digit id make 11.
        const QString tag = QString::number(QCoreApplication::applicationPid());
        const QString server = QStringLiteral("qmdlna-s-") + tag;
        const QString client = QStringLiteral("qmdlna-c-") + tag;
        const QString serverLink = QStringLiteral("qmds") + tag;
        const QString clientLink = QStringLiteral("qmdc") + tag;
        // Addresses that exist only inside these two namespaces.
        const QString serverIp = QStringLiteral("10.213.7.1");
        const QString clientIp = QStringLiteral("10.213.7.2");
        const QString serverIp6 = QStringLiteral("fd51:7100::1");
        const QString clientIp6 = QStringLiteral("fd51:7100::2");
        // Set up before the first namespace exists, so a QVERIFY that returns early still removes
        // what was made. Deleting a namespace also destroys the veth end inside it, and with it
        // the peer. The processes declared further down are destroyed before this guard runs, so
        // they have ended by the time the namespaces are deleted.
        auto cleanup = qScopeGuard([&] {
            run({QStringLiteral("netns"), QStringLiteral("del"), server});
            run({QStringLiteral("netns"), QStringLiteral("del"), client});
        });
        QVERIFY(run({QStringLiteral("netns"), QStringLiteral("add"), server}));
        QVERIFY(run({QStringLiteral("netns"), QStringLiteral("add"), client}));
        // Both ends start in the current namespace and are then moved. Addresses are added only
        // after the move, because an interface loses its addresses and goes down when it changes
        // namespace.
        QVERIFY(run({QStringLiteral("link"), QStringLiteral("add"), serverLink, QStringLiteral("type"), QStringLiteral("veth"),
                     QStringLiteral("peer"), QStringLiteral("name"), clientLink}));
        QVERIFY(run({QStringLiteral("link"), QStringLiteral("set"), serverLink, QStringLiteral("netns"), server}));
        QVERIFY(run({QStringLiteral("link"), QStringLiteral("set"), clientLink, QStringLiteral("netns"), client}));
        for (const auto &[ns, link, ip] : {std::tuple{server, serverLink, serverIp}, std::tuple{client, clientLink, clientIp}}) {
            QVERIFY(run({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"), ip + QStringLiteral("/24"), QStringLiteral("dev"), link}));
            QVERIFY(run({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up"),
                         QStringLiteral("multicast"), QStringLiteral("on")}));
            QVERIFY(run({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));
            // The namespaces have no default route, so this one covers the IPv4 search group
            // 239.255.255.250.
            QVERIFY(run({QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("239.0.0.0/8"),
                         QStringLiteral("dev"), link}));
        }
        // IPv6: private addresses (no duplicate detection, so they work at once) and the route
        // of the site-local multicast group.
        for (const auto &[ns, link, ip] : {std::tuple{server, serverLink, serverIp6}, std::tuple{client, clientLink, clientIp6}}) {
            QVERIFY(run({QStringLiteral("-n"), ns, QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"), ip + QStringLiteral("/64"),
                         QStringLiteral("dev"), link, QStringLiteral("nodad")}));
            QVERIFY(run({QStringLiteral("-n"), ns, QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("ff05::/16"),
                         QStringLiteral("dev"), link}));
        }

        QTemporaryDir folder;
        QDir().mkpath(folder.filePath(QStringLiteral("media")));
        QDir().mkpath(folder.filePath(QStringLiteral("db")));
        const QString conf = folder.filePath(QStringLiteral("minidlna.conf"));
        // %2 appears twice, so the database and the log share one folder. Binding to serverLink
        // keeps minidlna on the veth end, and the friendly name is the one findsMinidlna() looks
        // for.
        QVERIFY(testsupport::writeFile(conf, QStringLiteral("media_dir=%1\ndb_dir=%2\nlog_dir=%2\nnetwork_interface=%3\nport=8200\n"
                                                            "friendly_name=Quillmere Test\ninotify=no\n")
                                                 .arg(folder.filePath(QStringLiteral("media")), folder.filePath(QStringLiteral("db")), serverLink)
                                                 .toUtf8()));
        QProcess minidlna;
        minidlna.setProcessChannelMode(QProcess::MergedChannels);
        // -S keeps minidlnad in the foreground, so it remains this QProcess's child and
        // terminate() reaches it. The pid file goes to the temporary folder instead of the
        // system's place.
        minidlna.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("minidlnad"),
                                              QStringLiteral("-f"), conf, QStringLiteral("-P"), folder.filePath(QStringLiteral("pid")),
                                              QStringLiteral("-S")});
        QVERIFY(minidlna.waitForStarted());
        const QString counted = folder.filePath(QStringLiteral("searches.txt"));
        QProcess counter;
        // Runs beside minidlna in the server namespace; serverIp selects the veth end as the
        // interface on which to join the group.
        counter.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("/usr/bin/python3"),
                                             QStringLiteral("-c"), QString::fromLatin1(kCounter), serverIp, counted});
        QVERIFY(counter.waitForStarted());
        const QString counted6 = folder.filePath(QStringLiteral("searches6.txt"));
        QProcess ipv6Server;
        ipv6Server.setProcessChannelMode(QProcess::MergedChannels);
        ipv6Server.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("/usr/bin/python3"),
                                                QStringLiteral(QUILLMERE_TEST_DATA_DIR "/dlna_ipv6_server.py"), serverIp6, serverLink, counted6});
        QVERIFY(ipv6Server.waitForStarted());
        // waitForStarted() only tells that `ip` was launched, not that the servers are listening,
        // hence a fixed pause before the search.
        QTest::qWait(1500); // minidlna and the listeners join their groups

        QProcess child;
        // Starts from the full system environment so that the child keeps settings such as its
        // library and Qt platform variables.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QM_DLNA_INNER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QM_DLNA_SERVER"), serverIp);
        environment.insert(QStringLiteral("QM_DLNA_SERVER6"), serverIp6);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Names a single slot, so the second process doesn't enter throughNamespaces() at all; the
        // inner() check there guards a run without that argument.
        child.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), client, QCoreApplication::applicationFilePath(),
                                           QStringLiteral("-class"), QStringLiteral("TestDlnaNetwork"), QStringLiteral("findsMinidlna")});
        // Well above the 10 s search, leaving time for connecting to both servers.
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // The listeners are stopped before their files are read, so the counts checked below are
        // final.
        minidlna.terminate();
        counter.kill();
        ipv6Server.kill();
        minidlna.waitForFinished(5000);
        counter.waitForFinished(5000);
        ipv6Server.waitForFinished(5000);
        // Exit code 0 alone isn't enough, since a skipped test also exits with 0; the PASS line
        // proves that the slot really ran. On failure the child's output and the IPv6 server's are
        // shown together.
        QVERIFY2(child.exitCode() == 0 && output.contains("PASS   : TestDlnaNetwork::findsMinidlna()"),
                 (output + ipv6Server.readAll()).constData());

        // Three searches of 101 bytes from each socket: the IPv4 one and the IPv6 one.
        checkSearches(counted, clientIp);
        // The same check serves both files, so the IPv6 server script has to write the counter's
        // format: sender, port and size separated by single spaces.
        checkSearches(counted6, clientIp6);
    }
};

QM_TEST_CLASS(TestDlnaNetwork)
#include "tst_dlna_network.moc"
