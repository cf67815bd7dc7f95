// The hub in a window behind the router: key walks through the platform event path (with
// synthesised X11 auto-repeat pairs, as offscreen key presses never repeat), the focus moving
// between the key listener and the header buttons, dialogs taking and giving back the focus.
#include "home_scene.h"
#include "multi_test.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin)

using namespace HomeSceneTest;

namespace {

fake::ProviderOptions smallCatalogue()
{
    fake::ProviderOptions options;
    options.liveCount = 10;
    options.vodCount = 12;
    options.seriesCount = 3;
    options.categoriesPerSection = 2;
    options.programmesPerChannel = 2;
    return options;
}

} // namespace

class TestHomeQuick : public QObject {
    Q_OBJECT

    HomeScene s;

    bool cardFocused(int index)
    {
        QQuickItem *card = s.item(QStringLiteral("homeCard%1").arg(index));
        return card && card->property("cardFocused").toBool();
    }

private slots:
    void init()
    {
        s.start(smallCatalogue());
        // The provider reports a later expiry than stored: the check stores it and the header
        // follows.
        UsersCompanion row;
        row.expDate = QDateTime(QDate(2029, 6, 1), QTime(12, 0));
        s.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"), row);
        s.fillCatalogue(QStringLiteral("p1"), 3, 4, 5);
    }
    void cleanup() { s.stop(); }

    void routeOpensTheHubWithFocusOnTheGrid()
    {
        QVERIFY(s.showAndStart(QSize(1280, 720)));
        QCOMPARE(s.services->router()->location(), QStringLiteral("/home"));
        QVERIFY(!s.item(QStringLiteral("placeholderScreen")));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        QVERIFY(cardFocused(0));
        QCOMPARE(s.text(QStringLiteral("homeGreeting")), QStringLiteral("Welcome back, "));
        QCOMPARE(s.text(QStringLiteral("homeUserName")), QStringLiteral("Main"));
        // The check against the provider stored its expiry date.
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QDate expiry = QDateTime::fromSecsSinceEpoch(1893456000).toLocalTime().date();
        QTRY_COMPARE(s.text(QStringLiteral("homeExpiry")),
                     QStringLiteral("(Expires: ") + us.toString(expiry, QStringLiteral("MMM d, yyyy")) + u')');
        // The advertising slot takes no space.
        QQuickItem *banner = s.item(QStringLiteral("bannerAdSlot"));
        QVERIFY(banner);
        QCOMPARE(banner->width(), 0.0);
        QCOMPARE(banner->height(), 0.0);
        // The house card renders nothing: no size, and its card is never made.
        QQuickItem *nativeAd = s.item(QStringLiteral("nativeAdCard"));
        QVERIFY(nativeAd);
        QCOMPARE(nativeAd->width(), 0.0);
        QCOMPARE(nativeAd->height(), 0.0);
        QVERIFY(!nativeAd->isVisible());
        QCOMPARE(nativeAd->childItems().size(), 1); // its loader, which made nothing
        QVERIFY(!nativeAd->childItems().first()->property("item").value<QObject *>());
        // Counts arrived on the cards.
        QQuickItem *live = s.item(QStringLiteral("homeCard0"));
        QVERIFY(live);
        QCOMPARE(live->property("lineText").toString().left(13), QStringLiteral("3 Channels \u2022 "));
    }

    void keyWalkOverGridAndHeader()
    {
        QVERIFY(s.showAndStart(QSize(1920, 1080)));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        HomeScreenState *home = s.home();
        // A held Right: press plus auto-repeat pairs; it stops at the row's end (no wrap).
        s.harness->keyPress(Qt::Key_Right);
        for (int i = 0; i < 4; ++i)
            s.harness->autoRepeatStep(Qt::Key_Right);
        s.harness->keyRelease(Qt::Key_Right);
        QCOMPARE(home->focusedIndex(), 2);
        QVERIFY(cardFocused(2) && !cardFocused(0));
        s.press(Qt::Key_Down);
        QCOMPARE(home->focusedIndex(), 5);
        s.press(Qt::Key_Down);
        QCOMPARE(home->focusedIndex(), 5);
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Up);
        // The header: the user button holds the focus and shows its tooltip below it.
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        QVERIFY(home->userButtonFocused());
        QVERIFY(!cardFocused(2));
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("Manage Users"));
        s.press(Qt::Key_Left);
        QCOMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        s.press(Qt::Key_Right);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("feedbackButton"));
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("Submit Feedback"));
        s.press(Qt::Key_Right);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("exitButton"));
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("Exit App"));
        s.press(Qt::Key_Right);
        QCOMPARE(s.activeFocusName(), QStringLiteral("exitButton"));
        // Down: back to the grid, on the first card.
        s.press(Qt::Key_Down);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        QCOMPARE(home->focusedIndex(), 0);
        QVERIFY(cardFocused(0));
        QTRY_VERIFY(!FocusTooltipService::instance()->isShown());
    }

    void compactWindowHasTwoColumns()
    {
        QVERIFY(s.showAndStart(QSize(400, 700)));
        HomeScreenState *home = s.home();
        QCOMPARE(home->columnCount(), 2);
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Right);
        QCOMPARE(home->focusedIndex(), 1);
        s.harness->keyPress(Qt::Key_Down);
        for (int i = 0; i < 3; ++i)
            s.harness->autoRepeatStep(Qt::Key_Down);
        s.harness->keyRelease(Qt::Key_Down);
        QCOMPARE(home->focusedIndex(), 5);
        s.press(Qt::Key_Right);
        QCOMPARE(home->focusedIndex(), 5);
        // Both cards of a row share one row: the grid lays them out in two columns.
        QQuickItem *a = s.item(QStringLiteral("homeCard4"));
        QQuickItem *b = s.item(QStringLiteral("homeCard5"));
        QVERIFY(a && b);
        QCOMPARE(a->y(), b->y());
        QVERIFY(b->x() > a->x());
    }

    void heldEnterRefreshesAndTheReleaseOpensNothing()
    {
        QVERIFY(s.showAndStart(QSize(1920, 1080)));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        s.press(Qt::Key_Right); // Movies
        const int before = s.services->router()->depth();
        s.holdKey(Qt::Key_Return, 1200);
        QCOMPARE(s.services->router()->depth(), before);
        QTRY_VERIFY_WITH_TIMEOUT(s.item(QStringLiteral("snackBar"))->isVisible(), 20000);
        QCOMPARE(s.text(QStringLiteral("snackText")), QStringLiteral("Movies refreshed successfully"));
        QTRY_COMPARE_WITH_TIMEOUT(s.home()->vodCount(), qint64(12), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.services->sync()->isRunning(), 20000);

        // Released after 0.9 s it is a select: the movie browser opens; Escape there (its
        // sidebar has the focus) comes back and the hub has the focus again.
        s.clock->advance(4000);
        s.holdKey(Qt::Key_Return, 900);
        QCOMPARE(s.services->router()->location(), QStringLiteral("/vod"));
        QTRY_VERIFY(s.item(QStringLiteral("vodCategoriesScreen")));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("catalogueKeyListener"));
        s.press(Qt::Key_Escape);
        QCOMPARE(s.services->router()->location(), QStringLiteral("/home"));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        QVERIFY(cardFocused(1));
    }

    void exitDialogTakesTheFocusOnNo()
    {
        QVERIFY(s.showAndStart(QSize(1280, 720)));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        s.press(Qt::Key_Escape);
        QQuickItem *dialog = s.item(QStringLiteral("exitDialog"));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(s.activeFocusName(), QStringLiteral("exitDialog"));
        QVERIFY(s.item(QStringLiteral("exitNoButton"))->property("marked").toBool());
        QVERIFY(!s.item(QStringLiteral("exitYesButton"))->property("marked").toBool());
        QCOMPARE(s.text(QStringLiteral("exitDialogText")), QStringLiteral("Are you sure you want to quit the application?"));
        s.press(Qt::Key_Right);
        QVERIFY(s.item(QStringLiteral("exitYesButton"))->property("marked").toBool());
        s.press(Qt::Key_Left);
        // Keys do not reach the hub underneath.
        s.press(Qt::Key_Down);
        QCOMPARE(s.home()->focusedIndex(), 0);
        s.press(Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));

        // Enter on the exit button opens it on the key-down; the release does not answer it.
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Right);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("exitButton"));
        s.harness->keyPress(Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(!s.home()->isSelectHoldRunning());
        s.harness->autoRepeatStep(Qt::Key_Return);
        s.harness->keyRelease(Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        s.press(Qt::Key_Return); // "No"
        QVERIFY(!dialog->isVisible());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("exitButton"));
        // Backspace on the hub opens it too.
        s.press(Qt::Key_Down);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        s.press(Qt::Key_Backspace);
        QVERIFY(dialog->isVisible());
        s.press(Qt::Key_Backspace);
        QVERIFY(!dialog->isVisible());
    }

    void feedbackFormClosesByKeyOrTapOutside()
    {
        QVERIFY(s.showAndStart(QSize(1280, 720)));
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Right);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("feedbackButton"));
        s.press(Qt::Key_Return);
        QQuickItem *dialog = s.item(QStringLiteral("feedbackDialog"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(s.text(QStringLiteral("feedbackTitle")), QStringLiteral("Submit Feedback"));
        // The focus starts on the title field.
        QTRY_VERIFY(s.item(QStringLiteral("feedbackTitleField"))->property("hasFocus").toBool());
        s.press(Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("feedbackButton"));
        s.press(Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        s.harness->mouseClick(QPointF(5, 5));
        QVERIFY(!dialog->isVisible());
    }

    // The focus drawn is the focus that acts: Down from the message field draws Submit focused,
    // and Return then submits (here: the missing title is reported) instead of going to the field.
    void feedbackSubmitDrawnFocusedTakesReturn()
    {
        QVERIFY(s.showAndStart(QSize(1280, 720)));
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Right);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("feedbackButton"));
        s.press(Qt::Key_Return);
        QQuickItem *message = s.item(QStringLiteral("feedbackMessageField"));
        QTRY_VERIFY(s.item(QStringLiteral("feedbackTitleField"))->property("hasFocus").toBool());
        s.press(Qt::Key_Down);
        QTRY_VERIFY(message->property("hasFocus").toBool());
        s.press(Qt::Key_Return); // edit
        s.press(Qt::Key_H);
        s.press(Qt::Key_I);
        QTRY_COMPARE(message->property("text").toString(), QStringLiteral("hi"));
        s.press(Qt::Key_Down); // from its last line: Submit
        QTRY_VERIFY(s.item(QStringLiteral("feedbackSubmit"))->property("selected").toBool());
        QTRY_VERIFY(!message->property("hasFocus").toBool());
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.text(QStringLiteral("feedbackError")), QStringLiteral("Please enter a title"));
        QCOMPARE(message->property("text").toString(), QStringLiteral("hi"));
        // Up goes back to the message field, which has the keys again.
        s.press(Qt::Key_Up);
        QTRY_VERIFY(message->property("hasFocus").toBool());
    }

    void validationDialogTakesTheKeysAndGivesThemBack()
    {
        s.provider->setAuthReply(QByteArrayLiteral(
            R"({"user_info":{"username":"user","password":"pass","auth":1,"status":"Active","exp_date":"1000000000"},"server_info":{}})"));
        QVERIFY(s.show(QSize(1280, 720)));
        QTRY_VERIFY(s.home() && s.home()->started());
        s.clock->advance(HomeScreenState::kStartDelayMs);
        QTRY_VERIFY(s.item(QStringLiteral("validationDialog"))->isVisible());
        QCOMPARE(s.activeFocusName(), QStringLiteral("validationDialog"));
        QCOMPARE(s.text(QStringLiteral("validationTitle")), QStringLiteral("Subscription Expired"));
        QVERIFY(s.item(QStringLiteral("validationButton0"))->property("marked").toBool());
        s.press(Qt::Key_Escape); // not dismissible
        QVERIFY(s.item(QStringLiteral("validationDialog"))->isVisible());
        s.press(Qt::Key_Right);
        QVERIFY(s.item(QStringLiteral("validationButton1"))->property("marked").toBool());
        s.press(Qt::Key_Left);
        s.press(Qt::Key_Return); // Stay Offline
        QVERIFY(!s.item(QStringLiteral("validationDialog"))->isVisible());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        QTRY_COMPARE(s.home()->startupSteps().size(), 6);
        s.press(Qt::Key_Right);
        QCOMPARE(s.home()->focusedIndex(), 1);
    }
};

QM_TEST_CLASS(TestHomeQuick)
#include "tst_home_quick.moc"
