// The hub drawn in a real window (X11 under Xvfb) at 1920x1080 and 400x700 with fixture data:
// every text of the header and the cards fits its box without being cut, nothing overlaps, and
// the dialogs and the snack bar sit inside the window. With QUILLMERE_SCREENSHOT_DIR set, each
// state is saved as a PNG to be looked at.
#include "home_scene.h"
#include "multi_test.h"

#include <QCursor>
#include <QtQml/qqmlextensionplugin.h>

// Measures the rendered hub by geometry: items are looked up by objectName, their painted
// rectangles are mapped into a common frame, and containment and overlap are asserted there. One
// HomeScene is shared by the helpers and rebuilt around each data row by init and cleanup. A test
// first seeds the profile, provider replies or media mode, then opens the window, waits for the
// state it wants, and only then runs the check helpers and saves a picture. The helpers assert for
// themselves, so a failed check ends that helper and marks the running test as failed.
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)

using namespace HomeSceneTest;

namespace {

// Gives the item's whole box in the frame's coordinates, with the offsets and transforms of the
// items between them applied, so boxes with different parents can be compared.
QRectF rectIn(const QQuickItem *item, const QQuickItem *frame)
{
    return item->mapRectToItem(frame, QRectF(0, 0, item->width(), item->height()));
}

// The item must not be null, because its size is read after the walk whatever the walk did.
bool shown(const QQuickItem *item)
{
    // An item's opacity property holds only its own value, so the ancestors are walked too: a
    // fully opaque text inside a panel at opacity 0 counts as not shown.
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    }
    // An item without area, such as a text with nothing in it, counts as not shown even when it is
    // visible.
    return item->width() > 0 && item->height() > 0;
}

// Visible texts and the symbol tile of a card, by objectName.
QList<QQuickItem *> parts(QQuickItem *root, const QStringList &names)
{
    QList<QQuickItem *> found;
    // A std::function rather than auto, because the lambda has to call itself by name. The walk is
    // depth first with parents before children, which fixes the order of the result.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (names.contains(item->objectName()) && shown(item))
            found << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// The painted extent of a text (its box may be wider than the glyphs).
QRectF textRect(QQuickItem *text, const QQuickItem *frame)
{
    // The smaller of box and content is taken, so the rectangle never exceeds the text's own box.
    // Text that does not fit therefore has to be caught through the truncated property, which the
    // callers check separately.
    const qreal w = std::min(text->width(), text->property("contentWidth").toReal());
    const qreal h = std::min(text->height(), text->property("contentHeight").toReal());
    qreal x = 0;
    // Only centring moves the rectangle: a box 200 wide with 120 of content starts at x = 40. Any
    // other alignment is measured from the left edge, and the height always from the top.
    if (text->property("horizontalAlignment").toInt() == Qt::AlignHCenter)
        x = (text->width() - w) / 2;
    return text->mapRectToItem(frame, QRectF(x, 0, w, h));
}

} // namespace

class TestHomeScreens : public QObject {
    Q_OBJECT

    HomeScene s;

    void save(const QString &name)
    {
        // Without the variable this does nothing, so the layout checks run the same with or
        // without pictures. With it, a picture that could not be saved fails the test.
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QVERIFY(!s.harness->saveScreenshot(dir, name).isEmpty());
    }

    // Needs the started scene, since it reads its clock, and runs before the window is shown so
    // that the hub starts with this data.
    void fixture(bool catalogue)
    {
        UsersCompanion row;
        row.expDate = QDateTime(QDate(2029, 6, 1), QTime(12, 0));
        // The sync times are taken from the scene's clock, not the system's, so their age is
        // fixed: one lies within the last day, the other more than a day back.
        row.lastLiveSyncAt = s.clock->now().addSecs(-2 * 3600);
        row.lastVodSyncAt = s.clock->now().addSecs(-26 * 3600);
        s.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Alexandra Montgomery"), row);
        if (catalogue)
            s.fillCatalogue(QStringLiteral("p1"), 48, 120, 36);
    }

    // Every card: its texts and tile lie inside it, do not overlap each other and are not cut.
    void checkCards()
    {
        // The positioners place a changed card's lines when the window polishes: at its next frame.
        QVERIFY(s.harness->waitForFrame());
        HomeScreenState *home = s.home();
        for (int i = 0; i < home->cards()->rowCount(); ++i) {
            QQuickItem *card = s.item(QStringLiteral("homeCard%1").arg(i));
            QVERIFY(card);
            const QRectF box(0, 0, card->width(), card->height());
            const QList<QQuickItem *> texts = parts(card, {"cardTitle", "cardLine", "cardStateLine", "cardSubtitle",
                                                           "cardCountText", "cardSyncText"});
            // Hidden parts are left out of the list, so without this minimum a card that drew no
            // text would pass the loop below unchecked.
            QVERIFY2(texts.size() >= 2, qPrintable(QString::number(i)));
            // Holds the rectangles already passed. Each text is compared with those before it,
            // which covers every pair once.
            QList<QRectF> taken;
            for (QQuickItem *text : texts) {
                // The painted extent is used because two boxes may overlap harmlessly where
                // neither has glyphs.
                const QRectF r = textRect(text, card);
                const QString what = QStringLiteral("card %1 %2 \"%3\"").arg(i).arg(text->objectName(), text->property("text").toString());
                QVERIFY2(box.contains(r), qPrintable(what));
                QVERIFY2(!text->property("truncated").toBool(), qPrintable(what + QStringLiteral(" is cut")));
                for (const QRectF &other : std::as_const(taken))
                    QVERIFY2(!r.intersects(other), qPrintable(what + QStringLiteral(" overlaps")));
                taken << r;
            }
            // A card without a visible tile skips this loop. The tile is not added to the taken
            // list, so the badges below are compared with texts only.
            for (QQuickItem *tile : parts(card, {"cardTile"})) {
                const QRectF r = rectIn(tile, card);
                QVERIFY2(box.contains(r), qPrintable(QStringLiteral("card %1 tile").arg(i)));
                for (const QRectF &other : std::as_const(taken))
                    QVERIFY2(!r.intersects(other), qPrintable(QStringLiteral("card %1 tile overlaps a text").arg(i)));
            }
            // Badge and spinner only have to stay clear of the texts; lying over the tile or past
            // the card's edge is not checked.
            for (QQuickItem *badge : parts(card, {"cardBadge", "cardSpinner"})) {
                const QRectF r = rectIn(badge, card);
                for (const QRectF &other : std::as_const(taken))
                    QVERIFY2(!r.intersects(other), qPrintable(QStringLiteral("card %1 badge overlaps a text").arg(i)));
            }
        }
        // Cards do not overlap each other and stay inside the window width.
        for (int i = 0; i < home->cards()->rowCount(); ++i) {
            QQuickItem *a = s.item(QStringLiteral("homeCard%1").arg(i));
            const QRectF ra = rectIn(a, s.harness->rootItem());
            // Only left and right are limited: a card may reach below the window's bottom edge.
            QVERIFY(ra.left() >= 0 && ra.right() <= s.harness->rootItem()->width());
            // Starting at i + 1 compares each pair once and never a card with itself; six cards
            // give 15 pairs.
            for (int j = i + 1; j < home->cards()->rowCount(); ++j) {
                const QRectF rb = rectIn(s.item(QStringLiteral("homeCard%1").arg(j)), s.harness->rootItem());
                QVERIFY2(!ra.intersects(rb), qPrintable(QStringLiteral("cards %1 and %2").arg(i).arg(j)));
            }
        }
    }

    // The header: greeting, name and expiry are whole and clear of the three buttons.
    void checkHeader()
    {
        QQuickItem *hero = s.item(QStringLiteral("homeHero"));
        QVERIFY(hero);
        const QRectF box(0, 0, hero->width(), hero->height());
        // The buttons are collected first so that each text can be tested against all three.
        QList<QRectF> buttons;
        for (const QString &name : {QStringLiteral("userButton"), QStringLiteral("feedbackButton"), QStringLiteral("exitButton")}) {
            QQuickItem *button = s.item(name);
            QVERIFY(button && shown(button));
            buttons << rectIn(button, hero);
            QVERIFY2(box.contains(buttons.constLast()), qPrintable(name));
        }
        QList<QRectF> texts;
        for (QQuickItem *text : parts(hero, {"homeGreeting", "homeUserName", "homeExpiry"})) {
            const QRectF r = textRect(text, hero);
            const QString what = text->objectName() + QStringLiteral(" \"") + text->property("text").toString() + u'"';
            QVERIFY2(box.contains(r), qPrintable(what));
            QVERIFY2(!text->property("truncated").toBool(), qPrintable(what + QStringLiteral(" is cut")));
            for (const QRectF &b : std::as_const(buttons))
                QVERIFY2(!r.intersects(b), qPrintable(what + QStringLiteral(" overlaps a button")));
            for (const QRectF &t : std::as_const(texts))
                QVERIFY2(!r.intersects(t), qPrintable(what + QStringLiteral(" overlaps a text")));
            texts << r;
        }
        // Hidden texts are dropped by the lookup, so a missing expiry would otherwise go
        // unnoticed. The check therefore suits only a hub whose profile has an expiry date.
        QCOMPARE(texts.size(), 3);
    }

    void checkInsideWindow(const QString &name)
    {
        // Several dialogs use the same panel name. Only shown items are returned, so the first
        // match belongs to a dialog that is open.
        const QList<QQuickItem *> found = parts(s.harness->rootItem(), {name});
        QVERIFY2(!found.isEmpty(), qPrintable(name));
        QQuickItem *item = found.first();
        const QRectF r = rectIn(item, s.harness->rootItem());
        QVERIFY2(QRectF(0, 0, s.harness->rootItem()->width(), s.harness->rootItem()->height()).contains(r), qPrintable(name));
    }

private slots:
    // Runs before each data row, not just each test, so no row sees the profile or faults of
    // another.
    void init()
    {
        // The pointer out of the way: a card under it would take the highlight.
        QCursor::setPos(QPoint(0, 0));
        s.start();
    }
    void cleanup() { s.stop(); }

    void layouts_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("catalogue");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << true;
        QTest::newRow("400x700") << QSize(400, 700) << true;
        QTest::newRow("1280x720") << QSize(1280, 720) << true;
        QTest::newRow("1920x1080 before any download") << QSize(1920, 1080) << false;
        QTest::newRow("400x700 before any download") << QSize(400, 700) << false;
    }
    void layouts()
    {
        QFETCH(QSize, window);
        QFETCH(bool, catalogue);
        fixture(catalogue);
        QVERIFY(s.showAndStart(window));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        HomeScreenState *home = s.home();
        // The counts reach the cards after the hub has started, so the test waits for them before
        // measuring.
        if (catalogue)
            QTRY_COMPARE(home->liveCount(), qint64(48));
        // The 400 wide window gives two columns, the 1280 and 1920 wide ones three.
        QCOMPARE(home->columnCount(), window.width() < 500 ? 2 : 3);
        checkHeader();
        checkCards();
        // Spaces become underscores for the file name, as in home_400x700_before_any_download.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        save(QStringLiteral("home_") + tag);

        // A focused card further down, and the header with a tooltip.
        s.press(Qt::Key_Down);
        // With three columns the focus goes 0, 3, 4; with two it goes 0, 2, 3. Either way the
        // first Up below lands on card 1 and the second reaches the header.
        s.press(Qt::Key_Right);
        save(QStringLiteral("home_") + tag + QStringLiteral("_card_focus"));
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Right);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("feedbackButton"));
        QTRY_VERIFY(FocusTooltipService::instance()->isShown());
        // Being shown is not enough for the picture: the tooltip must also have reached nearly
        // full opacity.
        QTRY_VERIFY(s.item(QStringLiteral("focusTooltipPainter"))->opacity() > 0.99);
        save(QStringLiteral("home_") + tag + QStringLiteral("_header_focus"));
        // Leaves the header for the grid, so that Escape is pressed on the hub's key listener.
        s.press(Qt::Key_Down);

        // The exit dialog.
        s.press(Qt::Key_Escape);
        checkInsideWindow(QStringLiteral("dialogPanel"));
        save(QStringLiteral("home_") + tag + QStringLiteral("_exit_dialog"));
        s.press(Qt::Key_Escape);

        if (!catalogue) {
            // A section downloading: progress bar, text and spinner on its card.
            fake::Fault slow;
            slow.path = QStringLiteral("/player_api.php");
            slow.action = QStringLiteral("get_live_streams");
            // Holding back the live stream reply keeps the section in its downloading state long
            // enough to be measured and saved.
            slow.delayMs = 1500;
            s.provider->addFault(slow);
            s.clock->advance(1000);
            home->cardTapped(0);
            QTRY_COMPARE(s.services->contentDownload()->liveStatus(), ContentDownloadStatus::Downloading);
            QTRY_VERIFY(shown(s.item(QStringLiteral("cardSpinner"))));
            // The card's column places its new line in the next layout pass, before a frame.
            QVERIFY(s.harness->waitForFrame());
            checkCards();
            save(QStringLiteral("home_") + tag + QStringLiteral("_downloading"));
            QTRY_COMPARE_WITH_TIMEOUT(s.services->contentDownload()->liveStatus(), ContentDownloadStatus::Downloaded, 20000);
            // Waits for the whole sync to end, so no card changes while the finished layout is
            // measured.
            QTRY_VERIFY_WITH_TIMEOUT(!s.services->sync()->isRunning(), 20000);
            QTRY_VERIFY(home->liveCount() > 0);
            checkCards();
        }
    }

    void ownMediaOnly()
    {
        // Set before the window opens, and with no profile added, so the hub comes up with two
        // cards and no expiry.
        s.services->localMediaMode()->enable();
        QVERIFY(s.showAndStart(QSize(400, 700)));
        QCOMPARE(s.home()->cards()->rowCount(), 2);
        QCOMPARE(s.text(QStringLiteral("homeGreeting")), QStringLiteral("Welcome"));
        QVERIFY(!shown(s.item(QStringLiteral("homeExpiry"))));
        checkCards();
        save(QStringLiteral("home_own_media_400x700"));
    }

    void validationDialogAndSnackBar_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("400x700") << QSize(400, 700);
    }
    void validationDialogAndSnackBar()
    {
        QFETCH(QSize, window);
        fixture(true);
        // The login itself is accepted and the expiry, the start of 2030 in UTC, is later than the
        // stored one, which leaves the status as the reason for the dialog. The reply must be in
        // place before the hub starts its check.
        s.provider->setAuthReply(QByteArrayLiteral(
            R"({"user_info":{"username":"user","password":"pass","auth":1,"status":"Banned","exp_date":"1893456000"},"server_info":{}})"));
        QVERIFY(s.show(window));
        QTRY_VERIFY(s.home() && s.home()->started());
        // The check waits for this delay on the scene's clock, so the test moves the clock on once
        // the hub has started.
        s.clock->advance(HomeScreenState::kStartDelayMs);
        QTRY_VERIFY(shown(s.item(QStringLiteral("validationDialog"))));
        QCOMPARE(s.text(QStringLiteral("validationTitle")), QStringLiteral("Access Revoked"));
        QCOMPARE(s.text(QStringLiteral("validationLine1")), QStringLiteral("Status: Banned"));
        checkInsideWindow(QStringLiteral("dialogPanel"));
        for (const QString &name : {QStringLiteral("validationTitle"), QStringLiteral("validationLine0"),
                                    QStringLiteral("validationLine1"), QStringLiteral("validationLine2")}) {
            QQuickItem *text = s.item(name);
            QVERIFY2(text && !text->property("truncated").toBool(), qPrintable(name));
        }
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        save(QStringLiteral("validation_revoked_") + tag);

        // The snack bar of a long press on Radio, once the dialog is out of the way.
        s.home()->validationDialogs()->closeAll();
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        // Calls the state directly instead of holding a key, so neither the focus nor the hold
        // time matters here.
        s.home()->cardLongPressed(3);
        QTRY_VERIFY(shown(s.item(QStringLiteral("snackBar"))));
        checkInsideWindow(QStringLiteral("snackBar"));
        QVERIFY(!s.item(QStringLiteral("snackText"))->property("truncated").toBool());
        save(QStringLiteral("snack_radio_") + tag);
    }
};

QM_TEST_CLASS(TestHomeScreens)
#include "tst_home_screens.moc"
