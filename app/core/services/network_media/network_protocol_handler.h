#pragma once

#include "core/models/network_file.h"
#include "core/models/network_share.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// listFiles or getStreamUrl on a handler that is not connected; the text is the handler's
// "not connected" message.
class NetworkStateError : public std::runtime_error {
public:
    explicit NetworkStateError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A failed network operation whose text is meant for the user ("Directory not found: ...").
class NetworkError : public std::runtime_error {
public:
    explicit NetworkError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// One kind of network location behind one interface. Handlers are made per use and never
// shared. connect and testConnection never fail (false instead); listFiles and getStreamUrl
// fail with NetworkStateError when not connected, before anything else; disconnect never fails.
// A handler may be destroyed while an operation runs: the operation then ends on its own.
class NetworkProtocolHandler {
public:
    virtual ~NetworkProtocolHandler() = default;

    virtual QCoro::Task<bool> connect(NetworkShare share, std::optional<QString> password) = 0;
    virtual QCoro::Task<bool> testConnection(NetworkShare share, std::optional<QString> password) = 0;
    // The folder's entries without "." and "..", folders first, then by lower-cased name.
    virtual QCoro::Task<QList<NetworkFile>> listFiles(QString path) = 0;
    // A URL or a local path that the player opens.
    virtual QCoro::Task<QString> getStreamUrl(NetworkFile file) = 0;
    virtual QCoro::Task<void> disconnect() = 0;

    // Why the last testConnection yielded false when the server did answer and what it sent was
    // refused (a listing past its bounds, or one that cannot be read): a sentence for the user.
    // None after any other failure (no connection, a refused login) and after a success.
    const std::optional<QString> &testFailure() const { return m_testFailure; }

protected:
    std::optional<QString> m_testFailure;
};

// The registry of handler creators by protocol. Thread-safe; filled at start-up, never emptied.
class NetworkProtocolFactory {
public:
    using Creator = std::function<std::unique_ptr<NetworkProtocolHandler>()>;

    // Replaces any creator registered before for the protocol.
    static void registerCreator(NetworkProtocol protocol, Creator creator);
    // A new, disconnected handler; null when no creator is registered.
    static std::unique_ptr<NetworkProtocolHandler> create(NetworkProtocol protocol);
    static bool isRegistered(NetworkProtocol protocol);

    // Tests only: forgets every creator.
    static void resetForTests();
};
