#pragma once

#include <QString>

#include <functional>
#include <optional>

// Playback copies of files on FTP and SFTP locations, in the private temporary folder:
// "<kind>_cache/<digest of location id and path>/<name>". One folder per remote file, so files
// of the same name in two folders never share a copy, and the copy keeps the file's own name
// (the player matches subtitles by it). A copy is written to "<name>.part" and renamed when
// complete; a copy being played keeps its bytes when a new one replaces it.
namespace ShareCache {

// A name that can be a file name of its own: not empty, not "." or "..", without "/", "\" or NUL.
bool isSafeName(const QString &name);
// The copy's name for a remote file's name: "\" (a plain character on the server, a folder
// separator to some programs) becomes "_".
QString localName(const QString &name);

// Where the copy of `remotePath` (named `name`) goes, named localName(name). Throws NetworkError
// for a name that is still not safe or when the folder cannot be made.
QString copyPath(const QString &kind, const QString &shareId, const QString &remotePath, const QString &name);

// Takes the remote bytes for the copy, in order: false once the copy is complete (it holds the
// size the server declared; the filler stops reading there). Throws NetworkError, with a sentence
// for the user, when a file without a declared size goes past the copy budget or the free space.
using CopyWriter = std::function<bool(const char *data, qint64 size)>;

// Writes the copy: `fill` hands the remote bytes to the writer it is given (and throws on a
// failure of its own). Makes room first (makeRoom); refused up front when the free space is
// smaller than `size` (when known, > 0). A copy stops at the declared size, whatever more the
// server sends (a file still growing), and one of a file without a size (0 or unknown: a link
// to a device, a stream) at copyBudget() or where less than kReserveBytes would stay free.
// Throws NetworkError; no ".part" file is left behind.
void writeCopy(const QString &target, qint64 size, const std::function<void(const CopyWriter &write)> &fill);

// The copies of one kind kept beside a new one: the newest, at most kKeptCopies in all (the new
// one counted) and kBudgetBytes together with the new one's `size`. A copy open in this process
// (being played) is never removed, nor the new copy's own folder.
inline constexpr int kKeptCopies = 3;
inline constexpr qint64 kBudgetBytes = 8LL * 1024 * 1024 * 1024;
// Left free on the disk by a copy of a file without a declared size.
inline constexpr qint64 kReserveBytes = 512LL * 1024 * 1024;
// The most one copy of a file without a declared size may hold: kBudgetBytes (tests and
// benchmarks may set less).
qint64 copyBudget();
void setCopyBudgetForTests(std::optional<qint64> bytes);
QString tooLargeText(qint64 budget);
QString notEnoughSpaceText(qint64 available);
// Removes the oldest copies beside `target`'s folder beyond those limits; returns how many
// folders went. Never throws.
int makeRoom(const QString &target, qint64 size, int keptCopies = kKeptCopies, qint64 budgetBytes = kBudgetBytes);

} // namespace ShareCache
