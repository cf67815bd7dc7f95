// The add / edit network location dialog over the My Media hub in a window, driven by keys as
// X11 sends them (xdotool): a location on the loopback pyftpdlib added from "Add Network" with
// keys alone, "Edit Connection" filled, the protocol list, validation and the back key, at
// 1920x1080 and 500x800. Screenshots go to QUILLMERE_SCREENSHOT_DIR.
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "media_scene.h"
#include "multi_test.h"
#include "presentation/widgets/media/add_network_share_dialog_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "share_servers.h"
#include "x11_keys.h"

#include <QSignalSpy>
#include <QtTest>

using MediaSceneTest::MediaScene;
using ShareDialog = AddNetworkShareDialogState;

namespace {
// The window's focus is inside the named item.
bool focusWithin(MediaScene &s, const QString &name)
{
    QQuickItem *focused = s.harness->activeFocusItem();
    QQuickItem *item = s.item(name);
    return focused && item && (focused == item || item->isAncestorOf(focused));
}

QString focusName(MediaScene &s)
{
    QQuickItem *focused = s.harness->activeFocusItem();
    return focused ? QString::fromLatin1(focused->metaObject()->className()) + u' ' + focused->objectName()
                   : QStringLiteral("nothing");
}

// One key, then the dialog's focus index as expected.
bool keyTo(MediaScene &s, ShareDialog *dialog, const QString &keysym, int index)
{
    if (!x11keys::key(s.harness->window(), keysym))
        return false;
    return QTest::qWaitFor([&] { return dialog->focusIndex() == index; }, 3000);
}
// The hub at `size` with its keys, in the window the X server has activated.
void showHub(MediaScene &s, QSize size, LocalMediaScreenState *&hub)
{
    s.start();
    QVERIFY(s.show(size));
    hub = s.hub();
    QVERIFY(hub);
    QTRY_VERIFY(focusWithin(s, QStringLiteral("localMediaKeys")));
    QTRY_VERIFY(s.harness->window()->isActive());
}
} // namespace

class TestAddShareDialogQuick : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();

private slots:
    void initTestCase()
    {
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        if (!m_servers.hasFtp())
            QFAIL(testsupport::ShareServers::missing("pyftpdlib"));
        registerFtpProtocol();
    }

    void addWithKeysThenEdit()
    {
        const QString run = QFileInfo(testsupport::freshFolder(m_servers.ftpRoot, QStringLiteral("win"))).fileName();
        MediaScene s;
        LocalMediaScreenState *hub = nullptr;
        showHub(s, QSize(1920, 1080), hub);
        QVERIFY(hub);
        QWindow *window = s.harness->window();
        ShareDialog *dialog = hub->addShareDialog();
        QSignalSpy closed(dialog, &ShareDialog::closed);

        // "Add Network" (header index 1): the dialog, focus in "Server Address".
        QVERIFY(x11keys::key(window, QStringLiteral("Right")));
        QTRY_COMPARE(hub->headerIndex(), 1);
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(dialog->isOpen());
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addShareHost")), qPrintable(focusName(s)));
        QCOMPARE(s.item(QStringLiteral("addShareProtocolName"))->property("text").toString(), QStringLiteral("SMB/CIFS"));
        QVERIFY(!s.item(QStringLiteral("addShareAdvanced"))->isVisible());
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("add-share-1920x1080"));

        // Up to the protocol, Return opens the list; Down, Return: FTP, port "21".
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::ProtocolSelector));
        QTRY_VERIFY(focusWithin(s, QStringLiteral("addShareProtocol")));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(dialog->isSelectorOpen());
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("protocolSelectionDialog")), qPrintable(focusName(s)));
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("add-share-protocols-1920x1080"));
        QVERIFY(x11keys::key(window, QStringLiteral("Down")));
        QTRY_COMPARE(dialog->selectorIndex(), 1);
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(!dialog->isSelectorOpen());
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addShareProtocol")), qPrintable(focusName(s)));
        QCOMPARE(dialog->protocolName(), QStringLiteral("FTP"));
        QCOMPARE(s.item(QStringLiteral("addSharePort"))->property("text").toString(), QStringLiteral("21"));
        QTest::qWait(600); // the focus engine's guard after the list's scope closed

        // Each field: Down to it, Return to edit, type, and Down leaves it for the next.
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::HostField));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QVERIFY(x11keys::typeText(window, QStringLiteral("127.0.0.1")));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::PathField));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QVERIFY(x11keys::typeText(window, run));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::NameField));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::UsernameField));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QVERIFY(x11keys::typeText(window, m_servers.user));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::PasswordField));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QVERIFY(x11keys::typeText(window, m_servers.password));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::RememberRow));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::AdvancedToggle));
        // The toggle shows the port; Up reaches it (FTP has no domain).
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(dialog->isAdvanced());
        QTRY_VERIFY(s.item(QStringLiteral("addSharePort"))->isVisible());
        QVERIFY(!s.item(QStringLiteral("addShareDomain"))->isVisible());
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::PortField));
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addSharePort")), qPrintable(focusName(s)));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QVERIFY(x11keys::xdotool(QStringList{QStringLiteral("key")} + x11keys::target(window)
                                 + QStringList{QStringLiteral("BackSpace"), QStringLiteral("BackSpace")}));
        // Letters are refused by the port field.
        QVERIFY(x11keys::typeText(window, QStringLiteral("x") + QString::number(m_servers.ftpPort)));
        QTRY_COMPARE(dialog->fieldText(ShareDialog::PortField), QString::number(m_servers.ftpPort));
        QCOMPARE(dialog->fieldText(ShareDialog::HostField), QStringLiteral("127.0.0.1"));
        QCOMPARE(dialog->fieldText(ShareDialog::PathField), run);
        QCOMPARE(dialog->fieldText(ShareDialog::PasswordField), m_servers.password);
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::AdvancedToggle));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::CancelButton));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Right"), ShareDialog::SubmitButton));
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addShareSubmit")), qPrintable(focusName(s)));
        QTest::qWait(300); // the fields' focus looks fade out
        s.screenshot(QStringLiteral("add-share-filled-1920x1080"));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isOpen(), 20000);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0), QVariant(true));
        // The hub shows the location and has the keys again.
        QTRY_COMPARE(hub->networkCards().size(), 1);
        QCOMPARE(hub->networkCards().at(0).toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("127.0.0.1/") + run);
        const NetworkShare added = s.services->networkMedia()->state().shares.at(0);
        QCOMPARE(added.protocol, NetworkProtocol::Ftp);
        QCOMPARE(added.port, qint64(m_servers.ftpPort));
        QCOMPARE(added.path, u'/' + run);
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("localMediaKeys")), qPrintable(focusName(s)));
        QTest::qWait(900); // the hub's cooldown after the dialog's scope closed
        // Down from "Add Network" passes "Add Local" and the back arrow on its way to the cards.
        for (int i = 0; i < 3; ++i)
            QVERIFY(x11keys::key(window, QStringLiteral("Down")));
        QTRY_COMPARE(hub->focusZone(), QStringLiteral("network"));

        // "Edit Connection": the same dialog, filled, advanced shown for the port; the protocol
        // is fixed. Back in a field goes to Cancel, a second back closes with false.
        hub->pressAndHoldNetworkCard(0);
        hub->options()->tap(2);
        QTRY_VERIFY(dialog->isOpen());
        QVERIFY(dialog->isEditMode());
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addShareHost")), qPrintable(focusName(s)));
        QTRY_COMPARE(s.item(QStringLiteral("addShareHost"))->property("text").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(s.item(QStringLiteral("addSharePath"))->property("text").toString(), u'/' + run);
        QCOMPARE(s.item(QStringLiteral("addSharePassword"))->property("text").toString(), QString());
        QVERIFY(s.item(QStringLiteral("addShareAdvanced"))->isVisible());
        QCOMPARE(s.item(QStringLiteral("addShareTitle"))->property("text").toString(), QStringLiteral("Edit Network Location"));
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("add-share-edit-1920x1080"));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::ProtocolSelector));
        QTest::qWait(100);
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTest::qWait(200);
        QVERIFY(!dialog->isSelectorOpen());
        QVERIFY(keyTo(s, dialog, QStringLiteral("XF86Back"), ShareDialog::CancelButton));
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addShareCancel")), qPrintable(focusName(s)));
        QVERIFY(x11keys::key(window, QStringLiteral("XF86Back")));
        QTRY_COMPARE(closed.size(), 2);
        QCOMPARE(closed.at(1).at(0), QVariant(false));
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("localMediaKeys")), qPrintable(focusName(s)));
        // The back key's release went nowhere else: the hub is still open.
        QTest::qWait(300);
        QVERIFY(s.hub());
        QCOMPARE(s.services->networkMedia()->state().shares.at(0), added);
    }

    void narrowValidationAndEscape()
    {
        MediaScene s;
        LocalMediaScreenState *hub = nullptr;
        showHub(s, QSize(500, 800), hub);
        QVERIFY(hub);
        QWindow *window = s.harness->window();
        ShareDialog *dialog = hub->addShareDialog();
        QSignalSpy closed(dialog, &ShareDialog::closed);
        hub->chooseAddMenu(1); // the phone-portrait menu's "Add Network Location"
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addShareHost")), qPrintable(focusName(s)));
        QQuickItem *panel = s.item(QStringLiteral("addNetworkShareDialog"))->findChild<QQuickItem *>(QStringLiteral("modalPanel"));
        QVERIFY(panel);
        QCOMPARE(panel->width(), 500 * 0.95);
        QVERIFY(panel->height() <= 800 * 0.85 + 0.5);
        QVERIFY(s.harness->waitForFrame());
        s.screenshot(QStringLiteral("add-share-500x800"));
        // Back goes to Cancel (the body scrolls it into view), Right to "Add Share": blank
        // fields are named under them and nothing is sent.
        QVERIFY(keyTo(s, dialog, QStringLiteral("XF86Back"), ShareDialog::CancelButton));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Right"), ShareDialog::SubmitButton));
        QTRY_VERIFY(focusWithin(s, QStringLiteral("addShareSubmit")));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_COMPARE(dialog->hostError(), ShareDialog::kHostRequired);
        QCOMPARE(dialog->pathError(), ShareDialog::kPathRequired);
        QVERIFY(!dialog->isLoading());
        QVERIFY(s.services->networkMedia()->state().shares.isEmpty());
        // Up from the buttons to the toggle; the scroll follows the focus.
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::AdvancedToggle));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::RememberRow));
        for (int index = ShareDialog::PasswordField; index >= ShareDialog::HostField; --index)
            QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), index));
        QTRY_COMPARE(s.item(QStringLiteral("addShareScroll"))->property("contentY").toReal(), 0.0);
        QVERIFY(s.harness->waitForFrame());
        QTest::qWait(300);
        s.screenshot(QStringLiteral("add-share-errors-500x800"));
        // The advanced section of SMB: port "445" and the domain, reached from the toggle.
        for (int index : {int(ShareDialog::PathField), int(ShareDialog::NameField), int(ShareDialog::UsernameField),
                          int(ShareDialog::PasswordField), int(ShareDialog::RememberRow), int(ShareDialog::AdvancedToggle)})
            QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), index));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(s.item(QStringLiteral("addShareDomain"))->isVisible());
        QCOMPARE(s.item(QStringLiteral("addSharePort"))->property("text").toString(), QStringLiteral("445"));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::DomainField));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::PortField));
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addSharePort")), qPrintable(focusName(s)));
        QTest::qWait(400);
        s.screenshot(QStringLiteral("add-share-advanced-500x800"));
        // Escape closes at once with false.
        QVERIFY(x11keys::key(window, QStringLiteral("Escape")));
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0), QVariant(false));
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("localMediaKeys")), qPrintable(focusName(s)));
    }

    // A port typed and the dialog cancelled: the next visit shows the protocol's port, like the
    // other fields. A port out of range is named under the field and nothing is tried.
    void portResetsAndRange()
    {
        MediaScene s;
        LocalMediaScreenState *hub = nullptr;
        showHub(s, QSize(1280, 800), hub);
        QVERIFY(hub);
        QWindow *window = s.harness->window();
        ShareDialog *dialog = hub->addShareDialog();
        QSignalSpy closed(dialog, &ShareDialog::closed);
        const auto openAdd = [&] {
            QVERIFY(x11keys::key(window, QStringLiteral("Right")));
            QTRY_COMPARE(hub->headerIndex(), 1);
            QVERIFY(x11keys::key(window, QStringLiteral("Return")));
            QTRY_VERIFY(dialog->isOpen());
            QTRY_VERIFY2(focusWithin(s, QStringLiteral("addShareHost")), qPrintable(focusName(s)));
        };
        openAdd();
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QVERIFY(x11keys::typeText(window, QStringLiteral("nas")));
        for (int index : {int(ShareDialog::PathField), int(ShareDialog::NameField), int(ShareDialog::UsernameField),
                          int(ShareDialog::PasswordField), int(ShareDialog::RememberRow), int(ShareDialog::AdvancedToggle)})
            QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), index));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_VERIFY(s.item(QStringLiteral("addSharePort"))->isVisible());
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::DomainField));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Up"), ShareDialog::PortField));
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("addSharePort")), qPrintable(focusName(s)));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QVERIFY(x11keys::xdotool(QStringList{QStringLiteral("key")} + x11keys::target(window)
                                 + QStringList{QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace")}));
        QVERIFY(x11keys::typeText(window, QStringLiteral("4438080")));
        QTRY_COMPARE(dialog->fieldText(ShareDialog::PortField), QStringLiteral("4438080"));
        // Submitted: refused under the field.
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::DomainField));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::AdvancedToggle));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Down"), ShareDialog::CancelButton));
        QVERIFY(keyTo(s, dialog, QStringLiteral("Right"), ShareDialog::SubmitButton));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_COMPARE(dialog->portError(), ShareDialog::kPortRange);
        QVERIFY(!dialog->isLoading());
        QTRY_COMPARE(s.item(QStringLiteral("addSharePort"))->property("errorText").toString(), ShareDialog::kPortRange);
        QVERIFY(s.harness->waitForFrame());
        QTest::qWait(300);
        s.screenshot(QStringLiteral("add-share-port-range-1280x800"));
        // Cancelled: the next visit starts over, port included.
        QVERIFY(keyTo(s, dialog, QStringLiteral("Left"), ShareDialog::CancelButton));
        QVERIFY(x11keys::key(window, QStringLiteral("Return")));
        QTRY_COMPARE(closed.size(), 1);
        QTRY_VERIFY2(focusWithin(s, QStringLiteral("localMediaKeys")), qPrintable(focusName(s)));
        QTest::qWait(900);
        QVERIFY(x11keys::key(window, QStringLiteral("Left")));
        QTRY_COMPARE(hub->headerIndex(), 0);
        openAdd();
        QCOMPARE(dialog->fieldText(ShareDialog::PortField), QStringLiteral("445"));
        QTRY_COMPARE(s.item(QStringLiteral("addSharePort"))->property("text").toString(), QStringLiteral("445"));
        QCOMPARE(s.item(QStringLiteral("addShareHost"))->property("text").toString(), QString());
        QCOMPARE(s.item(QStringLiteral("addSharePort"))->property("errorText").toString(), QString());
        QVERIFY(x11keys::key(window, QStringLiteral("Escape")));
        QTRY_COMPARE(closed.size(), 2);
    }
};

QM_TEST_CLASS(TestAddShareDialogQuick)
#include "tst_add_share_quick.moc"
