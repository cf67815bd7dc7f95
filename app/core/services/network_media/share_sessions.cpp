#include "core/services/network_media/share_sessions.h"

#include "core/logging/redaction.h"

#include <QHash>
#include <QMutex>

namespace {

struct Store {
    QMutex mutex;
    QHash<QString, ShareSessions::Session> sessions;
};

Store &store()
{
    static Store instance;
    return instance;
}

} // namespace

namespace ShareSessions {

void remember(const NetworkShare &share, const std::optional<QString> &password)
{
    if (password)
        Redaction::registerSecret(*password);
    QMutexLocker lock(&store().mutex);
    store().sessions.insert(share.id, Session{share, password});
}

std::optional<Session> find(const QString &shareId)
{
    QMutexLocker lock(&store().mutex);
    const auto it = store().sessions.constFind(shareId);
    if (it == store().sessions.constEnd())
        return std::nullopt;
    return *it;
}

void forget(const QString &shareId)
{
    QMutexLocker lock(&store().mutex);
    store().sessions.remove(shareId);
}

void clear()
{
    QMutexLocker lock(&store().mutex);
    store().sessions.clear();
}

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
    if (slash <= 0)
        return std::nullopt;
    return Parts{rest.left(slash).toString(), rest.mid(slash).toString()};
}

} // namespace ShareUrl
