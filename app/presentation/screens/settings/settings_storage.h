#pragma once

#include "presentation/screens/settings/settings_screen_state.h"

#include <QString>

#include <QCoroTask>

// The storage figures of the settings page and the image cache it empties.
namespace SettingsStorage {

// The application's cache folder (image cache, guide downloads and later the media caches).
QString defaultCacheDir();

// The database file plus its "-wal" and "-shm" companions, and every file below the cache
// folder (links are not followed). A missing file or folder counts 0. Throws when the
// database's folder cannot be read.
StorageFigures measure(const QString &databasePath, const QString &cacheDir);
// The same on a worker thread.
QCoro::Task<StorageFigures> measureOnWorker(QString databasePath, QString cacheDir);

// Removes everything inside the folder and keeps the folder. Throws with the first entry that
// could not be removed.
void emptyFolder(const QString &dir);
// The same on a worker thread (a cache of tens of thousands of files takes a while).
QCoro::Task<void> emptyFolderOnWorker(QString dir);

} // namespace SettingsStorage
