#pragma once

#include "core/models/network_share.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the auth callback answers: user name and password only through it, never in a URL.
struct SmbLogin {
    QString workgroup; // empty: none
    QString username;  // empty: guest
    QString password;
    bool operator==(const SmbLogin &) const = default;
};

struct SmbEntry {
    QString name;
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
};

// One SMB client context (its own connections and login). Calls block and return 0 or an
// errno value; use from one thread at a time. A copy of libsmbclient runs one call at a time
// (it keeps global state): listings, previews and playback reads each have a copy of their own
// (Smb::Purpose), so neither a long listing nor a folder's thumbnails hold up another's call.
class SmbClient {
public:
    virtual ~SmbClient() = default;

    virtual int statFolder(const QByteArray &url, bool *isFolder) = 0;
    // Hands the folder's entries ("." and ".." left out) to `take`, one at a time; false from
    // it ends the listing there (0 is returned then).
    virtual int readFolder(const QByteArray &url, const std::function<bool(SmbEntry &&entry)> &take) = 0;
    // Every entry of the folder.
    int listFolder(const QByteArray &url, QList<SmbEntry> *entries)
    {
        return readFolder(url, [entries](SmbEntry &&entry) {
            entries->append(std::move(entry));
            return true;
        });
    }

    // Reading one file at a time.
    virtual int openFile(const QByteArray &url, qint64 *size) = 0;
    // Bytes read, 0 at the end, -errno on failure.
    virtual qint64 read(char *buffer, qint64 max) = 0;
    virtual int seek(qint64 offset) = 0;
    virtual void closeFile() = 0;
};

// Makes a client that logs in with the given answer. Tests inject their own.
using SmbClientFactory = std::function<std::unique_ptr<SmbClient>(const SmbLogin &login)>;

namespace Smb {

// What a client is for: listings and tests, playback reads, or previews (thumbnails).
enum class Purpose { Browse, Playback, Preview };

// The libsmbclient client (20 s per request, no debug output, no Kerberos; a failed login
// never falls back to an anonymous one). Playback and preview clients use a copy of the library
// of their own where one can be loaded (else the shared one).
std::unique_ptr<SmbClient> createClient(const SmbLogin &login, Purpose purpose = Purpose::Browse);
SmbClientFactory defaultFactory();
// Playback reads have a library copy of their own in this process.
bool playbackHasOwnLibrary();
// Previews have a library copy of their own in this process.
bool previewHasOwnLibrary();

// The host with every leading and trailing "/" and "\" removed.
QString cleanHost(const QString &host);
// "smb://host[:port]/seg/seg": each segment of `path` ("/" and "\" separate, empty ones fold)
// percent-encoded; the port only when it is not 445.
QByteArray url(const NetworkShare &share, const QString &path);

// The logins tried in order: with a user name and a password, the domain (or the host) as
// workgroup, then no workgroup; otherwise one guest login.
QList<SmbLogin> loginAttempts(const NetworkShare &share, const std::optional<QString> &password);

// The share's path stats as a folder with one of the logins: that login's client, else none.
// An empty share path never does. Blocking.
std::unique_ptr<SmbClient> openShare(const NetworkShare &share, const std::optional<QString> &password,
                                     const SmbClientFactory &factory, SmbLogin *usedLogin = nullptr);

// The text of an errno value from the client.
QString errorText(int error);

} // namespace Smb
