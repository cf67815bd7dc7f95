#include "core/services/network_media/smb/smb_client.h"

#include "core/io/lazy_library.h"
#include "core/logging/app_logger.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <libsmbclient.h>
#include <sys/stat.h>

namespace {

void copyInto(char *target, int capacity, const QString &text)
{
    if (capacity <= 0)
        return;
    const QByteArray utf8 = text.toUtf8();
    const int n = qMin(int(utf8.size()), capacity - 1);
    std::memcpy(target, utf8.constData(), size_t(n));
    target[n] = '\0';
}

std::optional<QDateTime> toDateTime(const timespec &ts)
{
    if (ts.tv_sec == 0 && ts.tv_nsec == 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::LocalTime);
}

// libsmbclient is opened on first use (see LazyLibrary); these are the functions used.
#define QM_SMB_FUNCTIONS(X) \
    X(smbc_new_context) \
    X(smbc_free_context) \
    X(smbc_setDebug) \
    X(smbc_setTimeout) \
    X(smbc_setOptionUserData) \
    X(smbc_getOptionUserData) \
    X(smbc_setFunctionAuthDataWithContext) \
    X(smbc_setOptionUseKerberos) \
    X(smbc_setOptionFallbackAfterKerberos) \
    X(smbc_setOptionNoAutoAnonymousLogin) \
    X(smbc_init_context) \
    X(smbc_getFunctionStat) \
    X(smbc_getFunctionOpendir) \
    X(smbc_getFunctionReaddirPlus2) \
    X(smbc_getFunctionClosedir) \
    X(smbc_getFunctionOpen) \
    X(smbc_getFunctionFstat) \
    X(smbc_getFunctionRead) \
    X(smbc_getFunctionLseek) \
    X(smbc_getFunctionClose)

struct SmbApi {
#define QM_SMB_POINTER(name) QM_LAZY_POINTER(name)
    QM_SMB_FUNCTIONS(QM_SMB_POINTER)
#undef QM_SMB_POINTER
};

LazyLibrary &smbLibrary()
{
    static LazyLibrary library({QStringLiteral("libsmbclient.so.0"), QStringLiteral("libsmbclient.so")});
    return library;
}

// The table, or null when libsmbclient cannot be used.
const SmbApi *loadApi()
{
    static SmbApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        LazyLibrary &library = smbLibrary();
        if (!library.load())
            return;
        QStringList missing;
#define QM_SMB_RESOLVE(name) QM_LAZY_RESOLVE_INTO(library, api, missing, name)
        QM_SMB_FUNCTIONS(QM_SMB_RESOLVE)
#undef QM_SMB_RESOLVE
        if (!missing.isEmpty())
            library.fail(QStringLiteral("missing ") + missing.join(u", "));
    });
    return smbLibrary().isLoaded() ? &api : nullptr;
}

const SmbApi &api() { return *loadApi(); }

// libsmbclient keeps process-wide state (its talloc stack, its configuration) and this build
// offers no thread set-up for it: every call into it holds this one lock.
std::mutex &libraryLock()
{
    static std::mutex lock;
    return lock;
}

class LibSmbClient final : public SmbClient {
public:
    explicit LibSmbClient(SmbLogin login) : m_login(std::move(login))
    {
        if (!loadApi())
            return;
        std::lock_guard lock(libraryLock());
        m_context = api().smbc_new_context();
        if (!m_context)
            return;
        api().smbc_setDebug(m_context, 0);
        api().smbc_setTimeout(m_context, 20000);
        api().smbc_setOptionUserData(m_context, this);
        api().smbc_setFunctionAuthDataWithContext(m_context, &LibSmbClient::auth);
        api().smbc_setOptionUseKerberos(m_context, false);
        api().smbc_setOptionFallbackAfterKerberos(m_context, true);
        // A refused login must fail, not turn into an anonymous one.
        api().smbc_setOptionNoAutoAnonymousLogin(m_context, !m_login.username.isEmpty());
        if (!api().smbc_init_context(m_context)) {
            api().smbc_free_context(m_context, 1);
            m_context = nullptr;
        }
    }

    ~LibSmbClient() override
    {
        closeFile();
        std::lock_guard lock(libraryLock());
        if (m_context)
            api().smbc_free_context(m_context, 1);
    }

    int statFolder(const QByteArray &url, bool *isFolder) override
    {
        std::lock_guard lock(libraryLock());
        if (!m_context)
            return ENOSYS;
        struct stat st {};
        errno = 0;
        if (api().smbc_getFunctionStat(m_context)(m_context, url.constData(), &st) < 0)
            return errno ? errno : EIO;
        *isFolder = S_ISDIR(st.st_mode);
        return 0;
    }

    int listFolder(const QByteArray &url, QList<SmbEntry> *entries) override
    {
        std::lock_guard lock(libraryLock());
        if (!m_context)
            return ENOSYS;
        errno = 0;
        SMBCFILE *dir = api().smbc_getFunctionOpendir(m_context)(m_context, url.constData());
        if (!dir)
            return errno ? errno : EIO;
        auto readdir = api().smbc_getFunctionReaddirPlus2(m_context);
        for (;;) {
            struct stat st {};
            errno = 0;
            const libsmb_file_info *info = readdir(m_context, dir, &st);
            if (!info)
                break;
            const QString name = QString::fromUtf8(info->name);
            if (name == u"." || name == u"..")
                continue;
            SmbEntry entry;
            entry.name = name;
            entry.isDirectory = S_ISDIR(st.st_mode) || (info->attrs & 0x10) != 0;
            entry.size = entry.isDirectory ? 0 : qint64(info->size);
            entry.modified = toDateTime(info->mtime_ts);
            entries->append(std::move(entry));
        }
        const int error = errno;
        api().smbc_getFunctionClosedir(m_context)(m_context, dir);
        // errno stays 0 at the end of a listing.
        return error == ENOENT ? 0 : error;
    }

    int openFile(const QByteArray &url, qint64 *size) override
    {
        if (!m_context)
            return ENOSYS;
        closeFile();
        std::lock_guard lock(libraryLock());
        errno = 0;
        m_file = api().smbc_getFunctionOpen(m_context)(m_context, url.constData(), O_RDONLY, 0);
        if (!m_file)
            return errno ? errno : EIO;
        struct stat st {};
        if (api().smbc_getFunctionFstat(m_context)(m_context, m_file, &st) == 0)
            *size = qint64(st.st_size);
        else
            *size = -1;
        return 0;
    }

    qint64 read(char *buffer, qint64 max) override
    {
        std::lock_guard lock(libraryLock());
        if (!m_file)
            return -EBADF;
        errno = 0;
        const ssize_t n = api().smbc_getFunctionRead(m_context)(m_context, m_file, buffer, size_t(max));
        if (n < 0)
            return -(errno ? errno : EIO);
        return qint64(n);
    }

    int seek(qint64 offset) override
    {
        std::lock_guard lock(libraryLock());
        if (!m_file)
            return EBADF;
        errno = 0;
        if (api().smbc_getFunctionLseek(m_context)(m_context, m_file, off_t(offset), SEEK_SET) < 0)
            return errno ? errno : EIO;
        return 0;
    }

    void closeFile() override
    {
        std::lock_guard lock(libraryLock());
        if (m_file && m_context)
            api().smbc_getFunctionClose(m_context)(m_context, m_file);
        m_file = nullptr;
    }

private:
    static void auth(SMBCCTX *context, const char *, const char *, char *workgroup, int workgroupLength,
                     char *username, int usernameLength, char *password, int passwordLength)
    {
        auto *self = static_cast<LibSmbClient *>(api().smbc_getOptionUserData(context));
        if (!self)
            return;
        copyInto(workgroup, workgroupLength, self->m_login.workgroup);
        copyInto(username, usernameLength, self->m_login.username);
        copyInto(password, passwordLength, self->m_login.password);
    }

    SmbLogin m_login;
    SMBCCTX *m_context = nullptr;
    SMBCFILE *m_file = nullptr;
};

} // namespace

namespace Smb {

std::unique_ptr<SmbClient> createClient(const SmbLogin &login) { return std::make_unique<LibSmbClient>(login); }

SmbClientFactory defaultFactory() { return &createClient; }

QString cleanHost(const QString &host)
{
    qsizetype start = 0;
    qsizetype end = host.size();
    const auto separator = [](QChar c) { return c == u'/' || c == u'\\'; };
    while (start < end && separator(host.at(start)))
        ++start;
    while (end > start && separator(host.at(end - 1)))
        --end;
    return host.mid(start, end - start);
}

QByteArray url(const NetworkShare &share, const QString &path)
{
    QByteArray out = "smb://" + QUrl::toPercentEncoding(cleanHost(share.host), "[]:");
    if (share.port != 445 && share.port > 0)
        out += ':' + QByteArray::number(share.port);
    const QStringList segments = QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    for (const QString &segment : segments)
        out += '/' + QUrl::toPercentEncoding(segment);
    if (segments.isEmpty())
        out += '/';
    return out;
}

QList<SmbLogin> loginAttempts(const NetworkShare &share, const std::optional<QString> &password)
{
    const QString user = share.username.value_or(QString());
    if (user.isEmpty() || !password)
        return {SmbLogin{}};
    const QString workgroup = share.domain && !share.domain->isEmpty() ? *share.domain : cleanHost(share.host);
    return {SmbLogin{workgroup, user, *password}, SmbLogin{QString(), user, *password}};
}

std::unique_ptr<SmbClient> openShare(const NetworkShare &share, const std::optional<QString> &password,
                                     const SmbClientFactory &factory, SmbLogin *usedLogin)
{
    if (QString(share.path).remove(u'/').remove(u'\\').isEmpty())
        return nullptr;
    // A port is used as given: one outside the valid range is refused, never wrapped.
    if (share.port < 1 || share.port > 65535) {
        QM_LOG(Warning, Network, "SmbProtocolHandler", QStringLiteral("[SMB] Invalid port %1").arg(share.port));
        return nullptr;
    }
    const QByteArray target = url(share, share.path);
    int attempt = 0;
    for (const SmbLogin &login : loginAttempts(share, password)) {
        ++attempt;
        std::unique_ptr<SmbClient> client = factory(login);
        bool folder = false;
        const int error = client->statFolder(target, &folder);
        QM_LOG(Debug, Network, "SmbProtocolHandler",
               QStringLiteral("[SMB] Attempt %1 (%2): %3")
                   .arg(attempt)
                   .arg(login.username.isEmpty() ? QStringLiteral("guest")
                                                 : login.workgroup.isEmpty() ? QStringLiteral("bare user")
                                                                             : QStringLiteral("workgroup"),
                        error ? errorText(error) : folder ? QStringLiteral("folder") : QStringLiteral("not a folder")));
        if (error == 0 && folder) {
            if (usedLogin)
                *usedLogin = login;
            return client;
        }
        // Only a refused login is worth another one.
        if (error != EACCES && error != EPERM)
            break;
    }
    return nullptr;
}

QString errorText(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Directory not found");
    case EACCES:
    case EPERM:
        return QStringLiteral("Access denied");
    case ETIMEDOUT:
        return QStringLiteral("The server did not answer in time");
    case ECONNREFUSED:
        return QStringLiteral("Connection refused");
    case ENOSYS:
        return QStringLiteral("SMB is not available: ") + smbLibrary().errorText();
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("Host unreachable");
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace Smb
