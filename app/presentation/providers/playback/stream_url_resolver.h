#pragma once

#include "core/services/credentials/credential_records.h"
#include "domain/entities/user.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class SecureCredentialService;

// The one place where a stream address becomes the address a player opens. Every player path
// goes through it: the live player (also when it starts on the last channel), favourites, the
// movie and episode players.
//
// The catalogue never stores a provider-API account's credentials: a channel's stored address
// holds markers in place of the user name and password (XtreamCodesClient::storedLiveStreamUrl),
// and movie and episode addresses are not stored at all. At play time:
//
//     StreamUrlResolver resolver;                       // credentials from protected storage
//     QString url = co_await resolver.resolve(channel.streamUrl, activeProfile);
//     QString movie = co_await resolver.movieUrl(activeProfile, vod.streamId, vod.containerExtension);
//
// Pages that open the movie player hand it storedMovieUrl()/storedEpisodeUrl() (markers, no
// credentials); the player resolves that address when it opens the stream.
//
// The credentials are the active profile's, as ActiveUserNotifier loaded them from the credential
// service; when the profile holds none, the credential service is asked again. An address
// without markers (a playlist entry, a row written by an earlier build) is returned unchanged.
// The completed address carries the password: hand it to the player only, never to a log line
// unredacted, a route, a setting or the database.
class StreamUrlResolver {
public:
    // The account details of a profile from protected storage; none when there are none.
    using CredentialLookup = std::function<QCoro::Task<std::optional<XtreamCredentials>>(QString userId)>;

    // No address can be made (no credentials, no profile).
    class Error : public std::runtime_error {
    public:
        explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
        const QString &message() const { return m_message; }

    private:
        QString m_message;
    };

    // Without a lookup, the process-wide credential service is asked.
    explicit StreamUrlResolver(CredentialLookup lookup = {});
    // The lookup of a given credential service (the service must outlive the resolver).
    static CredentialLookup lookupIn(SecureCredentialService *service);

    // The address to open for a stored stream address of `profile`. Throws Error when the
    // address needs credentials that cannot be found.
    QCoro::Task<QString> resolve(QString storedUrl, std::optional<User> profile) const;
    // The address of a provider-API movie or episode (an absent or empty extension plays as "mp4").
    QCoro::Task<QString> movieUrl(User profile, qint64 streamId, std::optional<QString> extension) const;
    QCoro::Task<QString> episodeUrl(User profile, qint64 episodeId, std::optional<QString> extension) const;

    // The address a route hands to the movie player for a provider-API movie or episode of
    // `profile`: credential markers instead of the user name and password (resolve() completes
    // it when the player opens). None for a playlist profile or a profile without a server.
    static std::optional<QString> storedMovieUrl(const std::optional<User> &profile, qint64 streamId,
                                                 const std::optional<QString> &extension);
    static std::optional<QString> storedEpisodeUrl(const std::optional<User> &profile, qint64 episodeId,
                                                   const std::optional<QString> &extension);

    // True when `storedUrl` can only be played once its credentials are filled in.
    static bool needsCredentials(const QString &storedUrl);

private:
    QCoro::Task<XtreamCredentials> credentialsOf(const User &profile) const;

    CredentialLookup m_lookup;
};
