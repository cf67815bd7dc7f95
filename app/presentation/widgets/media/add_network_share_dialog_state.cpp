/*
 * Holds the state behind a modal form that adds or edits a network share, and turns its typed
 * texts into a checked request. show() fills the texts and opens a visit, the fields report edits
 * through setFieldText(), and submit() validates, derives a NetworkShareForm and hands it to the
 * coroutine run(). run() closes the dialog on success or leaves it open with an error. A flag
 * shared per visit tells a resumed coroutine whether its dialog is still there. Keys move a focus
 * index between the controls, and a protocol list takes the keys while it is open.
 */
#include "presentation/widgets/media/add_network_share_dialog_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/media/network_media_notifier.h"

#include <QVariantMap>

#include <limits>

namespace {
const QString kTag = QStringLiteral("AddNetworkShareDialog");

void logFocusLine(const QString &message)
{
    AppLogger::debug(message, LogCategory::Focus, kTag);
}

bool isTextControl(int index)
{
    using C = AddNetworkShareDialogState;
    // The range test needs the indices from HostField to PasswordField to stay consecutive and
    // free of other controls; fieldFinished() steps through the same run.
    return (index >= C::HostField && index <= C::PasswordField) || index == C::PortField || index == C::DomainField;
}

bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Compared with the ASCII digits because QChar::isDigit() would also accept digits of
        // other scripts.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<QString> noneWhenEmpty(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

NetworkShareForm::HostText NetworkShareForm::splitHost(const QString &hostText)
{
    QString host = hostText.trimmed();
    if (host.startsWith(QLatin1String("http://")))
        host.remove(0, 7);
    else if (host.startsWith(QLatin1String("https://")))
        host.remove(0, 8);
    if (host.endsWith(u'/'))
        host.chop(1);
    HostText split{host, std::nullopt};
    // "[::1]:8080", or "nas:8080" (an IPv6 address without brackets has more than one ":").
    qsizetype colon = -1;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close > 0 && host.size() > close + 1 && host.at(close + 1) == u':')
            colon = close + 1;
    } else if (host.count(u':') == 1) {
        colon = host.indexOf(u':');
    }
    // A colon with nothing before it, or with anything but digits after it, leaves the text whole.
    // "nas:abc" therefore keeps its colon, and hostFormError() refuses it for that.
    if (colon > 0 && colon + 1 < host.size() && allDigits(host.mid(colon + 1))) {
        split.port = host.mid(colon + 1);
        split.host = host.left(colon);
        if (split.host.startsWith(u'[') && split.host.endsWith(u']'))
            split.host = split.host.mid(1, split.host.size() - 2);
    }
    return split;
}

// Returns the message to show, or nullopt when the address can be used. An empty host passes here,
// so submit() checks for that first.
std::optional<QString> NetworkShareForm::hostFormError(NetworkProtocol protocol, const QString &hostText, const QString &portText)
{
    const HostText split = splitHost(hostText);
    // Separators at either end are the SMB habit of a UNC name ("\\nas"); inside, they name a folder.
    QString inner = split.host;
    // The separators are stripped from a local copy for this check: "\\nas" passes as "nas", while
    // "\\nas\media" still holds a separator and is refused.
    while (!inner.isEmpty() && (inner.startsWith(u'/') || inner.startsWith(u'\\')))
        inner.remove(0, 1);
    while (!inner.isEmpty() && (inner.endsWith(u'/') || inner.endsWith(u'\\')))
        inner.chop(1);
    const bool ipv6 = inner.count(u':') > 1;
    if (inner.contains(u'/') || inner.contains(u'\\') || (!ipv6 && inner.contains(u':')) || inner.contains(u' '))
        return AddNetworkShareDialogState::kHostForm;
    if (split.port) {
        const QString field = portText.trimmed();
        const QString usual = QString::number(NetworkProtocols::info(protocol).defaultPort);
        // A field that is empty or holds the protocol's default does not count as a choice,
        // because the dialog fills the default in itself. Comparing as numbers lets "08080" agree
        // with "8080", while "nas:8080" with 2222 in the field is refused.
        if (!field.isEmpty() && field != usual && field.toLongLong() != split.port->toLongLong())
            return AddNetworkShareDialogState::twoPortsText(*split.port, field);
    }
    return std::nullopt;
}

NetworkShareForm NetworkShareForm::derive(NetworkProtocol protocol, const QString &nameText, const QString &hostText,
                                          const QString &pathText, const QString &portText,
                                          const QString &usernameText, const QString &passwordText,
                                          const QString &domainText, bool rememberPassword)
{
    NetworkShareForm form;
    const QString name = nameText.trimmed();
    // Without a name the typed host and path stand in: "nas" and "media" give "nas/media".
    form.name = name.isEmpty() ? hostText + u'/' + pathText : name;

    const HostText split = splitHost(hostText);
    form.host = split.host;

    // A port is never wrapped or replaced: what cannot be a port stays out of range, and the
    // connection test refuses it. One written after the host counts where the field holds none
    // of its own.
    QString port = portText.trimmed();
    const qint64 defaultPort = NetworkProtocols::info(protocol).defaultPort;
    // Uses the same precedence as hostFormError(): the address port wins over an empty field or
    // the default, and otherwise the field's own port stays.
    if (split.port && (port.isEmpty() || port == QString::number(defaultPort)))
        port = *split.port;
    bool ok = false;
    // 70000 is kept as it is, and digits too long for 64 bits become the largest qint64, so
    // neither turns into a port that looks usable. An empty text takes the protocol's default.
    const qint64 value = port.toLongLong(&ok);
    if (ok)
        form.port = value;
    else if (allDigits(port))
        form.port = std::numeric_limits<qint64>::max();
    else
        form.port = defaultPort;

    // The path is made absolute: "media" becomes "/media".
    QString path = pathText.trimmed();
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    form.path = path;

    form.username = noneWhenEmpty(usernameText.trimmed());
    form.domain = noneWhenEmpty(domainText.trimmed());
    // Not trimmed like the other texts, because spaces can be part of a password. An empty field
    // is passed on as no password.
    form.password = noneWhenEmpty(passwordText);
    form.rememberPassword = rememberPassword;
    return form;
}

QString AddNetworkShareDialogState::twoPortsText(const QString &addressPort, const QString &fieldPort)
{
    return QStringLiteral("The address names port %1 and the port field %2: keep one of them.").arg(addressPort, fieldPort);
}

// Empty counts as valid because derive() then uses the default port. The five-character limit
// keeps toInt() within range; "99999" gets past it and fails the range test, as does "0".
bool AddNetworkShareDialogState::isValidPortText(const QString &text)
{
    const QString port = text.trimmed();
    if (port.isEmpty())
        return true;
    if (!allDigits(port) || port.size() > 5)
        return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

AddNetworkShareDialogState::AddNetworkShareDialogState(NetworkMediaNotifier *network, bool registerFocusScope,
                                                       QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_registerScope(registerFocusScope)
{
}

// Clearing the flag first makes a run() that resumes later return before it touches this object.
// The scopes are then released in the reverse order of their registration.
AddNetworkShareDialogState::~AddNetworkShareDialogState()
{
    *m_visit = false;
    m_selectorScope.reset();
    m_scope.reset();
}

// The order is shared: selectorRows() lists the protocols in it, and both m_selectorIndex and the
// row given to chooseProtocolRow() index into this array.
const std::array<NetworkProtocol, 4> &AddNetworkShareDialogState::offeredProtocols()
{
    static const std::array<NetworkProtocol, 4> protocols{NetworkProtocol::Smb, NetworkProtocol::Ftp,
                                                          NetworkProtocol::Sftp, NetworkProtocol::Webdav};
    return protocols;
}

QString AddNetworkShareDialogState::controlLabel(int index)
{
    // The position in this table is the control's index, so a new or moved control needs its label
    // at the same place.
    static const char *const labels[ControlCount] = {
        "ProtocolDropdown", "HostField",   "PathField", "NameField",    "UsernameField", "PasswordField",
        "RememberPasswordCheckbox", "AdvancedToggle", "PortField", "DomainField", "CancelButton", "SubmitButton"};
    if (index < 0 || index >= ControlCount)
        return QString();
    return QString::fromLatin1(labels[index]);
}

QString AddNetworkShareDialogState::title() const
{
    return isEditMode() ? QStringLiteral("Edit Network Location") : QStringLiteral("Add Network Location");
}

QString AddNetworkShareDialogState::protocolName() const
{
    return NetworkProtocols::displayName(m_protocol);
}

QString AddNetworkShareDialogState::protocolDescription() const
{
    return QString::fromUtf8(NetworkProtocols::info(m_protocol).description);
}

QString AddNetworkShareDialogState::fieldText(int index) const
{
    if (index < 0 || index >= ControlCount)
        return QString();
    return m_texts.at(index);
}

QVariantList AddNetworkShareDialogState::selectorRows() const
{
    QVariantList rows;
    for (const NetworkProtocol protocol : offeredProtocols()) {
        const NetworkProtocolInfo &info = NetworkProtocols::info(protocol);
        rows.append(QVariantMap{{QStringLiteral("name"), QString::fromUtf8(info.displayName)},
                                {QStringLiteral("description"), QString::fromUtf8(info.description)},
                                {QStringLiteral("chosen"), protocol == m_protocol}});
    }
    return rows;
}

// Starts a fresh visit from a saved share or from defaults. A call while the dialog is open is
// ignored, so typed text is not overwritten.
void AddNetworkShareDialogState::show(std::optional<NetworkShare> shareToEdit)
{
    if (m_open)
        return;
    // Each visit gets its own flag. A run() left over from an earlier visit still holds the old
    // one, which close() set to false, and so cannot act on the reopened dialog.
    m_visit = std::make_shared<bool>(true);
    m_open = true;
    m_result = QVariant();
    m_share = std::move(shareToEdit);
    m_texts.fill(QString());
    if (m_share) {
        // The password is not among the texts filled in, so a field left untouched reaches
        // updateShare() as nullopt.
        const NetworkShare &share = *m_share;
        m_texts[NameField] = share.name;
        m_texts[HostField] = share.host;
        m_texts[PathField] = share.path;
        m_texts[PortField] = QString::number(share.port);
        m_texts[UsernameField] = share.username.value_or(QString());
        m_texts[DomainField] = share.domain.value_or(QString());
        m_protocol = share.protocol;
        m_rememberPassword = share.rememberPassword;
        // The advanced part starts open when it holds something other than the defaults, so a
        // saved port or domain is not hidden.
        m_advanced = share.port != NetworkProtocols::info(share.protocol).defaultPort
                     || !share.domain.value_or(QString()).isEmpty();
    } else {
        m_protocol = NetworkProtocol::Smb;
        m_texts[PortField] = QString::number(NetworkProtocols::info(m_protocol).defaultPort);
        m_rememberPassword = false;
        m_advanced = false;
    }
    m_loading = false;
    m_error.clear();
    m_hostError.clear();
    m_pathError.clear();
    m_portError.clear();
    m_focus = HostField;
    m_selectorOpen = false;
    m_selectorIndex = -1;
    // Without a registered scope keyEvent() calls the navigation and back handlers directly.
    if (m_registerScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
        m_scope->setNavigationOverride([this](NavDirection direction) { return handleNavigation(direction); });
        m_scope->setBackHandler([this] { return handleBack(); });
    }
    AppLogger::info(m_share ? QStringLiteral("[ADD_SHARE_DIALOG] Opened to edit ") + m_share->name
                            : QStringLiteral("[ADD_SHARE_DIALOG] Opened"),
                    LogCategory::Ui, kTag);
    emit openChanged();
    emit formChanged();
    emit selectorChanged();
    // The text inputs keep their own content, so each one is told its starting text once the whole
    // state is set.
    for (int i = 0; i < ControlCount; ++i) {
        if (isTextControl(i))
            emit fieldTextRequested(i, m_texts.at(i));
    }
    emit focusChanged();
    emit focusRequested(HostField);
}

// Ends the visit with a result: true after a successful save, false after cancel(), and an invalid
// QVariant after dismiss(). The state is reset before the first signal, so a slot that reads it
// sees a closed dialog, and one that calls close() again returns at once.
void AddNetworkShareDialogState::close(const QVariant &result)
{
    if (!m_open)
        return;
    AppLogger::info(QStringLiteral("[ADD_SHARE_DIALOG] Closed (%1)")
                        .arg(result.isValid() ? (result.toBool() ? u"true" : u"false") : u"none"),
                    LogCategory::Ui, kTag);
    *m_visit = false;
    // Remembered because the flag is cleared before any signal goes out, and selectorChanged is
    // due just when the list was open.
    const bool selector = m_selectorOpen;
    m_selectorOpen = false;
    m_selectorScope.reset();
    m_open = false;
    m_loading = false;
    m_result = result;
    // Nothing typed stays behind, the password least of all.
    m_texts.fill(QString());
    m_scope.reset();
    if (selector)
        emit selectorChanged();
    for (int i = 0; i < ControlCount; ++i) {
        if (isTextControl(i))
            emit fieldTextRequested(i, QString());
    }
    emit openChanged();
    emit formChanged();
    emit closed(result);
}

void AddNetworkShareDialogState::dismiss()
{
    close(QVariant());
}

void AddNetworkShareDialogState::cancel()
{
    if (!m_open)
        return;
    // A submission in flight still completes in the state; it is only no longer waited for.
    if (m_loading && m_network)
        m_network->cancelLoading();
    close(false);
}

// Changes a text from the program's side and pushes it to the input. setFieldText() is the
// opposite way, from the input into the state, and emits nothing, as that would echo the text back
// to where it was typed.
void AddNetworkShareDialogState::setText(int index, const QString &text)
{
    m_texts[index] = text;
    emit fieldTextRequested(index, text);
}

void AddNetworkShareDialogState::setFieldText(int index, const QString &text)
{
    if (!m_open || !isTextControl(index))
        return;
    m_texts[index] = text;
}

void AddNetworkShareDialogState::fieldFinished(int index)
{
    if (!m_open)
        return;
    // Finishing a field walks through host, path, name, username and password, and finishing the
    // password submits. The port and domain fields do nothing here.
    if (index == PasswordField)
        submit();
    else if (index >= HostField && index < PasswordField)
        moveFocus(index + 1);
}

void AddNetworkShareDialogState::toggleAdvanced()
{
    if (!m_open)
        return;
    m_advanced = !m_advanced;
    emit formChanged();
}

void AddNetworkShareDialogState::toggleRemember()
{
    setRememberPassword(!m_rememberPassword);
}

void AddNetworkShareDialogState::setRememberPassword(bool on)
{
    if (!m_open || m_rememberPassword == on)
        return;
    m_rememberPassword = on;
    emit formChanged();
}

// Validates and starts a save. The three checks run before the decision, so that a wrong host,
// path and port are reported together.
void AddNetworkShareDialogState::submit()
{
    if (!m_open)
        return;
    if (m_loading) {
        AppLogger::debug(QStringLiteral("[ADD_SHARE_DIALOG] Submission running: request ignored"), LogCategory::Ui, kTag);
        return;
    }
    m_hostError = m_texts[HostField].trimmed().isEmpty()
                      ? kHostRequired
                      : NetworkShareForm::hostFormError(m_protocol, m_texts[HostField], m_texts[PortField]).value_or(QString());
    m_pathError = m_texts[PathField].trimmed().isEmpty() ? kPathRequired : QString();
    // A port written after the host is held to the same range.
    const std::optional<QString> addressPort = NetworkShareForm::splitHost(m_texts[HostField]).port;
    m_portError = isValidPortText(m_texts[PortField]) && (!addressPort || isValidPortText(*addressPort)) ? QString() : kPortRange;
    if (!m_hostError.isEmpty() || !m_pathError.isEmpty() || !m_portError.isEmpty()) {
        // The refused port is shown where it can be corrected.
        if (!m_portError.isEmpty())
            m_advanced = true;
        emit formChanged();
        return;
    }
    // Set before run() starts, so a second submit() is turned away above. It is reset by run()
    // after a failure and by close() otherwise.
    m_loading = true;
    m_error.clear();
    emit formChanged();
    const NetworkShareForm form = NetworkShareForm::derive(
        m_protocol, m_texts[NameField], m_texts[HostField], m_texts[PathField], m_texts[PortField],
        m_texts[UsernameField], m_texts[PasswordField], m_texts[DomainField], m_rememberPassword);
    // The task is not awaited: run() reports back through the members and signals of this object.
    run(form);
}

// Saves the form and applies the outcome if the visit still lasts. The form is taken by value so
// that it lives in the coroutine frame, beyond the return of submit().
QCoro::Task<void> AddNetworkShareDialogState::run(NetworkShareForm form)
{
    // What is needed around the wait is copied now. By the time the call resumes, the dialog may
    // be closed, showing another share, or destroyed.
    const std::shared_ptr<bool> visit = m_visit;
    const QPointer<NetworkMediaNotifier> network = m_network;
    const bool editing = m_share.has_value();
    const QString shareId = editing ? m_share->id : QString();
    const NetworkProtocol protocol = m_protocol;
    bool done = false;
    std::optional<QString> failure;
    try {
        if (network) {
            // Named values only: GCC 12 destroys class-type temporaries given to a coroutine twice.
            if (editing) {
                done = co_await network->updateShare(shareId, form.name, form.host, form.port, form.path,
                                                     form.username, form.domain, form.password,
                                                     form.rememberPassword);
            } else {
                done = co_await network->addShare(form.name, protocol, form.host, form.port, form.path,
                                                  form.username, form.domain, form.password, form.rememberPassword);
            }
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // This has to come before any use of a member, because this object may be gone after the wait.
    if (!*visit)
        co_return;
    if (done) {
        close(true);
        co_return;
    }
    if (failure) {
        m_error = *failure;
    } else {
        // A call that returns false without throwing leaves its reason in the notifier. With no
        // notifier, or an empty text there, the general message is used.
        const QString stateError = network ? network->errorText() : QString();
        m_error = !stateError.isEmpty()
                      ? stateError
                      : (editing ? QStringLiteral("Failed to update share") : QStringLiteral("Failed to add share"));
    }
    AppLogger::warning(QStringLiteral("[ADD_SHARE_DIALOG] Submission failed: ") + m_error, LogCategory::Ui, kTag);
    m_loading = false;
    emit formChanged();
}

// focusRequested goes out even when the index is unchanged, so that the real keyboard focus
// returns to the control, for example after the protocol list closes.
void AddNetworkShareDialogState::moveFocus(int index)
{
    if (m_focus != index) {
        m_focus = index;
        emit focusChanged();
    }
    emit focusRequested(index);
}

// Takes in a focus change that has already happened on screen. It does not emit focusRequested,
// which would ask for the focus that was just reported.
void AddNetworkShareDialogState::controlFocused(int index)
{
    if (!m_open || index < 0 || index >= ControlCount)
        return;
    logFocusLine(QStringLiteral("Focus changed: Index %1 (%2)").arg(index).arg(controlLabel(index)));
    if (m_focus == index)
        return;
    m_focus = index;
    emit focusChanged();
}

// Works out the neighbour of the focused control and moves there. At an edge the target stays the
// same and the key still counts as handled; directions other than the four arrows return false.
bool AddNetworkShareDialogState::handleNavigation(NavDirection direction)
{
    if (!m_open)
        return false;
    logFocusLine(QStringLiteral("Handling navigation: %1 from index %2").arg(navDirectionName(direction)).arg(m_focus));
    // The walk goes to the domain field for SMB alone. With the advanced part open, Down leads
    // from the remember row to the port, then the domain, then the toggle, although the toggle has
    // the lower index; Up runs the same way back.
    const bool smb = m_protocol == NetworkProtocol::Smb;
    int target = m_focus;
    switch (direction) {
    case NavDirection::Up:
        switch (m_focus) {
        case ProtocolSelector: target = ProtocolSelector; break;
        case RememberRow: target = PasswordField; break;
        case AdvancedToggle: target = m_advanced ? (smb ? DomainField : PortField) : RememberRow; break;
        case PortField: target = RememberRow; break;
        case DomainField: target = PortField; break;
        case CancelButton:
        case SubmitButton: target = AdvancedToggle; break;
        // The remaining controls follow their index order, so one step is enough: from the host
        // field Up reaches the protocol selector.
        default: target = m_focus - 1; break;
        }
        break;
    case NavDirection::Down:
        switch (m_focus) {
        case RememberRow: target = m_advanced ? PortField : AdvancedToggle; break;
        case AdvancedToggle: target = CancelButton; break;
        case PortField: target = smb ? DomainField : AdvancedToggle; break;
        case DomainField: target = AdvancedToggle; break;
        case CancelButton: target = SubmitButton; break;
        case SubmitButton: target = SubmitButton; break;
        default: target = m_focus + 1; break;
        }
        break;
    case NavDirection::Left:
        if (m_focus == SubmitButton)
            target = CancelButton;
        break;
    case NavDirection::Right:
        if (m_focus == CancelButton)
            target = SubmitButton;
        break;
    default:
        return false;
    }
    if (target != m_focus) {
        if (direction == NavDirection::Down || direction == NavDirection::Up) {
            logFocusLine(QStringLiteral("%1: Moving from %2 to %3")
                             .arg(direction == NavDirection::Down ? u"DOWN" : u"UP")
                             .arg(m_focus)
                             .arg(target));
        }
        moveFocus(target);
    }
    return true;
}

bool AddNetworkShareDialogState::handleBack()
{
    if (!m_open)
        return false;
    // Back takes two steps: from elsewhere it moves to the cancel button, and pressed there, or on
    // the submit button, it cancels.
    if (m_focus == CancelButton || m_focus == SubmitButton)
        cancel();
    else
        moveFocus(CancelButton);
    return true;
}

bool AddNetworkShareDialogState::keyEvent(int key, bool released, bool autoRepeat)
{
    if (!m_open)
        return false;
    // The open list comes first, otherwise Escape would cancel the whole dialog from inside it.
    if (m_selectorOpen)
        return selectorKeyEvent(key, released, autoRepeat);
    bool result = true;
    try {
        if (key == Qt::Key_Escape) {
            // Acts on the first press, so holding the key or letting it go does not cancel a
            // second time.
            if (!released && !autoRepeat)
                cancel();
        } else if (KeyboardUtils::isSelectKey(key) && !isTextControl(m_focus)) {
            // The controls take select themselves; a numpad Enter they pass on lands here.
            if (!released && !autoRepeat
                && !GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kSelectCooldownMs)) {
                switch (m_focus) {
                case ProtocolSelector: openProtocolSelection(); break;
                case RememberRow: toggleRemember(); break;
                case AdvancedToggle: toggleAdvanced(); break;
                case CancelButton: cancel(); break;
                case SubmitButton: submit(); break;
                default: break;
                }
            }
        } else if (m_scope) {
            result = GlobalFocusEngine::instance()->handleKey(key, released, autoRepeat);
            // Key names only of keys that type nothing: a password is typed in this dialog.
            if (KeyboardUtils::toDirection(key) != NavDirection::None)
                logFocusLine(QStringLiteral("Dialog Focus.onKeyEvent: %1 -> %2")
                                 .arg(KeyboardUtils::keyName(key), result ? u"handled" : u"ignored"));
        } else {
            // Without a scope the same rules are applied here: Back acts on release, the arrows on
            // press and on repeat.
            const NavDirection direction = KeyboardUtils::toDirection(key);
            if (direction == NavDirection::Back)
                result = released && !autoRepeat ? handleBack() : true;
            else if (!released)
                result = handleNavigation(direction);
        }
    } catch (const std::exception &e) {
        // An exception ends with this log line, and the key still counts as handled.
        AppLogger::error(QStringLiteral("[ADD_SHARE_DIALOG] Key failed: ") + QString::fromUtf8(e.what()),
                         LogCategory::Ui, kTag);
    }
    Q_UNUSED(result);
    return true; // a modal dialog: nothing reaches the page below
}

void AddNetworkShareDialogState::openProtocolSelection()
{
    if (!m_open || m_selectorOpen)
        return;
    if (isEditMode()) {
        // A saved location keeps its protocol: the selector only shows it.
        AppLogger::debug(QStringLiteral("[ADD_SHARE_DIALOG] Protocol is fixed while editing"), LogCategory::Ui, kTag);
        return;
    }
    // The list opens with the current protocol highlighted; -1 stays when that protocol is not
    // among those offered.
    m_selectorIndex = -1;
    const auto &offered = offeredProtocols();
    for (int i = 0; i < int(offered.size()); ++i) {
        if (offered[i] == m_protocol)
            m_selectorIndex = i;
    }
    if (m_registerScope)
        m_selectorScope = std::make_unique<FocusScopeRegistration>(kSelectorScopeId);
    m_selectorOpen = true;
    emit selectorChanged();
}

bool AddNetworkShareDialogState::selectorKeyEvent(int key, bool released, bool autoRepeat)
{
    if (!m_selectorOpen)
        return false;
    // Releases and repeats are consumed without effect, so one press moves one row or makes one
    // choice.
    if (released || autoRepeat)
        return true;
    const int last = int(offeredProtocols().size()) - 1;
    if (key == Qt::Key_Down) {
        // With four rows last is 3: Down on row 3 stays there, and with no row highlighted (-1)
        // the first arrow key goes to row 0.
        m_selectorIndex = m_selectorIndex < 0 ? 0 : std::min(m_selectorIndex + 1, last);
        emit selectorChanged();
    } else if (key == Qt::Key_Up) {
        m_selectorIndex = m_selectorIndex < 0 ? 0 : std::max(m_selectorIndex - 1, 0);
        emit selectorChanged();
    } else if (KeyboardUtils::isSelectKey(key)) {
        // With no row highlighted (only a DLNA location, which never opens the list) nothing is chosen.
        if (m_selectorIndex >= 0)
            closeSelector(offeredProtocols()[m_selectorIndex]);
    } else if (KeyboardUtils::isBackKey(key)) {
        closeSelector(std::nullopt);
    }
    return true;
}

void AddNetworkShareDialogState::chooseProtocolRow(int row)
{
    if (!m_selectorOpen || row < 0 || row >= int(offeredProtocols().size()))
        return;
    closeSelector(offeredProtocols()[row]);
}

void AddNetworkShareDialogState::dismissSelector()
{
    if (m_selectorOpen)
        closeSelector(std::nullopt);
}

// The single way out of the list: nullopt leaves the protocol and port untouched, a value replaces
// both. The list's scope is released before the focus goes back to the protocol control.
void AddNetworkShareDialogState::closeSelector(std::optional<NetworkProtocol> chosen)
{
    m_selectorOpen = false;
    m_selectorScope.reset();
    if (chosen) {
        // Set before the port text, which is looked up from the new protocol. A port typed by hand
        // is overwritten.
        m_protocol = *chosen;
        // The port follows the choice, also when the same protocol is chosen again.
        setText(PortField, QString::number(NetworkProtocols::info(m_protocol).defaultPort));
        AppLogger::info(QStringLiteral("[ADD_SHARE_DIALOG] Protocol: ") + protocolName(), LogCategory::Ui, kTag);
        emit formChanged();
    }
    emit selectorChanged();
    moveFocus(ProtocolSelector);
}
