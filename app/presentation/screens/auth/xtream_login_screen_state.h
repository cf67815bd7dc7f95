#pragma once

#include "presentation/screens/auth/sign_in_form_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The provider-account form ("/login/xtream"): account name, server URL, user name and
// password. Tests the server first (plain HTTP only after the user agreed), signs in through
// the accounts and opens "/home"; starts no synchronisation itself.
//
// Focus indices: -1 back arrow, 0 name, 1 server, 2 user name, 3 password, 5 Connect, 6 Cancel
// (while busy), 7 Diagnose Connection (not busy, an error shown); no index 4.
//
// One attempt at a time: Connect (or submitting the password) while the server test, a dialog
// or the sign-in of an attempt is under way does nothing, and the form counts as busy all that
// time. Names and the server URL are judged trimmed; the password goes on exactly as typed.
class XtreamLoginScreenState : public SignInFormState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString nameError READ nameError NOTIFY fieldsChanged)
    Q_PROPERTY(QString serverError READ serverError NOTIFY fieldsChanged)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY fieldsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldsChanged)
    Q_PROPERTY(QString connectText READ connectText NOTIFY changed)
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)
    Q_PROPERTY(bool showDiagnose READ showDiagnose NOTIFY changed)

public:
    enum Index { Name = 0, Server = 1, Username = 2, Password = 3, Connect = 5, Cancel = 6, Diagnose = 7 };
    Q_ENUM(Index)

    static inline const QString kCouldNotConnect = QStringLiteral("Could not connect to server.");
    static inline const QString kCheckUrl = QStringLiteral("Could not connect to server. Please check the URL.");

    // For QML: the services the container installed.
    explicit XtreamLoginScreenState(QObject *parent = nullptr);
    // For tests and C++ owners.
    XtreamLoginScreenState(SignInServices services, SignInNavigation navigation, QObject *parent = nullptr);
    ~XtreamLoginScreenState() override;

    QString name() const { return m_name; }
    void setName(const QString &text) { setField(m_name, text); }
    QString serverUrl() const { return m_serverUrl; }
    void setServerUrl(const QString &text) { setField(m_serverUrl, text); }
    QString username() const { return m_username; }
    void setUsername(const QString &text) { setField(m_username, text); }
    QString password() const { return m_password; }
    void setPassword(const QString &text) { setField(m_password, text); }
    QString nameError() const { return m_nameError; }
    QString serverError() const { return m_serverError; }
    QString usernameError() const { return m_usernameError; }
    QString passwordError() const { return m_passwordError; }

    QString connectText() const;
    bool isConnecting() const;
    bool showCancel() const { return isBusy(); }
    bool showDiagnose() const { return !isBusy() && hasError(); }

    // Connect (and the password field's submit): the sign-in sequence.
    Q_INVOKABLE void connectAccount();

    int nextIndex(int from, NavDirection direction) const override;

    // The host the plain-HTTP warning is remembered for.
    static QString warningHost(const QString &url);

protected:
    int primaryIndex() const override { return Connect; }
    void submit() override { connectAccount(); }
    QVariantMap formTexts() const override;
    bool isFormControlShown(int index) const override;
    std::optional<int> initialFocus() const override { return Name; }
    bool backAt(int index) override;
    bool computeBusy() const override;
    QString computeErrorText() const override;
    DiagnosisRequest diagnosisTarget() const override;

private:
    bool validate();
    QCoro::Task<void> runAttempt(quint64 attempt);
    QCoro::Task<void> performLogin(quint64 attempt, QString name, QString serverUrl, QString username,
                                   QString password);

    QString m_name;
    QString m_serverUrl;
    QString m_username;
    QString m_password;
    QString m_nameError;
    QString m_serverError;
    QString m_usernameError;
    QString m_passwordError;
};
