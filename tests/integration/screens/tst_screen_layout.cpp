// Every route and its main dialogs drawn in a real window (X11 under Xvfb) at 1280x720 and
// 1920x1080, at the interface scales "Normal", "Extra Large" and "XXL", and in a small
// 800x600 window at "Normal", as the application
// shows them: the service container over a catalogue synchronised from the fake provider, the
// router's pages inside the input-mode tracker and the focus tooltip overlay, the display
// metrics following the window and the theme store. Each state is checked by
// layout_audit.h (texts inside their boxes and not broken inside words, names not cut to a
// few letters, no overlapping sibling texts, no badge over a tile's texts, focus marks inside
// their views, seen, and not under a snack bar, no snack bar over a player's controls,
// nothing of a scrolled view drawn outside it) and saved as a PNG under
// QUILLMERE_SCREENSHOT_DIR. After every key a focus mark must be seen in the layer that has
// the keys.
//
// QUILLMERE_LAYOUT_MATRIX=smoke draws two of the seven size and scale pairs (the OpenGL run),
// "wide" the 1920x1080 ones and 800x600, "1280" the 1280x720 ones; unset, all seven.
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
#include "presentation/screens/player/player_screen_base.h"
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
// Texts as wide as what they stand for: a programme block is as wide as its duration.
const QStringList kSizedByContent{QStringLiteral("epgBlockTitle"), QStringLiteral("epgBlockTime")};

QString keyName(int key)
{
    switch (key) {
    case Qt::Key_Up: return QStringLiteral("Up");
    case Qt::Key_Down: return QStringLiteral("Down");
    case Qt::Key_Left: return QStringLiteral("Left");
    case Qt::Key_Right: return QStringLiteral("Right");
    case Qt::Key_Return: return QStringLiteral("Return");
    case Qt::Key_Escape: return QStringLiteral("Escape");
    default: return QStringLiteral("key %1").arg(key);
    }
}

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
    QString m_last;
    QStringList m_faults;
    int m_states = 0;
    QString m_folderId;
    QString m_shareId;
    QString m_movieId;
    QString m_seriesId;
    QString m_video;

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
    // The layer that has the keys: the innermost item around the focus item that covers the
    // window and is drawn over another such item (a dialog over the page, the page's content
    // over its background); the page when there is none.
    QQuickItem *keyLayer() const
    {
        QQuickWindow *window = s.harness->window();
        const QRectF whole(QPointF(0, 0), QSizeF(window->size()));
        const auto covers = [&](QQuickItem *item, qreal share) {
            const QRectF r = audit::sceneRect(item) & whole;
            return audit::drawn(item) && r.width() * r.height() >= share * whole.width() * whole.height();
        };
        for (QQuickItem *at = window->activeFocusItem(); at && at != page(); at = at->parentItem()) {
            QQuickItem *parent = at->parentItem();
            if (!parent || !covers(at, 0.8))
                continue;
            for (QQuickItem *below : parent->childItems()) {
                if (below == at)
                    break;
                if (below->z() <= at->z() && covers(below, 0.5))
                    return at;
            }
        }
        return page();
    }
    // After a key: a focus mark is seen in the layer that has the keys (the screens draw it
    // after a frame, some after a short move).
    void afterKey(const QString &what)
    {
        QString why;
        const bool seen = QTest::qWaitFor([&] {
            why = audit::focusSeen(keyLayer());
            return why.isEmpty();
        }, 3000);
        if (!seen)
            m_faults << m_tag + QStringLiteral(" after %1 (following %2): %3").arg(what, m_last, why);
    }
    // Keys at a person's pace on the focus engine's clock (the scene's clock stands still).
    void key(int k, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            s.clock->advance(200);
            s.harness->keyClick(k);
            afterKey(keyName(k));
        }
    }
    // A held key: the press, `repeats` auto-repeat steps as X11 sends them, the release.
    void hold(int k, int repeats)
    {
        s.clock->advance(200);
        s.harness->holdKey(k, repeats, 30);
        afterKey(keyName(k) + QStringLiteral(" held"));
    }
    // A key again and again until `done` (a screen may take a key that follows another too
    // closely as part of it); false when `done` never came.
    bool keyUntil(int k, const std::function<bool()> &done, int maxKeys)
    {
        for (int i = 0; i < maxKeys && !done(); ++i) {
            key(k);
            (void)QTest::qWaitFor(done, 250);
        }
        return done();
    }
    // Arrows towards a named item of the page until the focus lies in it.
    bool focusOn(const QString &name, int maxKeys = 12)
    {
        for (int i = 0; i <= maxKeys; ++i) {
            QQuickItem *focus = s.harness->window()->activeFocusItem();
            QQuickItem *target = page() ? page()->findChild<QQuickItem *>(name) : nullptr;
            if (!target)
                return false;
            for (QQuickItem *at = focus; at; at = at->parentItem()) {
                if (at == target)
                    return true;
            }
            if (i == maxKeys || !focus)
                return false;
            const QPointF a = focus->mapToScene(QPointF(focus->width() / 2, focus->height() / 2));
            const QPointF b = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            const qreal dy = b.y() - a.y();
            const qreal dx = b.x() - a.x();
            int k = Qt::Key_Down;
            if (std::abs(dy) > std::max<qreal>(8, std::min(focus->height(), target->height()) / 2))
                k = dy > 0 ? Qt::Key_Down : Qt::Key_Up;
            else
                k = dx > 0 ? Qt::Key_Right : Qt::Key_Left;
            key(k);
        }
        return false;
    }
    // Waits until the window has drawn the same picture for a while (animations, loads that
    // show a spinner and fades have ended). On a busy machine a frame and its read-back take
    // a good part of a second: the bound is generous, and running into it is said.
    void settle()
    {
        QQuickWindow *window = s.harness->window();
        QElapsedTimer total;
        total.start();
        QElapsedTimer quiet;
        quiet.start();
        QImage last;
        QList<QRectF> lastPlaces;
        int frames = 0;
        while (total.elapsed() < 15000) {
            // A frame that did not come within its wait says nothing about rest: the picture is
            // the one before it (on a busy machine a frame can take seconds).
            const bool drawn = audit::nextFrame(window);
            ++frames;
            const QImage now = audit::screenPixels(window);
            const QList<QRectF> places = audit::focusMarkPlaces(s.harness->rootItem());
            if (!drawn || last.isNull() || now != last || places != lastPlaces
                || !audit::focusMarksAtRest(s.harness->rootItem())) {
                last = now;
                lastPlaces = places;
                quiet.restart();
            } else if (quiet.elapsed() >= 100) {
                return;
            }
        }
        qWarning("%s: the picture still changed after %lld ms (%d frames)", qPrintable(m_tag), total.elapsed(), frames);
    }

    // Opens a route as the only page; waits for its page to be made and drawn.
    bool open(const QString &path, const QVariant &extra = {})
    {
        s.router()->go(QStringLiteral("/home"));
        if (!QTest::qWaitFor([&] { return page() && s.router()->location() == QLatin1String("/home"); }, 5000))
            return false;
        if (path != QLatin1String("/home"))
            s.router()->go(path, extra);
        if (!QTest::qWaitFor([&] { return page() && s.router()->location() == path; }, 5000))
            return false;
        settle();
        return page() != nullptr;
    }

    // Focus frames as the screen shows them. A starved animation can draw the same picture twice
    // before it ends, which settle() takes for rest: a fault counts when it is still there once
    // the picture has settled again.
    QStringList focusFrameFaults(QQuickItem *root)
    {
        QStringList found = audit::auditFocusFrames(root, audit::screenPixels(s.harness->window()));
        if (!found.isEmpty()) {
            settle();
            found = audit::auditFocusFrames(root, audit::screenPixels(s.harness->window()));
        }
        return found;
    }

    // The checks of the focus and what floats over the page only (states that differ from the
    // last one by the focus alone).
    void checkFocus(const QString &state)
    {
        settle();
        ++m_states;
        m_last = state;
        QQuickItem *root = s.harness->rootItem();
        QStringList found = audit::auditFocus(root, keyLayer()) + audit::auditTooltip(root) + focusFrameFaults(root);
        found.removeDuplicates();
        for (const QString &f : std::as_const(found))
            m_faults << m_tag + QStringLiteral(" ") + state + QStringLiteral(": ") + f;
        save(state);
    }
    void save(const QString &state)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            audit::screenPixels(s.harness->window()).save(QDir(dir).filePath(m_tag + u'-' + state + QStringLiteral(".png")));
        }
    }

    // Runs every check on what the window shows now and saves the picture.
    void check(const QString &state)
    {
        settle();
        ++m_states;
        m_last = state;
        QQuickItem *root = s.harness->rootItem();
        QStringList found = audit::auditTexts(root, kWholeLabels) + audit::auditElidedNames(root, kSizedByContent)
                            + audit::auditOverlaps(root) + audit::auditPartsOverLayers(root) + audit::auditFocus(root, keyLayer())
                            + audit::auditMessagesOverControls(root) + audit::auditTooltip(root)
                            + focusFrameFaults(root) + audit::auditScrolledViews(root) + audit::auditShapesOutsideClips(root);
        found.removeDuplicates();
        for (const QString &f : std::as_const(found))
            m_faults << m_tag + QStringLiteral(" ") + state + QStringLiteral(": ") + f;
        save(state);
    }

    void prepareMedia()
    {
        // A real video for the player, one still colour (its frames do not change the pixels
        // the checks compare).
        m_video = m_media.filePath(QStringLiteral("Clips/Holiday Clip.mp4"));
        QDir().mkpath(m_media.filePath(QStringLiteral("Clips")));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("color=c=0x203040:size=320x180:rate=25"), QStringLiteral("-t"),
                      QStringLiteral("60"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"),
                      QStringLiteral("+faststart"), m_video});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFile::exists(m_video));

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
        settle();
        // Into a category that lists no channel (never loaded before: it loads first).
        QObject *live = controller();
        const int empty = live->property("categoryNames").toStringList().indexOf(QStringLiteral("Music"));
        QVERIFY(empty > 0);
        if (live->property("zone").toInt() != 2)
            key(Qt::Key_Left);
        for (int i = 0; i < 12 && live->property("focusedCategoryIndex").toInt() != empty; ++i)
            key(live->property("focusedCategoryIndex").toInt() < empty ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(live->property("focusedCategoryIndex").toInt(), empty);
        key(Qt::Key_Right);
        QTRY_VERIFY(!live->property("isLoading").toBool());
        check(QStringLiteral("live-empty"));
    }

    void walkGuide()
    {
        QVERIFY(open(QStringLiteral("/live/epg")));
        QObject *grid = controller();
        // The guide keeps its day for the run: today again.
        QMetaObject::invokeMethod(grid, "goToToday");
        QTRY_VERIFY(!grid->property("isLoading").toBool());
        check(QStringLiteral("guide"));
        key(Qt::Key_Down, 3);
        check(QStringLiteral("guide-rows"));
        // Up from the first row into the bar, then along it: each control shows its tooltip.
        QVERIFY(keyUntil(Qt::Key_Up, [this] { return !s.item(QStringLiteral("epgGridRegion"))->hasActiveFocus(); }, 8));
        QQuickItem *tooltip = s.item(QStringLiteral("focusTooltipPainter"));
        QVERIFY(tooltip);
        for (int i = 0; i < 16; ++i) {
            QTRY_VERIFY(tooltip->isVisible());
            checkFocus(QStringLiteral("guide-bar-%1").arg(i));
            QQuickItem *before = s.harness->window()->activeFocusItem();
            key(Qt::Key_Right);
            if (s.harness->window()->activeFocusItem() == before)
                break;
        }
        QVERIFY(keyUntil(Qt::Key_Down, [this] { return s.item(QStringLiteral("epgGridRegion"))->hasActiveFocus(); }, 4));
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
            settle();
            check(name + QStringLiteral("-detail"));
            if (name == QLatin1String("series")) {
                // Down to the seasons: the focus on the selected season, then on the next one.
                QObject *series = controller();
                QVERIFY(keyUntil(Qt::Key_Down, [series] { return series->property("focusZone").toInt() == 3; }, 6));
                check(QStringLiteral("series-seasons"));
                QVERIFY(keyUntil(Qt::Key_Right, [series] { return series->property("focusedSeasonIndex").toInt() == 1; }, 3));
                check(QStringLiteral("series-season-2"));
            }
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
        settle();
        check(QStringLiteral("settings-bottom"));
        // Held keys: all the way up and back.
        hold(Qt::Key_Up, 60);
        check(QStringLiteral("settings-held-up"));
        hold(Qt::Key_Down, 12);
        check(QStringLiteral("settings-held-down"));
        // A message shown at the top of the page (after a refresh there), then the keys down to
        // "Diagnose Connection": the list scrolls under the message on the way.
        QMetaObject::invokeMethod(settings, "indexOf", Q_RETURN_ARG(int, index), Q_ARG(QString, QStringLiteral("diagnose")));
        const int diagnose = index;
        const auto focusedIndex = [settings] { return settings->property("focusedIndex").toInt(); };
        QVERIFY(keyUntil(Qt::Key_Up, [&] { return focusedIndex() <= 1; }, 40));
        if (auto *snack = settings->property("snackBar").value<SnackBarState *>()) {
            snack->show(QStringLiteral("Playlist refreshed successfully"), QStringLiteral("success"), 60000);
            settle();
            QVERIFY(keyUntil(Qt::Key_Down, [&] { return focusedIndex() >= diagnose - 1; }, 30));
            if (focusedIndex() != diagnose)
                key(focusedIndex() < diagnose ? Qt::Key_Right : Qt::Key_Left);
            QCOMPARE(focusedIndex(), diagnose);
            check(QStringLiteral("settings-snack"));
            snack->hide();
        }
        QMetaObject::invokeMethod(settings, "tapTile", Q_ARG(int, diagnose));
        QObject *diagnosis = settings->property("diagnosis").value<QObject *>();
        QTRY_VERIFY(diagnosis->property("open").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(diagnosis->property("completed").toBool(), 20000);
        check(QStringLiteral("settings-diagnosis"));
        // Every step in: a list taller than its box shows its end (the last step's findings).
        if (QQuickItem *steps = s.item(QStringLiteral("diagnosisSteps"))) {
            const qreal end = steps->property("contentHeight").toReal() - steps->height();
            if (end > 0 && steps->property("contentY").toReal() < end - 1)
                m_faults << m_tag + QStringLiteral(" settings-diagnosis: the steps end %1 px below the list").arg(qRound(end - steps->property("contentY").toReal()));
        }
        key(Qt::Key_Escape);
        QTRY_VERIFY(!diagnosis->property("open").toBool());
        QMetaObject::invokeMethod(settings, "indexOf", Q_RETURN_ARG(int, index), Q_ARG(QString, QStringLiteral("audioLanguage")));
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
        key(Qt::Key_Down);
        check(QStringLiteral("media-card"));
        // The location's options, then "Edit Connection".
        QObject *hub = controller();
        QMetaObject::invokeMethod(hub, "pressAndHoldNetworkCard", Q_ARG(int, 0));
        auto *options = hub->property("options").value<QObject *>();
        QTRY_VERIFY(options->property("open").toBool());
        int edit = -1;
        const QVariantList entries = options->property("options").toList();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i].toMap().value(QStringLiteral("identifier")).toString() == QLatin1String("edit"))
                edit = i;
        }
        QVERIFY(edit >= 0);
        QMetaObject::invokeMethod(options, "tap", Q_ARG(int, edit));
        QTRY_VERIFY(hub->property("addShare").value<QObject *>()->property("open").toBool());
        check(QStringLiteral("media-edit-share"));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!hub->property("addShare").value<QObject *>()->property("open").toBool());
        settle();

        QVERIFY(open(AppRouter::pathWithId(u"/local-media/", m_folderId)));
        QTRY_VERIFY(controller()->property("count").toInt() > 0);
        key(Qt::Key_Down);
        check(QStringLiteral("folder"));

        QVERIFY(open(QStringLiteral("/file-explorer"), QVariantMap{{QStringLiteral("initialPath"), m_media.path()}}));
        check(QStringLiteral("explorer"));

        QVERIFY(open(AppRouter::pathWithId(u"/network-browser/", m_shareId)));
        QTRY_VERIFY_WITH_TIMEOUT(controller()->property("view").toString() != QLatin1String("loading"), 10000);
        settle();
        key(Qt::Key_Down);
        check(QStringLiteral("network"));
        // A file that could not be played: its message keeps clear of the focused card, on
        // the last row too.
        if (auto *snack = controller()->property("snackBar").value<SnackBarState *>()) {
            QObject *browser = controller();
            const auto selected = [browser] { return browser->property("selectedIndex").toInt(); };
            for (const int k : {Qt::Key_Down, Qt::Key_Right}) {
                for (int i = 0; i < 6; ++i) {
                    const int before = selected();
                    key(k);
                    if (selected() == before)
                        break;
                }
            }
            snack->show(QStringLiteral("Concert.mp4 cannot be played: the server refused the file"), QStringLiteral("error"), 60000);
            check(QStringLiteral("network-snack"));
            snack->hide();
        }
    }

    // A movie player over a real video: its controls, the notice of a machine without a
    // sound device, the subtitle dialog opened by keys.
    void walkPlayer()
    {
        QVERIFY(open(QStringLiteral("/player/vod"),
                     QVariantMap{{QStringLiteral("url"), QUrl::fromLocalFile(m_video).toString()},
                                 {QStringLiteral("title"), QStringLiteral("Holiday Clip")},
                                 {QStringLiteral("contentId"), QStringLiteral("layout-clip")},
                                 {QStringLiteral("vodType"), QStringLiteral("movie")}}));
        QObject *player = page()->property("screenState").value<QObject *>();
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->property("showControlsOverlay").toBool(), 10000);
        check(QStringLiteral("player"));
        if (auto *snack = player->property("snackBar").value<SnackBarState *>()) {
            snack->show(PlayerScreenBase::kWithoutSoundNotice, QStringLiteral("info"), 60000);
            QMetaObject::invokeMethod(player, "userActivity");
            QTRY_VERIFY(player->property("showControlsOverlay").toBool());
            check(QStringLiteral("player-sound"));
            snack->hide();
        }
        QMetaObject::invokeMethod(player, "userActivity");
        QTRY_VERIFY(player->property("showControlsOverlay").toBool());
        QVERIFY(focusOn(QStringLiteral("control_subtitles")));
        key(Qt::Key_Return);
        auto *tracks = player->property("trackDialog").value<QObject *>();
        QTRY_VERIFY(tracks->property("shown").toBool());
        check(QStringLiteral("player-subtitles"));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!tracks->property("shown").toBool());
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
        // One live category lists no channel.
        fake::ProviderOptions provider;
        provider.emptyLiveCategories = {5};
        s.start(provider);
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
        // "smoke": two pairs; "wide": 1920x1080 and 800x600; "1280": 1280x720; else all.
        const QString matrix = qEnvironmentVariable("QUILLMERE_LAYOUT_MATRIX");
        const bool smoke = matrix == QLatin1String("smoke");
        for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
            if ((matrix == QLatin1String("wide") && size.width() != 1920) || (matrix == QLatin1String("1280") && size.width() != 1280))
                continue;
            for (const AppInterfaceScale scale :
                 {AppInterfaceScale::Normal, AppInterfaceScale::ExtraLarge, AppInterfaceScale::ExtraExtraLarge}) {
                if (smoke && !((size.width() == 1920 && scale == AppInterfaceScale::Normal)
                               || (size.width() == 1280 && scale == AppInterfaceScale::ExtraExtraLarge)))
                    continue;
                const QString tag = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(scaleName(scale));
                QTest::newRow(qPrintable(tag)) << size << scale;
            }
        }
        if (!smoke && matrix != QLatin1String("1280"))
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

        // A walk that cannot go on ends the pair (its failure is reported).
        const std::function<void()> walks[] = {
            [this] { walkHome(); },
            [this] { walkLive(); },
            [this] { walkGuide(); },
            [this] { walkCatalogue(QStringLiteral("/vod"), QStringLiteral("movies"), m_movieId); },
            [this] { walkCatalogue(QStringLiteral("/series"), QStringLiteral("series"), m_seriesId); },
            [this] { walkSettings(); },
            [this] { walkUsers(); },
            [this] { walkMedia(); },
            [this] { walkPlayer(); },
            [this] { walkRest(); },
        };
        QElapsedTimer clock;
        clock.start();
        QStringList times;
        for (const auto &walk : walks) {
            const qint64 start = clock.elapsed();
            walk();
            times << QString::number((clock.elapsed() - start) / 1000.0, 'f', 1);
            if (QTest::currentTestFailed()) {
                s.router()->go(QStringLiteral("/home"));
                break;
            }
        }
        s.router()->go(QStringLiteral("/home"));

        qInfo("%d states drawn, %lld faults; seconds per walk: %s", m_states, qint64(m_faults.size()),
              qPrintable(times.join(u' ')));
        for (const QString &f : std::as_const(m_faults))
            qInfo("%s", qPrintable(f));
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(u'\n')));
    }
};

QM_TEST_CLASS(TestScreenLayout)
#include "tst_screen_layout.moc"
