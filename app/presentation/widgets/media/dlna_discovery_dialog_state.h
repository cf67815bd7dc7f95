#pragma once

#include "core/services/network_media/dlna/dlna_discovery_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class NetworkMediaNotifier;
class SnackBarState;

Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")

// The dialog that finds DLNA/UPnP media servers and saves them as network locations
// (DlnaDiscoveryDialog.qml draws it). Opening starts a scan of the discovery service; servers
// are listed as they answer; selecting one adds it through the network media state and shows
// "Added <name>". "Done" closes with true when servers are listed (false otherwise), Escape and
// the back key with false. Focus order: refresh, the rows, "Done"; "Done" has it on open and
// Down from it goes to the first row. Only key-downs act.
class DlnaDiscoveryDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the My Media hub")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool scanning READ isScanning NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(QString view READ view NOTIFY contentChanged)
    Q_PROPERTY(QVariantList devices READ deviceRows NOTIFY contentChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusChanged)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)

public:
    // Focus targets besides the rows (0..n-1).
    enum Target { RefreshTarget = -1, DoneTarget = -2 };
    Q_ENUM(Target)
    static constexpr int kSnackMs = 2000;

    DlnaDiscoveryDialogState(DlnaDiscoveryService *service, NetworkMediaNotifier *network, QObject *parent = nullptr);
    ~DlnaDiscoveryDialogState() override;

    bool isOpen() const { return m_open; }
    bool isScanning() const { return m_scanning; }
    QString errorText() const { return m_error; }
    // "error", "scanning", "empty" or "list".
    QString view() const;
    const QList<DlnaDevice> &devices() const { return m_devices; }
    QVariantList deviceRows() const;
    int focusedIndex() const { return m_focused; }
    SnackBarState *snackBar() const { return m_snackBar; }
    // How the last visit ended: true, false, or none when it was closed from outside.
    QVariant lastResult() const { return m_result; }

    void show();
    // Closed from outside (the page goes away): no result.
    void dismiss();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void done();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void addDevice(int index);
    Q_INVOKABLE void rowFocused(int target);
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);

signals:
    void openChanged();
    void contentChanged();
    void focusChanged();
    // The view gives the keyboard focus to a row (0..n-1), the refresh button or "Done".
    void focusRequested(int target);
    void closed(const QVariant &result);

private:
    QCoro::Task<void> scan();
    QCoro::Task<void> add(DlnaDevice device);
    void close(const QVariant &result);
    void moveFocus(int target);
    void activate();

    QPointer<DlnaDiscoveryService> m_service;
    QPointer<NetworkMediaNotifier> m_network;
    SnackBarState *m_snackBar = nullptr;
    QMetaObject::Connection m_subscription;
    // Shared with running scans and additions: false once the visit they belong to ended.
    std::shared_ptr<bool> m_visit = std::make_shared<bool>(false);
    bool m_open = false;
    bool m_scanning = false;
    QString m_error;
    QList<DlnaDevice> m_devices;
    int m_focused = DoneTarget;
    QVariant m_result;
};
