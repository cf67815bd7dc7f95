/*
 * Copies a users row field by field into a User entity, converting only the stored account type on
 * the way.
 */
#include "data/database/records/user_mapping.h"

User userFromRow(const UserRow &row)
{
    User u;
    u.id = row.id;
    u.name = row.name;
    u.accountType = accountTypeFromStored(row.accountType);
    u.username = row.username;
    // The password passes over as the row holds it, so the entity carries it although the row's
    // own text and JSON leave it out.
    u.password = row.password;
    u.serverUrl = row.serverUrl;
    u.m3uUrl = row.m3uUrl;
    u.m3uFilePath = row.m3uFilePath;
    u.epgUrl = row.epgUrl;
    u.expDate = row.expDate;
    u.isTrial = row.isTrial;
    u.maxConnections = row.maxConnections;
    u.activeConnections = row.activeConnections;
    u.createdAt = row.createdAt;
    u.lastSyncAt = row.lastSyncAt;
    u.lastLiveSyncAt = row.lastLiveSyncAt;
    u.lastVodSyncAt = row.lastVodSyncAt;
    u.lastSeriesSyncAt = row.lastSeriesSyncAt;
    u.pinHash = row.pinHash;
    u.isActive = row.isActive;
    return u;
}
