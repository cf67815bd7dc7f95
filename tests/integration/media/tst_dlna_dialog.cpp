// The DLNA discovery dialog's controller over the real discovery service (its searches go to a
// scripted loopback responder) and the real network media state, opened from the hub's
// "Discover": remote keys only.
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/dlna/dlna_protocol_handler.h"
#include "dlna_responder.h"
#include "media_hub_fixture.h"
#include "multi_test.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/dlna_discovery_dialog_state.h"

#include <QSignalSpy>
#include <QtTest>

using testsupport::DescriptionServer;
using testsupport::MediaHubFixture;
using testsupport::Responder;
using testsupport::upnpDescription;

class TestDlnaDialog : public QObject {
    Q_OBJECT

    DescriptionServer m_http;
    Responder m_responder;

    static DlnaDiscoveryService &service() { return DlnaDiscoveryService::instance(); }

    // The hub of the fixture with the dialog over the real service.
    static void openHub(MediaHubFixture &f)
    {
        f.startStates();
        LocalMediaScreenState::Dependencies deps;
        deps.local = f.local.get();
        deps.network = f.network.get();
        deps.router = f.router.get();
        deps.discovery = &service();
        deps.registerFocusScope = false;
        f.hub = std::make_unique<LocalMediaScreenState>(deps);
    }

    static void key(DlnaDiscoveryDialogState *dialog, int k) { QVERIFY(dialog->keyPressed(k, false)); }

private slots:
    void initTestCase()
    {
        const QString cd = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
        m_http.bodies.insert(QStringLiteral("/a.xml"),
                             upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), QStringLiteral("Wohnzimmer NAS"),
                                             QStringLiteral("uuid:nas"), {cd}));
        m_http.bodies.insert(QStringLiteral("/b.xml"),
                             upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), QStringLiteral("書斎のサーバー"),
                                             QStringLiteral("uuid:study"), {cd}));
        registerDlnaProtocol();
        service().setSearchTargetForTests(std::make_pair(QHostAddress(QHostAddress::LocalHost), m_responder.port()));
        service().setScanTimeForTests(1500);
    }
    void cleanupTestCase()
    {
        service().stopScan();
        registerDlnaProtocol();
        service().setSearchTargetForTests(std::nullopt);
        service().setScanTimeForTests(10000);
    }
    void init() { m_responder.responses.clear(); }

    void findAddAndClose()
    {
        // Two servers (another host name for the second: one location per host and path).
        m_responder.responses << Responder::answer(m_http.url(QStringLiteral("/a.xml")))
                              << Responder::answer(m_http.url(QStringLiteral("/b.xml")).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")));
        MediaHubFixture f;
        openHub(f);
        DlnaDiscoveryDialogState *dialog = f.hub->discovery();
        QSignalSpy closed(dialog, &DlnaDiscoveryDialogState::closed);
        f.hub->tapHeaderAction(2); // Discover
        QVERIFY(dialog->isOpen());
        QCOMPARE(dialog->focusedIndex(), int(DlnaDiscoveryDialogState::DoneTarget));
        QVERIFY(dialog->isScanning());
        QCOMPARE(dialog->view(), QStringLiteral("scanning"));
        // Servers are listed while the scan still runs.
        QTRY_COMPARE(dialog->devices().size(), 2);
        QCOMPARE(dialog->view(), QStringLiteral("list"));
        QVERIFY(dialog->isScanning());
        // Refresh during a scan does nothing: no second round of searches.
        const qsizetype searches = m_responder.searches.size();
        key(dialog, Qt::Key_Up); // Done → last row
        key(dialog, Qt::Key_Up);
        key(dialog, Qt::Key_Up);
        QCOMPARE(dialog->focusedIndex(), int(DlnaDiscoveryDialogState::RefreshTarget));
        key(dialog, Qt::Key_Return);
        QTest::qWait(200);
        QCOMPARE(m_responder.searches.size(), searches);
        QTRY_VERIFY(!dialog->isScanning());
        // Down from "Done" reaches the first row; Enter adds it.
        key(dialog, Qt::Key_Down);
        key(dialog, Qt::Key_Down);
        key(dialog, Qt::Key_Down);
        QCOMPARE(dialog->focusedIndex(), int(DlnaDiscoveryDialogState::DoneTarget));
        key(dialog, Qt::Key_Down);
        QCOMPARE(dialog->focusedIndex(), 0);
        const QString name = dialog->devices().at(0).friendlyName;
        key(dialog, Qt::Key_Return);
        QTRY_VERIFY(dialog->snackBar()->isVisible());
        QCOMPARE(dialog->snackBar()->text(), QStringLiteral("Added ") + name);
        QCOMPARE(dialog->snackBar()->kind(), SnackBarState::kSuccess);
        QCOMPARE(f.network->state().shares.size(), 1);
        const NetworkShare saved = f.network->state().shares.at(0);
        QCOMPARE(saved.protocol, NetworkProtocol::Dlna);
        QCOMPARE(saved.host, QStringLiteral("127.0.0.1"));
        QVERIFY(!saved.id.startsWith(QStringLiteral("dlna_")));
        QVERIFY(!saved.username && !saved.domain);
        // The same server again: nothing added, no bar.
        dialog->snackBar()->hide();
        key(dialog, Qt::Key_Space);
        QTest::qWait(300);
        QVERIFY(!dialog->snackBar()->isVisible());
        QCOMPARE(f.network->state().shares.size(), 1);
        // The second server (non-Latin name) through Down and Select.
        key(dialog, Qt::Key_Down);
        key(dialog, Qt::Key_Select);
        QTRY_COMPARE(f.network->state().shares.size(), 2);
        // Escape closes with false although servers were found and added.
        key(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isOpen());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0), QVariant(false));
        QVERIFY(!service().isScanning());

        // Again: "Done" closes with true once servers are listed; reopening scans at once.
        f.hub->tapHeaderAction(2); // Discover
        QVERIFY(dialog->isScanning());
        QTRY_COMPARE(dialog->devices().size(), 2);
        key(dialog, Qt::Key_Enter);
        QCOMPARE(closed.size(), 2);
        QCOMPARE(closed.at(1).at(0), QVariant(true));
        // The back key closes with false too.
        f.hub->tapHeaderAction(2); // Discover
        QVERIFY(dialog->keyPressed(Qt::Key_Back, false));
        QCOMPARE(closed.at(2).at(0), QVariant(false));
    }

    void nothingFound()
    {
        MediaHubFixture f;
        openHub(f);
        DlnaDiscoveryDialogState *dialog = f.hub->discovery();
        QSignalSpy closed(dialog, &DlnaDiscoveryDialogState::closed);
        f.hub->tapHeaderAction(2); // Discover
        QCOMPARE(dialog->view(), QStringLiteral("scanning"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isScanning(), 5000);
        QCOMPARE(dialog->view(), QStringLiteral("empty"));
        QVERIFY(dialog->errorText().isEmpty());
        // Down with no rows keeps "Done"; Up reaches refresh, which scans again.
        key(dialog, Qt::Key_Down);
        QCOMPARE(dialog->focusedIndex(), int(DlnaDiscoveryDialogState::DoneTarget));
        key(dialog, Qt::Key_Up);
        QCOMPARE(dialog->focusedIndex(), int(DlnaDiscoveryDialogState::RefreshTarget));
        const qsizetype searches = m_responder.searches.size();
        key(dialog, Qt::Key_Return);
        QVERIFY(dialog->isScanning());
        QTRY_VERIFY(m_responder.searches.size() > searches);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isScanning(), 5000);
        key(dialog, Qt::Key_Down);
        key(dialog, Qt::Key_Return);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0), QVariant(false));
        // The page going away closes it without a result.
        f.hub->tapHeaderAction(2); // Discover
        f.hub->dispose();
        QVERIFY(!dialog->isOpen());
        QVERIFY(!dialog->lastResult().isValid());
    }

    void failedScanShowsTheError()
    {
        // No discovery service: the scan itself fails towards the dialog.
        DlnaDiscoveryDialogState dialog(nullptr, nullptr);
        dialog.show();
        QTRY_VERIFY(!dialog.isScanning());
        QCOMPARE(dialog.view(), QStringLiteral("error"));
        QCOMPARE(dialog.errorText(), QStringLiteral("DLNA discovery is not available"));
    }
};

QM_TEST_CLASS(TestDlnaDialog)
#include "tst_dlna_dialog.moc"
