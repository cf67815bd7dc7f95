// Subtitle files beside a video: the stored associations (keys, credentials, damaged entries)
// and the matching table beside a local video and beside the same files on the test smbd and
// WebDAV server,
// through the network media state (nothing when not connected, a short identifier), and
// reading a subtitle file from a location (connecting when another one is current).
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/player/srt_parser_service.h"
#include "multi_test.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_subtitle_reader.h"
#include "presentation/providers/media/srt_association_service.h"
#include "share_servers.h"
#include "smb_support.h"
#include "task_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

using testsupport::awaited;
using namespace Qt::StringLiterals;

#include "core/network/http_client.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"

namespace {

void writeFiles(const QString &folder, const QStringList &names)
{
    QDir().mkpath(folder);
    for (const QString &name : names) {
        QFile f(folder + u'/' + name);
        if (f.open(QIODevice::WriteOnly))
            f.write("1\n00:00:01,000 --> 00:00:02,000\n" + name.toUtf8() + "\n");
    }
}

} // namespace

class TestSrtMatching : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_run;
    QString m_runPath;

    // The matching table: files in the folder, the preferred language, the acceptable choices
    // (empty: none).
    static void table()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exact name first")
            << QStringList{"Movie.mkv", "Movie.srt", "Movie.eng.srt", "Movie.fra.srt"} << "eng" << QStringList{"Movie.srt"};
        QTest::newRow("then the language")
            << QStringList{"Movie.mkv", "Movie.eng.srt", "Movie.fra.srt"} << "eng" << QStringList{"Movie.eng.srt"};
        QTest::newRow("no language, either of equal length")
            << QStringList{"Movie.mkv", "Movie.eng.srt", "Movie.fra.srt"} << ""
            << QStringList{"Movie.eng.srt", "Movie.fra.srt"};
        QTest::newRow("underscore counts, a word does not")
            << QStringList{"Movie.mkv", "Movie.english.srt", "Movie_eng.srt"} << "eng" << QStringList{"Movie_eng.srt"};
        QTest::newRow("a longer name loses")
            << QStringList{"Movie.mkv", "Moviemaker.srt", "Movie.eng.srt"} << "" << QStringList{"Movie.eng.srt"};
        QTest::newRow("a name that begins alike")
            << QStringList{"Movie.mkv", "Moviemaker.srt", "Other.srt"} << "" << QStringList{"Moviemaker.srt"};
        QTest::newRow("upper-case extension") << QStringList{"Movie.mkv", "MOVIE.SRT"} << "" << QStringList{"MOVIE.SRT"};
        QTest::newRow("nothing fits") << QStringList{"Movie.mkv", "Other.srt", "Movie.txt"} << "" << QStringList{};
    }

    // The file found beside a video on a location is one of the expected names (none expected:
    // nothing found); its name, or empty.
    static QString checkFound(const std::optional<QString> &found, const QStringList &expected, const QString &shareId)
    {
        if (expected.isEmpty()) {
            if (found)
                QTest::qFail(qPrintable(QStringLiteral("unexpected match ") + *found), __FILE__, __LINE__);
            return {};
        }
        const std::optional<NetworkFileId> id = found ? NetworkFileId::parse(*found) : std::nullopt;
        if (!id || id->shareId != shareId || !expected.contains(NetworkFileId::fileName(id->path))) {
            QTest::qFail(qPrintable(QStringLiteral("wrong match ") + found.value_or(QStringLiteral("(none)"))), __FILE__,
                         __LINE__);
            return {};
        }
        return NetworkFileId::fileName(id->path);
    }

    // A location of the network media state, connected.
    static std::optional<NetworkShare> connected(NetworkMediaNotifier &network, const QString &name,
                                                 NetworkProtocol protocol, int port, const QString &path,
                                                 const testsupport::ShareServers &servers)
    {
        if (!awaited(network.addShare(name, protocol, QStringLiteral("127.0.0.1"), port, path, servers.user,
                                      std::nullopt, servers.password, false)))
            return std::nullopt;
        const NetworkShare share = network.state().shares.at(0);
        if (!awaited(network.connectToShare(share)))
            return std::nullopt;
        return share;
    }

    static SrtAssociationService::Dependencies deps(PreferencesStore *preferences, NetworkMediaNotifier *network,
                                                    const QString &language)
    {
        return {preferences, network, [language] { return language; }, {}};
    }

private slots:
    void initTestCase()
    {
        if (!m_servers.hasSmb())
            QFAIL(testsupport::ShareServers::missing("smbd"));
        registerSmbProtocol();
        m_run = testsupport::freshFolder(m_servers.smbMovies, QStringLiteral("srt"));
        m_runPath = QStringLiteral("/Movies/") + QFileInfo(m_run).fileName();
    }

    void keys()
    {
        QCOMPARE(SrtAssociationService::hashPath(QStringLiteral("C:\\Videos\\Film.mkv")),
                 SrtAssociationService::hashPath(QStringLiteral("c:/videos/film.MKV")));
        QCOMPARE(SrtAssociationService::hashPath(QStringLiteral("http://u:secret@host/movie/1.mp4?password=p")),
                 SrtAssociationService::hashPath(QStringLiteral("http://host/movie/1.mp4?password=")));
        QCOMPARE(SrtAssociationService::hashPath(QStringLiteral("/a")).size(), 32);
        QCOMPARE(SrtAssociationService::videoBaseName(QStringLiteral("http://h/x/My%20Film.mp4?x=1")), QStringLiteral("My Film"));
        QCOMPARE(SrtAssociationService::videoBaseName(QStringLiteral("C:\\Videos\\Film.2020.mkv")), QStringLiteral("Film.2020"));
    }

    // Saved, read back by a later run, replaced in place, removed; no credential is stored; an
    // unreadable element goes alone.
    void associationsAreStored()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("preferences.json");
        {
            PreferencesStore preferences(file);
            SrtAssociationService service(deps(&preferences, nullptr, {}));
            awaited(service.load());
            awaited(service.saveAssociation({QStringLiteral("http://user:secret@host/a.mp4?username=u&password=pw"),
                                             QStringLiteral("/subs/a.srt"), LocalTimestamp::now(), 250}));
            awaited(service.saveAssociation({QStringLiteral("/videos/b.mkv"), QStringLiteral("network_abc_/b.srt"),
                                             LocalTimestamp::now(), 0}));
            awaited(service.saveAssociation({QStringLiteral("http://host/a.mp4?username=&password="),
                                             QStringLiteral("/subs/a2.srt"), LocalTimestamp::now(), 0}));
            QCOMPARE(service.associations().size(), 2);
            QCOMPARE(service.associations().at(0).srtPath, QStringLiteral("/subs/a2.srt"));
            preferences.flush();
        }
        QFile stored(file);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray text = stored.readAll();
        QVERIFY(!text.contains("secret"));
        QVERIFY(!text.contains("=pw"));
        QVERIFY(!text.contains("user:"));

        PreferencesStore preferences(file);
        QJsonArray array = QJsonDocument::fromJson(preferences.getString(SrtAssociationService::kKey)->toUtf8()).array();
        QCOMPARE(array.size(), 2);
        array.insert(1, QJsonObject{{"videoPath", "/x.mkv"}, {"srtPath", "/x.srt"}, {"createdAt", "not a date"}});
        array.append(QJsonValue(42));
        preferences.setString(SrtAssociationService::kKey, QString::fromUtf8(QJsonDocument(array).toJson()));
        SrtAssociationService service(deps(&preferences, nullptr, {}));
        awaited(service.load());
        QCOMPARE(service.associations().size(), 2);
        const std::optional<SrtAssociation> a = service.getAssociation(QStringLiteral("HTTP://HOST/A.MP4?username=&password="));
        QVERIFY(a);
        QCOMPARE(a->srtPath, QStringLiteral("/subs/a2.srt"));
        QVERIFY(service.getAssociation(QStringLiteral("/videos/b.mkv")));
        awaited(service.removeAssociation(QStringLiteral("/VIDEOS/b.mkv")));
        QVERIFY(!service.getAssociation(QStringLiteral("/videos/b.mkv")));
        QCOMPARE(QJsonDocument::fromJson(preferences.getString(SrtAssociationService::kKey)->toUtf8()).array().size(), 1);

        // Not an array: nothing kept.
        preferences.setString(SrtAssociationService::kKey, QStringLiteral("{\"a\": 1}"));
        SrtAssociationService damaged(deps(&preferences, nullptr, {}));
        awaited(damaged.load());
        QVERIFY(damaged.associations().isEmpty());
    }

    void associationJson()
    {
        const auto read = [](const char *json) { return SrtAssociation::fromJson(QJsonDocument::fromJson(json).object()); };
        QCOMPARE(read(R"({"videoPath":"v","srtPath":"s","createdAt":"2026-03-01T10:00:00.000"})")->syncOffsetMs, 0);
        QCOMPARE(read(R"({"videoPath":"v","srtPath":"s","createdAt":"2026-03-01T10:00:00.000","syncOffsetMs":null})")->syncOffsetMs, 0);
        QCOMPARE(read(R"({"videoPath":"v","srtPath":"s","createdAt":"2026-03-01T10:00:00.000","syncOffsetMs":-500})")->syncOffsetMs, -500);
        QCOMPARE(read(R"({"videoPath":"v","srtPath":"s","createdAt":"2026-03-01T10:00:00.000","syncOffsetMs":1.5})"), std::nullopt);
        QCOMPARE(read(R"({"videoPath":"v","createdAt":"2026-03-01T10:00:00.000"})"), std::nullopt);
        QCOMPARE(read(R"({"videoPath":"v","srtPath":"s","createdAt":"soon"})"), std::nullopt);
        const SrtAssociation a{"v", "s", *LocalTimestamp::parse(u"2026-03-01T10:00:00.123456"), 7};
        QCOMPARE(SrtAssociation::fromJson(a.toJson()), a);
        QCOMPARE(a.toJson().value("createdAt").toString(), QStringLiteral("2026-03-01T10:00:00.123456"));
    }

    void networkIdentifiers()
    {
        const auto id = NetworkFileId::parse(QStringLiteral("network_abc_/Movies/my_film.en.srt"));
        QVERIFY(id);
        QCOMPARE(id->shareId, QStringLiteral("abc"));
        QCOMPARE(id->path, QStringLiteral("/Movies/my_film.en.srt"));
        QCOMPARE(NetworkFileId::fileName(id->path), QStringLiteral("my_film.en.srt"));
        QCOMPARE(NetworkFileId::parse(QStringLiteral("network_abc")), std::nullopt);
        QCOMPARE(NetworkFileId::parse(QStringLiteral("/local/file.srt")), std::nullopt);
    }

    void besideALocalVideo_data() { table(); }
    void besideALocalVideo()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        writeFiles(dir.path(), files);
        SrtAssociationService service(deps(nullptr, nullptr, language));
        const std::optional<QString> found =
            awaited(service.findBestSubtitleMatch(dir.filePath(QStringLiteral("Movie.mkv")), std::nullopt));
        if (expected.isEmpty()) {
            QCOMPARE(found, std::nullopt);
            return;
        }
        QVERIFY(found);
        QVERIFY2(expected.contains(QFileInfo(*found).fileName()), qPrintable(*found));
        QCOMPARE(QFileInfo(*found).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    }

    // Beside a local video only regular files count: a FIFO, a link to a device and a folder
    // named like subtitles are never candidates (reading them would block or never end), and
    // the folder is listed on a worker, not on the calling thread.
    void besideALocalVideoOnlyRegularFiles()
    {
        QTemporaryDir dir;
        writeFiles(dir.path(), {"Movie.mkv", "Movie.fra.srt"});
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("Movie.srt"))).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("Movie.eng.srt"))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Movie.deu.srt")));
        QCOMPARE(SrtAssociationService::scanLocalFolder(dir.path()), QStringList{dir.filePath(QStringLiteral("Movie.fra.srt"))});
        SrtAssociationService service(deps(nullptr, nullptr, QStringLiteral("eng")));
        QCOMPARE(awaited(service.findBestSubtitleMatch(dir.filePath(QStringLiteral("Movie.mkv")), std::nullopt)),
                 dir.filePath(QStringLiteral("Movie.fra.srt")));
    }

    // The folder beside a local video is listed on a worker: a listing that takes its time (a
    // slow mount) leaves the calling thread free; one that never ends is given up.
    void localFoldersAreListedOffTheCallingThread()
    {
        QTemporaryDir dir;
        writeFiles(dir.path(), {"Movie.mkv", "Movie.srt"});
        QSemaphore release;
        std::atomic<QThread *> listedOn{nullptr};
        SrtAssociationService::Dependencies d = deps(nullptr, nullptr, {});
        d.listLocalFolder = [&](const QString &folder) {
            listedOn = QThread::currentThread();
            release.acquire();
            return SrtAssociationService::scanLocalFolder(folder);
        };
        SrtAssociationService service(d);
        QCoro::Task<std::optional<QString>> finding =
            service.findBestSubtitleMatch(dir.filePath(QStringLiteral("Movie.mkv")), std::nullopt);
        QTRY_VERIFY(listedOn.load() != nullptr);
        QVERIFY(listedOn.load() != QThread::currentThread());
        QTest::qWait(50);
        QVERIFY(!finding.isReady()); // the caller runs on while the listing waits
        release.release();
        QCOMPARE(awaited(std::move(finding)), dir.filePath(QStringLiteral("Movie.srt")));
    }

    void addressesThatAreNoFolder()
    {
        QTemporaryDir dir;
        writeFiles(dir.path(), {"Movie.mkv", "Movie.srt"});
        SrtAssociationService service(deps(nullptr, nullptr, {}));
        // A provider stream has no folder on disk; a scheme is never read as a folder.
        QCOMPARE(awaited(service.findBestSubtitleMatch(QStringLiteral("http://127.0.0.1:1/movie/u/p/Movie.mkv"), std::nullopt)),
                 std::nullopt);
        QCOMPARE(awaited(service.findBestSubtitleMatch(QStringLiteral("smb://") + dir.filePath("Movie.mkv"), std::nullopt)),
                 std::nullopt);
        QCOMPARE(awaited(service.findBestSubtitleMatch(QUrl::fromLocalFile(dir.filePath("Movie.mkv")).toString(), std::nullopt)),
                 dir.filePath("Movie.srt"));
        QCOMPARE(awaited(service.findBestSubtitleMatch(dir.filePath("Movie.mkv"), QStringLiteral("network_abc"))), std::nullopt);
    }

    void besideAVideoOnSmb_data() { table(); }
    void besideAVideoOnSmb()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        QString folder = QString::fromLatin1(QTest::currentDataTag());
        folder.replace(u' ', u'-').replace(u',', u'-');
        writeFiles(m_run + u'/' + folder, files);

        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        const std::optional<NetworkShare> located =
            connected(network, QStringLiteral("Movies"), NetworkProtocol::Smb, m_servers.smbPort, m_runPath, m_servers);
        QVERIFY2(located, qPrintable(network.errorText()));
        const NetworkShare share = *located;
        SrtAssociationService service(deps(&preferences, &network, language));
        const QString video = NetworkFileId{share.id, m_runPath + u'/' + folder + QStringLiteral("/Movie.mkv")}.toString();
        checkFound(awaited(service.findBestSubtitleMatch(QStringLiteral("qmshare://x/Movie.mkv"), video)), expected, share.id);
        if (QTest::currentTestFailed())
            return;
        awaited(network.disconnect());
        // Not connected: no candidates.
        QCOMPARE(awaited(service.findBestSubtitleMatch(QStringLiteral("qmshare://x/Movie.mkv"), video)), std::nullopt);
        awaited(credentials.deleteCredentials(share.id));
    }

    // The same table beside a video on the test WebDAV server (apache2 with mod_dav), and the
    // matched file read through the location's http address (its login in the address).
    void besideAVideoOnWebDav_data() { table(); }
    void besideAVideoOnWebDav()
    {
        if (!m_servers.hasWebDav())
            QFAIL(testsupport::ShareServers::missing("apache2 or nginx"));
        QFETCH(QStringList, files);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        registerWebDavProtocol();
        const QString root = testsupport::freshFolder(m_servers.davRoot + QStringLiteral("/dav"), QStringLiteral("srt"));
        const QString base = QStringLiteral("/dav/") + QFileInfo(root).fileName();
        writeFiles(root + QStringLiteral("/Films"), files);

        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        const std::optional<NetworkShare> located =
            connected(network, QStringLiteral("DAV"), NetworkProtocol::Webdav, m_servers.davPort, base, m_servers);
        QVERIFY2(located, qPrintable(network.errorText()));
        const NetworkShare share = *located;
        SrtAssociationService service(deps(&preferences, &network, language));
        const QString video = NetworkFileId{share.id, QStringLiteral("/Films/Movie.mkv")}.toString();
        const std::optional<QString> found = awaited(service.findBestSubtitleMatch(QStringLiteral("/tmp/Movie.mkv"), video));
        const QString name = checkFound(found, expected, share.id);
        if (QTest::currentTestFailed())
            return;
        if (!expected.isEmpty()) {
            HttpClient http;
            NetworkSubtitleReader reader(&network, &http);
            const std::optional<NetworkSubtitleReader::Content> content = awaited(reader.fetch(*found));
            QVERIFY(content);
            QVERIFY2(content->bytes.contains(name.toUtf8()), content->bytes.constData());
        }
        awaited(network.disconnect());
        QCOMPARE(awaited(service.findBestSubtitleMatch(QStringLiteral("/tmp/Movie.mkv"), video)), std::nullopt);
        awaited(credentials.deleteCredentials(share.id));
    }

    // One case on SFTP: the match beside the video, and the file read through the location.
    void besideAVideoOnSftp()
    {
        if (m_servers.sshPort <= 0 || m_servers.sshFiles.isEmpty())
            QFAIL(testsupport::ShareServers::missing("sshd"));
        const QString folder = testsupport::freshFolder(m_servers.sshFiles, QStringLiteral("srt"));
        writeFiles(folder, {"Movie.mkv", "Movie.srt", "Movie.eng.srt", "Moviemaker.srt"});
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QVERIFY(awaited(network.addShare(QStringLiteral("SFTP"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"),
                                         m_servers.sshPort, folder, m_servers.user, std::nullopt, m_servers.password,
                                         false)));
        const NetworkShare share = network.state().shares.at(0);
        QVERIFY2(awaited(network.connectToShare(share)), qPrintable(network.errorText()));
        SrtAssociationService service(deps(&preferences, &network, QStringLiteral("eng")));
        const QString video = NetworkFileId{share.id, folder + QStringLiteral("/Movie.mkv")}.toString();
        const std::optional<QString> found = awaited(service.findBestSubtitleMatch(QStringLiteral("/tmp/copy/Movie.mkv"), video));
        QVERIFY(found);
        QCOMPARE(NetworkFileId::fileName(NetworkFileId::parse(*found)->path), QStringLiteral("Movie.srt"));
        NetworkSubtitleReader reader(&network, nullptr);
        const std::optional<NetworkSubtitleReader::Content> content = awaited(reader.fetch(*found));
        QVERIFY(content);
        QVERIFY(content->bytes.contains("Movie.srt"));
        awaited(network.disconnect());
        awaited(credentials.deleteCredentials(share.id));
    }

    // Legacy code pages from a location, read as the movie player reads them (the reply's
    // character set when it names a legacy one, else the file rule with the charset detector):
    // on SMB and on WebDAV, and with a Western default named by a server for a Russian file.
    void legacyFilesOnALocation_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("smb, windows-1251") << int(NetworkProtocol::Smb) << "ru_windows-1251.srt" << u"Привет, как дела?"_s;
        QTest::newRow("smb, shift_jis") << int(NetworkProtocol::Smb) << "ja_shift_jis.srt" << u"こんにちは、元気ですか？"_s;
        QTest::newRow("webdav, windows-1251") << int(NetworkProtocol::Webdav) << "ru_windows-1251.srt" << u"Привет, как дела?"_s;
        QTest::newRow("webdav, gb18030") << int(NetworkProtocol::Webdav) << "zh_gb18030.srt" << u"你好，你今天怎么样？"_s;
    }
    void legacyFilesOnALocation()
    {
        QFETCH(int, protocol);
        QFETCH(QString, fixture);
        QFETCH(QString, firstLine);
        const auto kind = NetworkProtocol(protocol);
        if (kind == NetworkProtocol::Webdav && !m_servers.hasWebDav())
            QFAIL(testsupport::ShareServers::missing("apache2 or nginx"));
        registerWebDavProtocol();
        QFile source(QStringLiteral(QUILLMERE_SOURCE_DIR "/tests/unit/player/fixtures/subtitles/") + fixture);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        QString folder;
        QString sharePath;
        int port = 0;
        if (kind == NetworkProtocol::Smb) {
            folder = m_run + QStringLiteral("/legacy");
            sharePath = m_runPath;
            port = m_servers.smbPort;
        } else {
            const QString root = testsupport::freshFolder(m_servers.davRoot + QStringLiteral("/dav"), QStringLiteral("srt"));
            folder = root + QStringLiteral("/legacy");
            sharePath = QStringLiteral("/dav/") + QFileInfo(root).fileName();
            port = m_servers.davPort;
        }
        QVERIFY(testsupport::writeFile(folder + u'/' + fixture, bytes));
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), folder});

        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        HttpClient http;
        const std::optional<NetworkShare> located = connected(network, QStringLiteral("Legacy"), kind, port, sharePath, m_servers);
        QVERIFY2(located, qPrintable(network.errorText()));
        const QString path = kind == NetworkProtocol::Smb ? sharePath + QStringLiteral("/legacy/") + fixture
                                                          : QStringLiteral("/legacy/") + fixture;
        const QString id = NetworkFileId{located->id, path}.toString();
        NetworkSubtitleReader reader(&network, &http);
        const std::optional<NetworkSubtitleReader::Content> content = awaited(reader.fetch(id));
        QVERIFY(content);
        QCOMPARE(content->bytes, bytes);
        const std::optional<QString> named = NetworkSubtitleReader::decodeWithCharset(content->bytes, content->charset);
        const std::optional<SrtSubtitleData> data =
            named ? SrtParserService::parse(*named, id, QString::fromLatin1(content->charset))
                  : SrtParserService::parseBytes(content->bytes, id);
        QVERIFY(data);
        QCOMPARE(data->cues().at(0).text, firstLine);
        // A server that calls every file Latin-1 does not make it Latin-1.
        QCOMPARE(NetworkSubtitleReader::decodeWithCharset(bytes, "ISO-8859-1"), std::nullopt);
        QCOMPARE(SrtParserService::parseBytes(bytes, id)->cues().at(0).text, firstLine);
        awaited(network.disconnect());
        awaited(credentials.deleteCredentials(located->id));
    }

    // The character set a reply names: a legacy code page the bytes are valid in is taken; a
    // Unicode or Western default, an unknown name or bytes not valid in it leave the file rule.
    void replyCharsets()
    {
        QFile source(QStringLiteral(QUILLMERE_SOURCE_DIR "/tests/unit/player/fixtures/subtitles/ru_windows-1251.srt"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray russian = source.readAll();
        const std::optional<QString> named = NetworkSubtitleReader::decodeWithCharset(russian, "windows-1251");
        QVERIFY(named && named->contains(u"Привет"_s));
        for (const char *defaults : {"utf-8", "UTF-8", "iso-8859-1", "us-ascii", "windows-1252", ""})
            QCOMPARE(NetworkSubtitleReader::decodeWithCharset(russian, defaults), std::nullopt);
        QCOMPARE(NetworkSubtitleReader::decodeWithCharset(russian, "no-such-charset"), std::nullopt);
        QCOMPARE(NetworkSubtitleReader::decodeWithCharset("\x82\xA0\xFF", "shift_jis"), std::nullopt);
    }

    // Read from a location: connecting when another one is current; the file's encoding rule.
    void readingAFileOnALocation()
    {
        writeFiles(m_run + QStringLiteral("/read"), {});
        {
            QFile f(m_run + QStringLiteral("/read/my_film.en.srt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1\n00:00:01,000 --> 00:00:02,000\nD\xE9j\xE0 vu \x93quoted\x94\n");
        }
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QVERIFY(awaited(network.addShare(QStringLiteral("Other"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                                         m_servers.smbPort, QStringLiteral("/Public"), std::nullopt, std::nullopt,
                                         std::nullopt, false)));
        QVERIFY(awaited(network.addShare(QStringLiteral("Movies"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                                         m_servers.smbPort, m_runPath, m_servers.user, std::nullopt, m_servers.password,
                                         false)));
        const NetworkShare other = network.state().shares.at(0);
        const NetworkShare movies = network.state().shares.at(1);
        QVERIFY2(awaited(network.connectToShare(other)), qPrintable(network.errorText()));
        NetworkSubtitleReader reader(&network, nullptr);
        const QString id = NetworkFileId{movies.id, m_runPath + QStringLiteral("/read/my_film.en.srt")}.toString();
        const std::optional<NetworkSubtitleReader::Content> content = awaited(reader.fetch(id));
        QVERIFY(content);
        QVERIFY(network.isConnectedToShare(movies.id));
        const std::optional<SrtSubtitleData> data = SrtParserService::parseBytes(content->bytes, id);
        QVERIFY(data);
        QCOMPARE(data->cues().at(0).text, QStringLiteral("Déjà vu “quoted”"));
        QCOMPARE(awaited(reader.fetch(NetworkFileId{movies.id, m_runPath + QStringLiteral("/read/missing.srt")}.toString())),
                 std::nullopt);
        QCOMPARE(awaited(reader.fetch(QStringLiteral("network_nosuchshare_/a.srt"))), std::nullopt);
        awaited(network.disconnect());
        for (const NetworkShare &s : {other, movies})
            awaited(credentials.deleteCredentials(s.id));
    }
};

QM_TEST_CLASS(TestSrtMatching)
#include "tst_srt_matching.moc"
