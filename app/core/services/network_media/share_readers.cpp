/*
 * Opens app-private addresses as byte sources: the address is split into location id and path, the
 * id is looked up among the remembered sessions, and the session's protocol picks the opener.
 * Openers sit in one process-wide map, so a protocol has to be registered before its addresses can
 * be opened.
 */
#include "core/services/network_media/share_readers.h"

#include "core/utils/concurrency/locked_map.h"

#include <mutex>

namespace {

LockedMap<int, ShareReaders::Opener> &openers()
{
    static LockedMap<int, ShareReaders::Opener> instance;
    return instance;
}

} // namespace

namespace ShareReaders {

void registerProtocol(NetworkProtocol protocol, Opener opener)
{
    openers().insert(int(protocol), std::move(opener));
    registerScheme();
}

void registerScheme()
{
    static std::once_flag once;
    std::call_once(once, [] { ByteSources::registerScheme(QString(ShareUrl::kScheme), &ShareReaders::open); });
}

std::unique_ptr<ByteSource> open(const QString &url)
{
    const auto parts = ShareUrl::parse(url);
    if (!parts)
        throw ByteSourceError(QStringLiteral("Not a saved location's address"));
    const auto session = ShareSessions::find(parts->shareId);
    if (!session)
        throw ByteSourceError(QStringLiteral("The location is not open in this session"));
    const Opener opener = openers().value(int(session->share.protocol));
    // Calling an empty std::function would throw std::bad_function_call, which callers expecting
    // ByteSourceError would not catch.
    if (!opener)
        throw ByteSourceError(QStringLiteral("Protocol %1 cannot be read").arg(NetworkProtocols::displayName(session->share.protocol)));
    return opener(*session, parts->path);
}

} // namespace ShareReaders
