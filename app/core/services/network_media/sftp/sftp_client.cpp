/*
 * Reads folders and files over SFTP with libssh, which is loaded at run time, so its functions are
 * called through the table from api(). SftpClient::open connects, checks the server's key against
 * the app's own known_hosts file, logs in and opens the SFTP channel, in that order; list and
 * openFile then work on that channel. A key that differs from the remembered one is set aside, and
 * SftpHostKeys lets the caller look at it, accept it or forget the host. The file and these keys
 * share one mutex. SftpByteReader puts one client and one open file behind ByteSource.
 */
#include "core/services/network_media/sftp/sftp_client.h"

#include "core/io/lazy_library.h"
#include "core/services/network_media/network_protocol_handler.h"
#include "core/services/network_media/share_listings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <mutex>
#include <sys/stat.h>

std::atomic<qint64> SftpByteReader::s_totalRead{0};

namespace {

// The one list of libssh functions in use. It is expanded twice, into the pointers of SshApi and
// into their lookup in api(), so a new function is added here and nowhere else.
#define QM_SSH_FUNCTIONS(X) \
    X(ssh_new) \
    X(ssh_free) \
    X(ssh_options_set) \
    X(ssh_connect) \
    X(ssh_disconnect) \
    X(ssh_get_error) \
    X(ssh_session_is_known_server) \
    X(ssh_session_update_known_hosts) \
    X(ssh_userauth_none) \
    X(ssh_userauth_list) \
    X(ssh_userauth_password) \
    X(ssh_userauth_kbdint) \
    X(ssh_userauth_kbdint_getnprompts) \
    X(ssh_userauth_kbdint_getprompt) \
    X(ssh_userauth_kbdint_setanswer) \
    X(sftp_new) \
    X(sftp_init) \
    X(sftp_free) \
    X(sftp_get_error) \
    X(sftp_opendir) \
    X(sftp_readdir) \
    X(sftp_dir_eof) \
    X(sftp_closedir) \
    X(sftp_attributes_free) \
    X(sftp_open) \
    X(sftp_read) \
    X(sftp_close) \
    X(sftp_seek64) \
    X(sftp_fstat) \
    X(ssh_get_server_publickey) \
    X(ssh_get_publickey_hash) \
    X(ssh_get_fingerprint_hash) \
    X(ssh_clean_pubkey_hash) \
    X(ssh_pki_export_pubkey_base64) \
    X(ssh_key_type) \
    X(ssh_key_type_to_char) \
    X(ssh_key_free) \
    X(ssh_string_free_char)

struct SshApi {
#define QM_SSH_POINTER(name) QM_LAZY_POINTER(name)
    QM_SSH_FUNCTIONS(QM_SSH_POINTER)
#undef QM_SSH_POINTER
};

LazyLibrary &sshLibrary()
{
    // The gcrypt build first: libavformat (and so libmpv) loads it, and two builds of libssh in
    // one process call into each other (their functions have the same names).
    static LazyLibrary library({QStringLiteral("libssh-gcrypt.so.4"), QStringLiteral("libssh.so.4"), QStringLiteral("libssh.so")});
    return library;
}

// Loads the library and fills the table once per process. A failed load is final too: call_once
// does not run again, usable stays false and each later call throws NetworkError with the
// library's error text.
const SshApi &api()
{
    static SshApi table;
    static bool usable = false;
    static std::once_flag once;
    std::call_once(once, [] {
        LazyLibrary &library = sshLibrary();
        if (!library.load())
            return;
        // One missing function rules out the whole library, because its pointer in the table could
        // not be called; the names are gathered first so that the error lists them all.
        QStringList missing;
#define QM_SSH_RESOLVE(name) QM_LAZY_RESOLVE_INTO(library, table, missing, name)
        QM_SSH_FUNCTIONS(QM_SSH_RESOLVE)
#undef QM_SSH_RESOLVE
        if (!missing.isEmpty())
            library.fail(QStringLiteral("missing functions: ") + missing.join(u", "));
        else
            usable = true;
    });
    if (!usable)
        throw NetworkError(QStringLiteral("libssh cannot be used: ") + sshLibrary().errorText());
    return table;
}

// Guards the known_hosts file, which libssh reads and writes as well, and changedKeys. It is not
// recursive, so code that holds it must not call forget, changedKey or acceptChangedKey.
std::mutex &knownHostsMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString sftpErrorText(int code)
{
    switch (code) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("No such file or folder");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    default:
        return QStringLiteral("SFTP error %1").arg(code);
    }
}

// The host as known_hosts lines spell it: "nas" on port 22 and "[nas]:2222" on port 2222. It is
// also the key of changedKeys, and linesWithout finds lines only by this exact form.
QString hostMarker(const QString &host, qint64 port)
{
    return port == 22 ? host : u'[' + host + QStringLiteral("]:") + QString::number(port);
}

// Keys shown in place of remembered ones, by host marker (under knownHostsMutex).
QHash<QString, SftpHostKeys::ChangedKey> &changedKeys()
{
    static QHash<QString, SftpHostKeys::ChangedKey> keys;
    return keys;
}

// The server's key of a connected session: its fingerprint, type and base64 form.
std::optional<SftpHostKeys::ChangedKey> serverKey(const SshApi &ssh, ssh_session session)
{
    ssh_key key = nullptr;
    if (ssh.ssh_get_server_publickey(session, &key) != SSH_OK || !key)
        return std::nullopt;
    SftpHostKeys::ChangedKey result;
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh.ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK && hash) {
        if (char *text = ssh.ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
            result.fingerprint = QString::fromLatin1(text);
            ssh.ssh_string_free_char(text);
        }
        ssh.ssh_clean_pubkey_hash(&hash);
    }
    if (const char *type = ssh.ssh_key_type_to_char(ssh.ssh_key_type(key)))
        result.type = type;
    char *base64 = nullptr;
    if (ssh.ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK && base64) {
        result.base64 = base64;
        ssh.ssh_string_free_char(base64);
    }
    ssh.ssh_key_free(key);
    // All three or nothing: acceptChangedKey compares the fingerprint and writes the type and the
    // base64 text as the new line.
    if (result.fingerprint.isEmpty() || result.type.isEmpty() || result.base64.isEmpty())
        return std::nullopt;
    return result;
}

// The lines of the known_hosts file that are not about `marker` (under knownHostsMutex); none
// when the file exists and cannot be read. No file: no lines.
std::optional<QByteArray> linesWithout(const QByteArray &marker)
{
    QFile file(SftpHostKeys::knownHostsFile());
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray kept;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // The first field may name several hosts: for "nas,[nas]:2222 ssh-ed25519 KEY" the list is
        // "nas" and "[nas]:2222", and either marker drops the whole line. Whole names are
        // compared, so "nas" does not match "nas2".
        const QList<QByteArray> hosts = line.split(' ').value(0).split(',');
        if (!hosts.contains(marker))
            kept += line + '\n';
    }
    return kept;
}

bool writeKnownHosts(const QByteArray &content)
{
    // QSaveFile writes to a temporary file and replaces the old one at commit, so a failed write
    // leaves the remembered keys as they were; commit also reports an earlier write error.
    QSaveFile out(SftpHostKeys::knownHostsFile());
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(content);
    return out.commit();
}

} // namespace

namespace SftpHostKeys {

QString knownHostsFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/ssh_known_hosts");
}

void forget(const QString &host, qint64 port)
{
    std::lock_guard lock(knownHostsMutex());
    changedKeys().remove(hostMarker(host, port));
    if (!QFile::exists(knownHostsFile()))
        return;
    // An unreadable file is left alone; writing without its lines would lose the keys of every
    // other host.
    if (const std::optional<QByteArray> kept = linesWithout(hostMarker(host, port).toUtf8()))
        writeKnownHosts(*kept);
}

std::optional<ChangedKey> changedKey(const QString &host, qint64 port)
{
    std::lock_guard lock(knownHostsMutex());
    const auto it = changedKeys().constFind(hostMarker(host, port));
    if (it == changedKeys().cend())
        return std::nullopt;
    return *it;
}

bool acceptChangedKey(const QString &host, qint64 port, const QString &fingerprint)
{
    std::lock_guard lock(knownHostsMutex());
    const QString marker = hostMarker(host, port);
    const auto it = changedKeys().constFind(marker);
    // The fingerprint ties the consent to the key the user saw. If another connection has since
    // met a different key, the entry holds that one and the call answers false.
    if (it == changedKeys().cend() || it->fingerprint != fingerprint)
        return false;
    const std::optional<QByteArray> kept = linesWithout(marker.toUtf8());
    if (!kept || !writeKnownHosts(*kept + marker.toUtf8() + ' ' + it->type + ' ' + it->base64 + '\n'))
        return false;
    changedKeys().remove(marker);
    return true;
}

} // namespace SftpHostKeys

struct SftpClient::Impl {
    const SshApi &ssh = api();
    ssh_session session = nullptr;
    sftp_session sftp = nullptr;

    // The SFTP channel runs over the session and must go first. Both may be null, since open can
    // throw at any step and leaves the cleanup to this destructor.
    ~Impl()
    {
        if (sftp)
            ssh.sftp_free(sftp);
        if (session) {
            ssh.ssh_disconnect(session);
            ssh.ssh_free(session);
        }
    }
    QString error() const { return QString::fromUtf8(ssh.ssh_get_error(session)); }
};

QString SftpClient::absolute(const QString &path) { return path.startsWith(u'/') ? path : u'/' + path; }

SftpClient::SftpClient(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

SftpClient::~SftpClient() = default;

std::unique_ptr<SftpClient> SftpClient::open(const NetworkShare &share, const std::optional<QString> &password)
{
    // Checked before the cast to unsigned below, which would turn -1 into a huge port.
    if (share.port < 1 || share.port > 65535)
        throw NetworkError(QStringLiteral("Invalid port %1").arg(share.port));
    auto impl = std::make_unique<Impl>();
    const SshApi &ssh = impl->ssh;
    impl->session = ssh.ssh_new();
    if (!impl->session)
        throw NetworkError(QStringLiteral("No SSH session could be made"));
    const QByteArray host = share.host.toUtf8();
    const QByteArray user = (share.username && !share.username->isEmpty() ? *share.username : QStringLiteral("anonymous")).toUtf8();
    const QByteArray pw = password.value_or(QString()).toUtf8();
    const QByteArray knownHosts = QFile::encodeName(SftpHostKeys::knownHostsFile());
    // ssh_options_set takes untyped pointers, so each variable must have exactly the type libssh
    // reads for its option: unsigned int for the port, long for the seconds of the timeout, int
    // for the log level, bool for the config switch.
    const unsigned int port = unsigned(share.port);
    const long timeout = 30;
    const int quiet = SSH_LOG_NOLOG;
    const bool noConfig = false;
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_HOST, host.constData());
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_PORT, &port);
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_USER, user.constData());
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    // The user's and the system's ssh configuration files stay out, and only the app's known_hosts
    // file counts: the global one is pointed at an empty device.
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    ssh.ssh_options_set(impl->session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    if (ssh.ssh_connect(impl->session) != SSH_OK)
        throw NetworkError(impl->error());

    // The host key, before anything of the password leaves.
    bool firstLogin = false;
    {
        std::lock_guard lock(knownHostsMutex());
        const QString marker = hostMarker(share.host, share.port);
        switch (ssh.ssh_session_is_known_server(impl->session)) {
        case SSH_KNOWN_HOSTS_OK:
            changedKeys().remove(marker);
            break;
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            changedKeys().remove(marker);
            // Only noted here; the key is written after the login succeeded, so a failed login
            // leaves the host unknown.
            firstLogin = true;
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        // OTHER means the server shows a key of another type than the remembered one. It is
        // refused like a changed key, as otherwise a different type would pass for a first login.
        case SSH_KNOWN_HOSTS_OTHER: {
            // Kept for the user to see and accept; the password is never sent to it.
            const std::optional<SftpHostKeys::ChangedKey> shown = serverKey(ssh, impl->session);
            if (shown)
                changedKeys().insert(marker, *shown);
            throw NetworkError(QStringLiteral("The server's host key has changed (now %1): connection refused")
                                   .arg(shown ? shown->fingerprint : QStringLiteral("unreadable")));
        }
        default:
            throw NetworkError(QStringLiteral("The server's host key cannot be checked: ") + impl->error());
        }
    }

    // Some servers let a user in without a password. The attempt is needed in any case, because
    // libssh knows the list of offered methods only after it.
    int rc = ssh.ssh_userauth_none(impl->session, nullptr);
    if (rc != SSH_AUTH_SUCCESS) {
        const int methods = ssh.ssh_userauth_list(impl->session, nullptr);
        rc = SSH_AUTH_DENIED;
        if (methods & SSH_AUTH_METHOD_PASSWORD)
            rc = ssh.ssh_userauth_password(impl->session, nullptr, pw.constData());
        if (rc != SSH_AUTH_SUCCESS && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
            rc = ssh.ssh_userauth_kbdint(impl->session, nullptr, nullptr);
            // Each round answers the prompts and calls ssh_userauth_kbdint again to send them; the
            // server then accepts, denies or asks once more. The limit of five rounds ends the
            // exchange with a server that keeps asking. A round without prompts just goes on to
            // the next call.
            for (int round = 0; rc == SSH_AUTH_INFO && round < 5; ++round) {
                const int prompts = ssh.ssh_userauth_kbdint_getnprompts(impl->session);
                for (int i = 0; i < prompts; ++i) {
                    char echo = 1;
                    const char *prompt = ssh.ssh_userauth_kbdint_getprompt(impl->session, unsigned(i), &echo);
                    // Only a hidden password prompt gets the password.
                    const bool asksPassword = !echo && prompt && QString::fromUtf8(prompt).contains(u"password", Qt::CaseInsensitive);
                    ssh.ssh_userauth_kbdint_setanswer(impl->session, unsigned(i), asksPassword ? pw.constData() : "");
                }
                rc = ssh.ssh_userauth_kbdint(impl->session, nullptr, nullptr);
            }
        }
    }
    if (rc != SSH_AUTH_SUCCESS)
        throw NetworkError(QStringLiteral("Authentication failed"));
    if (firstLogin) {
        std::lock_guard lock(knownHostsMutex());
        ssh.ssh_session_update_known_hosts(impl->session);
    }

    impl->sftp = ssh.sftp_new(impl->session);
    if (!impl->sftp || ssh.sftp_init(impl->sftp) != SSH_OK)
        throw NetworkError(QStringLiteral("The SFTP channel could not be opened: ") + impl->error());
    return std::unique_ptr<SftpClient>(new SftpClient(std::move(impl)));
}

QList<NetworkFile> SftpClient::list(const QString &path)
{
    const SshApi &ssh = d->ssh;
    const QString folder = absolute(path);
    sftp_dir dir = ssh.sftp_opendir(d->sftp, folder.toUtf8().constData());
    if (!dir)
        throw NetworkError(sftpErrorText(ssh.sftp_get_error(d->sftp)) + QStringLiteral(": ") + folder);
    // Avoids a double slash in the root: "/" gives "/name", "/media" gives "/media/name".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    // Each reply may take up to the 30 s of a reply; the bounds are checked between them.
    const ShareListings::Limits limits = ShareListings::limits();
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    QList<NetworkFile> files;
    // Frees the C handles that no destructor would release and then throws. It must be called
    // before the entry is freed at the end of the loop body.
    const auto stop = [&](sftp_attributes attributes, const QString &text) {
        ssh.sftp_attributes_free(attributes);
        ssh.sftp_closedir(dir);
        throw ShareListings::ListingBoundError(text);
    };
    while (sftp_attributes attributes = ssh.sftp_readdir(d->sftp, dir)) {
        const qsizetype nameBytes = attributes->name ? qsizetype(std::strlen(attributes->name)) : 0;
        bytes += nameBytes + (attributes->longname ? qint64(std::strlen(attributes->longname)) : 0);
        if (bytes > limits.maxBytes)
            stop(attributes, ShareListings::tooLargeText(limits.maxBytes));
        if (clock.elapsed() > limits.maxTime.count())
            stop(attributes, ShareListings::tooSlowText(limits.maxTime));
        const QString name = QString::fromUtf8(attributes->name, nameBytes);
        if (name != u"." && name != u".." && !name.isEmpty()) {
            NetworkFile file;
            file.name = name;
            file.path = prefix + name;
            // Without the permissions attribute the type is unknown and the entry counts as a
            // file; without a size it shows 0.
            file.isDirectory = (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && S_ISDIR(attributes->permissions);
            file.size = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? qint64(attributes->size) : 0;
            if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
                file.modified = QDateTime::fromSecsSinceEpoch(qint64(attributes->mtime), Qt::LocalTime);
            files.append(std::move(file));
            // Checked after adding, so a folder of exactly maxEntries passes and the next entry
            // stops the listing. "." and ".." do not count here, though their bytes do above.
            if (files.size() > limits.maxEntries)
                stop(attributes, ShareListings::tooManyText(limits.maxEntries));
        }
        ssh.sftp_attributes_free(attributes);
    }
    // sftp_readdir returns null at the end and on an error alike, so only this tells a full
    // listing from a cut one. It must be asked before sftp_closedir, which frees dir.
    const bool complete = ssh.sftp_dir_eof(dir);
    ssh.sftp_closedir(dir);
    if (!complete)
        throw NetworkError(QStringLiteral("The listing ended early: ") + d->error());
    return files;
}

namespace {

// An open remote file, closed by its destructor. It borrows the SFTP channel of the client that
// opened it, so it must be destroyed before that client; the function table lives as long as the
// process.
class RemoteFile final : public SftpClient::File {
public:
    RemoteFile(const SshApi &ssh, sftp_file file, qint64 size)
        : m_ssh(ssh)
        , m_file(file)
        , m_size(size)
    {
    }
    ~RemoteFile() override { m_ssh.sftp_close(m_file); }
    qint64 size() const override { return m_size; }
    qint64 read(char *buffer, qint64 max) override
    {
        // One call returns at most kChunk bytes, so a caller that wants more has to loop until it
        // gets 0, the end of the file.
        const ssize_t n = m_ssh.sftp_read(m_file, buffer, size_t(qMin(max, SftpClient::kChunk)));
        if (n < 0)
            throw NetworkError(QStringLiteral("Reading the file failed"));
        return qint64(n);
    }
    void seek(qint64 offset) override
    {
        if (m_ssh.sftp_seek64(m_file, quint64(offset)) < 0)
            throw NetworkError(QStringLiteral("Seeking in the file failed"));
    }

private:
    const SshApi &m_ssh;
    sftp_file m_file;
    qint64 m_size;
};

} // namespace

std::unique_ptr<SftpClient::File> SftpClient::openFile(const QString &path)
{
    const SshApi &ssh = d->ssh;
    const QString absolutePath = absolute(path);
    sftp_file file = ssh.sftp_open(d->sftp, absolutePath.toUtf8().constData(), O_RDONLY, 0);
    if (!file)
        throw NetworkError(sftpErrorText(ssh.sftp_get_error(d->sftp)) + QStringLiteral(": ") + absolutePath);
    // Stays -1 when the server gives no size or the query fails; the file can still be read.
    qint64 size = -1;
    if (sftp_attributes attributes = ssh.sftp_fstat(file)) {
        if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
            size = qint64(attributes->size);
        ssh.sftp_attributes_free(attributes);
    }
    return std::make_unique<RemoteFile>(ssh, file, size);
}

// Each reader logs in on its own, so it shares no session with another. Any standard exception is
// turned into ByteSourceError with the same text.
std::unique_ptr<ByteSource> SftpByteReader::open(const ShareSessions::Session &session, const QString &path)
{
    try {
        std::unique_ptr<SftpClient> client = SftpClient::open(session.share, session.password);
        std::unique_ptr<SftpClient::File> file = client->openFile(path);
        return std::make_unique<SftpByteReader>(std::move(client), std::move(file));
    } catch (const std::exception &e) {
        throw ByteSourceError(QString::fromUtf8(e.what()));
    }
}

SftpByteReader::SftpByteReader(std::unique_ptr<SftpClient> client, std::unique_ptr<SftpClient::File> file)
    : m_client(std::move(client))
    , m_file(std::move(file))
{
}

// The file is closed over the client's channel, so it goes first, whatever the order of the
// members.
SftpByteReader::~SftpByteReader() { m_file.reset(); }

qint64 SftpByteReader::size() { return m_file->size(); }

qint64 SftpByteReader::read(char *buffer, qint64 max)
{
    try {
        const qint64 n = m_file->read(buffer, max);
        s_totalRead.fetch_add(n, std::memory_order_relaxed);
        return n;
    } catch (const std::exception &e) {
        throw ByteSourceError(QString::fromUtf8(e.what()));
    }
}

void SftpByteReader::seek(qint64 offset)
{
    try {
        m_file->seek(offset);
    } catch (const std::exception &e) {
        throw ByteSourceError(QString::fromUtf8(e.what()));
    }
}

qint64 SftpByteReader::totalBytesRead() { return s_totalRead.load(); }
