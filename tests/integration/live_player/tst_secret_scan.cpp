// No secret on disk and in no log line: a provider account and a provider-code account are
// signed in and fully synchronised, a channel plays through the live player, a movie address
// made by the play-time resolver plays in a player session; then every file under the
// application's data, config and cache folders (catalogue, its log, preferences, caches) is
// searched byte by byte for the password, the provider code and the registered secrets, and
// so is every log line written meanwhile. A playlist account (signed in last) is checked in the
// log lines only: its entries are the provider's own text, credentials included. File modes are
// checked too.
#include "live_player_fixture.h"
#include "multi_test.h"

#include "core/logging/redaction.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/provider_code/activation_code_service.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/auth/provider_code_sign_in.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "log_capture.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QUuid>

#include <sys/stat.h>

using namespace livetest;

namespace {

const QString kUser = QStringLiteral("scanuser42");
const QString kPassword = QStringLiteral("Pw-Sc4n&Secret+x9");
const QString kCode = QStringLiteral("QMSC4N987654");

// Every spelling a secret can take in a file: as text, percent-encoded, form-encoded, UTF-16.
QList<QByteArray> spellings(const QString &secret)
{
    QList<QByteArray> out{secret.toUtf8(), QUrl::toPercentEncoding(secret)};
    QByteArray form = QUrl::toPercentEncoding(secret);
    form.replace("%20", "+");
    out << form;
    out << QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
    return out;
}

int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestSecretScan : public QObject {
    Q_OBJECT

    const playertest::TestMedia *m_media = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        m_media = playertest::sharedMedia(&error);
        QVERIFY2(m_media, qPrintable(error));
        playertest::writeConfig(playertest::sharedFolder());
    }

    void noSecretOnDiskOrInALogLine()
    {
        std::vector<LogCategory> all;
        for (int c = int(LogCategory::Auth); c <= int(LogCategory::Input); ++c)
            all.push_back(LogCategory(c));
        testsupport::LogCapture logs(all);

        fake::ProviderOptions options;
        options.liveCount = 20;
        options.vodCount = 20;
        options.seriesCount = 5;
        options.categoriesPerSection = 2;
        options.programmesPerChannel = 6;
        options.username = kUser;
        options.password = kPassword;
        fake::FakeProvider provider(options);
        QVERIFY(provider.listen());
        provider.setStreamFile(m_media->live);
        const QString base = provider.baseUrl().toString();
        provider.setAuthReply(QStringLiteral("{\"user_info\":{\"username\":\"%1\",\"password\":\"%2\",\"auth\":1,"
                                             "\"status\":\"Active\",\"exp_date\":\"%3\",\"is_trial\":\"0\","
                                             "\"active_cons\":\"0\",\"max_connections\":\"2\"},\"server_info\":{}}")
                                  .arg(kUser, kPassword)
                                  .arg(QDateTime::currentDateTime().addDays(30).toSecsSinceEpoch())
                                  .toUtf8());
        provider.setActivationReply(
            kCode, QStringLiteral("{\"VANTREL_APP\":[{\"user_type\":\"xui\",\"dns_base\":\"%1\",\"user_name\":\"%2\","
                                  "\"user_password\":\"%3\"}]}")
                       .arg(base, kUser, kPassword)
                       .toUtf8());

        // The application's own places: the default catalogue and preferences files.
        AppDatabase database(AppDatabase::openConnection());
        PreferencesStore preferences(PreferencesStore::defaultFilePath());
        SettingsService settings(preferences);
        HttpClient http;
        XtreamCodesClient api(&http);
        M3uParser m3u(&http);
        EpgParser epg(&http);
        AuthStateNotifier authState;
        AuthErrorNotifier authError;
        UserLoadedNotifier userLoaded;
        LocalMediaModeNotifier localMedia(&preferences);
        QStringList profileIds;
        ActiveUserNotifier::Dependencies userDeps;
        userDeps.database = &database;
        userDeps.credentials = &SecureCredentialService::instance();
        userDeps.authState = &authState;
        userDeps.authError = &authError;
        userDeps.userLoaded = &userLoaded;
        userDeps.localMediaMode = &localMedia;
        userDeps.idGenerator = [&profileIds] {
            profileIds << QUuid::createUuid().toString(QUuid::WithoutBraces);
            return profileIds.last();
        };
        ActiveUserNotifier users(userDeps);

        ContentDownloadNotifier::Dependencies d;
        d.database = &database;
        d.api = &api;
        d.currentProfile = [&users] { return users.state(); };
        ContentDownloadNotifier downloads(d);
        SyncNotifier::Dependencies s;
        s.database = &database;
        s.api = &api;
        s.m3uParser = &m3u;
        s.epgParser = &epg;
        s.downloads = &downloads;
        s.profiles = SyncNotifier::accessTo(&users);
        s.clearImageCache = [] {};
        SyncNotifier sync(s);
        sync.bindTo(&users);

        // A provider account, signed in and synchronised.
        QVERIFY(awaited(users.loginWithXtreamCodes(QStringLiteral("Scan"), base, kUser, kPassword)));
        QVERIFY(awaited(sync.fullSync()));
        QVERIFY(awaited(database.getTotalChannelCount(users.userId())) > 0);

        // A provider-code account (the same provider account), signed in and synchronised.
        ActivationCodeService codes(&preferences);
        codes.setBaseUrlResolver([&provider] { return provider.baseUrl(); });
        ProviderCodeSignIn codeSignIn(&codes, &users);
        QVERIFY(awaited(codeSignIn.signIn(kCode)).success);
        QVERIFY(awaited(sync.fullSync()));
        const std::optional<User> active = users.state();
        QVERIFY(active && active->password == kPassword);

        // A channel through the live player, from its stored address.
        const QList<Channel> channels = awaited(database.getChannelsForCategory(active->id, QStringLiteral("1")));
        QVERIFY(!channels.isEmpty());
        QVERIFY(StreamUrlResolver::needsCredentials(*channels.first().streamUrl));
        {
            LivePlayerScreenState::Dependencies deps;
            deps.settings = &settings;
            deps.database = &database;
            deps.activeProfile = [&users] { return users.state(); };
            deps.engineOptions = playertest::headlessOptions();
            LivePlayerScreenState screen(deps);
            screen.setArguments({{QStringLiteral("url"), settings.applyStreamFormat(*channels.first().streamUrl)},
                                 {QStringLiteral("channelName"), channels.first().name}});
            screen.start();
            QTRY_VERIFY_WITH_TIMEOUT(screen.sessionState().kind == PlayerScreenState::Kind::Playing, 20000);
            QVERIFY(provider.lastRequest()->path.contains(QStringLiteral("/%1/").arg(kUser)));
            screen.dispose();
        }
        awaited(PlayerSessionHolder::awaitPreviousDisposal());

        // A movie address made at play time, in a player session.
        db::queries::ContentPageQuery page;
        page.userId = active->id;
        const QList<Vod> movies = awaited(database.getPagedVods(page));
        QVERIFY(!movies.isEmpty());
        const QString movieUrl =
            awaited(StreamUrlResolver().movieUrl(*active, movies.first().streamId, movies.first().containerExtension));
        {
            auto session = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("VodPlayer"));
            PlayerSessionConfig config;
            config.engineOptions = playertest::headlessOptions();
            config.live = false;
            awaited(session->createPlayer(config));
            awaited(session->openMedia(movieUrl));
            QTRY_VERIFY_WITH_TIMEOUT(session->state().kind == PlayerScreenState::Kind::Playing, 20000);
            awaited(PlayerSessionHolder::disposeCurrent());
        }
        QVERIFY(provider.requests().last().path.startsWith(QStringLiteral("/movie/%1/").arg(kUser)));

        preferences.flush();

        // The files: catalogue (also its log), preferences, caches, anything else written.
        QStringList roots;
        for (auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation,
                              QStandardPaths::CacheLocation, QStandardPaths::GenericConfigLocation,
                              QStandardPaths::GenericDataLocation, QStandardPaths::GenericCacheLocation})
            roots << QStandardPaths::writableLocation(location);
        QStringList files;
        for (const QString &root : std::as_const(roots)) {
            QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                if (!files.contains(file))
                    files << file;
            }
        }
        const QString dbPath = db::DatabaseConnection::defaultFilePath();
        QVERIFY2(files.contains(dbPath) && files.contains(dbPath + QStringLiteral("-wal")), qPrintable(files.join(u'\n')));
        QVERIFY(files.contains(PreferencesStore::defaultFilePath()));

        const QStringList secrets{kPassword, kCode};
        for (const QString &file : std::as_const(files)) {
            QFile f(file);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
            const QByteArray bytes = f.readAll();
            for (const QString &secret : secrets) {
                for (const QByteArray &form : spellings(secret)) {
                    const qsizetype at = bytes.indexOf(form);
                    QVERIFY2(at < 0, qPrintable(QStringLiteral("%1 holds a secret: ...%2...")
                                                    .arg(file, QString::fromLatin1(bytes.mid(qMax<qsizetype>(0, at - 80), 200).toPercentEncoding(" /:?&=._-")))));
                }
            }
            // The user name is the provider-code profile's display name by design ("<user> -
            // ••••7654"); anywhere else it does not belong.
            if (file != dbPath && !file.startsWith(dbPath)) {
                for (const QByteArray &form : spellings(kUser))
                    QVERIFY2(!bytes.contains(form), qPrintable(QStringLiteral("%1 holds the user name").arg(file)));
            }
        }
        const auto names = awaited(database.select(QStringLiteral(
            "SELECT COUNT(*) FROM (SELECT stream_url AS t FROM channels UNION ALL SELECT server_url FROM users "
            "UNION ALL SELECT m3u_url FROM users UNION ALL SELECT epg_url FROM users UNION ALL SELECT username FROM users "
            "UNION ALL SELECT password FROM users) WHERE t LIKE '%' || ? || '%'"),
            {kUser}));
        QCOMPARE(names.first().at(0).toInteger(), 0);

        // Owner-only: the catalogue, its folder and log; the preferences.
        QCOMPARE(modeOf(QFileInfo(dbPath).absolutePath()), 0700);
        QCOMPARE(modeOf(dbPath), 0600);
        QCOMPARE(modeOf(dbPath + QStringLiteral("-wal")), 0600);
        QCOMPARE(modeOf(PreferencesStore::defaultFilePath()), 0600);

        // A playlist account whose address carries the credentials: checked in the logs.
        const QString playlist = base + QStringLiteral("/get.php?username=%1&password=%2&type=m3u_plus")
                                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(kUser)),
                                                 QString::fromLatin1(QUrl::toPercentEncoding(kPassword)));
        QVERIFY(awaited(users.loginWithM3u(QStringLiteral("List"), playlist, std::nullopt, std::nullopt)));
        QVERIFY(awaited(sync.fullSync()));

        // No log line holds a secret, nor the playlist address.
        const QStringList lines = logs.captured();
        QVERIFY(lines.size() > 50);
        for (const QString &line : lines) {
            for (const QString &secret : {kPassword, kCode, kUser, playlist}) {
                QVERIFY2(!line.contains(secret) && !line.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret))),
                         qPrintable(line));
            }
        }

        for (const QString &id : std::as_const(profileIds))
            awaited(SecureCredentialService::instance().deleteCredentials(id));
    }
};

QM_TEST_CLASS(TestSecretScan)
#include "tst_secret_scan.moc"
