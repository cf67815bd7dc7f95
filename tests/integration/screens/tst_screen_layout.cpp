// Every route and its main dialogs drawn in a real window (X11 under Xvfb) at 1280x720 and
// 1920x1080, at the interface scales "Normal", "Extra Large" and "XXL", and in a small
// 800x600 window at "Normal", as the application
// shows them: the service container over a catalogue synchronised from the fake provider, the
// router's pages inside the input-mode tracker and the focus tooltip overlay, the display
// metrics following the window and the theme store. Each state is checked by
// layout_audit.h (texts inside their boxes and not broken inside words, no overlapping
// sibling texts, focus marks inside their views and not under a snack bar, nothing of a
// scrolled view drawn outside it) and saved as a PNG under QUILLMERE_SCREENSHOT_DIR.
//
// QUILLMERE_LAYOUT_MATRIX=smoke draws two of the seven size and scale pairs (the OpenGL run).
#include "../user/user_fixture.h"
#include "layout_audit.h"
#include "multi_test.h"
#include "share_servers.h"

#include "core/native_plugins/network_protocols.h"
#include "core/services/animation/animation_service.h"
#include "core/services/display/display_metrics.h"
#include "core/services/theme/theme_service.h"
#include "data/database/app_database.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/graphics/graphics_backend.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_LivePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgGridPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FavoritesPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_UserPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_AuthPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin)

using namespace UserTest;
namespace audit = testsupport::layout;

namespace {

// The root view of the application (app/qml/Main.qml) around the test's router.
const QByteArray kScene = R"QML(
import QtQuick
import Quillmere.Shell
import Quillmere.Focus
import Quillmere.Controls

Item {
    Rectangle { anchors.fill: parent; color: ControlStyle.surface }
    InputModeWrapper {
        anchors.fill: parent
        FocusTooltipOverlay {
            objectName: "focusTooltipOverlay"
            anchors.fill: parent
            RouterView {
                objectName: "routerView"
                anchors.fill: parent
                focus: true
                router: testRouter
                animationsEnabled: false
            }
        }
    }
}
)QML";

// Labels of the system's own that must show whole wherever they are drawn.
const QStringList kWholeLabels{QStringLiteral("settingTitle"), QStringLiteral("settingValueText"),
                               QStringLiteral("folderSearchHint"), QStringLiteral("filterChipLabel")};

QString scaleName(AppInterfaceScale scale)
{
    switch (scale) {
    case AppInterfaceScale::ExtraLarge: return QStringLiteral("xl");
    case AppInterfaceScale::ExtraExtraLarge: return QStringLiteral("xxl");
    default: return QStringLiteral("normal");
    }
}

} // namespace

class TestScreenLayout : public QObject {
    Q_OBJECT

    UserScene s;
    DisplayMetrics m_metrics;
    QTemporaryDir m_media;
    QString m_tag;
    QStringList m_faults;
    int m_states = 0;
    QString m_folderId;
    QString m_shareId;
    QString m_movieId;
    QString m_seriesId;

    QQuickItem *page() const
    {
        QQuickItem *view = s.item(QStringLiteral("routerView"));
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    QObject *controller() const
    {
        QQuickItem *p = page();
        return p ? p->property("controller").value<QObject *>() : nullptr;
    }
    void key(int k, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            s.harness->keyClick(k);
            QTest::qWait(20);
        }
    }
    void settle(int ms = 250)
    {
        QTest::qWait(ms);
        audit::nextFrame(s.harness->window());
        audit::nextFrame(s.harness->window());
    }

    // Opens a route as the only page; waits for its page to be made and drawn.
    bool open(const QString &path, const QVariant &extra = {})
    {
        s.router()->go(QStringLiteral("/home"));
        QTest::qWait(50);
        if (path != QLatin1String("/home"))
            s.router()->go(path, extra);
        if (!QTest::qWaitFor([&] { return page() && s.router()->location() == path; }, 5000))
            return false;
        settle(400);
        return page() != nullptr;
    }

    // Runs every check on what the window shows now and saves the picture.
    void check(const QString &state)
    {
        settle();
        ++m_states;
        QQuickItem *root = s.harness->rootItem();
        QStringList found = audit::auditTexts(root, kWholeLabels) + audit::auditOverlaps(root) + audit::auditFocus(root)
                            + audit::auditScrolledViews(root);
        found.removeDuplicates();
        for (const QString &f : std::as_const(found))
            m_faults << m_tag + QStringLiteral(" ") + state + QStringLiteral(": ") + f;
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            audit::screenPixels(s.harness->window()).save(QDir(dir).filePath(m_tag + u'-' + state + QStringLiteral(".png")));
        }
    }

    void prepareMedia()
    {
        // A local folder of six videos (not decodable: their cards show the movie symbol).
        const QString folder = m_media.filePath(QStringLiteral("Holiday Videos"));
        QDir().mkpath(folder);
        for (const char *name : {"Beach Day.mp4", "Birthday Party.mkv", "Concert Night.mp4", "Family Dinner.mp4",
                                 "Mountain Hike.mp4", "Winter Walk.mp4"}) {
            QFile f(folder + u'/' + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'x'));
        }
        (void)fake::awaitResult(s.services->localMedia()->addFolder(folder));
        QTRY_VERIFY_WITH_TIMEOUT(s.services->localMedia()->scansRunning() == 0, 20000);
        QVERIFY(!s.services->localMedia()->state().folders.isEmpty());
        m_folderId = s.services->localMedia()->state().folders.constFirst().id;

        // A network location on the loopback WebDAV server when it runs; otherwise one that
        // cannot be reached (its error state is drawn instead).
        const testsupport::ShareServers servers = testsupport::ShareServers::fromEnvironment();
        QString path = QStringLiteral("/dav/missing");
        int port = 9;
        if (servers.hasWebDav()) {
            const QString run = testsupport::freshFolder(servers.davRoot + QStringLiteral("/dav"), QStringLiteral("layout"));
            for (const char *name : {"Documentaries", "Series", "Kids"})
                QDir().mkpath(run + u'/' + QString::fromLatin1(name));
            for (const char *name : {"Holiday 2024.mp4", "Birthday.mp4", "Concert.mp4"})
                testsupport::writeFile(run + u'/' + QString::fromLatin1(name), QByteArray(1536, 'x'));
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), run});
            path = QStringLiteral("/dav/") + QFileInfo(run).fileName();
            port = servers.davPort;
        }
        const bool added = fake::awaitResult(s.services->networkMedia()->addShare(
                                                 QStringLiteral("Media Server"), NetworkProtocol::Webdav, QStringLiteral("127.0.0.1"),
                                                 port, path, servers.user, std::nullopt, servers.password, true))
                               .value.value_or(false);
        Q_UNUSED(added);
        QVERIFY(!s.services->networkMedia()->state().shares.isEmpty());
        m_shareId = s.services->networkMedia()->state().shares.constLast().id;
    }

    QString firstId(const QString &table)
    {
        auto rows = fake::awaitResult(s.services->database()->select(
            QStringLiteral("SELECT id FROM %1 ORDER BY rowid LIMIT 1").arg(table)));
        if (!rows.ok() || rows.value->isEmpty())
            return {};
        return rows.value->constFirst().value(u"id").toText();
    }

    // ---- the routes --------------------------------------------------------------------------

    void walkHome()
    {
        QVERIFY(open(QStringLiteral("/home")));
        QTRY_VERIFY(s.home() && s.home()->started());
        check(QStringLiteral("home"));
        key(Qt::Key_Escape);
        check(QStringLiteral("home-exit"));
        key(Qt::Key_Escape);
    }

    void walkLive()
    {
        QVERIFY(open(QStringLiteral("/live")));
        check(QStringLiteral("live"));
        key(Qt::Key_Right);
        key(Qt::Key_Down, 12);
        check(QStringLiteral("live-channels"));
        if (auto *snack = controller()->property("snackBar").value<SnackBarState *>()) {
            snack->show(QStringLiteral("Added to favourites"), QStringLiteral("success"), 60000);
            check(QStringLiteral("live-snack"));
            snack->hide();
        }
        QMetaObject::invokeMethod(controller(), "openSearchDialog");
        check(QStringLiteral("live-search"));
        key(Qt::Key_Escape);
    }

    void walkGuide()
    {
        QVERIFY(open(QStringLiteral("/live/epg")));
        QObject *grid = controller();
        QTRY_VERIFY(!grid->property("isLoading").toBool());
        check(QStringLiteral("guide"));
        key(Qt::Key_Down, 3);
        check(QStringLiteral("guide-rows"));
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(grid, "zoomOut");
        QTRY_VERIFY(!grid->property("isLoading").toBool());
        check(QStringLiteral("guide-8h"));
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(grid, "zoomIn");
        QMetaObject::invokeMethod(grid, "nextDay");
        QMetaObject::invokeMethod(grid, "nextDay");
        QTRY_VERIFY(!grid->property("isLoading").toBool());
        check(QStringLiteral("guide-no-data"));
        QMetaObject::invokeMethod(grid, "openSearch");
        check(QStringLiteral("guide-search"));
        key(Qt::Key_Escape);
    }

    void walkCatalogue(const QString &route, const QString &name, const QString &detailId)
    {
        QVERIFY(open(route));
        QObject *browser = controller();
        QTRY_VERIFY(!browser->property("isLoading").toBool());
        check(name);
        key(Qt::Key_Right);
        check(name + QStringLiteral("-grid"));
        QMetaObject::invokeMethod(browser, "showFilterOverlay");
        check(name + QStringLiteral("-filters"));
        key(Qt::Key_Escape);
        settle();
        QMetaObject::invokeMethod(browser, "openSearchDialog");
        check(name + QStringLiteral("-search"));
        key(Qt::Key_Escape);
        if (!detailId.isEmpty()) {
            QVERIFY(open(route + u'/' + detailId));
            settle(500);
            check(name + QStringLiteral("-detail"));
        }
    }

    void walkSettings()
    {
        QVERIFY(open(QStringLiteral("/settings")));
        QObject *settings = controller();
        QTRY_VERIFY(page()->property("started").toBool());
        check(QStringLiteral("settings"));
        int index = 0;
        QMetaObject::invokeMethod(settings, "indexOf", Q_RETURN_ARG(int, index), Q_ARG(QString, QStringLiteral("audioLanguage")));
        // Down leads to the left tile of a pair: on each line, a look to the right too.
        const auto focusedKey = [settings] {
            QString focused;
            QMetaObject::invokeMethod(settings, "focusedKey", Q_RETURN_ARG(QString, focused));
            return focused;
        };
        for (int i = 0; i < 60 && focusedKey() != QLatin1String("audioLanguage"); ++i) {
            key(Qt::Key_Right);
            if (focusedKey() == QLatin1String("audioLanguage"))
                break;
            key(Qt::Key_Left);
            key(Qt::Key_Down);
        }
        QCOMPARE(focusedKey(), QStringLiteral("audioLanguage"));
        check(QStringLiteral("settings-audio"));
        key(Qt::Key_Down, 40);
        settle(400);
        check(QStringLiteral("settings-bottom"));
        QMetaObject::invokeMethod(settings, "tapTile", Q_ARG(int, index));
        check(QStringLiteral("settings-choice"));
        QMetaObject::invokeMethod(settings, "closeChoice");
        QMetaObject::invokeMethod(settings, "indexOf", Q_RETURN_ARG(int, index), Q_ARG(QString, QStringLiteral("about")));
        QMetaObject::invokeMethod(settings, "tapTile", Q_ARG(int, index));
        check(QStringLiteral("settings-about"));
        QMetaObject::invokeMethod(settings, "closeAbout");
        QMetaObject::invokeMethod(settings, "indexOf", Q_RETURN_ARG(int, index), Q_ARG(QString, QStringLiteral("logout")));
        QMetaObject::invokeMethod(settings, "tapTile", Q_ARG(int, index));
        check(QStringLiteral("settings-logout"));
        QMetaObject::invokeMethod(settings, "closeLogout");
    }

    void walkUsers()
    {
        QVERIFY(open(QStringLiteral("/user-manager")));
        check(QStringLiteral("users"));
        if (auto *snack = controller()->property("snackBar").value<SnackBarState *>()) {
            snack->show(QStringLiteral("Switched to Living Room"), QStringLiteral("success"), 60000);
            check(QStringLiteral("users-snack"));
            snack->hide();
        }
        QMetaObject::invokeMethod(controller(), "tapAddAccount");
        check(QStringLiteral("users-add"));
        key(Qt::Key_Escape);
        settle();
        QMetaObject::invokeMethod(controller(), "tapDelete", Q_ARG(int, 0));
        check(QStringLiteral("users-delete"));
        key(Qt::Key_Escape);
    }

    void walkMedia()
    {
        QVERIFY(open(QStringLiteral("/local-media")));
        check(QStringLiteral("media"));
        QMetaObject::invokeMethod(controller(), "tapHeaderAction", Q_ARG(int, 1));
        check(QStringLiteral("media-add-share"));
        key(Qt::Key_Escape);
        settle();

        QVERIFY(open(AppRouter::pathWithId(u"/local-media/", m_folderId)));
        QTRY_VERIFY(controller()->property("count").toInt() > 0);
        key(Qt::Key_Down);
        check(QStringLiteral("folder"));

        QVERIFY(open(QStringLiteral("/file-explorer"), QVariantMap{{QStringLiteral("initialPath"), m_media.path()}}));
        check(QStringLiteral("explorer"));

        QVERIFY(open(AppRouter::pathWithId(u"/network-browser/", m_shareId)));
        settle(1500);
        key(Qt::Key_Down);
        check(QStringLiteral("network"));
    }

    void walkRest()
    {
        QVERIFY(open(QStringLiteral("/favorites")));
        check(QStringLiteral("favorites"));
        QVERIFY(open(QStringLiteral("/consent-fallback")));
        check(QStringLiteral("consent"));
        for (const char *route : {"/login", "/login/xtream", "/login/m3u", "/login/activation"}) {
            QVERIFY(open(QString::fromLatin1(route)));
            check(QString::fromLatin1(route).mid(1).replace(u'/', u'-'));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        initNetworkProtocols();
        s.start();
        s.setAccount(QStringLiteral("Active"), QDateTime(QDate(2027, 12, 31), QTime(12, 0)));
        QVERIFY(!s.signInXtream(QStringLiteral("Living Room")).isEmpty());
        const auto synced = fake::awaitResult(s.services->sync()->fullSync());
        QVERIFY(synced.ok() && synced.value.value_or(false));
        m_movieId = firstId(QStringLiteral("vods"));
        m_seriesId = firstId(QStringLiteral("series"));
        QVERIFY(!m_movieId.isEmpty() && !m_seriesId.isEmpty());
        prepareMedia();
        // The application's root view: display metrics from the window and the theme store.
        HomeSceneTest::check(fake::awaitResult(s.services->loadProfiles()));
        s.router()->go(QStringLiteral("/home"));
        QVERIFY(s.loadScene(QSize(1920, 1080), kScene));
        m_metrics.trackWindow(s.harness->window());
        m_metrics.follow(s.services->theme(), s.services->animation());
        ControlStyle::instance()->follow(s.services->theme(), &m_metrics);
        QTRY_VERIFY(s.home() && s.home()->started());
        qInfo("scene graph: %s", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    }

    void cleanupTestCase()
    {
        ControlStyle::instance()->follow(nullptr, nullptr);
        s.stop();
    }

    void everyRoute_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<AppInterfaceScale>("scale");
        const bool smoke = qEnvironmentVariable("QUILLMERE_LAYOUT_MATRIX") == QLatin1String("smoke");
        for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
            for (const AppInterfaceScale scale :
                 {AppInterfaceScale::Normal, AppInterfaceScale::ExtraLarge, AppInterfaceScale::ExtraExtraLarge}) {
                if (smoke && !((size.width() == 1920 && scale == AppInterfaceScale::Normal)
                               || (size.width() == 1280 && scale == AppInterfaceScale::ExtraExtraLarge)))
                    continue;
                const QString tag = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(scaleName(scale));
                QTest::newRow(qPrintable(tag)) << size << scale;
            }
        }
        if (!smoke)
            QTest::newRow("800x600-normal") << QSize(800, 600) << AppInterfaceScale::Normal;
    }

    void everyRoute()
    {
        QFETCH(QSize, size);
        QFETCH(AppInterfaceScale, scale);
        m_tag = QString::fromLatin1(QTest::currentDataTag());
        m_faults.clear();
        m_states = 0;
        s.harness->resize(size);
        s.services->theme()->setInterfaceScale(scale);
        QTRY_COMPARE(s.harness->window()->size(), size);
        QTRY_VERIFY(qFuzzyCompare(m_metrics.interfaceScale(), s.services->theme()->interfaceScaleFactor()));

        walkHome();
        walkLive();
        walkGuide();
        walkCatalogue(QStringLiteral("/vod"), QStringLiteral("movies"), m_movieId);
        walkCatalogue(QStringLiteral("/series"), QStringLiteral("series"), m_seriesId);
        walkSettings();
        walkUsers();
        walkMedia();
        walkRest();
        s.router()->go(QStringLiteral("/home"));

        qInfo("%d states drawn, %lld faults", m_states, qint64(m_faults.size()));
        for (const QString &f : std::as_const(m_faults))
            qInfo("%s", qPrintable(f));
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(u'\n')));
    }
};

QM_TEST_CLASS(TestScreenLayout)
#include "tst_screen_layout.moc"
