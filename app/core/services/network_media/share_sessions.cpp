/*
 * Keeps the locations opened in this run in a process-wide map by id, and builds and splits the
 * addresses that carry such an id with a path. Nothing is written to disk here.
 */
#include "core/services/network_media/share_sessions.h"

#include "core/logging/redaction.h"

#include "core/utils/concurrency/locked_map.h"

namespace {

LockedMap<QString, ShareSessions::Session> &sessions()
{
    static LockedMap<QString, ShareSessions::Session> instance;
    return instance;
}

} // namespace

namespace ShareSessions {

void remember(const NetworkShare &share, const std::optional<QString> &password)
{
    // The password is registered before the session is stored, so it is already known to the
    // redaction when find() can first hand it out.
    if (password)
        Redaction::registerSecret(*password);
    sessions().insert(share.id, Session{share, password});
}

std::optional<Session> find(const QString &shareId) { return sessions().find(shareId); }

void forget(const QString &shareId) { sessions().remove(shareId); }

void clear() { sessions().clear(); }

} // namespace ShareSessions

namespace ShareUrl {

QString build(const QString &shareId, const QString &path)
{
    QString url = kScheme + QStringLiteral("://") + shareId;
    if (!path.startsWith(u'/'))
        url += u'/';
    return url + path;
}

std::optional<Parts> parse(QStringView url)
{
    const QString prefix = kScheme + QStringLiteral("://");
    if (!url.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = url.mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    // Refuses an address without a path as well as one with an empty id. Otherwise
    // "nas1/films/a.mkv" splits at 4 into "nas1" and "/films/a.mkv", the slash staying with the
    // path.
    if (slash <= 0)
        return std::nullopt;
    return Parts{rest.left(slash).toString(), rest.mid(slash).toString()};
}

} // namespace ShareUrl
