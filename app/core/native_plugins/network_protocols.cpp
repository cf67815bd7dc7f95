/*
 * Runs the registration functions for SMB, FTP, WebDAV, SFTP and DLNA one after another in a fixed
 * order, passing no result back to the caller.
 */
#include "core/native_plugins/network_protocols.h"

#include "core/services/network_media/dlna/dlna_protocol_handler.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"

void initNetworkProtocols()
{
    registerSmbProtocol();
    registerFtpProtocol();
    registerWebDavProtocol();
    registerSftpProtocol();
    registerDlnaProtocol();
}
