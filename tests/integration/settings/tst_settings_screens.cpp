// The settings page behind the router in a window under X11 (Xvfb), opened from the hub: the
// layout with and without a profile, wide and tall, keys through the platform event path, and
// back to the same hub. Screenshots with QUILLMERE_SCREENSHOT_DIR.
#include "../user/user_fixture.h"

#include "presentation/screens/settings/settings_screen_state.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "multi_test.h"
#include "x11_keys.h"

Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SettingsPlugin)

using namespace UserTest;
using Page = SettingsScreenState;

namespace {

bool shown(const QQuickItem *item)
{
    if (!item)
        return false;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    }
    return item->width() > 0 && item->height() > 0;
}

} // namespace

class TestSettingsScreens : public QObject {
    Q_OBJECT

    UserScene s;

    QQuickItem *item(const QString &name) const
    {
        QQuickItem *screen = s.item(QStringLiteral("settingsScreen"));
        return screen ? testsupport::findItem(screen, name) : nullptr;
    }
    Page *page() const
    {
        QQuickItem *screen = s.item(QStringLiteral("settingsScreen"));
        return screen ? screen->findChild<Page *>(QStringLiteral("settingsState")) : nullptr;
    }
    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QVERIFY(s.harness->waitForFrame());
        QVERIFY(!s.harness->saveScreenshot(dir, name).isEmpty());
    }

private slots:
    void init() { s.start(); }
    void cleanup() { s.stop(); }

    void pageAndWayBack_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("profile");
        QTest::newRow("1920x1080 profile") << QSize(1920, 1080) << true;
        QTest::newRow("800x1280 profile") << QSize(800, 1280) << true;
        QTest::newRow("1920x1080 none") << QSize(1920, 1080) << false;
        QTest::newRow("800x1280 none") << QSize(800, 1280) << false;
    }
    void pageAndWayBack()
    {
        QFETCH(QSize, size);
        QFETCH(bool, profile);
        const QString tag = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height())
                                .arg(profile ? QStringLiteral("profile") : QStringLiteral("none"));
        if (profile) {
            s.setAccount(QStringLiteral("Active"), QDateTime(QDate(2027, 12, 31), QTime(12, 0)));
            QVERIFY(!s.signInXtream(QStringLiteral("Living Room")).isEmpty());
            QVERIFY(s.show(size));
        } else {
            s.services->localMediaMode()->enable();
            QVERIFY(s.show(size));
        }
        QTRY_VERIFY(s.home() && s.home()->started());
        HomeScreenState *hub = s.home();
        QCoro::Task<QVariant> pushing = s.router()->push(QStringLiteral("/settings"));
        Q_UNUSED(pushing);
        QTRY_VERIFY(page());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("settingsKeys"));
        QCOMPARE(s.router()->depth(), 2);

        // What the page shows.
        QCOMPARE(shown(item(QStringLiteral("settingsAccount"))), profile);
        QCOMPARE(item(QStringLiteral("settingTile_diagnose")) != nullptr, profile);
        QVERIFY(shown(item(QStringLiteral("settingTile_vodEngine"))));
        if (profile)
            QCOMPARE(item(QStringLiteral("settingsAccountExpiry"))->property("text").toString(),
                     QStringLiteral("Expires: 31/12/2027"));
        // Wide: the on-demand engine beside an empty cell; tall: one column.
        QQuickItem *vod = item(QStringLiteral("settingTile_vodEngine"));
        QQuickItem *live = item(QStringLiteral("settingTile_liveEngine"));
        if (size.width() > size.height()) {
            QVERIFY(item(QStringLiteral("settingEmptyCell")));
            QVERIFY(vod->width() < item(QStringLiteral("settingTile_about"))->width() / 2 + 1);
        } else {
            QCOMPARE(vod->width(), live->width());
            QVERIFY(vod->mapToScene(QPointF()).y() > live->mapToScene(QPointF()).y());
            QCOMPARE(vod->mapToScene(QPointF()).x(), live->mapToScene(QPointF()).x());
        }
        save(QStringLiteral("settings-") + tag);

        // Down to "About" by keys; the list scrolls it into view.
        for (int i = 0; i < 40 && page()->focusedKey() != QStringLiteral("about"); ++i)
            s.press(Qt::Key_Down);
        QCOMPARE(page()->focusedKey(), QStringLiteral("about"));
        // The whole tile comes into view, and the focus stays on it once the page has started.
        QTRY_VERIFY(item(QStringLiteral("settingTile_about"))->mapToScene(QPointF()).y() < size.height());
        QTRY_VERIFY(item(QStringLiteral("settingTile_about"))->mapToScene(QPointF(0, item(QStringLiteral("settingTile_about"))->height())).y()
                    <= size.height());
        QCOMPARE(page()->focusedKey(), QStringLiteral("about"));
        save(QStringLiteral("settings-") + tag + QStringLiteral("-bottom"));
        // About by select, closed by back; a choice dialog by select, closed by back.
        s.press(Qt::Key_Return);
        QTRY_VERIFY(page()->isAboutOpen());
        QTRY_VERIFY(shown(item(QStringLiteral("settingsAboutText"))));
        save(QStringLiteral("settings-") + tag + QStringLiteral("-about"));
        s.press(Qt::Key_Escape);
        QTRY_VERIFY(!page()->isAboutOpen());
        QCOMPARE(s.router()->depth(), 2);

        // Escape goes back to the same hub, whose start-up work does not run again.
        const int steps = int(hub->startupSteps().size());
        s.harness->keyPress(Qt::Key_Escape);
        QCOMPARE(s.router()->depth(), 2);
        s.harness->keyRelease(Qt::Key_Escape);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(s.router()->depth(), 1);
        QTRY_VERIFY(!s.item(QStringLiteral("settingsScreen")));
        QCOMPARE(s.home(), hub);
        QCOMPARE(int(hub->startupSteps().size()), steps);
    }

    // Keys as an X11 keyboard or remote sends them (xdotool): arrows, a held arrow's
    // auto-repeat, Return, XF86Back. The choice dialog and the logout question are opened,
    // looked at and closed by back with nothing changed; XF86Back leaves for the hub.
    void x11Keys()
    {
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        s.setAccount(QStringLiteral("Active"), QDateTime(QDate(2027, 12, 31), QTime(12, 0)));
        QVERIFY(!s.signInXtream(QStringLiteral("Living Room")).isEmpty());
        QVERIFY(s.show(QSize(1920, 1080)));
        QTRY_VERIFY(s.home() && s.home()->started());
        QCoro::Task<QVariant> pushing = s.router()->push(QStringLiteral("/settings"));
        Q_UNUSED(pushing);
        QTRY_VERIFY(page());
        QTRY_VERIFY(s.item(QStringLiteral("settingsScreen"))->property("started").toBool());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("settingsKeys"));
        const QWindow *window = s.harness->window();
        const auto key = [window](const char *name) { return x11keys::key(window, QString::fromLatin1(name)); };

        // Account block, "Refresh Playlist", "Pre-Buffer Duration".
        QCOMPARE(page()->focusedKey(), QStringLiteral("account"));
        QVERIFY(key("Down"));
        QVERIFY(key("Down"));
        QTRY_COMPARE(page()->focusedKey(), QStringLiteral("preBuffer"));
        const QString before = page()->tile(QStringLiteral("preBuffer")).value(QStringLiteral("value")).toString();
        QVERIFY(key("Return"));
        QTRY_VERIFY(page()->isChoiceOpen());
        QTRY_VERIFY(shown(item(QStringLiteral("settingsChoiceTitle"))));
        QCOMPARE(page()->choiceFocused(), qMax(0, page()->choiceTicked()));
        const int first = page()->choiceFocused();
        QVERIFY(key("Down"));
        QTRY_COMPARE(page()->choiceFocused(), first + 1);
        save(QStringLiteral("settings-choice"));
        QVERIFY(key("XF86Back"));
        QTRY_VERIFY(!page()->isChoiceOpen());
        QCOMPARE(page()->tile(QStringLiteral("preBuffer")).value(QStringLiteral("value")).toString(), before);
        QCOMPARE(page()->focusedKey(), QStringLiteral("preBuffer"));
        QCOMPARE(s.router()->depth(), 2);

        // Up to "Refresh Playlist", right to "Logout": the question, closed by back.
        QVERIFY(key("Up"));
        QTRY_COMPARE(page()->focusedKey(), QStringLiteral("refresh"));
        QVERIFY(key("Right"));
        QTRY_COMPARE(page()->focusedKey(), QStringLiteral("logout"));
        QVERIFY(key("Return"));
        QTRY_VERIFY(page()->isLogoutOpen());
        QTRY_VERIFY(shown(item(QStringLiteral("settingsLogoutText"))));
        QCOMPARE(page()->logoutFocused(), 0);
        save(QStringLiteral("settings-logout"));
        QVERIFY(key("XF86Back"));
        QTRY_VERIFY(!page()->isLogoutOpen());
        QVERIFY(!s.services->activeUser()->userId().isEmpty());
        QCOMPARE(s.router()->depth(), 2);

        // A held Down walks on with the auto-repeat; the tile it stops on is in view.
        QVERIFY(x11keys::hold(window, QStringLiteral("Down"), 6));
        QTRY_VERIFY(page()->focusedIndex() >= page()->indexOf(QStringLiteral("subtitleLanguage")));
        QTest::qWait(100);
        QQuickItem *tile = item(QStringLiteral("settingTile_") + page()->focusedKey());
        QVERIFY(tile);
        QTRY_VERIFY(tile->mapToScene(QPointF(0, tile->height())).y() <= 1080 && tile->mapToScene(QPointF()).y() >= 64);

        // XF86Back leaves for the hub.
        QVERIFY(key("XF86Back"));
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(s.router()->depth(), 1);
    }
};

QM_TEST_CLASS(TestSettingsScreens)
#include "tst_settings_screens.moc"
