#pragma once

#include "core/models/network_share.h"
#include "core/utils/keyboard_utils/nav_direction.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>

class FocusScopeRegistration;
class NetworkMediaNotifier;

// The values a submission hands to the network media state, derived from the form's texts.
struct NetworkShareForm {
    QString name;
    QString host;
    qint64 port = 0;
    QString path;
    std::optional<QString> username;
    std::optional<QString> domain;
    std::optional<QString> password;
    bool rememberPassword = false;

    // name: the display name trimmed, else host and path text as typed joined by "/"; host:
    // trimmed, without a leading lower-case "http://" or "https://" and one trailing "/"; port:
    // the decimal value as typed (digits beyond the integer range stay out of range), the
    // protocol's default when empty; a port written after the host ("nas:8080", "[::1]:8080")
    // is taken from there (the host keeps the rest) when the port field is empty or holds the
    // default; path: trimmed, with a leading "/"; user name and domain: trimmed, none when
    // empty; password: as typed, none when empty.
    static NetworkShareForm derive(NetworkProtocol protocol, const QString &nameText, const QString &hostText,
                                   const QString &pathText, const QString &portText, const QString &usernameText,
                                   const QString &passwordText, const QString &domainText, bool rememberPassword);

    // The host text without its scheme and one trailing "/", split from a port written after it.
    struct HostText {
        QString host;
        std::optional<QString> port; // the digits after the host's ":"
    };
    static HostText splitHost(const QString &hostText);
    // Why the host text is no server name or address (a folder or other text after it), or none.
    static std::optional<QString> hostFormError(NetworkProtocol protocol, const QString &hostText, const QString &portText);
};

// The dialog that adds a network location (SMB, FTP, SFTP, WebDAV) or edits a saved one
// (AddNetworkShareDialog.qml draws it). Twelve controls with fixed indexes (Control) and a key
// table of their own through the focus engine's scope "add_network_share_dialog"; the protocol
// list is a second modal layer with the scope "protocol_selection_dialog". Submitting tests the
// connection through addShare / updateShare and closes with true; a refusal shows the state's
// message and keeps every value. Cancel, Escape and a second back close with false, a tap
// outside with none. In edit mode the protocol stays the location's own: the selector is
// read-only.
class AddNetworkShareDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the My Media hub")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool editMode READ isEditMode NOTIFY openChanged)
    Q_PROPERTY(QString title READ title NOTIFY openChanged)
    Q_PROPERTY(QString protocolName READ protocolName NOTIFY formChanged)
    Q_PROPERTY(QString protocolDescription READ protocolDescription NOTIFY formChanged)
    Q_PROPERTY(bool advanced READ isAdvanced NOTIFY formChanged)
    Q_PROPERTY(bool showDomain READ showDomain NOTIFY formChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword NOTIFY formChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY formChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY formChanged)
    Q_PROPERTY(QString hostError READ hostError NOTIFY formChanged)
    Q_PROPERTY(QString pathError READ pathError NOTIFY formChanged)
    Q_PROPERTY(QString portError READ portError NOTIFY formChanged)
    Q_PROPERTY(QString passwordHint READ passwordHint NOTIFY openChanged)
    Q_PROPERTY(int focusIndex READ focusIndex NOTIFY focusChanged)
    Q_PROPERTY(bool selectorOpen READ isSelectorOpen NOTIFY selectorChanged)
    Q_PROPERTY(QVariantList selectorRows READ selectorRows NOTIFY selectorChanged)
    Q_PROPERTY(int selectorIndex READ selectorIndex NOTIFY selectorChanged)
    Q_PROPERTY(qreal scrollAlignment READ scrollAlignment CONSTANT)
    Q_PROPERTY(int scrollMs READ scrollMs CONSTANT)

public:
    enum Control {
        ProtocolSelector = 0,
        HostField,
        PathField,
        NameField,
        UsernameField,
        PasswordField,
        RememberRow,
        AdvancedToggle,
        PortField,
        DomainField,
        CancelButton,
        SubmitButton,
        ControlCount
    };
    Q_ENUM(Control)

    static inline const QString kScopeId = QStringLiteral("add_network_share_dialog");
    static inline const QString kSelectorScopeId = QStringLiteral("protocol_selection_dialog");
    static inline const QString kHostRequired = QStringLiteral("Server address is required");
    static inline const QString kPathRequired = QStringLiteral("Share path is required");
    static inline const QString kPortRange = QStringLiteral("Port must be a number from 1 to 65535");
    static inline const QString kHostForm = QStringLiteral(
        "Type the server's name or address only, such as nas.local or 192.168.1.20, with its port after a colon "
        "where it needs one (nas.local:8080); the folder goes in the share path.");
    // The address names one port and the port field another.
    static QString twoPortsText(const QString &addressPort, const QString &fieldPort);
    static inline const QString kKeepPassword = QStringLiteral("Leave empty to keep the current password");
    // The control in focus sits this far down the visible body.
    static constexpr qreal kScrollAlignment = 0.3;
    static constexpr int kScrollMs = 250;
    qreal scrollAlignment() const { return kScrollAlignment; }
    int scrollMs() const { return kScrollMs; }

    // `registerFocusScope` false: no scopes on the focus engine (keys then reach the handlers
    // only through keyEvent's direct calls in tests that run without it).
    explicit AddNetworkShareDialogState(NetworkMediaNotifier *network, bool registerFocusScope = true,
                                        QObject *parent = nullptr);
    ~AddNetworkShareDialogState() override;

    // The four protocols offered for a new location, in list order.
    static const std::array<NetworkProtocol, 4> &offeredProtocols();
    static QString controlLabel(int index);

    bool isOpen() const { return m_open; }
    bool isEditMode() const { return m_share.has_value(); }
    QString title() const;
    NetworkProtocol protocol() const { return m_protocol; }
    QString protocolName() const;
    QString protocolDescription() const;
    bool isAdvanced() const { return m_advanced; }
    bool showDomain() const { return m_advanced && m_protocol == NetworkProtocol::Smb; }
    bool rememberPassword() const { return m_rememberPassword; }
    bool isLoading() const { return m_loading; }
    QString errorMessage() const { return m_error; }
    QString hostError() const { return m_hostError; }
    QString pathError() const { return m_pathError; }
    QString portError() const { return m_portError; }
    // Edit mode: an empty password keeps the one the location has.
    QString passwordHint() const { return isEditMode() ? kKeepPassword : QString(); }
    // Empty (the protocol's default) or a whole number from 1 to 65535.
    static bool isValidPortText(const QString &text);
    int focusIndex() const { return m_focus; }
    Q_INVOKABLE QString fieldText(int index) const;
    bool isSelectorOpen() const { return m_selectorOpen; }
    QVariantList selectorRows() const;
    int selectorIndex() const { return m_selectorIndex; }
    // How the last visit ended: true, false, or none (a tap outside, or closed from outside).
    QVariant lastResult() const { return m_result; }

    // Opens the dialog: without a share to add one, with a saved share to edit it.
    void show(std::optional<NetworkShare> shareToEdit = std::nullopt);
    // Closed from outside or by a tap outside: no result.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void submit();
    // The view's text of a field after every edit.
    Q_INVOKABLE void setFieldText(int index, const QString &text);
    // A field finished with the keyboard's action: on to the next field; the password submits.
    Q_INVOKABLE void fieldFinished(int index);
    Q_INVOKABLE void toggleAdvanced();
    Q_INVOKABLE void toggleRemember();
    Q_INVOKABLE void setRememberPassword(bool on);
    // The protocol selector was activated: opens the protocol list (not in edit mode).
    Q_INVOKABLE void openProtocolSelection();
    // The keyboard focus entered a control (by key, pointer or program).
    Q_INVOKABLE void controlFocused(int index);
    // Keys the focused control left: Escape cancels, the rest goes to the focus engine.
    Q_INVOKABLE bool keyEvent(int key, bool released, bool autoRepeat);

    // The protocol list: its keys (key-downs only act), a tapped row, a tap outside it.
    Q_INVOKABLE bool selectorKeyEvent(int key, bool released, bool autoRepeat);
    Q_INVOKABLE void chooseProtocolRow(int row);
    Q_INVOKABLE void dismissSelector();

    // The focus engine's handlers of the dialog's scope.
    bool handleNavigation(NavDirection direction);
    bool handleBack();

signals:
    void openChanged();
    void formChanged();
    void focusChanged();
    void selectorChanged();
    // The view puts `text` into a field (opening, a protocol change resets the port).
    void fieldTextRequested(int index, const QString &text);
    // The view gives the keyboard focus to a control.
    void focusRequested(int index);
    void closed(const QVariant &result);

private:
    QCoro::Task<void> run(NetworkShareForm form);
    void close(const QVariant &result);
    void moveFocus(int index);
    void closeSelector(std::optional<NetworkProtocol> chosen);
    void setText(int index, const QString &text);

    QPointer<NetworkMediaNotifier> m_network;
    bool m_registerScope = true;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::unique_ptr<FocusScopeRegistration> m_selectorScope;
    // Shared with a running submission: false once the visit it belongs to ended.
    std::shared_ptr<bool> m_visit = std::make_shared<bool>(false);

    bool m_open = false;
    std::optional<NetworkShare> m_share;
    std::array<QString, ControlCount> m_texts;
    NetworkProtocol m_protocol = NetworkProtocol::Smb;
    bool m_rememberPassword = false;
    bool m_advanced = false;
    bool m_loading = false;
    QString m_error;
    QString m_hostError;
    QString m_pathError;
    QString m_portError;
    int m_focus = HostField;
    bool m_selectorOpen = false;
    int m_selectorIndex = -1;
    QVariant m_result;
};
