#pragma once

#include "core/io/byte_source.h"
#include "core/services/network_media/share_sessions.h"

// Readers of the app-private addresses (ShareUrl) by the location's protocol. The address is
// resolved through ShareSessions: only locations tested or connected in this run can be read.
namespace ShareReaders {

// Opens the file at `path` (raw, from the address) of the session's location. Throws
// ByteSourceError.
using Opener = std::function<std::unique_ptr<ByteSource>(const ShareSessions::Session &session, const QString &path)>;

void registerProtocol(NetworkProtocol protocol, Opener opener);
// Registers the app-private scheme with ByteSources (once; later calls do nothing).
void registerScheme();
// Throws ByteSourceError for an unknown address, location or protocol.
std::unique_ptr<ByteSource> open(const QString &url);

} // namespace ShareReaders
