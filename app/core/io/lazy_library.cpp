/*
 * Opens a shared library at most once, on the first load, and looks up its symbols by name. The
 * outcome is published through an atomic flag, and the reason for a failure is kept under a mutex.
 */
#include "core/io/lazy_library.h"

#include <QFile>

#include <dlfcn.h>

LazyLibrary::LazyLibrary(QStringList fileNames, Scope scope)
    : m_fileNames(std::move(fileNames))
    , m_scope(scope)
{
}

bool LazyLibrary::load()
{
    std::call_once(m_once, [this] { open(); });
    return isLoaded();
}

void LazyLibrary::open()
{
    QStringList failures;
    for (const QString &name : std::as_const(m_fileNames)) {
        // Clears any older error, so that the text read below belongs to this attempt.
        dlerror();
        m_handle = m_scope == Scope::PrivateCopy ? dlmopen(LM_ID_NEWLM, name.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL)
                                                 : dlopen(name.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            break;
        const char *why = dlerror();
        failures << (why ? QString::fromUtf8(why) : name);
    }
    if (!m_handle) {
        fail(failures.join(QStringLiteral("; ")));
        return;
    }
    // Released after the handle is written: a thread that sees the flag set also sees the handle.
    m_loaded.store(true, std::memory_order_release);
}

QString LazyLibrary::errorText() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void *LazyLibrary::resolve(const char *name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

void LazyLibrary::fail(const QString &why)
{
    {
        std::lock_guard lock(m_errorMutex);
        m_error = m_fileNames.value(0) + QStringLiteral(" cannot be used: ") + why;
    }
    // The once flag is already spent after a load, so later loads keep returning false.
    m_loaded.store(false, std::memory_order_release);
}

bool LazyLibrary::isInProcess(const QString &prefix)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // The slash ties the prefix to the start of a path component: "libabc" does not match
    // "/usr/lib/xlibabc.so".
    const QByteArray needle = '/' + prefix.toUtf8();
    return maps.readAll().contains(needle);
}
