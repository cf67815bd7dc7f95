#include "core/services/network_media/network_protocol_handler.h"

#include <QHash>
#include <QMutex>

namespace {

struct Registry {
    QMutex mutex;
    QHash<int, NetworkProtocolFactory::Creator> creators;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void NetworkProtocolFactory::registerCreator(NetworkProtocol protocol, Creator creator)
{
    QMutexLocker lock(&registry().mutex);
    registry().creators.insert(int(protocol), std::move(creator));
}

std::unique_ptr<NetworkProtocolHandler> NetworkProtocolFactory::create(NetworkProtocol protocol)
{
    Creator creator;
    {
        QMutexLocker lock(&registry().mutex);
        creator = registry().creators.value(int(protocol));
    }
    return creator ? creator() : nullptr;
}

bool NetworkProtocolFactory::isRegistered(NetworkProtocol protocol)
{
    QMutexLocker lock(&registry().mutex);
    return registry().creators.contains(int(protocol));
}

void NetworkProtocolFactory::resetForTests()
{
    QMutexLocker lock(&registry().mutex);
    registry().creators.clear();
}
