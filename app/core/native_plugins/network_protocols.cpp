#include "core/native_plugins/network_protocols.h"

#include "core/logging/app_logger.h"

void initNetworkProtocols()
{
    QM_LOG(Debug, General, "NetworkProtocols",
           QStringLiteral("[STARTUP] Network protocol handlers: none registered yet"));
}
