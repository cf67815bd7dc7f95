// The account manager in a real window (X11 under Xvfb) behind the router, reached from the
// hub: a remote-only walk with keys through the platform event path and with X11 keys sent by
// xdotool, names shown as plain text, and the states looked at in screenshots (with
// QUILLMERE_SCREENSHOT_DIR set) at 1920x1080 and 480x800.
#include "user_fixture.h"

#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"

#include <QCoroTimer>
#include <QProcess>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "multi_test.h"

Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_AuthPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_UserPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)

using namespace UserTest;
using Page = UserManagerScreenState;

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

// Protected storage in memory whose reads take a while (the removal's first step), so the
// deleting state stays on screen long enough to be seen.
class SlowStore : public testsupport::MemorySecretStore {
public:
    int readDelayMs = 0;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (readDelayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(readDelayMs);
            co_await timer;
        }
        QCoro::Task<std::optional<QString>> reading = MemorySecretStore::read(key);
        co_return co_await reading;
    }
};

// Keys as X11 sends them, into the focused window (xdotool through XTEST).
bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(15000) && tool.exitCode() == 0;
}

} // namespace

class TestUserManagerScreens : public QObject {
    Q_OBJECT

    UserScene s;
    std::shared_ptr<SlowStore> m_store;

    // An item of the account manager's page (the hub below has items of the same names).
    QQuickItem *screen() const
    {
        return s.harness ? testsupport::findLivePage(s.harness->window()->contentItem(),
                                                     QStringLiteral("userManagerScreen"))
                         : nullptr;
    }
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *page = screen();
        return page ? testsupport::findItem(page, name) : nullptr;
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    Page *page() const
    {
        QQuickItem *page = screen();
        return page ? page->findChild<Page *>(QStringLiteral("userManagerState")) : nullptr;
    }
    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QVERIFY(s.harness->waitForFrame());
        QVERIFY(!s.harness->saveScreenshot(dir, name).isEmpty());
    }
    // Shows the page stack with the hub, then pushes the account manager and waits for it.
    bool openManager(const QSize &size)
    {
        if (!s.show(size))
            return false;
        QCoro::Task<QVariant> pushing = s.router()->push(QStringLiteral("/user-manager"));
        Q_UNUSED(pushing);
        return QTest::qWaitFor(
            [this] { return page() && page()->isStarted() && s.activeFocusName() == QLatin1String("userManagerKeys"); },
            5000);
    }
    QString cardText(int index, const QString &part)
    {
        QQuickItem *card = item(QStringLiteral("userCard%1").arg(index));
        if (!card)
            return QStringLiteral("<no card>");
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *i) -> QQuickItem * {
            if (i->objectName() == part)
                return i;
            for (QQuickItem *child : i->childItems())
                if (QQuickItem *f = find(child))
                    return f;
            return nullptr;
        };
        QQuickItem *text = find(card);
        return text ? text->property("text").toString() : QStringLiteral("<no %1>").arg(part);
    }

private slots:
    void init()
    {
        m_store = std::make_shared<SlowStore>();
        s.secretStore = m_store;
        s.start();
        s.makeThreeAccounts();
    }
    void cleanup()
    {
        s.stop();
        s.secretStore.reset();
        m_store.reset();
    }

    void remoteWalkFromTheHub()
    {
        QVERIFY(s.showAndStart(QSize(1920, 1080)));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        // "Manage Users": up into the header, select.
        // (The pointer may rest over a card: the walk starts wherever the hub's focus is.)
        for (int i = 0; i < 4 && !s.home()->userButtonFocused(); ++i)
            s.press(Qt::Key_Up);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/user-manager"));
        QTRY_VERIFY(page() && page()->isStarted());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        QTRY_COMPARE(page()->count(), 3);
        QCOMPARE(page()->focusZone(), int(Page::UserList));
        QCOMPARE(page()->selectedUserIndex(), 0);
        // The second account, switched to: the hub shows it.
        s.press(Qt::Key_Down);
        QCOMPARE(page()->selectedUserIndex(), 1);
        s.press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s.router()->location(), QStringLiteral("/home"), 20000);
        QCOMPARE(s.users()->userId(), s.b);
        QTRY_COMPARE(s.text(QStringLiteral("homeUserName")), QStringLiteral("B"));

        // Back in: rename by keys.
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        for (int i = 0; i < 4 && !s.home()->userButtonFocused(); ++i)
            s.press(Qt::Key_Up);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        s.press(Qt::Key_Return);
        QTRY_VERIFY(page() && page()->isStarted());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        QTRY_COMPARE(page()->count(), 3);
        QCOMPARE(page()->focusZone(), int(Page::UserList));
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Right);
        QCOMPARE(page()->focusedActionButton(), int(Page::EditButton));
        s.press(Qt::Key_Return);
        QTRY_VERIFY(page()->editDialog()->isOpen());
        QQuickItem *field = item(QStringLiteral("editNameField"));
        QTRY_VERIFY(field && field->property("hasFocus").toBool());
        s.press(Qt::Key_Return); // start editing
        s.harness->keyClick(Qt::Key_A, Qt::ControlModifier);
        for (const QChar ch : QStringLiteral("Bee")) {
            const int key = ch.toUpper().unicode();
            s.harness->keyClick(key, ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        }
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("Bee"));
        s.press(Qt::Key_Return); // submit: saves
        QTRY_VERIFY(!page()->editDialog()->isOpen());
        QTRY_COMPARE(cardText(1, QStringLiteral("userCardName")), QStringLiteral("Bee"));
        QTRY_VERIFY(shown(item(QStringLiteral("snackBar"))));
        QCOMPARE(text(QStringLiteral("snackText")), QStringLiteral("Account renamed to \"Bee\""));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));

        // Delete the third by keys.
        s.press(Qt::Key_Down);
        QCOMPARE(page()->selectedUserIndex(), 2);
        QCOMPARE(page()->focusedActionButton(), int(Page::EditButton));
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(page()->deleteDialog()->isOpen());
        QCOMPARE(text(QStringLiteral("deleteQuestion")), QStringLiteral("Are you sure you want to delete \"C\"?"));
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!page()->deleteDialog()->isOpen(), 20000);
        QTRY_COMPARE(page()->count(), 2);
        QCOMPARE(page()->selectedUserIndex(), 1);
        QCOMPARE(text(QStringLiteral("snackText")), QStringLiteral("Account \"C\" deleted"));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));

        // The add sheet, a form, back.
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Up);
        QCOMPARE(page()->focusZone(), int(Page::Header));
        QCOMPARE(page()->focusedHeaderIndex(), 1);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(page()->addSheet()->isOpen());
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Right);
        QCOMPARE(page()->addSheet()->selectedIndex(), 2);
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/login/activation"));
        // The form's backs (its field keeps the first; the next moves to its back arrow, the
        // last leaves it); the release of the Escape that left it does not leave this page.
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("textFieldInput"));
        for (int i = 0; i < 3 && s.router()->location() == QLatin1String("/login/activation"); ++i)
            s.press(Qt::Key_Escape);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/user-manager"));
        QTest::qWait(300);
        QCOMPARE(s.router()->location(), QStringLiteral("/user-manager"));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        // Escape leaves the page, to the hub below it.
        s.press(Qt::Key_Escape);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(s.router()->depth(), 1);
    }

    // Back from the account manager with the router's transitions, as the application runs:
    // the hub's "Manage Users" button has the focus and its highlight again, and Down from it
    // enters the first card.
    void backToTheHubWithTransitions()
    {
        QVERIFY(s.show(QSize(1920, 1080), QByteArray(HomeSceneTest::kScene)
                                              .replace("animationsEnabled: false", "animationsEnabled: true")));
        QTRY_VERIFY(s.home() && s.home()->started());
        s.clock->advance(HomeScreenState::kStartDelayMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.home()->startupSteps().size(), 6, 10000);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        for (int i = 0; i < 4 && !s.home()->userButtonFocused(); ++i)
            s.press(Qt::Key_Up);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/user-manager"));
        QTRY_VERIFY(page() && page()->isStarted());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        QSignalSpy restored(GlobalFocusEngine::instance(), &GlobalFocusEngine::focusRestored);
        s.press(Qt::Key_Escape);
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        QTRY_VERIFY(!item(QStringLiteral("userManagerScreen")));
        // The focus engine gives the hub its keys back once the manager's scope is gone (the
        // frame after): they go to the button, not to the hub's key listener.
        QTRY_VERIFY(!restored.isEmpty());
        s.harness->waitForFrame();
        QTest::qWait(50);
        QCOMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        QVERIFY(s.home()->userButtonFocused());
        save(QStringLiteral("hub_after_user_manager"));
        s.press(Qt::Key_Down);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        QCOMPARE(s.home()->focusedIndex(), 0);
        QVERIFY(!s.home()->userButtonFocused());
    }

    // The hub's key listener gets the keys back (Down) and gives them to "Manage Users" again (Up)
    // before its own deferred check ran; Return opens the manager. That check comes while the
    // manager is on top: the covered hub does not take the keys back.
    void aCoveredHubLeavesTheKeysToTheManager()
    {
        QVERIFY(s.showAndStart(QSize(1920, 1080)));
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("homeKeyListener"));
        for (int i = 0; i < 4 && !s.home()->userButtonFocused(); ++i)
            s.press(Qt::Key_Up);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        QStringList focused;
        QObject context; // ends the connection with this function
        QObject::connect(s.harness->window(), &QQuickWindow::activeFocusItemChanged, &context,
                         [this, &focused] { focused << s.activeFocusName(); });
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Up);
        QCOMPARE(s.activeFocusName(), QStringLiteral("userButton"));
        s.press(Qt::Key_Return);
        QCOMPARE(s.router()->location(), QStringLiteral("/user-manager"));
        focused.clear();
        QTRY_VERIFY(page() && page()->isStarted());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        QVERIFY2(!focused.contains(QStringLiteral("userButton")) && !focused.contains(QStringLiteral("homeKeyListener")),
                 qPrintable(focused.join(u',')));
    }

    void x11BackKeys()
    {
        QVERIFY(openManager(QSize(1280, 720)));
        const QString window = QString::number(s.harness->window()->winId());
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        // Go Back (XF86Back) leaves once.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("XF86Back")}));
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(s.router()->depth(), 1);

        // A held Escape (the server repeats it) leaves once, on its release.
        QCoro::Task<QVariant> pushing = s.router()->push(QStringLiteral("/user-manager"));
        Q_UNUSED(pushing);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Escape"), QStringLiteral("sleep"), QStringLiteral("0.9"),
                         QStringLiteral("keyup"), QStringLiteral("Escape")}));
        QTRY_COMPARE(s.router()->location(), QStringLiteral("/home"));
        QTest::qWait(300);
        QCOMPARE(s.router()->depth(), 1);
        QCOMPARE(s.router()->location(), QStringLiteral("/home"));

        // An Escape that closes the rename dialog stays on the page.
        pushing = s.router()->push(QStringLiteral("/user-manager"));
        QTRY_VERIFY(page() && page()->isStarted());
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        QTRY_COMPARE(page()->count(), 3);
        QCOMPARE(page()->focusZone(), int(Page::UserList));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("e")}));
        QTRY_VERIFY(page()->editDialog()->isOpen());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY(!page()->editDialog()->isOpen());
        QTest::qWait(300);
        QCOMPARE(s.router()->location(), QStringLiteral("/user-manager"));
    }

    void namesAreShownAsTheyAre()
    {
        const QString markup = QStringLiteral("<b>x</b>");
        QVERIFY(fake::awaitResult(s.users()->updateUserName(s.b, markup)).ok());
        QVERIFY(openManager(QSize(1280, 720)));
        QTRY_COMPARE(cardText(1, QStringLiteral("userCardName")), markup);
        QQuickItem *card = item(QStringLiteral("userCard1"));
        QList<QQuickItem *> texts;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (i->inherits("QQuickText"))
                texts << i;
            for (QQuickItem *child : i->childItems())
                walk(child);
        };
        walk(card);
        for (QQuickItem *text : std::as_const(texts))
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Delete);
        QTRY_VERIFY(page()->deleteDialog()->isOpen());
        QCOMPARE(text(QStringLiteral("deleteQuestion")), QStringLiteral("Are you sure you want to delete \"<b>x</b>\"?"));
        QCOMPARE(item(QStringLiteral("deleteQuestion"))->property("textFormat").toInt(), int(Qt::PlainText));
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(!page()->deleteDialog()->isOpen());
        QCOMPARE(text(QStringLiteral("snackText")), QStringLiteral("Account \"<b>x</b>\" deleted"));
        QCOMPARE(item(QStringLiteral("snackText"))->property("textFormat").toInt(), int(Qt::PlainText));
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("480x800") << QSize(480, 800);
    }
    void screenshots()
    {
        QFETCH(QSize, size);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QVERIFY(openManager(size));
        QTRY_COMPARE(page()->count(), 3);
        QTRY_VERIFY(shown(item(QStringLiteral("activeBadge"))));
        QCOMPARE(cardText(1, QStringLiteral("userCardExpiry")), QStringLiteral("Expires in 1 weeks"));
        const QDate far = s.clock->now().addDays(40).date();
        QCOMPARE(cardText(0, QStringLiteral("userCardExpiry")),
                 QStringLiteral("Expires %1/%2/%3").arg(far.day()).arg(far.month()).arg(far.year()));
        QCOMPARE(cardText(2, QStringLiteral("userCardExpiry")), QString());
        // Compact: "Add Account" as an icon only.
        QCOMPARE(shown(item(QStringLiteral("userManagerAddLabel"))), size.width() >= 500);
        // The advertising slot above the hint bar takes no room.
        QQuickItem *banner = item(QStringLiteral("bannerAdSlot"));
        QVERIFY(banner);
        QCOMPARE(banner->height(), 0.0);
        QCOMPARE(banner->mapToScene(QPointF(0, 0)).y(),
                 item(QStringLiteral("userManagerHints"))->parentItem()->mapToScene(QPointF(0, 0)).y());
        QVERIFY(shown(item(QStringLiteral("userManagerAdd"))));
        save(QStringLiteral("user-manager-list-%1").arg(tag));

        s.press(Qt::Key_Up);
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(page()->addSheet()->isOpen());
        save(QStringLiteral("user-manager-add-sheet-%1").arg(tag));
        s.press(Qt::Key_Escape);
        QTRY_VERIFY(!page()->addSheet()->isOpen());

        s.press(Qt::Key_Down);
        s.press(Qt::Key_E);
        QTRY_VERIFY(page()->editDialog()->isOpen());
        QTRY_VERIFY(shown(item(QStringLiteral("editNameField"))));
        item(QStringLiteral("editNameField"))->setProperty("text", QStringLiteral("  "));
        page()->editDialog()->save(QStringLiteral("  "));
        QCOMPARE(page()->editDialog()->fieldError(), QStringLiteral("Please enter an account name"));
        save(QStringLiteral("user-manager-rename-error-%1").arg(tag));
        s.press(Qt::Key_Escape);
        QTRY_VERIFY(!page()->editDialog()->isOpen());

        // The active account's note.
        s.press(Qt::Key_Delete);
        QTRY_VERIFY(page()->deleteDialog()->isOpen());
        QCOMPARE(text(QStringLiteral("deleteAccountNote")),
                 QStringLiteral("This is your active account. Another account will be selected."));
        save(QStringLiteral("user-manager-delete-active-%1").arg(tag));
        s.press(Qt::Key_Escape);
        QTRY_VERIFY(!page()->deleteDialog()->isOpen());

        // The last account's note, and the deleting state.
        for (const QString &id : {s.b, s.c})
            QVERIFY(fake::awaitResult(s.users()->deleteUserById(id)).ok());
        QTRY_COMPARE(page()->count(), 1);
        QTRY_COMPARE(s.activeFocusName(), QStringLiteral("userManagerKeys"));
        s.press(Qt::Key_Delete);
        QTRY_VERIFY(page()->deleteDialog()->isOpen());
        QCOMPARE(text(QStringLiteral("deleteAccountNote")),
                 QStringLiteral("This is your last account. Deleting it will sign you out."));
        save(QStringLiteral("user-manager-delete-last-%1").arg(tag));
        m_store->readDelayMs = 1500;
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(shown(item(QStringLiteral("deletingText"))));
        QCOMPARE(text(QStringLiteral("deletingText")), QStringLiteral("Deleting account..."));
        save(QStringLiteral("user-manager-deleting-%1").arg(tag));
        QTRY_COMPARE_WITH_TIMEOUT(s.router()->location(), QStringLiteral("/login"), 20000);
        m_store->readDelayMs = 0;

        QVERIFY(!shown(item(QStringLiteral("snackBar"))));

        // The empty state (reachable in the own-media-only mode).
        s.services->localMediaMode()->enable();
        s.router()->go(QStringLiteral("/user-manager"));
        QTRY_VERIFY(shown(item(QStringLiteral("userListEmpty"))));
        QCOMPARE(text(QStringLiteral("emptyTitle")), QStringLiteral("No Accounts Yet"));
        save(QStringLiteral("user-manager-empty-%1").arg(tag));
    }
};

QM_TEST_CLASS(TestUserManagerScreens)
#include "tst_user_manager_screens.moc"
