// The settings page behind the router in a window under X11 (Xvfb), opened from the hub: the
// layout with and without a profile, wide and tall, keys through the platform event path, and
// back to the same hub. Screenshots with QUILLMERE_SCREENSHOT_DIR.
#include "../user/user_fixture.h"

#include "presentation/screens/settings/settings_screen_state.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "multi_test.h"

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
        return screen ? HomeScene::findItem(screen, name) : nullptr;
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
};

QM_TEST_CLASS(TestSettingsScreens)
#include "tst_settings_screens.moc"
