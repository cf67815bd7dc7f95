#pragma once

#include "core/network/http_client.h"
#include "core/services/provider_code/activation_code_service.h"
#include "presentation/screens/auth/sign_in_form_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// The provider-code form ("/login/activation"): exchanges the code at the vendor service,
// signs in with the account details it answers (the account is named with the masked code),
// starts the first full synchronisation without waiting for it and opens "/home" at once.
//
// Focus indices: -1 back arrow, 0 code, 1 Activate, 2 "Back to login options" (after a
// failure), 3 Cancel (busy), 4 Diagnose Connection (after a failure other than a refused code).
//
// Cancel during the exchange or the sign-in ends both: nothing is created and nothing
// navigates, also when an answer arrives later. The code goes to the exchange exactly as typed.
class ActivationCodeScreenState : public SignInFormState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY fieldsChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString activateText READ activateText NOTIFY changed)
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)
    Q_PROPERTY(bool showBackLink READ showBackLink NOTIFY changed)
    Q_PROPERTY(bool showDiagnose READ showDiagnose NOTIFY changed)

public:
    enum Index { Code = 0, Activate = 1, BackLink = 2, Cancel = 3, Diagnose = 4 };
    Q_ENUM(Index)

    static inline const QString kEmptyCode = QStringLiteral("Please enter your activation code");
    static inline const QString kUnknownError = QStringLiteral("Unknown error");
    static inline const QString kAccountDisabled = QStringLiteral("Account expired or disabled");
    static inline const QString kConnectionError = QStringLiteral("Connection error. Please try again.");

    explicit ActivationCodeScreenState(QObject *parent = nullptr);
    ActivationCodeScreenState(SignInServices services, SignInNavigation navigation, QObject *parent = nullptr);
    ~ActivationCodeScreenState() override;

    QString code() const { return m_code; }
    void setCode(const QString &text) { setField(m_code, text); }
    QString codeError() const { return m_codeError; }
    bool isLoading() const { return attemptRunning(); }
    QString activateText() const;
    bool showCancel() const { return isLoading(); }
    bool showBackLink() const { return m_errorMessage.has_value(); }
    bool showDiagnose() const { return m_errorMessage.has_value() && m_errorType != ActivationErrorType::InvalidCode; }
    ActivationErrorType errorType() const { return m_errorType; }

    Q_INVOKABLE void activate();
    // "Back to login options" and the back arrow: pop when pushed, else "/login".
    Q_INVOKABLE void navigateBack();
    // Submitting the code field moves the focus to Activate; activation waits for the user.
    Q_INVOKABLE void codeSubmitted();

    int nextIndex(int from, NavDirection direction) const override;

protected:
    int primaryIndex() const override { return Activate; }
    void submit() override { activate(); }
    QVariantMap formTexts() const override;
    bool isFormControlShown(int index) const override;
    std::optional<int> initialFocus() const override { return Code; }
    bool backAt(int index) override;
    bool selectAt(int index) override;
    bool computeBusy() const override { return isLoading(); }
    QString computeErrorText() const override { return m_errorMessage.value_or(QString()); }
    DiagnosisRequest diagnosisTarget() const override;
    void navigateAway() override;
    void abandonAttempt() override;
    void stopOwnWork() override { stopExchange(); }

private:
    QCoro::Task<void> runAttempt(quint64 attempt, QString code, HttpCancelToken token);
    // Stops the code exchange under way.
    void stopExchange();
    void fail(quint64 attempt, const QString &message, ActivationErrorType type);

    QString m_code;
    QString m_codeError;
    std::optional<QString> m_errorMessage;
    // The account of the last failed sign-in, for "Diagnose Connection" (kept while the
    // screen lives).
    std::optional<QString> m_lastServerUrl;
    std::optional<QString> m_lastUsername;
    std::optional<QString> m_lastPassword;
    bool m_lastIsXtream = true;
    ActivationErrorType m_errorType = ActivationErrorType::None;
    std::optional<HttpCancelToken> m_token;
};
