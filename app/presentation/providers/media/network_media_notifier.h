#pragma once

#include "core/models/local_timestamp.h"
#include "presentation/providers/media/network_media_state.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class NetworkCredentialService;
class NetworkProtocolHandler;
class PreferencesStore;

// Owns the saved network locations (preferences key "network_shares"), the one open
// connection and the folder shown on it. Protocol work goes to a handler from
// NetworkProtocolFactory; passwords only to protected storage (NetworkCredentialService) and,
// for this run, to ShareSessions. UI thread only; every operation catches its failures.
class NetworkMediaNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY stateChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stateChanged)

public:
    static inline const QString kSharesKey = QStringLiteral("network_shares");
    // An unreadable stored list is copied here before the first write replaces it.
    static inline const QString kUnreadableKey = QStringLiteral("network_shares_unreadable");

    struct Dependencies {
        PreferencesStore *preferences = nullptr;
        NetworkCredentialService *credentials = nullptr;
        // "Now" for lastAccessed and lastScanned (default: the system clock).
        std::function<LocalTimestamp()> clock;
        // The limit of a connection test when adding or updating.
        std::chrono::milliseconds testLimit{15000};
    };

    explicit NetworkMediaNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~NetworkMediaNotifier() override;

    const NetworkMediaState &state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading; }
    QString errorText() const { return m_state.error.value_or(QString()); }
    QString currentPath() const { return m_state.currentPath; }
    bool canGoBack() const { return m_state.canGoBack(); }
    // True once the saved list has been read.
    bool isLoaded() const { return m_loaded; }

    QCoro::Task<bool> addShare(QString name, NetworkProtocol protocol, QString host, qint64 port, QString path,
                               std::optional<QString> username, std::optional<QString> domain,
                               std::optional<QString> password, bool rememberPassword);
    // A user name or domain that is not given keeps the stored one; the protocol stays. Throws
    // NetworkError "Share not found" for an unknown id.
    QCoro::Task<bool> updateShare(QString shareId, QString name, QString host, qint64 port, QString path,
                                  std::optional<QString> username, std::optional<QString> domain,
                                  std::optional<QString> password, bool rememberPassword);
    QCoro::Task<void> removeShare(QString shareId);
    QCoro::Task<void> togglePin(QString shareId);
    QCoro::Task<void> renameShare(QString shareId, QString newName);
    // Throws NetworkError "Share not found" for an unknown id.
    QCoro::Task<void> refreshShare(QString shareId);

    QCoro::Task<bool> connectToShare(NetworkShare share);
    QCoro::Task<void> disconnect();
    QCoro::Task<void> navigateToFolder(NetworkFile folder);
    QCoro::Task<void> navigateBack();

    // For the player's subtitle lookup: never fail.
    QCoro::Task<QList<NetworkFile>> listFilesInFolder(QString path);
    bool isConnectedToShare(const QString &shareId) const;
    QCoro::Task<std::optional<QString>> getStreamUrl(NetworkFile file);
    // The same, with why there is none: a sentence for the user (the handler's failure, as a
    // failed connection tells it), empty when there is an address.
    struct StreamAddress {
        std::optional<QString> address;
        QString failure;
    };
    QCoro::Task<StreamAddress> resolveStream(NetworkFile file);
    // What the user reads when a file does not play: its name and why.
    static QString notPlayedText(const QString &name, const QString &reason);
    // Where the thumbnail workers read a video, and the subtitle reader a subtitle file: the
    // handler's stream address for WebDAV, the app-private address (read through ShareReaders,
    // only the bytes wanted, nothing copied) for the others; none for DLNA.
    QCoro::Task<std::optional<QString>> getThumbnailSource(NetworkFile file);

    void cancelLoading();

    // Runs again what failed last on the current location: the folder that could not be opened
    // or refreshed (on the open connection), otherwise the connection itself.
    QCoro::Task<void> retry();

    // The fingerprint of the key an SFTP location's server showed in place of the remembered
    // one (the connection was refused before any password was sent); none otherwise.
    std::optional<QString> changedServerKey(const QString &shareId) const;
    // Remembers that key for the location's host and port, when its fingerprint is still
    // `fingerprint` (the one shown to the user); true when done.
    bool acceptServerKey(const QString &shareId, const QString &fingerprint);
    // What the user reads about a server whose key changed.
    static QString identityChangedText(const QString &fingerprint);

signals:
    void stateChanged();
    // The saved list has been read (also after a failure).
    void loaded();

private:
    void setState(NetworkMediaState state);
    // copyWith: every change that sets no error clears it.
    NetworkMediaState next(std::optional<QString> error = std::nullopt) const;
    QCoro::Task<void> loadPersistedShares();
    void persistShares();
    // The handler's test within the limit; `refusal` (when given) gets the handler's sentence for
    // a server whose answer was refused (NetworkProtocolHandler::testFailure).
    QCoro::Task<bool> testWithLimit(std::shared_ptr<NetworkProtocolHandler> handler, NetworkShare share,
                                    std::optional<QString> password, std::shared_ptr<std::optional<QString>> refusal = {});
    void disconnectLater(std::shared_ptr<NetworkProtocolHandler> handler);
    // Lists `path` on the active handler with isLoading set; the caller clears it with the
    // listing. A failure clears it here, sets the error `failurePrefix` + its text (none with an
    // empty prefix) and yields none.
    QCoro::Task<std::optional<QList<NetworkFile>>> listWhileLoading(QString path, QString failurePrefix);
    LocalTimestamp now() const;
    int indexOf(const QString &shareId) const;
    // The changed server key's message for a failed connection to `share`, when that was why.
    std::optional<QString> identityChanged(const NetworkShare &share) const;
    // The password an edit keeps when none is typed: the stored one, else this run's.
    QCoro::Task<std::optional<QString>> keptPassword(NetworkShare share);

    Dependencies m_deps;
    NetworkMediaState m_state;
    std::shared_ptr<NetworkProtocolHandler> m_activeHandler;
    quint64 m_connectGeneration = 0;
    // What failed last on the current location (Retry runs it again).
    struct Failure {
        enum Kind { Connect, OpenFolder, Refresh } kind = Connect;
        NetworkFile folder; // OpenFolder
        QString path;       // Refresh
    };
    std::optional<Failure> m_failed;
    bool m_loaded = false;
    std::optional<QString> m_unreadableText;
};
