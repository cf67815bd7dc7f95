/*
 * Keeps the saved network locations and the session with the open one, and publishes both as one
 * state value. Most operations change a copy from next() and hand it to setState(), which signals
 * only real differences; edits to the list are then written by persistShares(). Server work runs
 * in coroutines, so the notifier may be destroyed or its state changed during a wait: code that
 * uses members afterwards first checks a QPointer. m_activeHandler serves listings and stream
 * addresses, m_connectGeneration retires outdated connection attempts, and m_failed tells retry()
 * what to repeat.
 */
#include "presentation/providers/media/network_media_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/network_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_client.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

#include <QCoroSignal>

namespace {

constexpr auto kTag = u"NetworkMediaProvider";

// Raw text meant for the log; what the user sees comes from userFailure().
QString failureText(std::exception_ptr error) { return exceptionText(std::move(error)); }

// A location's name as kept (see NetworkShare::cleanName); one with nothing left is named by
// its place, as the form names one left empty.
QString cleanedName(const QString &name, const QString &host, const QString &path)
{
    const QString cleaned = NetworkShare::cleanName(name);
    // With host "nas" and path "films", a name that cleans to nothing becomes
    // cleanName("nas/films"). The fallback is cleaned too, so both results follow the same rules.
    return cleaned.isEmpty() ? NetworkShare::cleanName(host + u'/' + path) : cleaned;
}

// A failure as the user reads it ("the server refused the connection"); the raw text
// (addresses, codes) goes to the log only.
QString userFailure(std::exception_ptr error)
{
    // A null pointer throws nothing here and so ends at the last line, as does an exception that
    // is not a std::exception.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const HttpError &e) {
        switch (e.kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::ReceiveTimeout:
            return QStringLiteral("the server did not answer in time");
        case HttpErrorKind::BadCertificate:
            return QStringLiteral("the server's certificate is not trusted");
        case HttpErrorKind::Cancelled:
            return QStringLiteral("the request was cancelled");
        case HttpErrorKind::BadResponse:
            // The status code decides the wording: 401 and 403 point to the credentials, 404 and
            // 410 to the folder, and any other code is shown as a number, so 500 gives "(HTTP
            // 500)".
            if (e.statusCode() == 401 || e.statusCode() == 403)
                return QStringLiteral("the server refused access (check the user name and password)");
            if (e.statusCode() == 404 || e.statusCode() == 410)
                return QStringLiteral("the folder is not on the server");
            return QStringLiteral("the server answered with an error (HTTP %1)").arg(e.statusCode());
        // These two kinds carry no precise cause, so they leave the switch and the message text is
        // searched instead.
        case HttpErrorKind::ConnectionError:
        case HttpErrorKind::Unknown:
            break;
        }
        // The match ignores case: a message with "Connection refused" gives the refusal text, one
        // with "Host not found" gives the name text, and one with neither word gives the general
        // "could not be reached".
        if (e.message().contains(u"refused", Qt::CaseInsensitive))
            return QStringLiteral("the server refused the connection");
        if (e.message().contains(u"not found", Qt::CaseInsensitive) || e.message().contains(u"resolve", Qt::CaseInsensitive))
            return QStringLiteral("the server's name could not be found");
        return QStringLiteral("the server could not be reached");
    } catch (const std::exception &e) {
        // The handlers' own failures are written for the user already.
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("an unknown error occurred");
}

// The outcome of a connection test that may outlive its waiter.
class TestRun : public QObject {
    Q_OBJECT
public:
    // Set before finished() is emitted. A test that ended without suspending has already sent its
    // signal, so a waiter must look at this flag before it waits.
    bool done = false;
    // Means something only when done is true and failure is empty.
    bool result = false;
    // Raw text of an exception thrown by the test, for the log. A server that was reached but
    // refused sets refusal instead.
    std::optional<QString> failure;
    // The handler's sentence for a server whose answer was refused (NetworkProtocolHandler::testFailure).
    std::optional<QString> refusal;
signals:
    void finished();
};

// Runs one test and puts its outcome in the shared TestRun. Both pointers are held by value in the
// coroutine's frame, so handler and result outlive a caller that stopped waiting. No exception of
// the test gets out; it is turned into run->failure.
QCoro::Task<void> runTest(std::shared_ptr<NetworkProtocolHandler> handler, std::shared_ptr<TestRun> run,
                          NetworkShare share, std::optional<QString> password)
{
    try {
        // Tasks are made before co_await: GCC 12 may destroy temporaries of a co_await
        // expression twice.
        QCoro::Task<bool> testing = handler->testConnection(std::move(share), std::move(password));
        run->result = co_await testing;
        if (!run->result)
            run->refusal = handler->testFailure();
    } catch (...) {
        run->failure = failureText(std::current_exception());
    }
    // The outcome is complete before the signal goes out, because the waiter may resume inside the
    // emit and read it at once.
    run->done = true;
    emit run->finished();
}

// The handler is taken by value, so it lives in the coroutine's frame until the close has ended,
// even when the caller drops the task. A failed close is swallowed here, which lets callers await
// this without a try block.
QCoro::Task<void> disconnectHandler(std::shared_ptr<NetworkProtocolHandler> handler)
{
    try {
        QCoro::Task<void> closing = handler->disconnect();
        co_await closing;
    } catch (...) {
    }
}

} // namespace

NetworkMediaNotifier::NetworkMediaNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The protocol is registered and m_deps is filled before the list is loaded. The load contains
    // no co_await, so it has run to its end, with m_loaded set, when the constructor returns.
    registerSmbProtocol();
    loadPersistedShares();
}

NetworkMediaNotifier::~NetworkMediaNotifier()
{
    // The close may go on after the notifier is gone. That works because disconnectHandler() owns
    // the handler and uses no member.
    if (m_activeHandler)
        disconnectLater(std::exchange(m_activeHandler, nullptr));
}

// The clock from the dependencies wins when one is given; otherwise the time comes from the static
// LocalTimestamp::now().
LocalTimestamp NetworkMediaNotifier::now() const { return m_deps.clock ? m_deps.clock() : LocalTimestamp::now(); }

// Position of the location in m_state.shares, or -1 for an unknown id. The result holds only until
// the list changes, so it has to be looked up again after a co_await.
int NetworkMediaNotifier::indexOf(const QString &shareId) const
{
    for (qsizetype i = 0; i < m_state.shares.size(); ++i) {
        if (m_state.shares.at(i).id == shareId)
            return int(i);
    }
    return -1;
}

void NetworkMediaNotifier::setState(NetworkMediaState state)
{
    // An equal state is dropped without a signal, so callers may set a state without checking
    // whether it differs.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

// Copy of the present state to build the following one on. The error is replaced and not carried
// over, so an earlier message disappears with the next state built this way.
NetworkMediaState NetworkMediaNotifier::next(std::optional<QString> error) const
{
    NetworkMediaState state = m_state;
    state.error = std::move(error);
    return state;
}

// Reads the saved list from the preferences. The list is taken whole or not at all: one bad entry
// rejects it, and the state then has no locations and an error. Missing or empty text is no
// failure and gives an empty list.
QCoro::Task<void> NetworkMediaNotifier::loadPersistedShares()
{
    NetworkMediaState state = m_state;
    try {
        const std::optional<QString> stored =
            m_deps.preferences ? m_deps.preferences->getString(kSharesKey) : std::nullopt;
        QList<NetworkShare> shares;
        if (stored && !stored->isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
                // Kept so that persistShares() can put the text aside before a new list overwrites
                // it. The same is done below for an entry that is not an object or cannot be
                // parsed.
                m_unreadableText = stored;
                throw NetworkShareFormatError("the stored value is not a JSON array");
            }
            for (const QJsonValue &value : document.array()) {
                if (!value.isObject()) {
                    m_unreadableText = stored;
                    throw NetworkShareFormatError("an entry is not an object");
                }
                try {
                    shares.append(NetworkShare::fromJson(value.toObject()));
                } catch (...) {
                    m_unreadableText = stored;
                    throw;
                }
            }
        }
        state = NetworkMediaState{};
        state.shares = std::move(shares);
        state.isLoading = false;
        AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Loaded %1 saved shares").arg(state.shares.size()),
                        LogCategory::Database, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to load network shares: ") + failureText(std::current_exception()),
                         LogCategory::General, kTag);
        state.shares.clear();
        state.isLoading = false;
        state.error = QStringLiteral("Failed to load shares");
    }
    // Set after a failure too: it means that loading has ended, not that it succeeded. It comes
    // before both signals, so their receivers see it as true.
    m_loaded = true;
    setState(std::move(state));
    emit loaded();
    co_return;
}

void NetworkMediaNotifier::persistShares()
{
    // Without a preferences store the list lives in memory only.
    if (!m_deps.preferences)
        return;
    try {
        // What could not be read is kept aside before the list that replaces it is written.
        if (m_unreadableText) {
            // If this write throws, the lines below are skipped: the kept text stays in memory for
            // the next attempt and the stored list is not overwritten.
            m_deps.preferences->setString(kUnreadableKey, *m_unreadableText);
            m_unreadableText.reset();
        }
        m_deps.preferences->setString(kSharesKey, QString::fromUtf8(NetworkShare::listToJsonText(m_state.shares)));
    } catch (...) {
        // The failure is logged and goes no further; the list in memory keeps the change.
        AppLogger::error(QStringLiteral("Failed to persist network shares: ") + failureText(std::current_exception()),
                         LogCategory::General, kTag);
    }
}

// Tests a connection for at most m_deps.testLimit. A timeout, an exception and a plain refusal all
// give false; only the last can fill *refusal with the handler's sentence. The caller may pass a
// null refusal when it has no use for the text.
QCoro::Task<bool> NetworkMediaNotifier::testWithLimit(std::shared_ptr<NetworkProtocolHandler> handler,
                                                      NetworkShare share, std::optional<QString> password,
                                                      std::shared_ptr<std::optional<QString>> refusal)
{
    auto run = std::make_shared<TestRun>();
    // Copied into the frame because the notifier may be destroyed during the wait. Nothing after
    // the co_await reads a member, which is why no QPointer is needed here.
    const std::chrono::milliseconds limit = m_deps.testLimit;
    // Holds the handler until its test returns, also when the wait below gives up first.
    runTest(std::move(handler), run, std::move(share), std::move(password));
    // runTest() starts at once and may end before it returns. Its signal would then be over, and
    // waiting for it would last the full limit.
    if (!run->done) {
        auto waiting = qCoro(run.get(), &TestRun::finished, limit);
        const auto finished = co_await waiting;
        // An empty result means that the limit passed first. The test itself goes on and later
        // writes to a TestRun that nobody reads. The log shows whole seconds: 1500 ms appears as
        // 1.
        if (!finished) {
            AppLogger::warning(QStringLiteral("[NETWORK_MEDIA] Connection test timed out after %1 seconds")
                                   .arg(limit.count() / 1000),
                               LogCategory::Network, kTag);
            co_return false;
        }
    }
    if (run->failure) {
        AppLogger::error(QStringLiteral("Connection test failed with error: ") + *run->failure, LogCategory::General,
                         kTag);
        co_return false;
    }
    if (refusal)
        *refusal = run->refusal;
    co_return run->result;
}

// Starts the close and returns without waiting for it. A null handler is ignored.
void NetworkMediaNotifier::disconnectLater(std::shared_ptr<NetworkProtocolHandler> handler)
{
    if (handler)
        disconnectHandler(std::move(handler));
}

// Tests a new location and adds it to the list only if the test succeeds. Returns false, with a
// message in the state, for a location already saved, a protocol without a handler or a failed
// test; it also returns false, with no state change, when the notifier is destroyed during a wait.
QCoro::Task<bool> NetworkMediaNotifier::addShare(QString name, NetworkProtocol protocol, QString host, qint64 port,
                                                 QString path, std::optional<QString> username,
                                                 std::optional<QString> domain, std::optional<QString> password,
                                                 bool rememberPassword)
{
    name = cleanedName(name, host, path);
    NetworkShare share;
    // This id ties the entry to its saved credentials, its session and its share URLs, so it is
    // made once and kept through edits and renames.
    share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.name = name;
    share.protocol = protocol;
    share.host = host;
    share.port = port;
    share.path = path;
    share.username = username;
    share.domain = domain;
    share.rememberPassword = rememberPassword;

    // Another port is another server: only the same host, port and path is the same place.
    for (const NetworkShare &saved : m_state.shares) {
        if (saved.isSameLocation(share)) {
            setState(next(QStringLiteral("Share already exists")));
            co_return false;
        }
    }
    // From here on the loading flag is set, so the failure and success states below clear it
    // explicitly; next() would carry it along.
    NetworkMediaState loading = next();
    loading.isLoading = true;
    setState(std::move(loading));

    std::shared_ptr<NetworkProtocolHandler> handler = NetworkProtocolFactory::create(protocol);
    if (!handler) {
        NetworkMediaState failed = next(QStringLiteral("Protocol %1 not supported").arg(NetworkProtocols::displayName(protocol)));
        failed.isLoading = false;
        setState(std::move(failed));
        co_return false;
    }

    QPointer<NetworkMediaNotifier> self(this);
    // Shared with testWithLimit(), which fills it during the wait. It stays empty after a timeout
    // or an exception.
    auto refusal = std::make_shared<std::optional<QString>>();
    QCoro::Task<bool> testing = testWithLimit(std::move(handler), share, password, refusal);
    const bool reachable = co_await testing;
    // Checked before any member is used, because the wait may have outlasted the notifier.
    if (!self)
        co_return false;
    if (!reachable) {
        // The server answered and its folder was refused: that is what the user reads.
        NetworkMediaState failed = next(identityChanged(share).value_or(
            *refusal ? QStringLiteral("Could not add the location: ") + **refusal
                     : QStringLiteral("Could not connect to share. Please check the address and credentials.")));
        failed.isLoading = false;
        setState(std::move(failed));
        co_return false;
    }
    // Done whether or not the password is to be remembered. connectToShare() and keptPassword()
    // turn to this session when the credential store gives no password.
    ShareSessions::remember(share, password);

    if (rememberPassword && password && m_deps.credentials) {
        QCoro::Task<void> saving = m_deps.credentials->saveCredentials(NetworkCredentials{share.id, username, password, domain});
        co_await saving;
        if (!self)
            co_return false;
    }

    share.lastAccessed = now();
    // Taken after the waits, so locations added, pinned or removed meanwhile are kept as they are
    // now.
    NetworkMediaState added = next();
    added.shares.append(share);
    added.isLoading = false;
    setState(std::move(added));
    persistShares();
    AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Added share: %1 (%2)").arg(name, NetworkProtocols::displayName(protocol)),
                    LogCategory::Database, kTag);
    co_return true;
}

// Applies the form to a saved location after testing the new settings. The protocol cannot be
// changed here. An unknown id throws NetworkError; other refusals return false and leave the saved
// entry as it was.
QCoro::Task<bool> NetworkMediaNotifier::updateShare(QString shareId, QString name, QString host, qint64 port,
                                                    QString path, std::optional<QString> username,
                                                    std::optional<QString> domain, std::optional<QString> password,
                                                    bool rememberPassword)
{
    const int index = indexOf(shareId);
    if (index < 0)
        throw NetworkError(QStringLiteral("Share not found"));
    name = cleanedName(name, host, path);
    // Used twice: on the entry as it is before the test, and again on the entry as it stands after
    // the waits. It captures by reference, which is valid across a co_await because the parameters
    // live in the coroutine's frame.
    const auto applyForm = [&](NetworkShare share) {
        share.name = name;
        share.host = host;
        share.port = port;
        share.path = path;
        share.rememberPassword = rememberPassword;
        // A missing user name or domain keeps the saved one; a present value replaces it, even
        // when it is an empty string.
        if (username)
            share.username = username;
        if (domain)
            share.domain = domain;
        return share;
    };
    const NetworkShare updated = applyForm(m_state.shares.at(index));

    std::shared_ptr<NetworkProtocolHandler> handler = NetworkProtocolFactory::create(updated.protocol);
    if (!handler) {
        setState(next(QStringLiteral("Protocol %1 not supported").arg(NetworkProtocols::displayName(updated.protocol))));
        co_return false;
    }
    NetworkMediaState loading = next();
    loading.isLoading = true;
    setState(std::move(loading));

    QPointer<NetworkMediaNotifier> self(this);
    // No password typed: the edit keeps the one the location has.
    std::optional<QString> effective = password;
    if (!effective) {
        // Read with the saved entry, whose own rememberPassword flag decides whether the store is
        // asked. It must happen before the credentials are deleted below: when the user turns
        // remembering off, the old password is still needed for the test and the session.
        QCoro::Task<std::optional<QString>> reading = keptPassword(m_state.shares.at(index));
        effective = co_await reading;
        if (!self)
            co_return false;
    }
    auto refusal = std::make_shared<std::optional<QString>>();
    QCoro::Task<bool> testing = testWithLimit(std::move(handler), updated, effective, refusal);
    const bool reachable = co_await testing;
    if (!self)
        co_return false;
    if (!reachable) {
        NetworkMediaState failed = next(identityChanged(updated).value_or(
            *refusal ? QStringLiteral("Could not save the new settings: ") + **refusal
                     : QStringLiteral("Could not connect with new settings. Please verify.")));
        failed.isLoading = false;
        setState(std::move(failed));
        co_return false;
    }
    // Keeps the tested password for this run, also when the store is about to lose it.
    ShareSessions::remember(updated, effective);

    if (m_deps.credentials) {
        if (!rememberPassword) {
            // The password is no longer to be kept.
            QCoro::Task<void> deleting = m_deps.credentials->deleteCredentials(shareId);
            co_await deleting;
        } else if (effective) {
            // A typed password, or the kept one under the location's new user name and domain.
            QCoro::Task<void> saving = m_deps.credentials->saveCredentials(
                NetworkCredentials{shareId, updated.username, effective, updated.domain});
            co_await saving;
        }
        if (!self)
            co_return false;
    }

    // The form's fields go onto the entry as it stands now (a pin or rename made meanwhile stays).
    const int now = indexOf(shareId);
    NetworkMediaState done = next();
    done.isLoading = false;
    if (now >= 0)
        done.shares[now] = applyForm(done.shares.at(now));
    setState(std::move(done));
    if (now >= 0)
        persistShares();
    AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Updated share: ") + name, LogCategory::Database, kTag);
    co_return now >= 0;
}

// Deletes the saved credentials, then the session, then the entry. An id that is not in the list
// changes no entry, and the list is still written.
QCoro::Task<void> NetworkMediaNotifier::removeShare(QString shareId)
{
    QPointer<NetworkMediaNotifier> self(this);
    if (m_deps.credentials) {
        QCoro::Task<void> deleting = m_deps.credentials->deleteCredentials(shareId);
        co_await deleting;
    }
    if (!self)
        co_return;
    ShareSessions::forget(shareId);
    // Taken after the wait together with the index. No co_await lies between them, so the index
    // fits this copy of the list.
    NetworkMediaState state = next();
    const int index = indexOf(shareId);
    // Copied before the entry is erased, since its host and port are needed afterwards.
    const std::optional<NetworkShare> removed = index >= 0 ? std::optional(state.shares.at(index)) : std::nullopt;
    state.shares.removeIf([&](const NetworkShare &share) { return share.id == shareId; });
    // The last SFTP location on a host and port takes the remembered host key with it: a
    // reinstalled server could otherwise never be reached again.
    if (removed && removed->protocol == NetworkProtocol::Sftp
        && std::none_of(state.shares.cbegin(), state.shares.cend(), [&](const NetworkShare &share) {
               return share.protocol == NetworkProtocol::Sftp && share.host == removed->host && share.port == removed->port;
           }))
        SftpHostKeys::forget(removed->host, removed->port);
    setState(std::move(state));
    persistShares();
    AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Removed share: ") + shareId, LogCategory::Database, kTag);
}

// Flips the pin of one location; an unknown id leaves the list as it is.
QCoro::Task<void> NetworkMediaNotifier::togglePin(QString shareId)
{
    const int index = indexOf(shareId);
    if (index >= 0) {
        NetworkMediaState state = next();
        state.shares[index].isPinned = !state.shares.at(index).isPinned;
        setState(std::move(state));
    }
    persistShares();
    co_return;
}

QCoro::Task<void> NetworkMediaNotifier::renameShare(QString shareId, QString newName)
{
    const QString trimmed = NetworkShare::cleanName(newName);
    const int index = indexOf(shareId);
    NetworkMediaState state = next();
    // The new name goes into displayName, while name keeps the value from the form. A name that is
    // empty after cleaning leaves the old one in place.
    if (index >= 0 && !trimmed.isEmpty())
        state.shares[index].displayName = trimmed;
    setState(std::move(state));
    persistShares();
    co_return;
}

// Stamps the location as scanned and, if it is the open one, lists its current folder again. An
// unknown id throws NetworkError.
QCoro::Task<void> NetworkMediaNotifier::refreshShare(QString shareId)
{
    const int index = indexOf(shareId);
    if (index < 0)
        throw NetworkError(QStringLiteral("Share not found"));
    const QString name = m_state.shares.at(index).name;
    // Copied from m_state and not from next(), so the stamp alone does not clear an error being
    // shown.
    NetworkMediaState stamped = m_state;
    stamped.shares[index].lastScanned = now();
    setState(std::move(stamped));
    persistShares();

    // Only the open location has a handler that can list it; for the others the stamp is the whole
    // refresh.
    if (m_state.currentShare && m_state.currentShare->id == shareId && m_activeHandler) {
        QPointer<NetworkMediaNotifier> self(this);
        QCoro::Task<std::optional<QList<NetworkFile>>> listing =
            listWhileLoading(m_state.currentPath, QStringLiteral("Failed to refresh: "));
        // Read before the wait, so that a failure records the folder that was asked for and not
        // one the user has moved to since.
        const QString path = m_state.currentPath;
        std::optional<QList<NetworkFile>> files = co_await listing;
        if (!self)
            co_return;
        if (files) {
            m_failed.reset();
            NetworkMediaState listed = next();
            listed.isLoading = false;
            listed.currentFiles = std::move(*files);
            setState(std::move(listed));
        } else {
            m_failed = Failure{Failure::Refresh, {}, path};
        }
    }
    AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Refreshed share: ") + name, LogCategory::Database, kTag);
}

// Opens a location and lists its starting folder. Returns true only when both succeed and no newer
// attempt or disconnect() came in between. An overtaken attempt returns false and leaves the state
// to whoever overtook it.
QCoro::Task<bool> NetworkMediaNotifier::connectToShare(NetworkShare share)
{
    // Each attempt takes its own number, and disconnect() advances it too. If attempt 4 is waiting
    // when the user opens another location, the counter becomes 5, and attempt 4 finds the
    // mismatch once it resumes.
    const quint64 generation = ++m_connectGeneration;
    QPointer<NetworkMediaNotifier> self(this);
    const auto stillCurrent = [&] {
        // self comes first because the other checks read members. The id check relies on
        // currentShare having been set below, so this can hold only after that setState().
        return self && m_connectGeneration == generation && m_state.currentShare && m_state.currentShare->id == share.id;
    };

    NetworkShare connecting = share;
    connecting.status = NetworkConnectionStatus::Connecting;
    NetworkMediaState start = next();
    start.isLoading = true;
    start.currentShare = connecting;
    setState(std::move(start));

    std::shared_ptr<NetworkProtocolHandler> handler;
    try {
        std::optional<QString> password;
        // The credential store is asked only for a location marked to be remembered. A location
        // without any password still goes on, with an empty optional.
        if (share.rememberPassword && m_deps.credentials) {
            QCoro::Task<std::optional<NetworkCredentials>> reading = m_deps.credentials->getCredentials(share.id);
            const auto stored = co_await reading;
            if (stored)
                password = stored->password;
        }
        // A location opened earlier in this run (added without "remember") opens again.
        if (!password) {
            if (const auto session = ShareSessions::find(share.id))
                password = session->password;
        }
        if (!stillCurrent())
            co_return false;

        handler = NetworkProtocolFactory::create(share.protocol);
        if (!handler)
            throw NetworkError(QStringLiteral("Protocol %1 not supported").arg(NetworkProtocols::displayName(share.protocol)));
        QCoro::Task<bool> connecting = handler->connect(share, password);
        const bool connected = co_await connecting;
        if (!stillCurrent()) {
            // This handler is not yet in m_activeHandler, so nobody else would close it.
            QCoro::Task<void> closing = disconnectHandler(handler);
            co_await closing;
            co_return false;
        }
        // Thrown so that a plain refusal takes the same path as an exception: log, m_failed and an
        // error state.
        if (!connected)
            throw NetworkError(QStringLiteral("Failed to connect"));
        ShareSessions::remember(share, password);

        // The handler it replaces is closed, not left open.
        if (m_activeHandler && m_activeHandler != handler)
            disconnectLater(std::exchange(m_activeHandler, nullptr));
        m_activeHandler = handler;

        QCoro::Task<QList<NetworkFile>> listing = handler->listFiles(share.path);
        QList<NetworkFile> files = co_await listing;
        // No close is needed here, unlike above: the handler is already in m_activeHandler, and
        // whoever replaces or disconnects it takes it from there.
        if (!stillCurrent())
            co_return false;

        // Stamped on the entry as it stands now: a rename or pin made meanwhile stays.
        const LocalTimestamp stamp = now();
        NetworkShare connectedShare = share;
        const int index = indexOf(share.id);
        // A location that is no longer in the list still opens, using the copy passed in; only the
        // stamp in the list is left out.
        if (index >= 0)
            connectedShare = m_state.shares.at(index);
        connectedShare.status = NetworkConnectionStatus::Connected;
        connectedShare.lastAccessed = stamp;
        connectedShare.errorMessage.reset();

        NetworkMediaState state = next();
        state.isLoading = false;
        state.currentShare = connectedShare;
        state.currentFiles = std::move(files);
        state.currentPath = share.path;
        // The starting folder has nothing to go back to, and paths from the previous location
        // would make no sense to this handler.
        state.pathHistory.clear();
        if (index >= 0)
            state.shares[index] = connectedShare;
        m_failed.reset();
        setState(std::move(state));
        persistShares();
        AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Connected to share: ") + share.name, LogCategory::Network, kTag);
        co_return true;
    } catch (...) {
        // Both texts are made from the same exception: the raw one for the log, the readable one
        // for the state.
        const QString failure = failureText(std::current_exception());
        const QString told = userFailure(std::current_exception());
        if (!stillCurrent())
            co_return false;
        AppLogger::error(QStringLiteral("Failed to connect to share: ") + failure, LogCategory::General, kTag);
        const std::optional<QString> identity = identityChanged(share);
        // Neither folder nor path is needed: retry() repeats this kind by connecting anew.
        m_failed = Failure{Failure::Connect, {}, {}};
        NetworkShare failedShare = share;
        failedShare.status = NetworkConnectionStatus::Error;
        failedShare.errorMessage = identity.value_or(told);
        NetworkMediaState failed = next(identity.value_or(QStringLiteral("Connection failed: ") + told));
        failed.isLoading = false;
        failed.currentShare = failedShare;
        setState(std::move(failed));
    }
    co_return false;
}

QCoro::Task<void> NetworkMediaNotifier::disconnect()
{
    // Advanced first, so a connection attempt still waiting finds itself outdated and does not
    // publish its result.
    ++m_connectGeneration;
    QPointer<NetworkMediaNotifier> self(this);
    // Taken out of the member before the wait, so calls made meanwhile find no active handler and
    // cannot use or close this one.
    if (std::shared_ptr<NetworkProtocolHandler> handler = std::exchange(m_activeHandler, nullptr)) {
        QCoro::Task<void> closing = disconnectHandler(handler);
        co_await closing;
        if (!self)
            co_return;
    }
    NetworkMediaState state = next();
    // With no current location, a later retry() has nothing to repeat and returns at once.
    state.currentShare.reset();
    state.currentFiles.clear();
    state.currentPath.clear();
    state.pathHistory.clear();
    state.isLoading = false;
    setState(std::move(state));
    AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Disconnected from share"), LogCategory::Network, kTag);
}

// Lists a folder through the active handler while the state shows loading. m_activeHandler must
// not be null; callers check it. An empty optional means failure or a destroyed notifier, whereas
// an empty folder gives an optional holding an empty list. After success the loading flag stays
// set, so a caller can publish the files and the cleared flag in one state.
QCoro::Task<std::optional<QList<NetworkFile>>> NetworkMediaNotifier::listWhileLoading(QString path,
                                                                                     QString failurePrefix)
{
    NetworkMediaState loading = next();
    loading.isLoading = true;
    setState(std::move(loading));
    // A copy of its own keeps the handler alive if disconnect() or a new connection replaces the
    // member during the wait.
    std::shared_ptr<NetworkProtocolHandler> handler = m_activeHandler;
    QPointer<NetworkMediaNotifier> self(this);
    std::optional<QList<NetworkFile>> files;
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<NetworkFile>> listing = handler->listFiles(path);
        files = co_await listing;
    } catch (...) {
        AppLogger::error(QStringLiteral("[NETWORK_MEDIA] Listing %1 failed: %2").arg(path, failureText(std::current_exception())),
                         LogCategory::General, kTag);
        failure = userFailure(std::current_exception());
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        // The prefix and the readable reason form one sentence, such as "Failed to open folder:
        // the server did not answer in time".
        NetworkMediaState failed = next(failurePrefix.isEmpty() ? std::nullopt
                                                                : std::optional<QString>(failurePrefix + *failure));
        failed.isLoading = false;
        setState(std::move(failed));
    }
    co_return files;
}

// Opens a subfolder and remembers the way back. A file, or a call with no active handler, is
// ignored. The current path and history change only after the listing has succeeded.
QCoro::Task<void> NetworkMediaNotifier::navigateToFolder(NetworkFile folder)
{
    if (!folder.isDirectory || !m_activeHandler)
        co_return;
    QPointer<NetworkMediaNotifier> self(this);
    QCoro::Task<std::optional<QList<NetworkFile>>> listing =
        listWhileLoading(folder.path, QStringLiteral("Failed to open folder: "));
    std::optional<QList<NetworkFile>> files = co_await listing;
    if (!self)
        co_return;
    if (!files) {
        // Keeps the whole folder entry, because retry() passes it to this method again.
        m_failed = Failure{Failure::OpenFolder, folder, {}};
        co_return;
    }
    m_failed.reset();
    NetworkMediaState state = next();
    state.isLoading = false;
    state.currentFiles = std::move(*files);
    // The path being left goes onto the history before it is replaced. From "/media" with an empty
    // history, opening "/media/films" gives the history ["/media"] and the current path
    // "/media/films".
    state.pathHistory.append(m_state.currentPath);
    state.currentPath = folder.path;
    setState(std::move(state));
}

QCoro::Task<void> NetworkMediaNotifier::navigateBack()
{
    if (m_state.pathHistory.isEmpty() || !m_activeHandler)
        co_return;
    QStringList history = m_state.pathHistory;
    // Taken from a local copy; the shortened history enters the state only after the listing
    // succeeded, so a failed step back can be tried again. From ["/media", "/media/films"] it goes
    // to "/media/films" and leaves ["/media"].
    const QString previous = history.takeLast();
    QPointer<NetworkMediaNotifier> self(this);
    // A failed way back only clears the loading flag (and no error is shown).
    QCoro::Task<std::optional<QList<NetworkFile>>> listing = listWhileLoading(previous, QString());
    std::optional<QList<NetworkFile>> files = co_await listing;
    if (!self || !files)
        co_return;
    m_failed.reset();
    NetworkMediaState state = next();
    state.isLoading = false;
    state.currentFiles = std::move(*files);
    state.currentPath = previous;
    state.pathHistory = history;
    setState(std::move(state));
}

// Lists a folder without touching the state, so the visible folder and the loading flag stay as
// they are. An empty result can mean an empty folder, a failed listing or no connection; only the
// log tells them apart.
QCoro::Task<QList<NetworkFile>> NetworkMediaNotifier::listFilesInFolder(QString path)
{
    std::shared_ptr<NetworkProtocolHandler> handler = m_activeHandler;
    if (!handler) {
        AppLogger::warning(QStringLiteral("[NETWORK_MEDIA] Cannot list folder - no active handler"), LogCategory::Network, kTag);
        co_return {};
    }
    try {
        QCoro::Task<QList<NetworkFile>> listing = handler->listFiles(path);
        QList<NetworkFile> files = co_await listing;
        AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Listed %1 files in folder: %2").arg(files.size()).arg(path),
                        LogCategory::Network, kTag);
        co_return files;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to list files in folder: %1: %2").arg(path, failureText(std::current_exception())),
                         LogCategory::General, kTag);
    }
    co_return {};
}

// Needs an active handler as well as the matching id, since currentShare is already set while a
// connection is still being made.
bool NetworkMediaNotifier::isConnectedToShare(const QString &shareId) const
{
    return m_activeHandler && m_state.currentShare && m_state.currentShare->id == shareId;
}

// The same as resolveStream() for callers that need no reason when there is no address.
QCoro::Task<std::optional<QString>> NetworkMediaNotifier::getStreamUrl(NetworkFile file)
{
    QCoro::Task<StreamAddress> resolving = resolveStream(std::move(file));
    const StreamAddress resolved = co_await resolving;
    co_return resolved.address;
}

QString NetworkMediaNotifier::notPlayedText(const QString &name, const QString &reason)
{
    // Both values go into one arg() call, so a file name that itself contains "%2" is not filled
    // in by the reason.
    return QStringLiteral("%1 cannot be played: %2").arg(name, reason);
}

// Asks the active handler for a playable address. The result holds either the address with an
// empty reason, or no address and a reason that fits behind the colon in notPlayedText().
QCoro::Task<NetworkMediaNotifier::StreamAddress> NetworkMediaNotifier::resolveStream(NetworkFile file)
{
    std::shared_ptr<NetworkProtocolHandler> handler = m_activeHandler;
    if (!handler)
        co_return StreamAddress{std::nullopt, QStringLiteral("the location is not connected")};
    try {
        QCoro::Task<QString> asking = handler->getStreamUrl(file);
        QString address = co_await asking;
        co_return StreamAddress{std::move(address), QString()};
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to get stream URL: ") + failureText(std::current_exception()),
                         LogCategory::General, kTag);
        co_return StreamAddress{std::nullopt, userFailure(std::current_exception())};
    }
}

// Where a thumbnail can be read from depends on the protocol: WebDAV uses the handler's stream
// address, DLNA has none, and the others get a share URL built from the location's id and the
// file's path without asking the handler.
QCoro::Task<std::optional<QString>> NetworkMediaNotifier::getThumbnailSource(NetworkFile file)
{
    if (!m_activeHandler || !m_state.currentShare)
        co_return std::nullopt;
    const NetworkShare share = *m_state.currentShare;
    if (share.protocol == NetworkProtocol::Webdav) {
        QCoro::Task<std::optional<QString>> asking = getStreamUrl(std::move(file));
        co_return co_await asking;
    }
    if (share.protocol == NetworkProtocol::Dlna)
        co_return std::nullopt;
    co_return ShareUrl::build(share.id, file.path);
}

// The password a location has now: from the credential store if it is to be remembered, otherwise
// or failing that from this run's session. The location is passed by value and no member is read
// after the wait, so a destroyed notifier does no harm here.
QCoro::Task<std::optional<QString>> NetworkMediaNotifier::keptPassword(NetworkShare share)
{
    std::optional<QString> password;
    if (share.rememberPassword && m_deps.credentials) {
        QCoro::Task<std::optional<NetworkCredentials>> reading = m_deps.credentials->getCredentials(share.id);
        const std::optional<NetworkCredentials> stored = co_await reading;
        if (stored)
            password = stored->password;
    }
    if (!password) {
        if (const auto session = ShareSessions::find(share.id))
            password = session->password;
    }
    co_return password;
}

// The first words of this text are also matched in acceptServerKey() to recognise the message;
// change both together.
QString NetworkMediaNotifier::identityChangedText(const QString &fingerprint)
{
    return QStringLiteral("The server's identity has changed: its key is now %1. The connection was refused before "
                          "anything was sent. If you trust this change, choose \"Accept New Server Key\" in the "
                          "location's options.")
        .arg(fingerprint);
}

// The message for a location whose server showed a different key, or nothing if no change is
// recorded for its host and port. Only SFTP locations are looked up.
std::optional<QString> NetworkMediaNotifier::identityChanged(const NetworkShare &share) const
{
    if (share.protocol != NetworkProtocol::Sftp)
        return std::nullopt;
    const std::optional<SftpHostKeys::ChangedKey> key = SftpHostKeys::changedKey(share.host, share.port);
    if (!key)
        return std::nullopt;
    return identityChangedText(key->fingerprint);
}

// The bare fingerprint for a saved location, in the form acceptServerKey() takes. An unknown id or
// another protocol gives nothing.
std::optional<QString> NetworkMediaNotifier::changedServerKey(const QString &shareId) const
{
    const int index = indexOf(shareId);
    if (index < 0 || m_state.shares.at(index).protocol != NetworkProtocol::Sftp)
        return std::nullopt;
    const NetworkShare &share = m_state.shares.at(index);
    const std::optional<SftpHostKeys::ChangedKey> key = SftpHostKeys::changedKey(share.host, share.port);
    if (!key)
        return std::nullopt;
    return key->fingerprint;
}

// Accepts the changed key under the given fingerprint and returns false if the location is
// unknown, is not SFTP, or SftpHostKeys declines. It does not connect again; that is left to a
// later connection or retry().
bool NetworkMediaNotifier::acceptServerKey(const QString &shareId, const QString &fingerprint)
{
    const int index = indexOf(shareId);
    if (index < 0 || m_state.shares.at(index).protocol != NetworkProtocol::Sftp)
        return false;
    // A reference into the state's list, so it must not be used after the setState() below.
    const NetworkShare &share = m_state.shares.at(index);
    if (!SftpHostKeys::acceptChangedKey(share.host, share.port, fingerprint))
        return false;
    AppLogger::info(QStringLiteral("[NETWORK_MEDIA] New server key accepted for %1:%2: %3").arg(share.host).arg(share.port).arg(fingerprint),
                    LogCategory::Network, kTag);
    // Only the message about the key is cleared; an error about something else stays visible.
    if (m_state.error && m_state.error->startsWith(QStringLiteral("The server's identity has changed")))
        setState(next());
    return true;
}

// Repeats what failed last: opening a folder, refreshing one, or otherwise the whole connection.
// Without a current location it does nothing.
QCoro::Task<void> NetworkMediaNotifier::retry()
{
    // Copied because the repeated operation resets or overwrites m_failed while it runs.
    const std::optional<Failure> failed = m_failed;
    const std::optional<NetworkShare> current = m_state.currentShare;
    if (failed && m_activeHandler && current && failed->kind == Failure::OpenFolder) {
        QCoro::Task<void> opening = navigateToFolder(failed->folder);
        co_await opening;
        co_return;
    }
    if (failed && m_activeHandler && current && failed->kind == Failure::Refresh) {
        QPointer<NetworkMediaNotifier> self(this);
        QCoro::Task<std::optional<QList<NetworkFile>>> listing = listWhileLoading(failed->path, QStringLiteral("Failed to refresh: "));
        std::optional<QList<NetworkFile>> files = co_await listing;
        // After another failure m_failed still holds the same path, so the user can retry again.
        if (!self || !files)
            co_return;
        m_failed.reset();
        // The user may have opened another folder during the wait; files of the old one must not
        // appear under the new path.
        if (m_state.currentPath == failed->path) {
            NetworkMediaState listed = next();
            listed.isLoading = false;
            listed.currentFiles = std::move(*files);
            setState(std::move(listed));
        }
        co_return;
    }
    if (!current)
        co_return;
    // The saved entry as it stands now (an edit since the failure counts).
    NetworkShare share = *current;
    const int index = indexOf(share.id);
    if (index >= 0)
        share = m_state.shares.at(index);
    QCoro::Task<bool> connecting = connectToShare(share);
    co_await connecting;
}

// Clears the loading flag, and with it any error, if something is loading. Unlike disconnect() it
// does not advance m_connectGeneration, so a waiting connection attempt still counts as current.
void NetworkMediaNotifier::cancelLoading()
{
    if (!m_state.isLoading)
        return;
    AppLogger::info(QStringLiteral("[NETWORK_MEDIA] Loading operation cancelled by user"), LogCategory::Network, kTag);
    NetworkMediaState state = next();
    state.isLoading = false;
    setState(std::move(state));
}

#include "network_media_notifier.moc"
