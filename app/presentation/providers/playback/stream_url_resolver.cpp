/*
 * Fills an account's user name and password into stream addresses at play time, and makes the
 * marker form that can be passed around before that. The three address coroutines get their
 * details from credentialsOf(), which prefers the profile's own values and falls back on the
 * injected lookup. The static functions work without credentials and give none when the profile
 * has no provider server. Missing credentials surface as an Error, while an address that needs
 * none passes through unchanged.
 */
#include "presentation/providers/playback/stream_url_resolver.h"

#include "core/services/credentials/secure_credential_service.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"

namespace {

// An absent value and an empty string count the same.
bool present(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

StreamUrlResolver::Error missingCredentials()
{
    return StreamUrlResolver::Error(
        QStringLiteral("The account's credentials are not available. Please sign in to the account again."));
}

} // namespace

StreamUrlResolver::StreamUrlResolver(CredentialLookup lookup) : m_lookup(std::move(lookup))
{
    // Calling an empty std::function throws, so a default is installed here and credentialsOf()
    // can call m_lookup without a check.
    if (!m_lookup) {
        // The process-wide service is only reached when credentials are needed.
        m_lookup = [](QString userId) -> QCoro::Task<std::optional<XtreamCredentials>> {
            QCoro::Task<std::optional<XtreamCredentials>> reading =
                SecureCredentialService::instance().getXtreamCredentials(userId);
            co_return co_await reading;
        };
    }
}

StreamUrlResolver::CredentialLookup StreamUrlResolver::lookupIn(SecureCredentialService *service)
{
    // The raw pointer is captured, not the service. A null one yields no credentials, which
    // credentialsOf() turns into an Error.
    return [service](QString userId) -> QCoro::Task<std::optional<XtreamCredentials>> {
        if (!service)
            co_return std::nullopt;
        QCoro::Task<std::optional<XtreamCredentials>> reading = service->getXtreamCredentials(userId);
        co_return co_await reading;
    };
}

bool StreamUrlResolver::needsCredentials(const QString &storedUrl)
{
    return XtreamCodesClient::hasCredentialMarkers(storedUrl);
}

namespace {

std::optional<QString> providerServer(const std::optional<User> &profile)
{
    // A server URL of spaces alone counts as none. The trimming is for this test only: the URL is
    // returned as it is stored.
    if (!profile || profile->accountType != AccountType::XtreamCodes || !profile->serverUrl
        || profile->serverUrl->trimmed().isEmpty())
        return std::nullopt;
    return profile->serverUrl;
}

} // namespace

std::optional<QString> StreamUrlResolver::storedMovieUrl(const std::optional<User> &profile, qint64 streamId,
                                                         const std::optional<QString> &extension)
{
    const std::optional<QString> server = providerServer(profile);
    if (!server)
        return std::nullopt;
    return XtreamCodesClient::storedVodStreamUrl(*server, streamId, extension);
}

std::optional<QString> StreamUrlResolver::storedEpisodeUrl(const std::optional<User> &profile, qint64 episodeId,
                                                           const std::optional<QString> &extension)
{
    const std::optional<QString> server = providerServer(profile);
    if (!server)
        return std::nullopt;
    return XtreamCodesClient::storedSeriesStreamUrl(*server, episodeId, extension);
}

// The profile is held by reference across an await, so it must outlive the task. The callers here
// keep it as a by-value parameter in their own coroutine frame.
QCoro::Task<XtreamCredentials> StreamUrlResolver::credentialsOf(const User &profile) const
{
    // Both values must come from the profile, or both come from the lookup: a user name without a
    // password is not completed with a stored password that may belong to another name.
    if (present(profile.username) && present(profile.password)) {
        co_return XtreamCredentials{*profile.username, *profile.password, profile.serverUrl.value_or(QString()),
                                    profile.epgUrl};
    }
    std::optional<XtreamCredentials> stored;
    try {
        QCoro::Task<std::optional<XtreamCredentials>> reading = m_lookup(profile.id);
        stored = co_await reading;
    } catch (const std::exception &) {
        // A lookup that throws a standard exception counts as one that found nothing, so the
        // caller gets the same Error with a text to show.
        stored.reset();
    }
    if (!stored || stored->username.isEmpty() || stored->password.isEmpty())
        throw missingCredentials();
    co_return *stored;
}

QCoro::Task<QString> StreamUrlResolver::resolve(QString storedUrl, std::optional<User> profile) const
{
    // A playlist profile's addresses are the playlist's own text, whatever they hold.
    if (!needsCredentials(storedUrl) || (profile && profile->accountType != AccountType::XtreamCodes))
        co_return storedUrl;
    // Reached only by an address that has markers, which cannot be completed without a profile to
    // take the credentials from.
    if (!profile)
        throw Error(QStringLiteral("No account is active."));
    QCoro::Task<XtreamCredentials> reading = credentialsOf(*profile);
    const XtreamCredentials credentials = co_await reading;
    co_return XtreamCodesClient::withCredentials(storedUrl, credentials.username, credentials.password);
}

QCoro::Task<QString> StreamUrlResolver::movieUrl(User profile, qint64 streamId, std::optional<QString> extension) const
{
    QCoro::Task<XtreamCredentials> reading = credentialsOf(profile);
    const XtreamCredentials credentials = co_await reading;
    // The profile's server wins; the one kept with the credentials is the fallback.
    const QString server = present(profile.serverUrl) ? *profile.serverUrl : credentials.serverUrl;
    co_return XtreamCodesClient::buildVodStreamUrl(server, credentials.username, credentials.password, streamId,
                                                   extension);
}

QCoro::Task<QString> StreamUrlResolver::episodeUrl(User profile, qint64 episodeId,
                                                   std::optional<QString> extension) const
{
    QCoro::Task<XtreamCredentials> reading = credentialsOf(profile);
    const XtreamCredentials credentials = co_await reading;
    // Same choice of server as in movieUrl().
    const QString server = present(profile.serverUrl) ? *profile.serverUrl : credentials.serverUrl;
    co_return XtreamCodesClient::buildSeriesStreamUrl(server, credentials.username, credentials.password, episodeId,
                                                      extension);
}
