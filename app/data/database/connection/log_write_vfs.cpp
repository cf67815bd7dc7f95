#include "data/database/connection/log_write_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace db {

namespace {

constexpr int kBufferBytes = 1 << 20;
// The default VFS writes at most 128 KiB - 1 bytes per call (it masks the length to 17 bits).
constexpr int kWriteBytes = 64 * 1024;

// Our file object; the default VFS's own file object follows it in the same allocation.
struct File {
    sqlite3_file base; // must come first: SQLite sees only this part
    sqlite3_file *real = nullptr;
    File *log = nullptr;      // database file: its open write-ahead log
    File *database = nullptr; // log: its database file
    char *buffer = nullptr;   // log: bytes not yet written, for the file range [start, start + used)
    int used = 0;
    sqlite3_int64 start = 0;
    bool commitFrame = false; // log: the frame header just gathered ends a transaction
};

sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_vfs{};

File *self(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file);
}

const sqlite3_io_methods &real(File *f)
{
    return *f->real->pMethods;
}

int flush(File *log)
{
    if (!log || log->used == 0)
        return SQLITE_OK;
    for (int done = 0; done < log->used; done += kWriteBytes) {
        const int amount = std::min(kWriteBytes, log->used - done);
        const int rc = real(log).xWrite(log->real, log->buffer + done, amount, log->start + done);
        if (rc != SQLITE_OK)
            return rc; // all of it stays gathered (see logWrite for the writes of a transaction)
    }
    log->used = 0;
    return SQLITE_OK;
}

// ---- the write-ahead log --------------------------------------------------------------------

int logClose(sqlite3_file *file)
{
    File *f = self(file);
    int rc = flush(f);
    if (f->database && f->database->log == f)
        f->database->log = nullptr;
    const int closed = real(f).xClose(f->real);
    sqlite3_free(f->buffer);
    f->~File();
    return rc != SQLITE_OK ? rc : closed;
}

int logRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return real(f).xRead(f->real, out, amount, offset);
}

// SQLite writes a frame as its 24-byte header and then its page. Bytes 4 to 7 of the header
// (big-endian) hold the database size after a commit, and 0 in every other frame.
constexpr int kFrameHeaderBytes = 24;

bool endsTransaction(const void *header)
{
    const auto *b = static_cast<const unsigned char *>(header);
    return (b[4] | b[5] | b[6] | b[7]) != 0;
}

int gather(File *f, const void *data, int amount, sqlite3_int64 offset)
{
    if (f->used > 0 && offset == f->start + f->used && amount <= kBufferBytes - f->used) {
        std::memcpy(f->buffer + f->used, data, size_t(amount));
        f->used += amount;
        return SQLITE_OK;
    }
    // Anything but the next bytes of the log (a header at the start, a frame written again)
    // goes after what was gathered, in the order SQLite wrote it.
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    if (amount > kWriteBytes)
        return real(f).xWrite(f->real, data, amount, offset);
    std::memcpy(f->buffer, data, size_t(amount));
    f->start = offset;
    f->used = amount;
    return SQLITE_OK;
}

int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    const bool lastPage = f->commitFrame;
    f->commitFrame = amount == kFrameHeaderBytes && endsTransaction(data);
    int rc = gather(f, data, amount, offset);
    // The page of a commit frame is the transaction's last write before SQLite publishes it:
    // the whole transaction goes to the file now, and a failure fails the commit.
    if (rc == SQLITE_OK && lastPage)
        rc = flush(f);
    if (rc != SQLITE_OK) {
        // Everything gathered belongs to the transaction this error now fails (each commit was
        // written with its last page): SQLite rolls it back, so it is dropped, not retried.
        f->commitFrame = false;
        f->used = 0;
    }
    return rc;
}

int logTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    File *f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return real(f).xTruncate(f->real, size);
}

int logSync(sqlite3_file *file, int flags)
{
    File *f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return real(f).xSync(f->real, flags);
}

int logFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    File *f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return real(f).xFileSize(f->real, size);
}

// ---- methods shared by both kinds: the log is written first wherever it could matter --------

File *logOf(File *f)
{
    return f->buffer ? f : f->log;
}

int anyLock(sqlite3_file *file, int level)
{
    File *f = self(file);
    if (const int rc = flush(logOf(f)); rc != SQLITE_OK)
        return rc;
    return real(f).xLock(f->real, level);
}

int anyUnlock(sqlite3_file *file, int level)
{
    File *f = self(file);
    if (const int rc = flush(logOf(f)); rc != SQLITE_OK)
        return rc;
    return real(f).xUnlock(f->real, level);
}

int anyCheckReservedLock(sqlite3_file *file, int *out)
{
    File *f = self(file);
    return real(f).xCheckReservedLock(f->real, out);
}

int anyFileControl(sqlite3_file *file, int op, void *arg)
{
    File *f = self(file);
    if (const int rc = flush(logOf(f)); rc != SQLITE_OK)
        return rc;
    if (op == SQLITE_FCNTL_VFSNAME && arg) {
        // Name this layer in front of the one below, as VFS shims do.
        const int rc = real(f).xFileControl(f->real, op, arg);
        char **name = static_cast<char **>(arg);
        char *below = rc == SQLITE_OK ? *name : nullptr;
        *name = below ? sqlite3_mprintf("%s/%z", g_vfs.zName, below) : sqlite3_mprintf("%s", g_vfs.zName);
        return SQLITE_OK;
    }
    return real(f).xFileControl(f->real, op, arg);
}

int anySectorSize(sqlite3_file *file)
{
    File *f = self(file);
    return real(f).xSectorSize(f->real);
}

int anyDeviceCharacteristics(sqlite3_file *file)
{
    File *f = self(file);
    return real(f).xDeviceCharacteristics(f->real);
}

int anyShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **out)
{
    File *f = self(file);
    if (real(f).iVersion < 2 || !real(f).xShmMap)
        return SQLITE_IOERR_SHMMAP;
    if (const int rc = flush(logOf(f)); rc != SQLITE_OK)
        return rc;
    return real(f).xShmMap(f->real, page, pageSize, extend, out);
}

int anyShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    File *f = self(file);
    if (real(f).iVersion < 2 || !real(f).xShmLock)
        return SQLITE_IOERR_SHMLOCK;
    if (const int rc = flush(logOf(f)); rc != SQLITE_OK)
        return rc;
    return real(f).xShmLock(f->real, offset, n, flags);
}

// The barrier between writing the two copies of the log's index header: a commit becomes
// visible only after it. Its frames are in the file already (written with its last page);
// anything else still gathered goes too. A failed write stays gathered and fails the next
// call that writes it; the barrier itself cannot report one.
void anyShmBarrier(sqlite3_file *file)
{
    File *f = self(file);
    flush(logOf(f));
    if (real(f).iVersion >= 2 && real(f).xShmBarrier)
        real(f).xShmBarrier(f->real);
}

int anyShmUnmap(sqlite3_file *file, int deleteFlag)
{
    File *f = self(file);
    if (real(f).iVersion < 2 || !real(f).xShmUnmap)
        return SQLITE_OK;
    if (const int rc = flush(logOf(f)); rc != SQLITE_OK)
        return rc;
    return real(f).xShmUnmap(f->real, deleteFlag);
}

int anyFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    File *f = self(file);
    if (real(f).iVersion < 3 || !real(f).xFetch) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return real(f).xFetch(f->real, offset, amount, out);
}

int anyUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    File *f = self(file);
    if (real(f).iVersion < 3 || !real(f).xUnfetch)
        return SQLITE_OK;
    return real(f).xUnfetch(f->real, offset, page);
}

// ---- every other file (the database itself, temporary files) --------------------------------

int otherClose(sqlite3_file *file)
{
    File *f = self(file);
    int rc = flush(f->log);
    if (f->log)
        f->log->database = nullptr;
    const int closed = real(f).xClose(f->real);
    f->~File();
    return rc != SQLITE_OK ? rc : closed;
}

int otherRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    return real(f).xRead(f->real, out, amount, offset);
}

int otherWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    return real(f).xWrite(f->real, data, amount, offset);
}

int otherTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    File *f = self(file);
    return real(f).xTruncate(f->real, size);
}

int otherSync(sqlite3_file *file, int flags)
{
    File *f = self(file);
    if (const int rc = flush(f->log); rc != SQLITE_OK)
        return rc;
    return real(f).xSync(f->real, flags);
}

int otherFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    File *f = self(file);
    return real(f).xFileSize(f->real, size);
}

const sqlite3_io_methods kLogMethods = {
    3,          logClose,      logRead,       logWrite,       logTruncate,      logSync,
    logFileSize, anyLock,      anyUnlock,     anyCheckReservedLock, anyFileControl, anySectorSize,
    anyDeviceCharacteristics, anyShmMap, anyShmLock, anyShmBarrier, anyShmUnmap, anyFetch, anyUnfetch,
};

const sqlite3_io_methods kOtherMethods = {
    3,            otherClose,    otherRead,     otherWrite,     otherTruncate,    otherSync,
    otherFileSize, anyLock,      anyUnlock,     anyCheckReservedLock, anyFileControl, anySectorSize,
    anyDeviceCharacteristics, anyShmMap, anyShmLock, anyShmBarrier, anyShmUnmap, anyFetch, anyUnfetch,
};

// ---- the VFS ------------------------------------------------------------------------------------

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    File *f = new (file) File;
    f->base.pMethods = nullptr; // until the file is open: SQLite then calls no method on it
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    if (flags & SQLITE_OPEN_WAL) {
        f->buffer = static_cast<char *>(sqlite3_malloc(kBufferBytes));
        if (!f->buffer) {
            f->~File();
            return SQLITE_NOMEM;
        }
    }
    const int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // The file below may still need closing (SQLite's rule for a failed open).
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        sqlite3_free(f->buffer);
        f->~File();
        return rc;
    }
    if (f->buffer) {
        f->database = reinterpret_cast<File *>(sqlite3_database_file_object(name));
        if (f->database)
            f->database->log = f;
        f->base.pMethods = &kLogMethods;
    } else {
        f->base.pMethods = &kOtherMethods;
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}

int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_real->xAccess(g_real, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_real->xFullPathname(g_real, name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return g_real->xDlOpen(g_real, name);
}

void vfsDlError(sqlite3_vfs *, int size, char *out)
{
    g_real->xDlError(g_real, size, out);
}

void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}

void vfsDlClose(sqlite3_vfs *, void *handle)
{
    g_real->xDlClose(g_real, handle);
}

int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return g_real->xRandomness(g_real, size, out);
}

int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return g_real->xSleep(g_real, microseconds);
}

int vfsCurrentTime(sqlite3_vfs *, double *out)
{
    return g_real->xCurrentTime(g_real, out);
}

int vfsGetLastError(sqlite3_vfs *, int size, char *out)
{
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    if (g_real->iVersion >= 2 && g_real->xCurrentTimeInt64)
        return g_real->xCurrentTimeInt64(g_real, out);
    double days = 0;
    const int rc = g_real->xCurrentTime(g_real, &days);
    *out = sqlite3_int64(days * 86400000.0);
    return rc;
}

} // namespace

const char *logWriteVfsName()
{
    static std::once_flag once;
    static const char *name = nullptr;
    std::call_once(once, [] {
        if (sqlite3_initialize() != SQLITE_OK)
            return;
        g_real = sqlite3_vfs_find(nullptr);
        if (!g_real)
            return;
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
        g_vfs.mxPathname = g_real->mxPathname;
        g_vfs.zName = "quillmere-log-write";
        g_vfs.xOpen = vfsOpen;
        g_vfs.xDelete = vfsDelete;
        g_vfs.xAccess = vfsAccess;
        g_vfs.xFullPathname = vfsFullPathname;
        g_vfs.xDlOpen = vfsDlOpen;
        g_vfs.xDlError = vfsDlError;
        g_vfs.xDlSym = vfsDlSym;
        g_vfs.xDlClose = vfsDlClose;
        g_vfs.xRandomness = vfsRandomness;
        g_vfs.xSleep = vfsSleep;
        g_vfs.xCurrentTime = vfsCurrentTime;
        g_vfs.xGetLastError = vfsGetLastError;
        g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        if (sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK)
            name = g_vfs.zName;
    });
    return name;
}

} // namespace db
