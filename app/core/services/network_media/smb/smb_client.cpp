#include "core/services/network_media/smb/smb_client.h"

#include "core/io/lazy_library.h"
#include "core/io/private_temp.h"
#include "core/logging/app_logger.h"
#include "core/utils/concurrency/serial_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>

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
    X(smbc_setConfiguration) \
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
    X(smbc_getFunctionClose) \
    X(__errno_location)

struct SmbApi {
#define QM_SMB_POINTER(name) QM_LAZY_POINTER(name)
    QM_SMB_FUNCTIONS(QM_SMB_POINTER)
#undef QM_SMB_POINTER
};

// One copy of libsmbclient. It keeps process-wide state (its talloc stack, its configuration)
// and this build offers no thread set-up for it: the calls into one copy run one at a time.
// The shared copy serves listings and previews, under a lock; playback reads get a private copy
// (a link-map namespace of its own, with its own cache folder), so that they never wait behind
// those. A private copy has a C library of its own, whose per-thread state is set up only for
// the thread that loaded it: every call into it runs on that one thread.
struct SmbLibrary {
    LazyLibrary library;
    SmbApi api;
    bool usable = false;
    // The private copy's configuration: the system's and the user's, with folders of its own.
    QByteArray configuration;
    std::mutex lock;
    std::unique_ptr<SerialWorker> thread;

    // `name` names a private copy's thread.
    explicit SmbLibrary(LazyLibrary::Scope scope, const QString &name = {})
        : library({QStringLiteral("libsmbclient.so.0"), QStringLiteral("libsmbclient.so")}, scope)
    {
        if (scope == LazyLibrary::Scope::PrivateCopy)
            thread = std::make_unique<SerialWorker>(QStringLiteral("smb-") + name);
        run([this] { load(); });
    }

    // Runs `call` as the one call into this copy: on its thread, or under its lock.
    template <typename F>
    auto run(F call) -> decltype(call())
    {
        if (!thread) {
            std::lock_guard guard(lock);
            return call();
        }
        std::packaged_task<decltype(call())()> task(std::move(call));
        auto result = task.get_future();
        thread->post([&task] { task(); });
        return result.get();
    }

    int &error() { return *api.__errno_location(); }

private:
    void load()
    {
        if (!library.load())
            return;
        QStringList missing;
#define QM_SMB_RESOLVE(name) QM_LAZY_RESOLVE_INTO(library, api, missing, name)
        QM_SMB_FUNCTIONS(QM_SMB_RESOLVE)
#undef QM_SMB_RESOLVE
        if (!missing.isEmpty()) {
            library.fail(QStringLiteral("missing ") + missing.join(u", "));
            return;
        }
        usable = true;
    }
};

SmbLibrary &sharedLibrary()
{
    static SmbLibrary library(LazyLibrary::Scope::Shared);
    return library;
}

// Where the private copy keeps its caches and locks, and the configuration naming them (its
// own global section first, then the system's and the user's files).
QByteArray privateConfiguration(const QString &name)
{
    const QString folder = PrivateTemp::subfolder(name);
    if (folder.isEmpty())
        return {};
    QByteArray text = "[global]\n";
    for (const char *key : {"cache directory", "lock directory", "state directory", "private dir"})
        text += QByteArray("    ") + key + " = " + QFile::encodeName(folder) + '\n';
    const QString home = QDir::homePath();
    for (const QString &file : {QStringLiteral("/etc/samba/smb.conf"), home + QStringLiteral("/.smb/smb.conf"),
                                home + QStringLiteral("/.smb/smb.conf.append")}) {
        if (QFileInfo(file).isReadable())
            text += "include = " + QFile::encodeName(file) + '\n';
    }
    const QString path = folder + QStringLiteral("/smb.conf");
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return {};
    return QFile::encodeName(path);
}

// A copy of the library of its own (never freed: its thread and namespace live as long as the
// process), or the shared one where no copy can be loaded.
SmbLibrary *ownCopy(const QString &name, const QString &what)
{
    auto *own = new SmbLibrary(LazyLibrary::Scope::PrivateCopy, name);
    if (own->usable)
        own->configuration = privateConfiguration(QStringLiteral("smb-") + name);
    if (own->usable && !own->configuration.isEmpty()) {
        QM_LOG(Info, Network, "SmbProtocolHandler", QStringLiteral("[SMB] %1 have a library copy of their own").arg(what));
        return own;
    }
    QM_LOG(Warning, Network, "SmbProtocolHandler",
           QStringLiteral("[SMB] No library copy of its own for %1 (%2): they share the listings' one")
               .arg(what.toLower(), own->library.errorText()));
    return &sharedLibrary();
}

SmbLibrary &playbackLibrary()
{
    static SmbLibrary *chosen = ownCopy(QStringLiteral("playback"), QStringLiteral("Playback reads"));
    return *chosen;
}

// A folder's thumbnails read the start of each video: on a busy machine or a slow server that
// takes long, and a listing waiting behind it would keep the folder from opening.
SmbLibrary &previewLibrary()
{
    static SmbLibrary *chosen = ownCopy(QStringLiteral("preview"), QStringLiteral("Previews"));
    return *chosen;
}

SmbLibrary &libraryFor(Smb::Purpose purpose)
{
    switch (purpose) {
    case Smb::Purpose::Playback: return playbackLibrary();
    case Smb::Purpose::Preview: return previewLibrary();
    case Smb::Purpose::Browse: break;
    }
    return sharedLibrary();
}

class LibSmbClient;
// The client whose call runs on this thread (the login callback answers for it).
thread_local const LibSmbClient *t_calling = nullptr;

class LibSmbClient final : public SmbClient {
public:
    LibSmbClient(SmbLogin login, SmbLibrary &library)
        : m_login(std::move(login))
        , m_library(library)
    {
        if (!m_library.usable)
            return;
        call([this] {
            const SmbApi &api = m_library.api;
            m_context = api.smbc_new_context();
            if (!m_context)
                return 0;
            api.smbc_setDebug(m_context, 0);
            api.smbc_setTimeout(m_context, 20000);
            api.smbc_setFunctionAuthDataWithContext(m_context, &LibSmbClient::auth);
            api.smbc_setOptionUseKerberos(m_context, false);
            api.smbc_setOptionFallbackAfterKerberos(m_context, true);
            // A refused login must fail, not turn into an anonymous one.
            api.smbc_setOptionNoAutoAnonymousLogin(m_context, !m_login.username.isEmpty());
            if (!m_library.configuration.isEmpty())
                api.smbc_setConfiguration(m_context, m_library.configuration.constData());
            if (!api.smbc_init_context(m_context)) {
                api.smbc_free_context(m_context, 1);
                m_context = nullptr;
            }
            return 0;
        });
    }

    ~LibSmbClient() override
    {
        closeFile();
        if (m_context)
            call([this] { return m_library.api.smbc_free_context(m_context, 1); });
    }

    int statFolder(const QByteArray &url, bool *isFolder) override
    {
        if (!m_context)
            return ENOSYS;
        return call([&] {
            struct stat st {};
            m_library.error() = 0;
            if (m_library.api.smbc_getFunctionStat(m_context)(m_context, url.constData(), &st) < 0)
                return failure();
            *isFolder = S_ISDIR(st.st_mode);
            return 0;
        });
    }

    int readFolder(const QByteArray &url, const std::function<bool(SmbEntry &&entry)> &take) override
    {
        if (!m_context)
            return ENOSYS;
        return call([&] {
            const SmbApi &api = m_library.api;
            m_library.error() = 0;
            SMBCFILE *dir = api.smbc_getFunctionOpendir(m_context)(m_context, url.constData());
            if (!dir)
                return failure();
            auto readdir = api.smbc_getFunctionReaddirPlus2(m_context);
            for (;;) {
                struct stat st {};
                m_library.error() = 0;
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
                if (!take(std::move(entry))) {
                    m_library.error() = 0;
                    break;
                }
            }
            const int error = m_library.error();
            api.smbc_getFunctionClosedir(m_context)(m_context, dir);
            // errno stays 0 at the end of a listing.
            return error == ENOENT ? 0 : error;
        });
    }

    int openFile(const QByteArray &url, qint64 *size) override
    {
        if (!m_context)
            return ENOSYS;
        closeFile();
        return call([&] {
            const SmbApi &api = m_library.api;
            m_library.error() = 0;
            m_file = api.smbc_getFunctionOpen(m_context)(m_context, url.constData(), O_RDONLY, 0);
            if (!m_file)
                return failure();
            struct stat st {};
            if (api.smbc_getFunctionFstat(m_context)(m_context, m_file, &st) == 0)
                *size = qint64(st.st_size);
            else
                *size = -1;
            return 0;
        });
    }

    qint64 read(char *buffer, qint64 max) override
    {
        if (!m_file)
            return -EBADF;
        return call([&]() -> qint64 {
            m_library.error() = 0;
            const ssize_t n = m_library.api.smbc_getFunctionRead(m_context)(m_context, m_file, buffer, size_t(max));
            if (n < 0)
                return -failure();
            return qint64(n);
        });
    }

    int seek(qint64 offset) override
    {
        if (!m_file)
            return EBADF;
        return call([&] {
            m_library.error() = 0;
            if (m_library.api.smbc_getFunctionLseek(m_context)(m_context, m_file, off_t(offset), SEEK_SET) < 0)
                return failure();
            return 0;
        });
    }

    void closeFile() override
    {
        if (!m_file || !m_context)
            return;
        call([this] { return m_library.api.smbc_getFunctionClose(m_context)(m_context, m_file); });
        m_file = nullptr;
    }

private:
    // One call into the library, with this client named to the login callback.
    template <typename F>
    auto call(F body) -> decltype(body())
    {
        return m_library.run([this, &body] {
            const LibSmbClient *previous = std::exchange(t_calling, this);
            auto result = body();
            t_calling = previous;
            return result;
        });
    }

    // The library's errno after a failed call (its own copy's errno for a private copy).
    int failure() { return m_library.error() ? m_library.error() : EIO; }

    static void auth(SMBCCTX *, const char *, const char *, char *workgroup, int workgroupLength, char *username,
                     int usernameLength, char *password, int passwordLength)
    {
        const LibSmbClient *self = t_calling;
        if (!self)
            return;
        copyInto(workgroup, workgroupLength, self->m_login.workgroup);
        copyInto(username, usernameLength, self->m_login.username);
        copyInto(password, passwordLength, self->m_login.password);
    }

    SmbLogin m_login;
    SmbLibrary &m_library;
    SMBCCTX *m_context = nullptr;
    SMBCFILE *m_file = nullptr;
};

} // namespace

namespace Smb {

std::unique_ptr<SmbClient> createClient(const SmbLogin &login, Purpose purpose)
{
    return std::make_unique<LibSmbClient>(login, libraryFor(purpose));
}

bool playbackHasOwnLibrary() { return &playbackLibrary() != &sharedLibrary(); }
bool previewHasOwnLibrary() { return &previewLibrary() != &sharedLibrary() && &previewLibrary() != &playbackLibrary(); }

SmbClientFactory defaultFactory()
{
    return [](const SmbLogin &login) { return createClient(login); };
}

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
        return QStringLiteral("SMB is not available: ") + sharedLibrary().library.errorText();
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("Host unreachable");
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace Smb
