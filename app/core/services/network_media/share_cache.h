#pragma once

#include <QString>

#include <functional>

class QFile;

// Playback copies of files on FTP and SFTP locations, in the private temporary folder:
// "<kind>_cache/<digest of location id and path>/<name>". One folder per remote file, so files
// of the same name in two folders never share a copy, and the copy keeps the file's own name
// (the player matches subtitles by it). A copy is written to "<name>.part" and renamed when
// complete; a copy being played keeps its bytes when a new one replaces it.
namespace ShareCache {

// A name that can be a file name of its own: not empty, not "." or "..", without "/", "\" or NUL.
bool isSafeName(const QString &name);

// Where the copy of `remotePath` (named `name`) goes. Throws NetworkError for an unsafe name or
// when the folder cannot be made.
QString copyPath(const QString &kind, const QString &shareId, const QString &remotePath, const QString &name);

// Writes the copy: `fill` writes the remote bytes into the open ".part" file (and throws on a
// failure). Makes room first (makeRoom); refused up front when the free space is smaller than
// `size` (when known, > 0). Throws NetworkError; no ".part" file is left behind.
void writeCopy(const QString &target, qint64 size, const std::function<void(QFile &part)> &fill);

// The copies of one kind kept beside a new one: the newest, at most kKeptCopies in all (the new
// one counted) and kBudgetBytes together with the new one's `size`. A copy open in this process
// (being played) is never removed, nor the new copy's own folder.
inline constexpr int kKeptCopies = 3;
inline constexpr qint64 kBudgetBytes = 8LL * 1024 * 1024 * 1024;
// Removes the oldest copies beside `target`'s folder beyond those limits; returns how many
// folders went. Never throws.
int makeRoom(const QString &target, qint64 size, int keptCopies = kKeptCopies, qint64 budgetBytes = kBudgetBytes);

} // namespace ShareCache
