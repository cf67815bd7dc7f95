#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

// A shared library opened on first use instead of when the application loads (libsmbclient,
// FFmpeg, libcurl and libssh each pull in dozens of libraries that the first frame should not
// wait for). A table of function pointers is filled from it with QM_LAZY_* (see below).
// Thread-safe.
class LazyLibrary {
public:
    // How the library is opened: into the process's own namespace, or as a private copy
    // (dlmopen into a new link-map namespace: its own globals, and its own copies of the
    // libraries it needs).
    enum class Scope { Shared, PrivateCopy };

    // The file names tried in order ("libsmbclient.so.0", ...).
    explicit LazyLibrary(QStringList fileNames, Scope scope = Scope::Shared);
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // Opens the library once; false when it cannot be opened (see errorText()).
    bool load();
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    QString errorText() const;
    // The address of an exported symbol; null when missing or not loaded.
    void *resolve(const char *name) const;

    // Marks the library unusable with a reason (a table found a function missing).
    void fail(const QString &why);

    // True when a library whose file name starts with `prefix` is mapped into this process.
    static bool isInProcess(const QString &prefix);

private:
    void open();

    QStringList m_fileNames;
    Scope m_scope = Scope::Shared;
    void *m_handle = nullptr;
    std::once_flag m_once;
    std::atomic<bool> m_loaded{false};
    mutable std::mutex m_errorMutex;
    QString m_error;
};

// A struct of function pointers named like the library's functions, e.g.
//   #define SMB_FUNCTIONS(X) X(smbc_new_context) X(smbc_free_context)
//   struct SmbApi { SMB_FUNCTIONS(QM_LAZY_POINTER) };
// and filled with QM_LAZY_RESOLVE(library, api, missing) per function.
#define QM_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define QM_LAZY_RESOLVE_INTO(library, api, missing, name)                                   \
    api.name = reinterpret_cast<decltype(&::name)>((library).resolve(#name));               \
    if (!api.name)                                                                          \
        (missing).append(QStringLiteral(#name));
