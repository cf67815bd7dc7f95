#pragma once

// Registers the network protocol handlers with the protocol registry, in this order: SMB (FTP,
// WebDAV, SFTP and DLNA follow as they are built). Called once by start-up; never fails.
void initNetworkProtocols();
