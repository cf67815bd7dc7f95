// The account manager's controller and overlays without a window: the card texts, the key
// tables of the page and its overlays, switching, renaming and deleting through the page, and
// the back key's press-and-release rule.
#include "user_fixture.h"

#include "presentation/screens/user/user_card_texts.h"

#include <QSignalSpy>
#include <QtTest>
#include <utility>

#include "multi_test.h"
#include "thread_hold.h"

using namespace UserTest;
using Page = UserManagerScreenState;

namespace {

// The four values are compared together, so a test also notices a header or button index that
// changes while the focus is in another zone.
struct Selection {
    int zone, header, index, button;
};

// The braces fill Selection by position and all four values are ints, so this order must match the
// declaration; a swap would still compile.
Selection selectionOf(const Page &page)
{
    return {page.focusZone(), page.focusedHeaderIndex(), page.selectedUserIndex(), page.focusedActionButton()};
}

// Turns a selection into one line for failure messages, so a failing row shows the whole state and
// not just the value that differs.
QString describe(const Selection &s)
{
    return QStringLiteral("zone %1 header %2 index %3 button %4").arg(s.zone).arg(s.header).arg(s.index).arg(s.button);
}

} // namespace

// Qt Test runs only the private slots as tests, so the helpers above them are not taken for tests.
// init() and cleanup() run around every test and every data row, which gives each row a fresh
// scene and page. Page keys go through press() or click(); an open overlay gets its keys straight
// through its own key().
class TestUserManagerLogic : public QObject {
    Q_OBJECT

    UserScene s;
    // Built in init() and destroyed in cleanup() before the scene stops, because the page works on
    // the scene's services.
    std::unique_ptr<Page> page;

    // Sends a first press, not an auto-repeat, with no release after it. The result says whether
    // the page handled the key, which is not the same as whether anything moved.
    bool press(int key) { return page->keyPressed(key, false); }
    // A press with its release, needed for the back keys because they act on the release.
    void click(int key)
    {
        page->keyPressed(key, false);
        page->keyReleased(key, false);
    }
    // Runs queued work until the condition holds (the database thread answers through it).
    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 10000); }
    // Holds the user's writes until release(): an action that writes is then still running
    // when the test looks, whatever the machine's load (work that had all ended before it was
    // awaited would return at once).
    struct HeldWrites {
        // Must be declared before job: members are initialised in declaration order, and the
        // constructor takes hold.holder() while it initialises job.
        testsupport::ThreadHold hold;
        QCoro::Task<int> job;
        // Queues a job on the database that waits in held() until the hold is released. Create it
        // before the action under test, so that the action's own write queues up behind it.
        explicit HeldWrites(AppDatabase *database)
            : job(database->run([held = hold.holder()](db::Session &) {
                  held();
                  return 0;
              }))
        {
        }
        // A failing check returns from the test at once. Releasing here keeps the database thread
        // from staying blocked when cleanup() stops the scene. After an explicit release() this is
        // a second call on the same hold.
        ~HeldWrites() { hold.release(); }
        // Lets the queue go on and waits for the holding job itself, not for the writes behind it;
        // tests wait for those with QTRY_ checks. The job is moved out, so call this only once.
        bool release()
        {
            hold.release();
            return fake::awaitResult(std::move(job)).ok();
        }
    };

private slots:
    // Each test starts at "/home" with A active and the cards in the order A, B, C, so index 1 is
    // B and index 2 is C. The accounts are made before the page is built and started.
    void init()
    {
        s.start();
        s.makeThreeAccounts();
        s.router()->go(QStringLiteral("/home"));
        page = s.makePage();
        page->start();
    }
    void cleanup()
    {
        // The page goes first, while the services it uses still exist.
        page.reset();
        s.stop();
    }

    // ---- texts ----------------------------------------------------------------------------

    void expiryTexts_data()
    {
        QTest::addColumn<qint64>("hoursLeft");
        QTest::addColumn<QString>("text");
        // Days are counted as full 24-hour spans, not calendar dates: 23 hours before 5 November
        // 20:00 is 4 November 21:00, the day before, yet the text is "today".
        QTest::newRow("23 h") << qint64(23) << QStringLiteral("today");
        QTest::newRow("36 h") << qint64(36) << QStringLiteral("tomorrow");
        QTest::newRow("3 d") << qint64(72) << QStringLiteral("in 3 days");
        // 167 hours are 6 full days and 23 hours; the remainder is dropped, so this is the last
        // text in days before weeks begin.
        QTest::newRow("6 d 23 h") << qint64(6 * 24 + 23) << QStringLiteral("in 6 days");
        // From 7 days on the text counts full weeks, rounded down: 7 / 7 and 10 / 7 both give 1,
        // and 29 / 7 gives 4.
        QTest::newRow("7 d") << qint64(7 * 24) << QStringLiteral("in 1 weeks");
        QTest::newRow("10 d") << qint64(240) << QStringLiteral("in 1 weeks");
        QTest::newRow("29 d") << qint64(29 * 24) << QStringLiteral("in 4 weeks");
        // From 30 days on the date itself is shown, day before month and without leading zeros,
        // here for 5 November 2027.
        QTest::newRow("30 d") << qint64(30 * 24) << QStringLiteral("5/11/2027");
    }
    void expiryTexts()
    {
        QFETCH(qint64, hoursLeft);
        QFETCH(QString, text);
        const QDateTime expiry(QDate(2027, 11, 5), QTime(20, 0));
        // The current time is worked out backwards from a fixed expiry, so the result does not
        // depend on the day the test runs.
        QCOMPARE(UserCardTexts::formatDate(expiry, expiry.addSecs(-hoursLeft * 3600)), text);
    }

    void cardLines()
    {
        const QDateTime now(QDate(2027, 1, 10), QTime(12, 0));
        User xtream;
        xtream.accountType = AccountType::XtreamCodes;
        QCOMPARE(UserCardTexts::expiryLine(xtream, now), QString()); // no expiry: no line
        // One second past the expiry is enough for "Expired"; there is no grace period.
        xtream.expDate = now.addSecs(-1);
        QCOMPARE(UserCardTexts::expiryLine(xtream, now), QStringLiteral("Expired"));
        xtream.expDate = now.addDays(3);
        QCOMPARE(UserCardTexts::expiryLine(xtream, now), QStringLiteral("Expires in 3 days"));
        // The copy keeps the expiry date three days ahead, so the account type alone makes the
        // line disappear.
        User playlist = xtream;
        playlist.accountType = AccountType::M3u;
        QCOMPARE(UserCardTexts::expiryLine(playlist, now), QString());
        QCOMPARE(UserCardTexts::typeText(AccountType::XtreamCodes), QStringLiteral("Xtream Codes"));
        QCOMPARE(UserCardTexts::typeText(AccountType::M3u), QStringLiteral("M3U Playlist"));

        // The page's cards: B expires in 10 days, C is a playlist, A is active.
        const QVariantList cards = page->cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0].toMap().value("active").toBool(), true);
        // This check also proves the key's name: a misspelt key would read as an empty string,
        // which is just what the next check expects for C.
        QCOMPARE(cards[1].toMap().value("expiryText").toString(), QStringLiteral("Expires in 1 weeks"));
        QCOMPARE(cards[2].toMap().value("expiryText").toString(), QString());
        QCOMPARE(cards[2].toMap().value("typeText").toString(), QStringLiteral("M3U Playlist"));
    }

    void avatarLetters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("latin") << QStringLiteral("anna") << QStringLiteral("A");
        // The letter and its combining accent are two code points but one visible character, so
        // the accent has to stay with the capital.
        QTest::newRow("combining mark") << QStringLiteral("e\u0301mile") << QStringLiteral("E\u0301");
        // This emoji takes two UTF-16 units; taking only the first QChar would leave half a
        // surrogate pair.
        QTest::newRow("emoji") << QStringLiteral("\U0001F3AC films") << QStringLiteral("\U0001F3AC");
        // A flag is two regional indicator symbols, four UTF-16 units in all, and must not be cut
        // after the first symbol.
        QTest::newRow("flag") << QStringLiteral("\U0001F1FA\U0001F1E6 tv") << QStringLiteral("\U0001F1FA\U0001F1E6");
        QTest::newRow("cyrillic") << QStringLiteral("дім") << QStringLiteral("Д");
        // The name is taken as plain text: the first character is the bracket, not the "x" inside
        // the tag.
        QTest::newRow("markup") << QStringLiteral("<b>x</b>") << QStringLiteral("<");
        QTest::newRow("empty") << QString() << QStringLiteral("?");
    }
    void avatarLetters()
    {
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        QCOMPARE(UserCardTexts::avatarLetter(name), avatar);
    }

    // ---- page keys ------------------------------------------------------------------------

    void pageKeys_data()
    {
        // Each row lists the keys pressed from the start state and then all four expected
        // selection values, including those the keys should leave alone.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("zone");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("button");
        using K = QList<int>;
        // The enumerators are copied into ints because the columns are declared as int.
        const int H = Page::Header, L = Page::UserList, A = Page::ActionButtons;
        const int none = Page::NoButton, edit = Page::EditButton, del = Page::DeleteButton;
        QTest::newRow("first card selected at start") << K{} << L << 0 << 0 << none;
        QTest::newRow("up from the first card: back button") << K{Qt::Key_Up} << H << 0 << 0 << none;
        QTest::newRow("header right") << K{Qt::Key_Up, Qt::Key_Right} << H << 1 << 0 << none;
        QTest::newRow("header right at the end") << K{Qt::Key_Up, Qt::Key_Right, Qt::Key_Right} << H << 1 << 0 << none;
        QTest::newRow("header left") << K{Qt::Key_Up, Qt::Key_Right, Qt::Key_Left} << H << 0 << 0 << none;
        // Down selects card 1, Up returns to card 0, Up enters the header at 0, Right moves to 1,
        // and Down goes back to the list. The header index stays 1 although the focus has left the
        // header.
        QTest::newRow("header down: first card") << K{Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}
                                                  << L << 1 << 0 << none;
        QTest::newRow("list down") << K{Qt::Key_Down} << L << 0 << 1 << none;
        // With three cards the index goes 0, 1, 2 and then stays at 2; it does not wrap round.
        QTest::newRow("list down stops at the end") << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << L << 0 << 2 << none;
        QTest::newRow("list up") << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << L << 0 << 1 << none;
        QTest::newRow("list right: edit") << K{Qt::Key_Right} << A << 0 << 0 << edit;
        QTest::newRow("edit right: delete") << K{Qt::Key_Right, Qt::Key_Right} << A << 0 << 0 << del;
        QTest::newRow("delete right stays") << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << A << 0 << 0 << del;
        QTest::newRow("delete left: edit") << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left} << A << 0 << 0 << edit;
        QTest::newRow("edit left: card") << K{Qt::Key_Right, Qt::Key_Left} << L << 0 << 0 << none;
        // Two Rights reach the delete button of card 0; Down then moves to card 1 with the delete
        // button still focused, so the buttons can be walked as a column.
        QTest::newRow("buttons down keep the button") << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Down} << A << 0 << 1 << del;
        QTest::newRow("buttons up keep the button") << K{Qt::Key_Down, Qt::Key_Right, Qt::Key_Up} << A << 0 << 0 << edit;
        // Up from the buttons enters the header at index 1, while Up from the first card itself
        // enters it at 0. The button focus is dropped on the way.
        QTest::newRow("buttons up at the top: add account")
            << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Up} << H << 1 << 0 << none;
    }
    void pageKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, zone);
        QFETCH(int, header);
        QFETCH(int, index);
        QFETCH(int, button);
        // Each key must be handled, even one that moves nothing because the selection is already
        // at the end. std::as_const keeps the loop from detaching the shared list.
        for (int key : std::as_const(keys))
            QVERIFY2(press(key), qPrintable(QStringLiteral("key %1 not handled").arg(key)));
        const Selection got = selectionOf(*page);
        const Selection want{zone, header, index, button};
        // One combined check, so that a failure prints both full selections side by side.
        QVERIFY2(got.zone == want.zone && got.header == want.header && got.index == want.index && got.button == want.button,
                 qPrintable(describe(got) + QStringLiteral(" != ") + describe(want)));
    }

    void keysNotHandled()
    {
        // Up in the header, Left on a card, an unnamed key anywhere pass on.
        QVERIFY(!press(Qt::Key_Left));
        QVERIFY(!press(Qt::Key_X));
        QVERIFY(press(Qt::Key_Up));
        // The Up before this moved the focus from the first card to the header; there is nothing
        // above the header, so the second one passes on.
        QVERIFY(!press(Qt::Key_Up));
        QCOMPARE(page->focusZone(), int(Page::Header));
        // Named keys count as handled even when nothing moves.
        QVERIFY(press(Qt::Key_Left));
    }

    void emptyListKeepsTheSelectionInTheHeader()
    {
        QVERIFY(press(Qt::Key_Down));
        QCOMPARE(page->selectedUserIndex(), 1);
        // The accounts are deleted through the user service, not the page, so the page can only
        // learn of it from the changed list. The active account goes last.
        for (const QString &id : {s.b, s.c, s.a})
            QVERIFY(fake::awaitResult(s.users()->deleteUserById(id)).ok());
        QTRY_COMPARE(page->count(), 0);
        QCOMPARE(page->focusZone(), int(Page::Header));
        // With no cards left the focus lands on header index 1, the add button, the one useful
        // action on an empty page.
        QCOMPARE(page->focusedHeaderIndex(), 1);
        // Created only now, so that scrolling caused by the earlier Down and by the shrinking list
        // is not counted.
        QSignalSpy scrolls(page.get(), &Page::scrollToSelected);
        QVERIFY(press(Qt::Key_Down)); // handled, nothing to select
        QCOMPARE(page->focusZone(), int(Page::Header));
        QCOMPARE(scrolls.count(), 0);
    }

    void theSelectionFollowsTheListWhateverChangesIt()
    {
        QVERIFY(press(Qt::Key_Down));
        QVERIFY(press(Qt::Key_Down));
        QVERIFY(press(Qt::Key_Right));
        // The focus is on the buttons of C, the last card, so removing C leaves index 2 out of
        // range.
        QCOMPARE(page->selectedUserIndex(), 2);
        // Removed elsewhere (not through this page): the last card is selected again.
        QVERIFY(fake::awaitResult(s.users()->deleteUserById(s.c)).ok());
        QTRY_COMPARE(page->count(), 2);
        QCOMPARE(page->selectedUserIndex(), 1);
        // The selection is moved to a valid card without throwing the focus back to the list.
        QCOMPARE(page->focusZone(), int(Page::ActionButtons));
    }

    // ---- switching ------------------------------------------------------------------------

    void choosingTheActiveAccountGoesHomeWithoutASwitch()
    {
        // A switch would announce itself through this signal, so a count of zero at the end shows
        // that none was started.
        QSignalSpy clears(s.users(), &ActiveUserNotifier::aboutToLeaveProfile);
        // Starts from another location, since init() has already gone to "/home" and the arrival
        // there would prove nothing.
        s.router()->go(QStringLiteral("/settings"));
        QVERIFY(press(Qt::Key_Return));
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(clears.count(), 0);
        QCOMPARE(s.users()->userId(), s.a);
    }

    void switchingIgnoresEveryOtherAction()
    {
        s.router()->go(QStringLiteral("/user-manager"));
        QVERIFY(press(Qt::Key_Down));
        QSignalSpy switching(page.get(), &Page::switchingChanged);
        // Taken before Enter, so that the switch's write has to wait and the checks below find it
        // still running.
        HeldWrites held(s.services->database());
        QVERIFY(press(Qt::Key_Return));
        QVERIFY(page->isSwitching());
        // A second Enter, rename, delete and add do nothing while it runs.
        QVERIFY(press(Qt::Key_Down));
        // Down still moved the selection to C, so this Enter asks for a different account than the
        // one being switched to.
        QVERIFY(press(Qt::Key_Return));
        QVERIFY(press(Qt::Key_E));
        QVERIFY(press(Qt::Key_Delete));
        page->tapAddAccount();
        // Card 2 is C, so the tap is another request to switch, this time by pointer.
        page->tapCard(2);
        QVERIFY(!page->editDialog()->isOpen());
        QVERIFY(!page->deleteDialog()->isOpen());
        QVERIFY(!page->addSheet()->isOpen());
        QVERIFY(page->isSwitching());
        QVERIFY(held.release());
        QTRY_VERIFY(!page->isSwitching());
        QCOMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(s.users()->userId(), s.b);
        // One change to switching and one back. More would mean that one of the ignored actions
        // had started a switch of its own.
        QCOMPARE(switching.count(), 2);
        QVERIFY(!s.users()->isBusy());
        // Only B is active: the ignored Enter on C started nothing.
        QTest::qWait(200);
        // Checked again after a pause, because a second switch could finish after the first and
        // replace B with C.
        QCOMPARE(s.users()->userId(), s.b);
    }

    void aFailedSwitchStaysWithItsReason()
    {
        // The trigger makes SQLite abort any statement that sets is_active, so the switch fails
        // inside the database and its message travels the normal error path.
        s.execute(QStringLiteral("CREATE TRIGGER no_activation BEFORE UPDATE OF is_active ON users "
                                 "BEGIN SELECT RAISE(ABORT, 'activation refused'); END"));
        s.router()->go(QStringLiteral("/user-manager"));
        QVERIFY(press(Qt::Key_Down));
        QVERIFY(press(Qt::Key_Return));
        // Waits for the end of the attempt, whether it succeeded or not; the checks after it tell
        // which.
        QTRY_VERIFY(!page->isSwitching());
        QCOMPARE(s.router()->location(), QStringLiteral("/user-manager"));
        QVERIFY(page->snackBar()->isVisible());
        QCOMPARE(page->snackBar()->kind(), SnackBarState::kError);
        // The start and the database's reason are checked separately, so that wording added
        // between them does not break the test.
        QVERIFY2(page->snackBar()->text().startsWith(QStringLiteral("Could not switch account: ")),
                 qPrintable(page->snackBar()->text()));
        QVERIFY(page->snackBar()->text().contains(QStringLiteral("activation refused")));
        // B stays selected after the failure, so Enter would try the same account again.
        QCOMPARE(page->selectedUserIndex(), 1);
        // The page takes actions again.
        QVERIFY(press(Qt::Key_E));
        QVERIFY(page->editDialog()->isOpen());
    }

    // ---- add sheet ------------------------------------------------------------------------

    void addSheetKeysAndChoices_data()
    {
        // An empty location means that the keys choose nothing and the sheet stays open; the depth
        // is not looked at in those rows.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("depth");
        using K = QList<int>;
        QTest::newRow("left at the first stays") << K{Qt::Key_Left} << 0 << QString() << 0;
        QTest::newRow("right right right clamps") << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << 2 << QString() << 0;
        // Down and Up act like Right and Left here: the index goes 0, 1, 2 and back to 1.
        QTest::newRow("down, up") << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1 << QString() << 0;
        // Depth 1 means that the login page is the only entry left, with neither "/home" nor the
        // account page below it.
        QTest::newRow("xtream replaces the stack") << K{Qt::Key_Return} << 0 << QStringLiteral("/login/xtream") << 1;
        QTest::newRow("playlist replaces the stack") << K{Qt::Key_Right, Qt::Key_Return} << 1 << QStringLiteral("/login/m3u")
                                                     << 1;
        // Depth 3 is "/home", "/user-manager" and the activation page, so going back from it
        // returns to the account page.
        QTest::newRow("activation code is pushed") << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Return} << 2
                                                   << QStringLiteral("/login/activation") << 3;
    }
    void addSheetKeysAndChoices()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, selected);
        QFETCH(QString, location);
        QFETCH(int, depth);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        // Pushed and not reached with go(), so that "/home" stays below and the depth tells a push
        // from a replacement. The task is not awaited, as the test has no use for the pushed
        // page's result.
        QCoro::Task<QVariant> pushing = s.router()->push(QStringLiteral("/user-manager"));
        Q_UNUSED(pushing);
        QCOMPARE(s.router()->location(), QStringLiteral("/user-manager"));
        // Up, Right and Enter reach the sheet by way of the header's add button at index 1.
        QVERIFY(press(Qt::Key_Up));
        QVERIFY(press(Qt::Key_Right));
        QVERIFY(press(Qt::Key_Return));
        AddAccountSheetState *sheet = page->addSheet();
        QVERIFY(sheet->isOpen());
        for (int key : std::as_const(keys))
            QVERIFY(sheet->key(key, false, false));
        QCOMPARE(sheet->selectedIndex(), selected);
        if (location.isEmpty()) {
            QVERIFY(sheet->isOpen());
            // A back key closes it and nothing else happens.
            QVERIFY(sheet->key(Qt::Key_Escape, false, false));
            QVERIFY(!sheet->isOpen());
            QCOMPARE(s.router()->location(), QStringLiteral("/user-manager"));
            return;
        }
        QVERIFY(!sheet->isOpen());
        QCOMPARE(s.router()->location(), location);
        QCOMPARE(s.router()->depth(), depth);
    }

    // ---- rename ---------------------------------------------------------------------------

    void renameKeys()
    {
        QVERIFY(press(Qt::Key_E));
        EditUserDialogState *dialog = page->editDialog();
        QVERIFY(dialog->isOpen());
        QCOMPARE(dialog->initialName(), QStringLiteral("A"));
        QVERIFY(!dialog->buttonsFocused());
        // Button 1, which saves, is preselected although the focus is in the field; button 0 is
        // "Cancel".
        QCOMPARE(dialog->selectedButton(), 1);
        // Stands for a key press while the field is not editing. The third argument marks a
        // key-up, the fourth an editing field, and the last is the field's current text.
        const auto key = [dialog](int k) { return dialog->key(k, false, false, false, QStringLiteral("A")); };
        // Up, Left and Right stay with the field.
        QVERIFY(!key(Qt::Key_Up));
        QVERIFY(!key(Qt::Key_Left));
        QVERIFY(!key(Qt::Key_Right));
        // Tab goes back and forth between the field and the buttons, while Down only leads to the
        // buttons and Up only back to the field.
        QVERIFY(key(Qt::Key_Tab));
        QVERIFY(dialog->buttonsFocused());
        QVERIFY(key(Qt::Key_Tab));
        QVERIFY(!dialog->buttonsFocused());
        QVERIFY(key(Qt::Key_Down));
        QVERIFY(dialog->buttonsFocused());
        QVERIFY(!key(Qt::Key_Down)); // not handled on the buttons
        QVERIFY(key(Qt::Key_Left));
        QCOMPARE(dialog->selectedButton(), 0);
        QVERIFY(key(Qt::Key_Right));
        QCOMPARE(dialog->selectedButton(), 1);
        QVERIFY(key(Qt::Key_Up));
        QVERIFY(!dialog->buttonsFocused());
        // Enter while the field edits is the field's.
        QVERIFY(!dialog->key(Qt::Key_Return, false, false, true, QStringLiteral("A")));
        // Key-ups are not handled.
        QVERIFY(!dialog->key(Qt::Key_Down, false, true, false, QStringLiteral("A")));
        // Down, Left, Enter: "Cancel".
        QVERIFY(key(Qt::Key_Down));
        // Needed because the selection was left on button 1; without it Enter would save.
        QVERIFY(key(Qt::Key_Left));
        QVERIFY(key(Qt::Key_Return));
        QVERIFY(!dialog->isOpen());
        // A back key cancels too.
        QVERIFY(press(Qt::Key_E));
        QVERIFY(dialog->isOpen());
        // The text argument is empty here and plays no part, since cancelling does not check the
        // name.
        QVERIFY(dialog->key(Qt::Key_Back, false, false, false, QString()));
        QVERIFY(!dialog->isOpen());
        QCOMPARE(s.users()->userName(), QStringLiteral("A"));
    }

    void renameIsWrittenBeforeTheSnackBar()
    {
        QVERIFY(press(Qt::Key_E));
        EditUserDialogState *dialog = page->editDialog();
        // Blank: the field's message, nothing saved.
        QVERIFY(dialog->key(Qt::Key_Down, false, false, false, QStringLiteral("   ")));
        // Down has moved to the buttons with button 1 preselected, so Enter tries to save the
        // blank name.
        QVERIFY(dialog->key(Qt::Key_Return, false, false, false, QStringLiteral("   ")));
        QCOMPARE(dialog->fieldError(), QStringLiteral("Please enter an account name"));
        QVERIFY(dialog->isOpen());
        QVERIFY(!dialog->isSaving());

        // A name with blanks around it is saved trimmed; the snack bar follows the write.
        QStringList order;
        QObject context; // the connections end with this test
        connect(s.services->database(), &AppDatabase::tablesChanged, &context, [&order] { order << QStringLiteral("written"); });
        // The signal also comes when the bar is hidden, so only changes that leave it visible are
        // recorded.
        connect(page->snackBar(), &SnackBarState::changed, &context, [&order, this] {
            if (page->snackBar()->isVisible())
                order << QStringLiteral("snack");
        });
        HeldWrites held(s.services->database());
        // The focus is still on the save button from the blank attempt, so Enter alone is enough.
        QVERIFY(dialog->key(Qt::Key_Return, false, false, false, QStringLiteral("  <b>New</b>  ")));
        QVERIFY(dialog->isSaving());
        QVERIFY(dialog->key(Qt::Key_Escape, false, false, false, QString())); // swallowed while saving
        QVERIFY(dialog->isOpen());
        QVERIFY(held.release());
        QTRY_VERIFY(!dialog->isOpen());
        // The blanks around the name are gone, and the tags stay in the text as ordinary
        // characters.
        QCOMPARE(page->snackBar()->text(), QStringLiteral("Account renamed to \"<b>New</b>\""));
        QCOMPARE(page->snackBar()->kind(), SnackBarState::kSuccess);
        QCOMPARE(s.users()->userName(), QStringLiteral("<b>New</b>"));
        // The table signal is waited for on its own, because the dialog's closing does not prove
        // that it has been delivered.
        QTRY_VERIFY(order.contains(QStringLiteral("written")));
        QCOMPARE(order.first(), QStringLiteral("written"));
        // Shown for 2 seconds.
        s.clock->advance(1999);
        // The scene's clock is moved by hand: at 1999 ms the bar is still up, and the next
        // millisecond completes the 2000 and hides it.
        QVERIFY(page->snackBar()->isVisible());
        s.clock->advance(1);
        QVERIFY(!page->snackBar()->isVisible());
    }

    void aFailedRenameKeepsTheDialogWithTheReason()
    {
        // Only updates of the name column are refused, so nothing else the page writes is
        // affected.
        s.execute(QStringLiteral("CREATE TRIGGER no_rename BEFORE UPDATE OF name ON users "
                                 "BEGIN SELECT RAISE(ABORT, 'rename refused'); END"));
        QVERIFY(press(Qt::Key_E));
        EditUserDialogState *dialog = page->editDialog();
        // Calls save() directly, as the way there by keys is covered above.
        dialog->save(QStringLiteral("Other"));
        QTRY_VERIFY(!dialog->isSaving());
        QVERIFY(dialog->isOpen());
        QVERIFY2(dialog->failure().contains(QStringLiteral("rename refused")), qPrintable(dialog->failure()));
        // The failure is shown in the dialog, where the name can be corrected, and not in the
        // snack bar.
        QVERIFY(!page->snackBar()->isVisible());
        QCOMPARE(s.users()->userName(), QStringLiteral("A"));
    }

    // ---- delete ---------------------------------------------------------------------------

    void deleteKeysAndTheSwallowingWhileDeleting()
    {
        QVERIFY(press(Qt::Key_Down));
        QVERIFY(press(Qt::Key_Delete));
        DeleteUserDialogState *dialog = page->deleteDialog();
        QVERIFY(dialog->isOpen());
        QCOMPARE(dialog->question(), QStringLiteral("Are you sure you want to delete \"B\"?"));
        // The note names what the removal takes with the account (tst_profile_removal shows it
        // goes): its catalogue, favourites, watch progress and stored sign-in details.
        const QString note = page->texts().value(QStringLiteral("deleteNote")).toString();
        for (const char *what : {"channels, movies and series", "favourites", "watch progress", "sign-in details"})
            QVERIFY2(note.contains(QLatin1String(what)), qPrintable(note));
        QVERIFY(!dialog->isLastAccount());
        QVERIFY(!dialog->isActiveAccount());
        // "Cancel" is preselected here, unlike in the rename dialog, because a deletion cannot be
        // taken back with a second edit.
        QCOMPARE(dialog->selectedButton(), 0);
        // Enter straight away cancels.
        QVERIFY(dialog->key(Qt::Key_Return, false, false));
        QVERIFY(!dialog->isOpen());
        // Backspace opens the question just as Delete does. B is still selected, as cancelling did
        // not move the selection.
        QVERIFY(press(Qt::Key_Backspace));
        QVERIFY(dialog->isOpen());
        QVERIFY(dialog->key(Qt::Key_Right, false, false));
        QCOMPARE(dialog->selectedButton(), 1);
        QVERIFY(dialog->key(Qt::Key_Left, false, false));
        QCOMPARE(dialog->selectedButton(), 0);
        QVERIFY(!dialog->key(Qt::Key_Up, false, false));
        QVERIFY(dialog->key(Qt::Key_Right, false, false));
        // Holds the deletion open, so that the keys below meet a dialog that is still deleting.
        HeldWrites held(s.services->database());
        QVERIFY(dialog->key(Qt::Key_Return, false, false));
        QVERIFY(dialog->isDeleting());
        // Every key, key-ups too, is swallowed and changes nothing.
        for (int key : {Qt::Key_Left, Qt::Key_Escape, Qt::Key_Return, Qt::Key_X}) {
            // Left would normally move to button 0 and Escape would close the dialog; the checks
            // after the loop show that neither happened.
            QVERIFY(dialog->key(key, false, false));
            QVERIFY(dialog->key(key, false, true));
        }
        QCOMPARE(dialog->selectedButton(), 1);
        QVERIFY(dialog->isOpen());
        QVERIFY(held.release());
        QTRY_VERIFY(!dialog->isOpen());
        QCOMPARE(page->snackBar()->text(), QStringLiteral("Account \"B\" deleted"));
        // Not waited for: by the time the dialog closes, the page's list must already be without
        // B.
        QCOMPARE(page->count(), 2);
        // Deleting an account that is not active leaves the active one in place.
        QCOMPARE(s.users()->userId(), s.a);
    }

    void deletingTheActiveAccountAndTheNotes()
    {
        QVERIFY(press(Qt::Key_Delete)); // A, the active one
        DeleteUserDialogState *dialog = page->deleteDialog();
        QVERIFY(dialog->isActiveAccount());
        QVERIFY(!dialog->isLastAccount());
        dialog->confirm();
        QTRY_VERIFY(!dialog->isOpen());
        // The next account in the list takes over, so the app is not left without an active
        // account while others remain.
        QCOMPARE(s.users()->userId(), s.b);
        QCOMPARE(page->snackBar()->text(), QStringLiteral("Account \"A\" deleted"));
        QCOMPARE(s.router()->location(), QStringLiteral("/home"));
    }

    void aFailedDeleteReturnsToTheQuestion()
    {
        // The WHEN clause limits the refusal to B, so deletes of other accounts would still go
        // through.
        s.execute(QStringLiteral("CREATE TRIGGER keep_b BEFORE DELETE ON users WHEN old.name = 'B' "
                                 "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END"));
        QVERIFY(press(Qt::Key_Down));
        QVERIFY(press(Qt::Key_Delete));
        DeleteUserDialogState *dialog = page->deleteDialog();
        // The failure may come back before confirm() returns (a quick database thread): the
        // states the dialog went through are recorded.
        QList<bool> states;
        // The connection is kept so that it can be cut as soon as the attempt is over: the lambda
        // writes to a local list, while its context object outlives this test.
        const QMetaObject::Connection recording = connect(dialog, &DeleteUserDialogState::deletingChanged, this,
                                                          [&] { states << dialog->isDeleting(); });
        dialog->confirm();
        QTRY_VERIFY(!dialog->isDeleting());
        disconnect(recording);
        // Exactly one start and one end; a deletion that never began would leave the list empty.
        QCOMPARE(states, (QList<bool>{true, false}));
        QVERIFY(dialog->isOpen());
        QVERIFY2(dialog->failure().startsWith(QStringLiteral("Could not delete the account: ")), qPrintable(dialog->failure()));
        QVERIFY(dialog->failure().contains(QStringLiteral("kept by the test")));
        QVERIFY(!page->snackBar()->isVisible());
        QCOMPARE(page->count(), 3);
        // The buttons answer again.
        QVERIFY(dialog->key(Qt::Key_Left, false, false));
        QCOMPARE(dialog->selectedButton(), 0);
    }

    void deletingTheLastAccountGoesToTheSignIn()
    {
        // Leaves A, the active account, as the only one.
        for (const QString &id : {s.b, s.c})
            QVERIFY(fake::awaitResult(s.users()->deleteUserById(id)).ok());
        QTRY_COMPARE(page->count(), 1);
        s.router()->go(QStringLiteral("/user-manager"));
        QVERIFY(press(Qt::Key_Delete));
        DeleteUserDialogState *dialog = page->deleteDialog();
        QVERIFY(dialog->isLastAccount());
        dialog->confirm();
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/login"));
        // The flag is awaited separately, as the route may change before the deletion is finished
        // in the dialog.
        QTRY_VERIFY(!dialog->isDeleting());
        // No "deleted" message is shown, since the app has already left for the sign-in page.
        QVERIFY(!page->snackBar()->isVisible());
        QVERIFY(!s.users()->hasUser());
    }

    // ---- back key -------------------------------------------------------------------------

    void backLeavesOnTheReleaseOfItsOwnPress()
    {
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        // Puts the account page on top of what is there and returns the new depth; the push takes
        // effect at once, so no waiting is needed.
        const auto openPushed = [this] {
            QCoro::Task<QVariant> pushing = s.router()->push(QStringLiteral("/user-manager"));
            Q_UNUSED(pushing);
            return s.router()->depth();
        };
        QCOMPARE(openPushed(), 2);
        // A release whose press went elsewhere, and auto-repeat releases, leave nothing.
        QVERIFY(page->keyReleased(Qt::Key_Escape, false));
        // This press belongs to the page and arms the next real release. The repeat events after
        // it, marked by the second argument, are what Qt sends while a key is held down.
        QVERIFY(page->keyPressed(Qt::Key_Escape, false));
        QVERIFY(page->keyReleased(Qt::Key_Escape, true));
        QVERIFY(page->keyPressed(Qt::Key_Escape, true));
        QVERIFY(page->keyReleased(Qt::Key_Escape, true));
        QCOMPARE(s.router()->depth(), 2);
        // The release of the held key leaves once.
        QVERIFY(page->keyReleased(Qt::Key_Escape, false));
        QCOMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(s.router()->depth(), 1);
        // The press was used up by the release before it, so another release is handled but leaves
        // nothing.
        QVERIFY(page->keyReleased(Qt::Key_Escape, false));
        QCOMPARE(s.router()->depth(), 1);

        // Go Back acts the same; the Escape that closed a dialog does not leave the page.
        QCOMPARE(openPushed(), 2);
        QVERIFY(press(Qt::Key_E));
        // The dialog gets the press and closes; the page then sees only the release, which has no
        // press of its own.
        QVERIFY(page->editDialog()->key(Qt::Key_Escape, false, false, false, QString()));
        QVERIFY(page->keyReleased(Qt::Key_Escape, false));
        QCOMPARE(s.router()->depth(), 2);
        click(Qt::Key_Back);
        QCOMPARE(s.router()->depth(), 1);

        // Without a page below, it goes to "/home".
        s.router()->go(QStringLiteral("/user-manager"));
        // go() left a single entry on the stack, so there is nothing to return to and the page
        // falls back to "/home".
        click(Qt::Key_Escape);
        QCOMPARE(s.router()->location(), QStringLiteral("/home"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated moc code has to be included after
// the class, as below.
QM_TEST_CLASS(TestUserManagerLogic)
#include "tst_user_manager_logic.moc"
