#pragma once

#include "core/models/network_share.h"

#include <QString>

#include <optional>

// The locations this run may open without asking again: share id -> (share, password), set
// when a test or a connection succeeds and dropped when the location is removed. Kept in memory
// only; every password is also registered with the log redaction. Thread-safe (the player's and
// the thumbnail workers' readers look locations up from their own threads).
namespace ShareSessions {

struct Session {
    NetworkShare share;
    std::optional<QString> password;
};

void remember(const NetworkShare &share, const std::optional<QString> &password);
std::optional<Session> find(const QString &shareId);
void forget(const QString &shareId);
void clear();

} // namespace ShareSessions

// The app-private address of a file on a saved location, "qmshare://<shareId><path>": no
// credentials, stable across runs, and its last segment is the file's own name. Readers resolve
// it through ShareSessions.
namespace ShareUrl {

inline constexpr QLatin1StringView kScheme{"qmshare"};

QString build(const QString &shareId, const QString &path);

struct Parts {
    QString shareId;
    QString path; // raw, beginning with "/"
};
// None when the text is not such an address.
std::optional<Parts> parse(QStringView url);

} // namespace ShareUrl
