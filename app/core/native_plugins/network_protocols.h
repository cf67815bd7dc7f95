#pragma once

// Registers the network protocol handlers (SMB, FTP, WebDAV, SFTP, DLNA, in this order) with
// the protocol registry. Called once by start-up without waiting. Not yet: the handlers come
// with the network media; until then this only records that start-up asked for them.
void initNetworkProtocols();
