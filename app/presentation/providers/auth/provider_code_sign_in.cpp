/*
 * Chains two awaited steps, the code exchange and an ordinary sign-in, under one cancel token kept
 * in m_token. Starting another sign-in cancels the token of the earlier one, so that call ends as
 * cancelled if it is still in its exchange.
 */
#include "presentation/providers/auth/provider_code_sign_in.h"

#include "presentation/providers/auth/active_user_notifier.h"

ProviderCodeSignIn::ProviderCodeSignIn(ActivationCodeService *codes, ActiveUserNotifier *users, QObject *parent)
    : QObject(parent)
    , m_codes(codes)
    , m_users(users)
{
}

void ProviderCodeSignIn::cancel()
{
    if (m_token)
        m_token->cancel();
    if (m_users)
        m_users->cancelLogin();
}

QCoro::Task<ProviderCodeSignIn::Outcome> ProviderCodeSignIn::signIn(QString code)
{
    QPointer<ProviderCodeSignIn> self(this);
    if (m_token)
        m_token->cancel();
    const HttpCancelToken token;
    // The member and the local are copies that share one cancel state: cancel() acts on the member
    // while this coroutine tests its own, even after a later call has replaced m_token.
    m_token = token;
    Outcome outcome;
    if (!m_codes || !m_users) {
        outcome.message = QStringLiteral("Provider code sign-in is not available.");
        co_return outcome;
    }
    const ActivationCodeResult exchange = co_await m_codes->validateCode(code, token);
    // The owner may be gone after the wait, so self is tested before m_users is used below.
    if (!self || exchange.cancelled || token.isCancelled()) {
        outcome.cancelled = true;
        co_return outcome;
    }
    if (!exchange.success || !exchange.credentials) {
        outcome.message = exchange.errorMessage;
        co_return outcome;
    }
    const QString name = ActivationCodeService::profileName(*exchange.credentials, code);
    bool created = false;
    if (const auto *xtream = std::get_if<XtreamCodesCredentials>(&*exchange.credentials)) {
        created = co_await m_users->loginWithXtreamCodes(name, xtream->dnsBase, xtream->userName, xtream->userPassword);
    } else {
        const auto &m3u = std::get<M3uCredentials>(*exchange.credentials);
        created = co_await m_users->loginWithM3u(name, m3u.m3uUrl, m3u.epgUrl, std::nullopt);
    }
    outcome.success = created;
    // A cancel that comes after the profile was created still counts as success.
    outcome.cancelled = !created && token.isCancelled();
    co_return outcome;
}
