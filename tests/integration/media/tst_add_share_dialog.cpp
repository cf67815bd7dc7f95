// The add / edit network location dialog's controller, opened from the My Media hub, over the
// real network media state, the focus engine and the loopback servers of scripts/test-servers.sh
// (pyftpdlib, smbd, sshd, apache2 WebDAV): the key table, the protocol list, the texts handed
// to the state, its refusals in the banner, edit mode and cancelling.
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"
#include "media_hub_fixture.h"
#include "multi_test.h"
#include "presentation/widgets/media/add_network_share_dialog_state.h"
#include "share_servers.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <limits>

using testsupport::MediaHubFixture;
using Dialog = AddNetworkShareDialogState;

namespace {
// The hub with its own dialog, past the start of its focus scope.
Dialog *openAddDialog(MediaHubFixture &f, std::optional<NetworkShare> share = std::nullopt)
{
    // A hub already open is used again, so a second call within a test keeps the states and the
    // locations added so far.
    if (!f.hub)
        f.openHub();
    QCoreApplication::processEvents(); // the hub's scope is pushed first
    // Without a share the dialog opens to add; with one it opens to edit that location.
    f.hub->showAddNetworkShareDialog(std::move(share));
    return f.hub->addShareDialog();
}

// The second argument of keyEvent() marks the release. Both halves are sent because the dialog
// acts on different ones: Escape on the press, Back on the release.
void pressKey(Dialog *dialog, int key)
{
    dialog->keyEvent(key, false, false);
    dialog->keyEvent(key, true, false);
}

// Picks a protocol the way a remote control does. Rows are 0 SMB, 1 FTP, 2 SFTP, 3 WebDAV; a
// failed check here leaves only this helper.
void chooseProtocol(MediaHubFixture &f, Dialog *dialog, int row)
{
    dialog->controlFocused(Dialog::ProtocolSelector);
    dialog->openProtocolSelection();
    QVERIFY(dialog->isSelectorOpen());
    // The list opens at the current protocol, so four Ups bring any of the four rows to the top,
    // where the index is clamped. From there row 3 takes three Downs.
    for (int i = 0; i < 4; ++i)
        dialog->selectorKeyEvent(Qt::Key_Up, false, false);
    for (int i = 0; i < row; ++i)
        dialog->selectorKeyEvent(Qt::Key_Down, false, false);
    // The press alone chooses and closes the list, so no release is sent.
    dialog->selectorKeyEvent(Qt::Key_Return, false, false);
    QVERIFY(!dialog->isSelectorOpen());
    f.advance(1000); // past the cooldown of the list's closing
}

// Fills the form and submits; waits for the outcome (closed, or loading over).
void fillAndSubmit(Dialog *dialog, const QString &host, const QString &path, const QString &port,
                   const QString &user, const QString &password, const QString &name = QString())
{
    // Six texts are overwritten, blank ones included, so nothing from an earlier attempt stays in
    // them. Protocol, domain and the remember mark keep what the test set before.
    dialog->setFieldText(Dialog::HostField, host);
    dialog->setFieldText(Dialog::PathField, path);
    dialog->setFieldText(Dialog::NameField, name);
    dialog->setFieldText(Dialog::PortField, port);
    dialog->setFieldText(Dialog::UsernameField, user);
    dialog->setFieldText(Dialog::PasswordField, password);
    // Returns once the submission has started or the form has refused it; settled() does the
    // waiting.
    dialog->submit();
}

// True means only that the attempt is over: a closed dialog is a success, an open one that no
// longer loads is a refusal. Callers therefore check isOpen() next. The 20 seconds leave room for
// real servers.
bool settled(Dialog *dialog)
{
    return QTest::qWaitFor([dialog] { return !dialog->isOpen() || !dialog->isLoading(); }, 20000);
}
} // namespace

// Tests that need a hub build their own fixture, so no stored location or open form passes from
// one to the next. The servers and the run's folders, made once in initTestCase(), are what they
// share.
class TestAddShareDialog : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_ftpRun; // the run's folder below pyftpdlib's user root (its name only)
    QString m_smbRun; // "/Movies/<run>"
    // Kept without a leading "/", unlike m_smbRun. Tests that go through the form leave the slash
    // to it; those that call addShare() put it in front themselves.
    QString m_davRun; // "dav/<run>"

private slots:
    // Runs before the other tests; if it fails, Qt Test runs none of them.
    void initTestCase()
    {
        // The handlers have to be registered before a dialog tests its first connection.
        registerSmbProtocol();
        registerFtpProtocol();
        registerSftpProtocol();
        registerWebDavProtocol();
        // All four servers are required, even for tests that use none or only one of them.
        if (!m_servers.hasFtp() || !m_servers.hasSmb() || !m_servers.hasSsh() || !m_servers.hasWebDav())
            QFAIL(testsupport::ShareServers::missing("pyftpdlib, smbd, sshd or apache2"));
        // freshFolder() gives a path on this machine, while a client sees the folder below the
        // server's own root. Only the last part of the path is therefore kept.
        m_ftpRun = QFileInfo(testsupport::freshFolder(m_servers.ftpRoot, QStringLiteral("dlg"))).fileName();
        // "Movies" is the share's name as a client types it; smbMovies is the folder behind it on
        // disk.
        m_smbRun = QStringLiteral("/Movies/") + QFileInfo(testsupport::freshFolder(m_servers.smbMovies, QStringLiteral("dlg"))).fileName();
        const QString dav = testsupport::freshFolder(m_servers.davRoot + QStringLiteral("/dav"), QStringLiteral("dlg"));
        m_davRun = QStringLiteral("dav/") + QFileInfo(dav).fileName();
    }

    // A new form has SMB chosen with its port 445, the advanced part shut and the focus on the
    // host instead of the protocol selector.
    void startingValues()
    {
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        QVERIFY(dialog->isOpen());
        QCOMPARE(dialog->title(), QStringLiteral("Add Network Location"));
        QCOMPARE(dialog->protocolName(), QStringLiteral("SMB/CIFS"));
        QCOMPARE(dialog->protocolDescription(), QStringLiteral("Windows shares, NAS devices"));
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("445"));
        QVERIFY(!dialog->isAdvanced());
        QCOMPARE(dialog->focusIndex(), int(Dialog::HostField));
        // The dialog has a focus scope of its own above the hub's; closing it must make the hub's
        // scope current again, or keys would have nowhere to go.
        QCOMPARE(GlobalFocusEngine::instance()->currentScopeName(), Dialog::kScopeId);
        dialog->cancel();
        QCOMPARE(GlobalFocusEngine::instance()->currentScopeName(), f.hub->scopeId());
    }

    void editModeStart_data()
    {
        // The advanced part opens by itself when it holds something the user should see: a port
        // other than the protocol's, or a domain.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("advanced");
        // Port 445 is SMB's own and there is no domain, so the part stays shut; 8445 or
        // "WORKGROUP" in the next rows opens it.
        QTest::newRow("SMB 445, no domain") << int(NetworkProtocol::Smb) << qint64(445) << QString() << false;
        QTest::newRow("SMB 8445") << int(NetworkProtocol::Smb) << qint64(8445) << QString() << true;
        QTest::newRow("SMB with a domain") << int(NetworkProtocol::Smb) << qint64(445) << QStringLiteral("WORKGROUP") << true;
        QTest::newRow("FTP 21") << int(NetworkProtocol::Ftp) << qint64(21) << QString() << false;
        // DLNA is not one of the four protocols on offer in the selector, yet a stored location of
        // that kind must open for editing with its own values.
        QTest::newRow("DLNA") << int(NetworkProtocol::Dlna) << qint64(8200) << QString() << true;
    }
    void editModeStart()
    {
        QFETCH(int, protocol);
        QFETCH(qint64, port);
        QFETCH(QString, domain);
        QFETCH(bool, advanced);
        MediaHubFixture f;
        // Starts from a valid sample and changes only what the row is about.
        NetworkShare share = MediaHubFixture::share(1);
        share.protocol = NetworkProtocol(protocol);
        share.port = port;
        share.username = QStringLiteral("bob");
        // An empty column leaves the optional domain unset; the field must then show an empty
        // text.
        if (!domain.isEmpty())
            share.domain = domain;
        share.rememberPassword = true;
        Dialog *dialog = openAddDialog(f, share);
        QCOMPARE(dialog->title(), QStringLiteral("Edit Network Location"));
        QCOMPARE(dialog->isAdvanced(), advanced);
        QCOMPARE(dialog->fieldText(Dialog::NameField), share.name);
        QCOMPARE(dialog->fieldText(Dialog::HostField), share.host);
        QCOMPARE(dialog->fieldText(Dialog::PathField), share.path);
        QCOMPARE(dialog->fieldText(Dialog::PortField), QString::number(port));
        QCOMPARE(dialog->fieldText(Dialog::UsernameField), QStringLiteral("bob"));
        // The field starts empty although the remember mark is set. That a password is kept is
        // told by passwordHint(), as editKeepsThePassword() checks.
        QCOMPARE(dialog->fieldText(Dialog::PasswordField), QString());
        QCOMPARE(dialog->fieldText(Dialog::DomainField), domain);
        QVERIFY(dialog->rememberPassword());
        QCOMPARE(dialog->protocolName(), NetworkProtocols::displayName(NetworkProtocol(protocol)));
        // The protocol is the location's own: the selector opens nothing.
        dialog->controlFocused(Dialog::ProtocolSelector);
        // Opening is tried by call and then by key, since both ways have to respect edit mode.
        dialog->openProtocolSelection();
        pressKey(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isSelectorOpen());
        // No selector scope was pushed on the way either.
        QCOMPARE(GlobalFocusEngine::instance()->currentScopeName(), Dialog::kScopeId);
    }

    void keyTable_data()
    {
        // Each list has one entry per control, in the order of the dialog's control numbers: the
        // entry at position n is where the key leads from control n. An entry equal to its own
        // position means that the focus stays.
        QTest::addColumn<bool>("ftp");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QList<int>>("up");
        QTest::addColumn<QList<int>>("down");
        // Read as a path, Down from 0 goes 1, 2, 3, 4, 5, 6, 7, 10, 11. Controls 8 and 9 are
        // passed over while the advanced part is shut, but still have moves of their own should
        // the focus be there.
        QTest::newRow("SMB") << false << false << QList<int>{0, 0, 1, 2, 3, 4, 5, 6, 6, 8, 7, 7}
                             << QList<int>{1, 2, 3, 4, 5, 6, 7, 10, 9, 7, 11, 11};
        // With the advanced part open, 8 and 9 come between 6 and 7: Down goes 6, 8, 9, 7, 10. Up
        // takes the same way back, so 7 leads to 9.
        QTest::newRow("SMB advanced") << false << true << QList<int>{0, 0, 1, 2, 3, 4, 5, 9, 6, 8, 7, 7}
                                      << QList<int>{1, 2, 3, 4, 5, 6, 8, 10, 9, 7, 11, 11};
        // Differs from plain SMB in one entry: Down from 8 gives 7, not 9, as FTP has no domain.
        QTest::newRow("FTP") << true << false << QList<int>{0, 0, 1, 2, 3, 4, 5, 6, 6, 8, 7, 7}
                             << QList<int>{1, 2, 3, 4, 5, 6, 7, 10, 7, 7, 11, 11};
        // Control 8 joins the path without 9: Down goes 6, 8, 7, and Up from 7 gives 8.
        QTest::newRow("FTP advanced") << true << true << QList<int>{0, 0, 1, 2, 3, 4, 5, 8, 6, 8, 7, 7}
                                      << QList<int>{1, 2, 3, 4, 5, 6, 8, 10, 7, 7, 11, 11};
    }
    // Tries the four direction keys from every control. A control added to the dialog needs an
    // entry in each list of all four rows, since at() does not allow a position past the end.
    void keyTable()
    {
        QFETCH(bool, ftp);
        QFETCH(bool, advanced);
        QFETCH(QList<int>, up);
        QFETCH(QList<int>, down);
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        // The protocol is chosen first, as the advanced part depends on it.
        if (ftp)
            chooseProtocol(f, dialog, 1);
        if (advanced)
            dialog->toggleAdvanced();
        // The domain takes both conditions: the open advanced part and SMB.
        QCOMPARE(dialog->showDomain(), advanced && !ftp);
        QSignalSpy requested(dialog, &Dialog::focusRequested);
        for (int from = 0; from < Dialog::ControlCount; ++from) {
            // Left and Right move only between Cancel and Submit; from every other control they
            // lead back to the same one.
            const QList<std::pair<int, int>> moves{{Qt::Key_Up, up.at(from)},
                                                   {Qt::Key_Down, down.at(from)},
                                                   {Qt::Key_Left, from == Dialog::SubmitButton ? int(Dialog::CancelButton) : from},
                                                   {Qt::Key_Right, from == Dialog::CancelButton ? int(Dialog::SubmitButton) : from}};
            for (const auto &[key, target] : moves) {
                // Puts the focus on the starting control, as the view would report it. The spy is
                // cleared afterwards, so that only the key's own requests are counted.
                dialog->controlFocused(from);
                requested.clear();
                pressKey(dialog, key);
                QVERIFY2(dialog->focusIndex() == target,
                         qPrintable(QStringLiteral("from %1 key %2: %3").arg(from).arg(key).arg(dialog->focusIndex())));
                // The control is asked for the focus only when the index moved.
                QCOMPARE(requested.size(), target == from ? 0 : 1);
                // The four directions never reach the hub below.
                QVERIFY(dialog->isOpen());
            }
        }
    }

    // Walks through the selector: opening, moving, leaving without a choice, then choosing by key
    // and by tap, with the port text watched all along.
    void protocolList()
    {
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        // A typed port that is no protocol's default, so it shows later whether leaving the list
        // touched it.
        dialog->setFieldText(Dialog::PortField, QStringLiteral("9999"));
        dialog->controlFocused(Dialog::ProtocolSelector);
        pressKey(dialog, Qt::Key_Return); // a numpad-less select reaching the dialog opens it too
        QVERIFY(dialog->isSelectorOpen());
        // The list has a third scope, above the dialog's, so the dialog does not get the keys
        // meant for it.
        QCOMPARE(GlobalFocusEngine::instance()->currentScopeName(), Dialog::kSelectorScopeId);
        QStringList names;
        for (const QVariant &row : dialog->selectorRows())
            names << row.toMap().value(QStringLiteral("name")).toString();
        QCOMPARE(names, (QStringList{"SMB/CIFS", "FTP", "SFTP", "WebDAV"}));
        // The current protocol is marked and is also the row the list starts on.
        QVERIFY(dialog->selectorRows().at(0).toMap().value(QStringLiteral("chosen")).toBool());
        QCOMPARE(dialog->selectorIndex(), 0);
        // Clamped at both ends; repeats and key-ups do nothing.
        dialog->selectorKeyEvent(Qt::Key_Up, false, false);
        QCOMPARE(dialog->selectorIndex(), 0);
        // Five Downs from row 0 are two more than needed, yet the index ends at 3.
        for (int i = 0; i < 5; ++i)
            dialog->selectorKeyEvent(Qt::Key_Down, false, false);
        QCOMPARE(dialog->selectorIndex(), 3);
        // First a repeat, then a release: either one, if acted on, would move the index to 2.
        dialog->selectorKeyEvent(Qt::Key_Up, false, true);
        dialog->selectorKeyEvent(Qt::Key_Up, true, false);
        QCOMPARE(dialog->selectorIndex(), 3);
        // Escape chooses nothing: protocol and typed port stay; the focus returns to the selector.
        dialog->controlFocused(Dialog::HostField);
        // The focus was moved to the host while the list was open, so the return to the selector
        // checked below can't be mere chance.
        dialog->selectorKeyEvent(Qt::Key_Escape, false, false);
        QVERIFY(!dialog->isSelectorOpen());
        QCOMPARE(dialog->protocolName(), QStringLiteral("SMB/CIFS"));
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("9999"));
        QCOMPARE(dialog->focusIndex(), int(Dialog::ProtocolSelector));
        QCOMPARE(GlobalFocusEngine::instance()->currentScopeName(), Dialog::kScopeId);
        QVERIFY(dialog->isOpen());
        // Lets the cooldown of closing run out, or the next keys could be swallowed.
        f.advance(1000);
        // FTP: the port text becomes "21", also over a typed one, and the view is told.
        QSignalSpy texts(dialog, &Dialog::fieldTextRequested);
        chooseProtocol(f, dialog, 1);
        QCOMPARE(dialog->protocolName(), QStringLiteral("FTP"));
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("21"));
        // The signal carries the control and its new text. Without it the port field on screen
        // would go on showing "9999".
        QCOMPARE(texts.last().at(0).toInt(), int(Dialog::PortField));
        QCOMPARE(texts.last().at(1).toString(), QStringLiteral("21"));
        // The same protocol again resets the port too; a tapped row chooses it.
        dialog->setFieldText(Dialog::PortField, QStringLiteral("2121"));
        // Choosing FTP while FTP is set still counts as a choice: "2121" goes back to "21".
        chooseProtocol(f, dialog, 1);
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("21"));
        dialog->openProtocolSelection();
        // A tap names its row directly and needs no keys: row 3 is WebDAV, with port 443.
        dialog->chooseProtocolRow(3);
        QCOMPARE(dialog->protocolName(), QStringLiteral("WebDAV"));
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("443"));
        dialog->openProtocolSelection();
        // Closing the list by a tap outside leaves the protocol as it was, like Escape.
        dialog->dismissSelector();
        QCOMPARE(dialog->protocolName(), QStringLiteral("WebDAV"));
    }

    // Covers the ways out of the dialog and what each gives as its result. Cancelling gives false,
    // a tap outside gives an invalid value, so a caller can tell the two apart.
    void backEscapeAndToggles()
    {
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        QSignalSpy closed(dialog, &Dialog::closed);
        // Back in a field: to Cancel; the second back closes with false.
        pressKey(dialog, Qt::Key_Back);
        // The first Back only moves the focus, so one stray press does not throw away a
        // half-filled form.
        QCOMPARE(dialog->focusIndex(), int(Dialog::CancelButton));
        QVERIFY(dialog->isOpen());
        pressKey(dialog, Qt::Key_Back);
        QVERIFY(!dialog->isOpen());
        QCOMPARE(closed.size(), 1);
        // The signal carries the result, and it is sent once.
        QCOMPARE(closed.at(0).at(0), QVariant(false));
        // Without this step the reopened dialog would start within the cooldown of the last key.
        f.advance(1000);
        // Escape closes at once, on its key-down.
        dialog = openAddDialog(f);
        dialog->controlFocused(Dialog::PathField);
        // Only the press is sent, which shows that Escape does not wait for its release.
        dialog->keyEvent(Qt::Key_Escape, false, false);
        QVERIFY(!dialog->isOpen());
        QCOMPARE(dialog->lastResult(), QVariant(false));
        f.advance(1000);
        // The toggle and the remember row flip on select; the focus stays on them.
        dialog = openAddDialog(f);
        dialog->controlFocused(Dialog::AdvancedToggle);
        pressKey(dialog, Qt::Key_Return);
        QVERIFY(dialog->isAdvanced());
        QVERIFY(dialog->showDomain());
        QCOMPARE(dialog->focusIndex(), int(Dialog::AdvancedToggle));
        // The same key closes the part again because the focus never left the toggle.
        pressKey(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isAdvanced());
        dialog->controlFocused(Dialog::RememberRow);
        // Enter works as select just like Return. The setter below is the other way to change the
        // mark.
        pressKey(dialog, Qt::Key_Enter);
        QVERIFY(dialog->rememberPassword());
        dialog->setRememberPassword(false);
        QVERIFY(!dialog->rememberPassword());
        // A tap outside: no result.
        dialog->dismiss();
        // Invalid, not false: compare with the Escape case above.
        QVERIFY(!dialog->lastResult().isValid());
        QCOMPARE(GlobalFocusEngine::instance()->currentScopeName(), f.hub->scopeId());
    }

    void derivedValues_data()
    {
        // The columns after the first give what derive() should make of the texts, all read as
        // SMB, whose default port is 445.
        QTest::addColumn<QStringList>("texts"); // name, host, path, port, user, password, domain
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("user");
        QTest::addColumn<QVariant>("password");
        QTest::addColumn<QVariant>("domain");
        // An invalid value stands for an optional that is not set, as opposed to one holding
        // blanks.
        const QVariant none;
        QTest::newRow("https and a trailing slash")
            << QStringList{"", "https://host/", "films", "", "", "", ""} << "https://host//films" << "host" << qint64(445)
            << "/films" << none << none << none;
        QTest::newRow("capitals stay, one slash goes")
            << QStringList{"  ", " HTTPS://nas// ", " /a b ", "8445", " bob ", "  ", " WG "} << " HTTPS://nas// / /a b "
            << "HTTPS://nas/" << qint64(8445) << "/a b" << QVariant(QStringLiteral("bob")) << QVariant(QStringLiteral("  "))
            << QVariant(QStringLiteral("WG"));
        // A name that is typed wins over the one made from host and path, and loses its outer
        // blanks.
        QTest::newRow("http, display name trimmed")
            << QStringList{" Kino ", "http://10.0.0.2", "media/videos", "", "", "pw", ""} << "Kino" << "10.0.0.2"
            << qint64(445) << "/media/videos" << none << QVariant(QStringLiteral("pw")) << none;
        // Kept, not replaced by 445, so that the dialog can refuse it by its range instead of
        // quietly using another port.
        QTest::newRow("port out of range kept as typed")
            << QStringList{"n", "h", "/p", "70000", "", "", ""} << "n" << "h" << qint64(70000) << "/p" << none << none << none;
        // Zero counts as typed; only an empty field gives the default.
        QTest::newRow("port zero kept")
            << QStringList{"n", "h", "/p", "0", "", "", ""} << "n" << "h" << qint64(0) << "/p" << none << none << none;
        // A number too long for qint64 ends at its largest value, which keeps it above 65535 and
        // so still refused.
        QTest::newRow("port beyond the integer range stays out of range")
            << QStringList{"n", "h", "/p", "99999999999999999999999", "", "", ""} << "n" << "h"
            << std::numeric_limits<qint64>::max() << "/p" << none << none << none;
        // With the field at 445 the user has evidently not chosen a port there, so the 8080 typed
        // after the host is used and cut from the host.
        QTest::newRow("port after the host, field at the default")
            << QStringList{"n", "127.0.0.1:8080", "/p", "445", "", "", ""} << "n" << "127.0.0.1" << qint64(8080) << "/p"
            << none << none << none;
        // Scheme and final slash go first, which leaves "nas.local:8443" to be split.
        QTest::newRow("port after the host, field empty, with a scheme")
            << QStringList{"n", "http://nas.local:8443/", "/p", "", "", "", ""} << "n" << "nas.local" << qint64(8443) << "/p"
            << none << none << none;
        // The brackets mark where the address ends: 4450 is the port, and the host is stored
        // without them.
        QTest::newRow("port after a bracketed IPv6 address")
            << QStringList{"n", "[::1]:4450", "/p", "", "", "", ""} << "n" << "::1" << qint64(4450) << "/p" << none << none << none;
        // Several colons without brackets are an address, so its final "1" is not taken for a port
        // and 445 applies.
        QTest::newRow("IPv6 address without a port")
            << QStringList{"n", "fe80::1", "/p", "", "", "", ""} << "n" << "fe80::1" << qint64(445) << "/p" << none << none << none;
        // 9000 is not the default and therefore stays; ":8080" is still removed from the host.
        // derive() does not report the clash, hostFormError() does.
        QTest::newRow("the port field's own value stays")
            << QStringList{"n", "nas:8080", "/p", "9000", "", "", ""} << "n" << "nas" << qint64(9000) << "/p" << none << none << none;
    }

    // What the host field refuses, and why: a folder or other text after the server, or two ports.
    void hostForms_data()
    {
        // Rows with an empty error must be accepted. The port column matters because a port in the
        // host is a clash only when the field holds another one that is not the default.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("error");
        const QString form = Dialog::kHostForm;
        QTest::newRow("a server") << int(NetworkProtocol::Webdav) << "nas.local" << "443" << QString();
        // Port 443 is WebDAV's default, so 8080 in the host does not count as a second port.
        QTest::newRow("a server and its port") << int(NetworkProtocol::Webdav) << "127.0.0.1:8080" << "443" << QString();
        QTest::newRow("an address with its scheme") << int(NetworkProtocol::Webdav) << "https://nas/" << "443" << QString();
        // The leading backslashes are accepted as long as only the server follows them; with a
        // share after it, as in a later row, the same form is refused.
        QTest::newRow("a UNC name") << int(NetworkProtocol::Smb) << "\\\\nas" << "445" << QString();
        QTest::newRow("IPv6") << int(NetworkProtocol::Smb) << "fe80::1" << "445" << QString();
        // The folder has a field of its own, and the text tells the user what the host field
        // takes.
        QTest::newRow("a folder after the server") << int(NetworkProtocol::Webdav) << "127.0.0.1:8080/dav" << "443" << form;
        QTest::newRow("a UNC name with its share") << int(NetworkProtocol::Smb) << "\\\\nas\\Movies" << "445" << form;
        // What follows a single colon has to be a number.
        QTest::newRow("text after a colon") << int(NetworkProtocol::Ftp) << "nas:ftp" << "21" << form;
        // Neither port is FTP's 21, so the form can't tell which one is meant and names both in
        // its text.
        QTest::newRow("two ports") << int(NetworkProtocol::Ftp) << "nas:2121" << "2122" << Dialog::twoPortsText("2121", "2122");
    }
    void hostForms()
    {
        QFETCH(int, protocol);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, error);
        // No error comes back as an unset optional, which is turned into an empty text to compare
        // with the column.
        QCOMPARE(NetworkShareForm::hostFormError(NetworkProtocol(protocol), host, port).value_or(QString()), error);
    }
    void derivedValues()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, path);
        QFETCH(QVariant, user);
        QFETCH(QVariant, password);
        QFETCH(QVariant, domain);
        // The order here is name, host, path, port, user, password, domain, the same as in the
        // texts column. The last argument is the remember mark.
        const NetworkShareForm form = NetworkShareForm::derive(NetworkProtocol::Smb, texts[0], texts[1], texts[2], texts[3],
                                                               texts[4], texts[5], texts[6], true);
        // Turns an unset optional into an invalid value, so a field left out and a field holding
        // only blanks compare as different.
        const auto value = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
        QCOMPARE(form.name, name);
        QCOMPARE(form.host, host);
        QCOMPARE(form.port, port);
        QCOMPARE(form.path, path);
        QCOMPARE(value(form.username), user);
        QCOMPARE(value(form.password), password);
        QCOMPARE(value(form.domain), domain);
        QVERIFY(form.rememberPassword);
    }

    // The form checks its required fields itself, before the network state hears of anything.
    void blankFieldsSendNothing()
    {
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        // Watched from here on, so the changes made while the states were starting are not
        // counted.
        QSignalSpy stateChanges(f.network.get(), &NetworkMediaNotifier::stateChanged);
        // A host of blanks is treated like an empty one, and both missing fields are reported in
        // the same attempt.
        fillAndSubmit(dialog, QStringLiteral("   "), QString(), QString(), QString(), QString());
        QCOMPARE(dialog->hostError(), Dialog::kHostRequired);
        QCOMPARE(dialog->pathError(), Dialog::kPathRequired);
        QVERIFY(!dialog->isLoading());
        dialog->setFieldText(Dialog::HostField, QStringLiteral("nas"));
        dialog->submit();
        // The host's message goes once it has a text, while the path's stays, as each field is
        // judged on its own.
        QCOMPARE(dialog->hostError(), QString());
        QCOMPARE(dialog->pathError(), Dialog::kPathRequired);
        // Gives a change that is only queued the time to show up before the count is taken.
        QTest::qWait(50);
        QCOMPARE(stateChanges.size(), 0);
        QVERIFY(dialog->isOpen());
    }

    // Goes the whole way by keys: the hub's header, the dialog, a real FTP login, and the new card
    // in the hub.
    void ftpAddedAppearsInTheHub()
    {
        MediaHubFixture f;
        f.openHub();
        QCoreApplication::processEvents(); // the hub's scope
        f.key(Qt::Key_Right);
        QCOMPARE(f.hub->headerIndex(), 1);
        f.key(Qt::Key_Return); // "Add Network"
        Dialog *dialog = f.hub->addShareDialog();
        QVERIFY(dialog->isOpen());
        chooseProtocol(f, dialog, 1);
        QSignalSpy closed(dialog, &Dialog::closed);
        // A path without its leading "/", no display name.
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1"), m_ftpRun, QString::number(m_servers.ftpPort), m_servers.user,
                      m_servers.password);
        // Still loading right after the call, because the connection test runs asynchronously;
        // otherwise settled() would return at once.
        QVERIFY(dialog->isLoading());
        QVERIFY(settled(dialog));
        QVERIFY2(!dialog->isOpen(), qPrintable(dialog->errorMessage()));
        // True is the result of a location that was saved, and the hub sees it in the same signal.
        QCOMPARE(closed.at(0).at(0), QVariant(true));
        const NetworkShare added = f.network->state().shares.last();
        QCOMPARE(added.protocol, NetworkProtocol::Ftp);
        // The name is made from the path as typed, without a slash of its own, while the stored
        // path has the "/" added. Both come from the same text.
        QCOMPARE(added.name, QStringLiteral("127.0.0.1/") + m_ftpRun);
        QCOMPARE(added.path, u'/' + m_ftpRun);
        QCOMPARE(added.port, qint64(m_servers.ftpPort));
        QCOMPARE(added.username, std::optional<QString>(m_servers.user));
        // The hub takes over the state's change a little later, so the card is waited for.
        QTRY_COMPARE(f.hub->networkCards().size(), 1);
        QCOMPARE(f.hub->networkCards().at(0).toMap().value(QStringLiteral("title")).toString(), added.name);
        // The same host and path again: the state's refusal in the banner.
        f.advance(1000);
        dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 1);
        // The path has its "/" this time and no login is given, yet it is the same location: the
        // stored form of host and path counts, not the typing.
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1"), u'/' + m_ftpRun, QString::number(m_servers.ftpPort), QString(), QString());
        QVERIFY(settled(dialog));
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Share already exists"));
        dialog->cancel();
    }

    // After a failed attempt the user should have to correct only the wrong field, so everything
    // typed or switched has to survive.
    void refusalKeepsEveryValue()
    {
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 1);
        // The advanced part and the remember mark are moved off their starting values, so a form
        // that was reset would show.
        dialog->toggleAdvanced();
        dialog->setRememberPassword(true);
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1"), m_ftpRun, QString::number(m_servers.ftpPort), m_servers.user,
                      QStringLiteral("wrong password"), QStringLiteral("Mine"));
        QVERIFY(settled(dialog));
        // A refusal leaves the dialog open, with the reason in its banner.
        QVERIFY(dialog->isOpen());
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Could not connect to share. Please check the address and credentials."));
        QCOMPARE(dialog->fieldText(Dialog::HostField), QStringLiteral("127.0.0.1"));
        QCOMPARE(dialog->fieldText(Dialog::PathField), m_ftpRun);
        QCOMPARE(dialog->fieldText(Dialog::NameField), QStringLiteral("Mine"));
        QCOMPARE(dialog->fieldText(Dialog::PortField), QString::number(m_servers.ftpPort));
        QCOMPARE(dialog->fieldText(Dialog::UsernameField), m_servers.user);
        QCOMPARE(dialog->fieldText(Dialog::PasswordField), QStringLiteral("wrong password"));
        QVERIFY(dialog->rememberPassword());
        QVERIFY(dialog->isAdvanced());
        QCOMPARE(dialog->protocolName(), QStringLiteral("FTP"));
        // The connection is tested before anything is saved, so a failed login leaves no location.
        QVERIFY(f.network->state().shares.isEmpty());
        // The banner stays until the next submission starts; the right password then adds it.
        dialog->setFieldText(Dialog::PasswordField, m_servers.password);
        dialog->submit();
        // Checked before waiting: the old message goes when the attempt starts, not when it ends.
        QCOMPARE(dialog->errorMessage(), QString());
        QVERIFY(settled(dialog));
        QVERIFY2(!dialog->isOpen(), qPrintable(dialog->errorMessage()));
        // One location, not two: the failed attempt left nothing that could count as a duplicate.
        QCOMPARE(f.network->state().shares.size(), 1);
        QCOMPARE(f.network->state().shares.at(0).name, QStringLiteral("Mine"));
    }

    // A port outside 1-65535 is refused by the form: nothing is tried (a port wrapped into 16
    // bits would reach the server), the port field says why and is shown. The server's own port
    // is then taken.
    void portOutsideTheRangeIsRefused_data()
    {
        QTest::addColumn<int>("row"); // in the protocol list
        QTest::addColumn<QString>("port"); // "+65536": the server's port plus 65536
        // Adding 65536 leaves the lower 16 bits alone: 445 + 65536 = 65981, which cut to 16 bits
        // is 445 again. A cut port would thus connect and hide the mistake.
        QTest::newRow("SMB, wrapped") << 0 << QStringLiteral("+65536");
        QTest::newRow("WebDAV, wrapped") << 3 << QStringLiteral("+65536");
        QTest::newRow("SMB, 4438080") << 0 << QStringLiteral("4438080");
        QTest::newRow("SMB, 0") << 0 << QStringLiteral("0");
        // One above the largest port, 65535.
        QTest::newRow("WebDAV, 65536") << 3 << QStringLiteral("65536");
        // Twenty digits are more than qint64 can hold, so this row also covers the reading of the
        // number.
        QTest::newRow("WebDAV, 20 digits") << 3 << QStringLiteral("99999999999999999999");
    }
    void portOutsideTheRangeIsRefused()
    {
        QFETCH(int, row);
        QFETCH(QString, port);
        // The rows use only 0 and 3, so whatever is not SMB is WebDAV here.
        const bool smb = row == 0;
        const int serverPort = smb ? m_servers.smbPort : m_servers.davPort;
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        chooseProtocol(f, dialog, row);
        // "+65536" is a mark, not a text to type: the server's port is known only at run time, so
        // the sum is made here.
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1"), smb ? m_smbRun : m_davRun,
                      port == u"+65536" ? QString::number(serverPort + 65536) : port, m_servers.user, m_servers.password);
        // No settled() before these checks, because the form refuses within submit() itself.
        QVERIFY(dialog->isOpen());
        QVERIFY(!dialog->isLoading());
        QCOMPARE(dialog->portError(), Dialog::kPortRange);
        // The port field is in the advanced part, which was shut; the refusal opens it so that its
        // message can be seen.
        QVERIFY(dialog->isAdvanced());
        // The message belongs to the field, so the banner for the state's answers stays empty.
        QVERIFY(dialog->errorMessage().isEmpty());
        QVERIFY(f.network->state().shares.isEmpty());
        // Only the port is corrected, which shows that the other texts were kept and that the port
        // was all that was wrong.
        dialog->setFieldText(Dialog::PortField, QString::number(serverPort));
        dialog->submit();
        QVERIFY(settled(dialog));
        QVERIFY2(!dialog->isOpen(), qPrintable(dialog->errorMessage()));
        QCOMPARE(f.network->state().shares.at(0).port, qint64(serverPort));
    }

    // A cancelled visit leaves nothing behind: the next one starts with the protocol's port.
    void cancelledValuesDoNotStay()
    {
        // Changes protocol, advanced part, port and host, so each value that might stay behind can
        // be seen in the next visit.
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 1); // FTP: "21"
        dialog->toggleAdvanced();
        dialog->setFieldText(Dialog::PortField, QStringLiteral("2121"));
        dialog->setFieldText(Dialog::HostField, QStringLiteral("nas"));
        dialog->cancel();
        f.advance(1000);
        // The same hub with its states is used again; a new fixture would prove nothing.
        dialog = openAddDialog(f);
        QCOMPARE(dialog->protocolName(), QStringLiteral("SMB/CIFS"));
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("445"));
        QCOMPARE(dialog->fieldText(Dialog::HostField), QString());
        QVERIFY(!dialog->isAdvanced());
        QVERIFY(dialog->portError().isEmpty());
        // A new location has no password to keep, so the hint belongs to edit mode only.
        QVERIFY(dialog->passwordHint().isEmpty());
        dialog->cancel();
    }

    // An edit that types no password keeps the location's own: the remembered one after a
    // restart (nothing else knows it then), or the one this run knows; the keyring keeps it.
    void editKeepsThePassword()
    {
        // Two locations differ in where their password is: "Kept" has it in the credential store,
        // "Run only" just in the session of this run.
        MediaHubFixture f;
        f.startStates();
        // The last argument is the remember mark, which decides whether the password goes into the
        // store.
        QVERIFY(testsupport::awaited(f.network->addShare(QStringLiteral("Kept"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                                                         m_servers.smbPort, m_smbRun, m_servers.user, std::nullopt,
                                                         m_servers.password, true)));
        QVERIFY(testsupport::awaited(f.network->addShare(QStringLiteral("Run only"), NetworkProtocol::Webdav, QStringLiteral("127.0.0.1"),
                                                         m_servers.davPort, u'/' + m_davRun, m_servers.user, std::nullopt,
                                                         m_servers.password, false)));
        const NetworkShare kept = f.network->state().shares.at(0);
        const NetworkShare runOnly = f.network->state().shares.at(1);
        f.openHub();
        // Opens the edit form from a card, changes just the name and submits. It returns an empty
        // text on success and otherwise the step that failed, because Qt Test's check macros can't
        // be used in a lambda that returns a value.
        const auto editAndRename = [&](int card, const QString &name) {
            f.advance(1000);
            // The long press opens the card's options, and the dialog is reached through them as a
            // user would.
            f.hub->pressAndHoldNetworkCard(card);
            f.hub->options()->tap(2); // "Edit Connection"
            Dialog *dialog = f.hub->addShareDialog();
            if (!dialog->isEditMode())
                return QStringLiteral("not in edit mode");
            if (dialog->passwordHint() != Dialog::kKeepPassword)
                return QStringLiteral("no hint: ") + dialog->passwordHint();
            dialog->setFieldText(Dialog::NameField, name);
            dialog->submit();
            if (!settled(dialog))
                return QStringLiteral("no outcome");
            // If the dialog is still open, the banner's text becomes the result and shows up in
            // the failed comparison.
            return dialog->isOpen() ? dialog->errorMessage() : QString();
        };
        ShareSessions::forget(kept.id); // as after a restart: only the keyring has it
        QCOMPARE(editAndRename(0, QStringLiteral("Renamed")), QString());
        QCOMPARE(f.network->state().shares.at(0).name, QStringLiteral("Renamed"));
        // Saving the edit rewrites the location, so the store is asked again: an empty password
        // field must not have erased the entry.
        const auto stored = testsupport::awaited(f.credentials->getCredentials(kept.id));
        QVERIFY(stored);
        QCOMPARE(stored->password, std::optional<QString>(m_servers.password));
        // This location's session is not forgotten, as it is the only place that has the password.
        QCOMPARE(editAndRename(1, QStringLiteral("Also renamed")), QString());
        QCOMPARE(f.network->state().shares.at(1).name, QStringLiteral("Also renamed"));
        // Keeping a password for the run must not turn into remembering it: the store still has no
        // entry.
        QVERIFY(!testsupport::awaited(f.credentials->getCredentials(runOnly.id)));
        // Opened again with what was kept.
        QVERIFY2(testsupport::awaited(f.network->connectToShare(f.network->state().shares.at(0))), qPrintable(f.network->errorText()));
    }

    // Adds one SFTP and two WebDAV locations in the same fixture, then has a fourth form refused.
    // Time is advanced between the visits to get past the cooldown of each closing.
    void sftpAndWebDav()
    {
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 2);
        // Choosing the row has already put in SFTP's port 22; the test server's own port replaces
        // it.
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("22"));
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1"), m_servers.sshFiles, QString::number(m_servers.sshPort),
                      m_servers.user, m_servers.password, QStringLiteral("SSH"));
        QVERIFY(settled(dialog));
        QVERIFY2(!dialog->isOpen(), qPrintable(dialog->errorMessage()));
        QCOMPARE(f.network->state().shares.last().protocol, NetworkProtocol::Sftp);
        f.advance(1000);
        // WebDAV typed as an address with its scheme and a trailing slash: stored as the host.
        dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 3);
        // The scheme and slash in the host are accepted, and the port comes from its own field.
        fillAndSubmit(dialog, QStringLiteral("http://127.0.0.1/"), m_davRun, QString::number(m_servers.davPort),
                      m_servers.user, m_servers.password);
        QVERIFY(settled(dialog));
        QVERIFY2(!dialog->isOpen(), qPrintable(dialog->errorMessage()));
        const NetworkShare dav = f.network->state().shares.last();
        QCOMPARE(dav.protocol, NetworkProtocol::Webdav);
        QCOMPARE(dav.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(dav.path, u'/' + m_davRun);
        QCOMPARE(dav.name, QStringLiteral("http://127.0.0.1//") + m_davRun);
        f.advance(1000);
        // WebDAV typed as "host:port" with the port field at its default: the port is taken.
        dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 3);
        QCOMPARE(dialog->fieldText(Dialog::PortField), QStringLiteral("443"));
        // The field holds WebDAV's default 443, so the port after the host is taken. The path is
        // typed with a "/" at its end.
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1:%1").arg(m_servers.davPort), m_davRun + QStringLiteral("/"), QStringLiteral("443"),
                      m_servers.user, m_servers.password, QStringLiteral("Typed with its port"));
        QVERIFY(settled(dialog));
        QVERIFY2(!dialog->isOpen(), qPrintable(dialog->errorMessage()));
        const NetworkShare typed = f.network->state().shares.last();
        QCOMPARE(typed.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(typed.port, m_servers.davPort);
        // The port appears because it was taken from the host, and the slash typed at the end of
        // the path is still there.
        QCOMPARE(typed.displayUri(), QStringLiteral("http://127.0.0.1:%1/").arg(m_servers.davPort) + m_davRun + u'/');
        f.advance(1000);
        // A folder typed after the server: the form says what the field takes, nothing is tried.
        dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 3);
        // Earlier steps have saved locations, so the refusal is judged by an unchanged count and
        // not by an empty list.
        const int saved = f.network->state().shares.size();
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1:%1/dav").arg(m_servers.davPort), m_davRun, QStringLiteral("443"),
                      m_servers.user, m_servers.password);
        // Set directly after the call: the form refuses without loading, so there is no outcome to
        // wait for.
        QCOMPARE(dialog->hostError(), Dialog::kHostForm);
        QVERIFY(!dialog->isLoading());
        QVERIFY(dialog->isOpen());
        QCOMPARE(f.network->state().shares.size(), saved);
        dialog->cancel();
    }

    // Edits a saved SMB location three times: with a wrong password, with cleared fields, and
    // after the location has been removed.
    void editKeepsProtocolAndStoredValues()
    {
        MediaHubFixture f;
        f.startStates();
        QVERIFY(testsupport::awaited(f.network->addShare(QStringLiteral("Movies"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                                                         m_servers.smbPort, m_smbRun, m_servers.user, QStringLiteral("QMTEST"),
                                                         m_servers.password, true)));
        // A full copy from before the edits, to compare with after each attempt.
        const NetworkShare saved = f.network->state().shares.at(0);
        f.openHub();
        // Opening the hub has already advanced the time, so the long press follows at once.
        f.hub->pressAndHoldNetworkCard(0);
        f.hub->options()->tap(2); // "Edit Connection"
        Dialog *dialog = f.hub->addShareDialog();
        QVERIFY(dialog->isEditMode());
        QVERIFY(dialog->isAdvanced()); // port and domain
        QCOMPARE(dialog->fieldText(Dialog::PortField), QString::number(m_servers.smbPort));
        QCOMPARE(dialog->fieldText(Dialog::DomainField), QStringLiteral("QMTEST"));
        // A wrong password: the update's refusal; nothing stored changes.
        dialog->setFieldText(Dialog::PasswordField, QStringLiteral("nope"));
        dialog->submit();
        QVERIFY(settled(dialog));
        // Editing has a refusal text of its own, different from the one for adding.
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Could not connect with new settings. Please verify."));
        // Compares the whole location, so a change to any compared value by the failed attempt
        // would be noticed.
        QCOMPARE(f.network->state().shares.at(0), saved);
        // User name and domain cleared: the stored ones stay (none is sent); the new name is
        // saved; the protocol stays SMB.
        dialog->setFieldText(Dialog::PasswordField, m_servers.password);
        // Blanks are trimmed to nothing, so the user name counts as not given, just like the empty
        // domain. An update reads a missing value as "leave it", which means that clearing a field
        // does not clear the stored value.
        dialog->setFieldText(Dialog::UsernameField, QStringLiteral("  "));
        dialog->setFieldText(Dialog::DomainField, QString());
        dialog->setFieldText(Dialog::NameField, QStringLiteral("Filme"));
        dialog->submit();
        QVERIFY(settled(dialog));
        QVERIFY2(!dialog->isOpen(), qPrintable(dialog->errorMessage()));
        // Saving an edit gives true, the same result as adding.
        QCOMPARE(dialog->lastResult(), QVariant(true));
        const NetworkShare updated = f.network->state().shares.at(0);
        QCOMPARE(updated.name, QStringLiteral("Filme"));
        QCOMPARE(updated.protocol, NetworkProtocol::Smb);
        QCOMPARE(updated.username, saved.username);
        QCOMPARE(updated.domain, saved.domain);
        // The hub's card changes its title a little after the state, hence the wait.
        QTRY_COMPARE(f.hub->networkCards().at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Filme"));
        // A location removed while its dialog is open: the state's failure text in the banner.
        f.advance(1000);
        dialog = openAddDialog(f, updated);
        // The dialog holds its own copy of the location, so its form stays filled and can be
        // submitted although the state no longer knows the id.
        testsupport::awaited(f.network->removeShare(updated.id));
        dialog->submit();
        QVERIFY(settled(dialog));
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Share not found"));
        dialog->cancel();
    }

    void cancelDuringSubmission()
    {
        // A server that accepts and never answers: the connection test runs until cancelled.
        QTcpServer silent;
        // Listening without a port lets the system pick a free one, which serverPort() then tells.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        MediaHubFixture f;
        Dialog *dialog = openAddDialog(f);
        chooseProtocol(f, dialog, 1);
        // The login does not matter, as the server never gets as far as asking for one.
        fillAndSubmit(dialog, QStringLiteral("127.0.0.1"), QStringLiteral("x"), QString::number(silent.serverPort()),
                      QString(), QString());
        QVERIFY(dialog->isLoading());
        // The dialog shows loading at once, while the state may begin a moment later. Waiting for
        // it makes sure that there is a running test to cancel.
        QTRY_VERIFY(f.network->isLoading());
        // A second request while one runs is ignored.
        dialog->submit();
        QVERIFY(dialog->isLoading());
        dialog->controlFocused(Dialog::CancelButton);
        // Cancel must still answer to keys while the form is loading, or the user would be held
        // until the connection gives up.
        pressKey(dialog, Qt::Key_Return);
        QVERIFY(!dialog->isOpen());
        QCOMPARE(dialog->lastResult(), QVariant(false));
        // Checked without waiting, so the state has to stop loading by the time the dialog has
        // closed.
        QVERIFY(!f.network->isLoading()); // cancelLoading
    }

    // Uses a dialog alone, with no hub, no fixture and no network state, to reach the messages it
    // makes up itself.
    void noStateMessage()
    {
        // Without a network state to take it, the submission fails with the composed text.
        Dialog dialog(nullptr, false);
        dialog.show();
        dialog.setFieldText(Dialog::HostField, QStringLiteral("nas"));
        dialog.setFieldText(Dialog::PathField, QStringLiteral("films"));
        dialog.submit();
        // The failure may come after submit() has returned, so the end of loading is waited for.
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(dialog.errorMessage(), QStringLiteral("Failed to add share"));
        dialog.cancel();
        NetworkShare share = MediaHubFixture::share(1);
        // The same dialog shown with a share changes to edit mode, and with it the text of the
        // failure.
        dialog.show(share);
        dialog.submit();
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(dialog.errorMessage(), QStringLiteral("Failed to update share"));
        // Keys without the focus engine: the same table.
        dialog.keyEvent(Qt::Key_Down, false, false);
        // One Down from the host, where the form starts, leads to the path.
        QCOMPARE(dialog.focusIndex(), int(Dialog::PathField));
        // The press of Back alone changes nothing; the release below moves the focus to Cancel, as
        // it does with the engine.
        dialog.keyEvent(Qt::Key_Back, false, false);
        QCOMPARE(dialog.focusIndex(), int(Dialog::PathField));
        dialog.keyEvent(Qt::Key_Back, true, false);
        QCOMPARE(dialog.focusIndex(), int(Dialog::CancelButton));
    }
};

// The class has Q_OBJECT but is declared in this .cpp file, so the code moc makes for it has to be
// included below, after the class is complete.
QM_TEST_CLASS(TestAddShareDialog)
#include "tst_add_share_dialog.moc"
