// Saved network locations as values: the stored form (keys in order, microsecond dates), what a
// stored entry reads as, and the derived texts.
#include "core/models/network_file.h"
#include "core/models/network_share.h"
#include "multi_test.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

Q_DECLARE_METATYPE(NetworkShare)

namespace {

LocalTimestamp at(const QString &iso)
{
    auto stamp = LocalTimestamp::parse(iso);
    if (!stamp)
        qFatal("bad fixture date %s", qPrintable(iso));
    return *stamp;
}

NetworkShare fullShare()
{
    NetworkShare share;
    share.id = QStringLiteral("0b4f6c1e-2d3a-4c5b-9e8f-7a6b5c4d3e2f");
    share.name = QStringLiteral("Filmy \"NAS\" — Кіно");
    share.protocol = NetworkProtocol::Sftp;
    share.host = QStringLiteral("nas.local");
    share.port = 2222;
    share.path = QStringLiteral("/Movies/Kids");
    share.username = QStringLiteral("anna");
    share.domain = QStringLiteral("HOME");
    share.rememberPassword = true;
    share.lastAccessed = at(QStringLiteral("2024-05-01T18:30:00.123456"));
    share.displayName = QStringLiteral("Kids");
    share.isPinned = true;
    share.lastScanned = at(QStringLiteral("2024-05-02T07:05:09.000"));
    return share;
}

QJsonObject objectOf(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestNetworkRecords : public QObject {
    Q_OBJECT

private slots:
    void storedFormHasThirteenKeysInOrder()
    {
        NetworkShare share = fullShare();
        share.status = NetworkConnectionStatus::Error;
        share.errorMessage = QStringLiteral("boom");
        const QByteArray text = share.toJsonText();
        QCOMPARE(text,
                 QByteArray("{\"id\":\"0b4f6c1e-2d3a-4c5b-9e8f-7a6b5c4d3e2f\",\"name\":\"Filmy \\\"NAS\\\" — Кіно\","
                            "\"protocol\":\"sftp\",\"host\":\"nas.local\",\"port\":2222,\"path\":\"/Movies/Kids\","
                            "\"username\":\"anna\",\"domain\":\"HOME\",\"rememberPassword\":true,"
                            "\"lastAccessed\":\"2024-05-01T18:30:00.123456\",\"displayName\":\"Kids\",\"isPinned\":true,"
                            "\"lastScanned\":\"2024-05-02T07:05:09.000\"}"));

        NetworkShare bare;
        bare.id = QStringLiteral("x");
        bare.name = QStringLiteral("n");
        bare.host = QStringLiteral("h");
        bare.port = 445;
        QCOMPARE(bare.toJsonText(),
                 QByteArray("{\"id\":\"x\",\"name\":\"n\",\"protocol\":\"smb\",\"host\":\"h\",\"port\":445,\"path\":\"\","
                            "\"username\":null,\"domain\":null,\"rememberPassword\":false,\"lastAccessed\":null,"
                            "\"displayName\":null,\"isPinned\":false,\"lastScanned\":null}"));
        QCOMPARE(NetworkShare::listToJsonText({bare, bare}), "[" + bare.toJsonText() + "," + bare.toJsonText() + "]");
        QCOMPARE(NetworkShare::listToJsonText({}), QByteArray("[]"));
    }

    void roundTripKeepsEverythingButStatus_data()
    {
        QTest::addColumn<NetworkShare>("share");
        NetworkShare full = fullShare();
        QTest::newRow("every field") << full;
        for (const NetworkProtocolInfo &info : NetworkProtocols::all()) {
            NetworkShare share = full;
            share.protocol = info.protocol;
            QTest::newRow(info.valueName) << share;
        }
        NetworkShare nones = full;
        nones.username.reset();
        nones.domain.reset();
        nones.displayName.reset();
        nones.lastAccessed.reset();
        nones.lastScanned.reset();
        QTest::newRow("all optional fields none") << nones;
        NetworkShare empties = full;
        empties.username = QString();
        empties.displayName = QString();
        empties.path = QString();
        QTest::newRow("empty texts stay empty, not none") << empties;
        NetworkShare micro = full;
        micro.lastAccessed = at(QStringLiteral("2023-12-31T23:59:59.999999"));
        micro.lastScanned = at(QStringLiteral("2024-02-29T00:00:00.000001"));
        QTest::newRow("microseconds at the edges") << micro;
        NetworkShare now = full;
        now.lastAccessed = LocalTimestamp::now();
        QTest::newRow("now, with its microseconds") << now;
    }

    void roundTripKeepsEverythingButStatus()
    {
        QFETCH(NetworkShare, share);
        NetworkShare connected = share;
        connected.status = NetworkConnectionStatus::Connected;
        connected.errorMessage = QStringLiteral("old failure");
        const NetworkShare back = NetworkShare::fromJson(objectOf(connected.toJsonText()));
        QCOMPARE(back.status, NetworkConnectionStatus::Disconnected);
        QVERIFY(!back.errorMessage);
        QVERIFY(back == share);
        QCOMPARE(qHash(back), qHash(share));
        // Written again, the text is the same.
        QCOMPARE(back.toJsonText(), share.toJsonText());
    }

    void storedEntriesRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("pinned");
        const QByteArray base = "\"id\":\"a\",\"name\":\"n\",\"host\":\"h\",\"port\":21,\"path\":\"/p\"";
        QTest::newRow("unknown protocol reads as SMB") << "{" + base + ",\"protocol\":\"nfs\"}" << true << 0 << false << false;
        QTest::newRow("no protocol reads as SMB") << "{" + base + "}" << true << 0 << false << false;
        QTest::newRow("protocol names are exact") << "{" + base + ",\"protocol\":\"FTP\"}" << true << 0 << false << false;
        QTest::newRow("ftp") << "{" + base + ",\"protocol\":\"ftp\"}" << true << 1 << false << false;
        QTest::newRow("flags null read false") << "{" + base + ",\"rememberPassword\":null,\"isPinned\":null}" << true << 0 << false << false;
        QTest::newRow("flags set") << "{" + base + ",\"rememberPassword\":true,\"isPinned\":true}" << true << 0 << true << true;
        QTest::newRow("unknown keys ignored") << "{" + base + ",\"status\":\"connected\",\"extra\":[1]}" << true << 0 << false << false;
        QTest::newRow("date with zone") << "{" + base + ",\"lastAccessed\":\"2024-05-01T18:30:00Z\"}" << true << 0 << false << false;
        QTest::newRow("no port fails") << QByteArray("{\"id\":\"a\",\"name\":\"n\",\"host\":\"h\",\"path\":\"/p\"}") << false << 0 << false << false;
        QTest::newRow("port as text fails") << QByteArray("{\"id\":\"a\",\"name\":\"n\",\"host\":\"h\",\"port\":\"21\",\"path\":\"/p\"}") << false << 0 << false << false;
        QTest::newRow("port with a fraction fails") << QByteArray("{\"id\":\"a\",\"name\":\"n\",\"host\":\"h\",\"port\":21.5,\"path\":\"/p\"}") << false << 0 << false << false;
        QTest::newRow("no id fails") << QByteArray("{\"name\":\"n\",\"host\":\"h\",\"port\":21,\"path\":\"/p\"}") << false << 0 << false << false;
        QTest::newRow("null path fails") << QByteArray("{\"id\":\"a\",\"name\":\"n\",\"host\":\"h\",\"port\":21,\"path\":null}") << false << 0 << false << false;
        QTest::newRow("user name as number fails") << "{" + base + ",\"username\":7}" << false << 0 << false << false;
        QTest::newRow("flag as text fails") << "{" + base + ",\"isPinned\":\"true\"}" << false << 0 << false << false;
        QTest::newRow("date that does not parse fails") << "{" + base + ",\"lastScanned\":\"yesterday\"}" << false << 0 << false << false;
        QTest::newRow("date as number fails") << "{" + base + ",\"lastScanned\":1714588200}" << false << 0 << false << false;
        QTest::newRow("impossible date fails") << "{" + base + ",\"lastScanned\":\"2024-02-30T10:00:00.000\"}" << false << 0 << false << false;
    }

    void storedEntriesRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, protocol);
        QFETCH(bool, remember);
        QFETCH(bool, pinned);
        try {
            const NetworkShare share = NetworkShare::fromJson(objectOf(json));
            QVERIFY2(ok, "the entry should not read");
            QCOMPARE(int(share.protocol), protocol);
            QCOMPARE(share.rememberPassword, remember);
            QCOMPARE(share.isPinned, pinned);
            QCOMPARE(share.status, NetworkConnectionStatus::Disconnected);
        } catch (const NetworkShareFormatError &) {
            QVERIFY2(!ok, "the entry should read");
        }
    }

    void datesKeepMicrosecondsAndLocalTime()
    {
        const LocalTimestamp stamp = at(QStringLiteral("2024-05-01T18:30:00.123456"));
        QCOMPARE(stamp.dateTime, QDateTime(QDate(2024, 5, 1), QTime(18, 30, 0, 123), Qt::LocalTime));
        QCOMPARE(stamp.microseconds, 456);
        QCOMPARE(stamp.toIsoString(), QStringLiteral("2024-05-01T18:30:00.123456"));
        QCOMPARE(at(QStringLiteral("2024-05-01T18:30:00.1")).toIsoString(), QStringLiteral("2024-05-01T18:30:00.100"));
        QCOMPARE(at(QStringLiteral("2024-05-01")).toIsoString(), QStringLiteral("2024-05-01T00:00:00.000"));
        const QDateTime utc(QDate(2024, 5, 1), QTime(18, 30), QTimeZone::utc());
        QCOMPARE(at(QStringLiteral("2024-05-01T18:30:00Z")).dateTime, utc.toLocalTime());
        QCOMPARE(at(QStringLiteral("2024-05-01T20:30:00+02:00")).dateTime, utc.toLocalTime());
        QVERIFY(!LocalTimestamp::parse(u"2024-13-01T00:00:00"));
        QVERIFY(!LocalTimestamp::parse(u""));
    }

    void derivedTexts()
    {
        NetworkShare share = fullShare();
        QCOMPARE(share.effectiveName(), QStringLiteral("Kids"));
        share.displayName = QString();
        QCOMPARE(share.effectiveName(), share.name);
        share.displayName.reset();
        QCOMPARE(share.effectiveName(), share.name);

        NetworkShare smb;
        smb.protocol = NetworkProtocol::Smb;
        smb.host = QStringLiteral("nas");
        smb.path = QStringLiteral("/Movies");
        QCOMPARE(smb.displayUri(), QStringLiteral("smb://nas/Movies"));
        smb.port = 445;
        QCOMPARE(smb.displayUri(), QStringLiteral("smb://nas/Movies"));
        // The address a user reads: the port that is not the usual one, one slash.
        smb.host = QStringLiteral("127.0.0.1");
        smb.port = 4450;
        smb.path = QStringLiteral("//Movies");
        QCOMPARE(smb.displayUri(), QStringLiteral("smb://127.0.0.1:4450/Movies"));
        smb.path = QStringLiteral("/");
        QCOMPARE(smb.displayUri(), QStringLiteral("smb://127.0.0.1:4450"));
        NetworkShare dav;
        dav.protocol = NetworkProtocol::Webdav;
        dav.host = QStringLiteral("dav.example");
        dav.port = 8080;
        QCOMPARE(dav.displayUri(), QStringLiteral("http://dav.example:8080"));
        dav.port = 443;
        dav.path = QStringLiteral("/dav/");
        QCOMPARE(dav.displayUri(), QStringLiteral("https://dav.example/dav/"));
        dav.port = 80;
        dav.host = QStringLiteral("::1");
        QCOMPARE(dav.displayUri(), QStringLiteral("http://[::1]/dav/"));
        dav.protocol = NetworkProtocol::Dlna;
        dav.host = QStringLiteral("dav.example");
        dav.port = 0;
        dav.path = QStringLiteral("ctl");
        QCOMPARE(dav.displayUri(), QStringLiteral("upnp://dav.example/ctl"));
        dav.port = 8200;
        QCOMPARE(dav.displayUri(), QStringLiteral("upnp://dav.example:8200/ctl"));
        NetworkShare ftp;
        ftp.protocol = NetworkProtocol::Ftp;
        ftp.host = QStringLiteral("files");
        ftp.port = 2121;
        ftp.path = QStringLiteral("/pub");
        QCOMPARE(ftp.displayUri(), QStringLiteral("ftp://files:2121/pub"));

        QCOMPARE(NetworkProtocols::text(NetworkProtocol::Webdav), QStringLiteral("NetworkProtocol.webdav"));
        QCOMPARE(NetworkProtocols::displayName(NetworkProtocol::Dlna), QStringLiteral("DLNA/UPnP"));
        QCOMPARE(NetworkProtocols::info(NetworkProtocol::Sftp).defaultPort, 22);
        QCOMPARE(NetworkConnectionStatuses::text(NetworkConnectionStatus::Connecting),
                 QStringLiteral("NetworkConnectionStatus.connecting"));
        QCOMPARE(NetworkConnectionStatuses::label(NetworkConnectionStatus::Connecting), QStringLiteral("Connecting..."));
    }

    void fileSizesAndVideoNames()
    {
        const QList<QPair<qint64, QString>> sizes = {
            {0, {}}, {-5, {}}, {500, QStringLiteral("500.0 B")}, {1024, QStringLiteral("1.0 KB")},
            {1536, QStringLiteral("1.5 KB")}, {1048575, QStringLiteral("1024.0 KB")},
            {qint64(1) << 30, QStringLiteral("1.0 GB")}, {qint64(1) << 50, QStringLiteral("1024.0 TB")},
        };
        for (const auto &[size, text] : sizes) {
            NetworkFile file;
            file.size = size;
            QCOMPARE(file.formattedSize(), text);
        }
        const QList<QPair<QString, bool>> names = {
            {QStringLiteral("a.MKV"), true}, {QStringLiteral("a.mkv.part"), false}, {QStringLiteral("mkv"), false},
            {QStringLiteral("clip.mpeg"), true}, {QStringLiteral("x.3gp"), true}, {QStringLiteral("x.ts"), false},
        };
        for (const auto &[name, video] : names)
            QCOMPARE((NetworkFile{name, name, false, 0, std::nullopt}.isVideo()), video);
        QVERIFY((NetworkFile{QStringLiteral("Season.mp4"), QString(), true, 0, std::nullopt}.isVideo()));
    }

    void cleanNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << QStringLiteral("Films") << QStringLiteral("Films");
        QTest::newRow("blanks around") << QStringLiteral("  Films \t") << QStringLiteral("Films");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc") << QStringLiteral("a b c");
        QTest::newRow("escape codes") << QStringLiteral("\x1b[31mred\x7f!") << QStringLiteral("[31mred !");
        QTest::newRow("unicode separators") << QStringLiteral("a\u2028b\u0085c") << QStringLiteral("a b c");
        QTest::newRow("only controls") << QStringLiteral("\r\n\x07") << QString();
        QTest::newRow("longest") << QString(255, u'n') << QString(255, u'n');
        QTest::newRow("too long") << QString(300, u'n') << QString(255, u'n');
        // A character outside the basic plane is never cut in half.
        QTest::newRow("surrogate at the cut") << QString(254, u'n') + QStringLiteral("🎬") << QString(254, u'n');
        QTest::newRow("blank at the cut") << QString(254, u'n') + QStringLiteral("  tail") << QString(254, u'n');
    }
    void cleanNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        QCOMPARE(NetworkShare::cleanName(name), kept);
        QCOMPARE(NetworkShare::cleanName(kept), kept);
    }

    void listingOrder()
    {
        QList<NetworkFile> files;
        for (const QString &name : {QStringLiteral("b.mkv"), QStringLiteral("9a"), QStringLiteral("A.mkv"),
                                    QStringLiteral("_x"), QStringLiteral("10a"), QStringLiteral("zeta"),
                                    QStringLiteral("Émile"), QStringLiteral("alpha")})
            files.append(NetworkFile{name, u'/' + name, name == u"zeta" || name == u"alpha", 0, std::nullopt});
        NetworkFile::sortListing(files);
        QStringList order;
        for (const NetworkFile &file : files)
            order << file.name;
        QCOMPARE(order, (QStringList{QStringLiteral("alpha"), QStringLiteral("zeta"), QStringLiteral("10a"),
                                     QStringLiteral("9a"), QStringLiteral("_x"), QStringLiteral("A.mkv"),
                                     QStringLiteral("b.mkv"), QStringLiteral("Émile")}));
    }
};

QM_TEST_CLASS(TestNetworkRecords)
#include "tst_network_records.moc"
