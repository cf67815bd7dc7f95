#pragma once

#include "core/network/http_client.h"
#include "core/services/provider_code/activation_code_service.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <optional>

class ActiveUserNotifier;

// The provider-code sign-in: exchanges the code at the vendor service, then signs in with the
// account details through the ordinary sign-ins. The profile's name shows the code masked
// ("<user> - ••••1234"). A cancel ends the exchange or the sign-in, and nothing is created.
class ProviderCodeSignIn : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        bool success = false;
        // The text to show under the code field (exchange failures); sign-in failures are in
        // the sign-in error provider.
        std::optional<QString> message;
        bool cancelled = false;
    };

    ProviderCodeSignIn(ActivationCodeService *codes, ActiveUserNotifier *users, QObject *parent = nullptr);

    QCoro::Task<Outcome> signIn(QString code);
    Q_INVOKABLE void cancel();

private:
    QPointer<ActivationCodeService> m_codes;
    QPointer<ActiveUserNotifier> m_users;
    std::optional<HttpCancelToken> m_token;
};
