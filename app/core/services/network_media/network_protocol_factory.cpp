/*
 * Maps each protocol to the function that makes its handler, in one process-wide table that
 * registerCreator fills and create reads.
 */
#include "core/services/network_media/network_protocol_handler.h"

#include "core/utils/concurrency/locked_map.h"

namespace {

LockedMap<int, NetworkProtocolFactory::Creator> &creators()
{
    // Made on first use, so a registration during static initialisation also finds it.
    static LockedMap<int, NetworkProtocolFactory::Creator> instance;
    return instance;
}

} // namespace

void NetworkProtocolFactory::registerCreator(NetworkProtocol protocol, Creator creator)
{
    creators().insert(int(protocol), std::move(creator));
}

std::unique_ptr<NetworkProtocolHandler> NetworkProtocolFactory::create(NetworkProtocol protocol)
{
    const Creator creator = creators().value(int(protocol));
    return creator ? creator() : nullptr;
}

bool NetworkProtocolFactory::isRegistered(NetworkProtocol protocol) { return creators().contains(int(protocol)); }

void NetworkProtocolFactory::resetForTests() { creators().clear(); }
