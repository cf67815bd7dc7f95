#pragma once

// A protocol handler whose answers the test sets, that records its calls and can hold a call
// until the test releases it (for the state's tests of interleaved operations).
#include "core/services/network_media/network_protocol_handler.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

#include <memory>

namespace testsupport {

class HandlerGate : public QObject {
    Q_OBJECT
public:
    void release() { emit opened(); }
signals:
    void opened();
};

// What every fake handler of one test shares.
struct FakeHandlerScript {
    bool testResult = true;
    bool connectResult = true;
    // Folder path -> its entries; a path that is missing fails with "Directory not found".
    QHash<QString, QList<NetworkFile>> folders;
    QStringList calls;            // "connect <id> <password>", "list <path>", "disconnect", ...
    int created = 0;
    int disconnected = 0;
    int alive = 0;
    // When set, connect / test / list wait for the gate before answering.
    std::shared_ptr<HandlerGate> connectGate;
    std::shared_ptr<HandlerGate> testGate;
    std::shared_ptr<HandlerGate> listGate;
};

class FakeHandler : public NetworkProtocolHandler {
    static QCoro::Task<void> pass(std::shared_ptr<HandlerGate> gate)
    {
        auto opened = qCoro(gate.get(), &HandlerGate::opened);
        co_await opened;
    }

public:
    explicit FakeHandler(std::shared_ptr<FakeHandlerScript> script) : m_script(std::move(script))
    {
        ++m_script->created;
        ++m_script->alive;
    }
    ~FakeHandler() override { --m_script->alive; }

    QCoro::Task<bool> connect(NetworkShare share, std::optional<QString> password) override
    {
        auto script = m_script;
        script->calls << QStringLiteral("connect %1 %2").arg(share.id, password.value_or(QStringLiteral("<none>")));
        if (auto gate = script->connectGate)
        {
            QCoro::Task<void> passing = pass(gate);
            co_await passing;
        }
        if (script->connectResult) {
            m_share = share;
            m_connected = true;
        }
        co_return script->connectResult;
    }
    QCoro::Task<bool> testConnection(NetworkShare share, std::optional<QString> password) override
    {
        auto script = m_script;
        script->calls << QStringLiteral("test %1 %2").arg(share.host, password.value_or(QStringLiteral("<none>")));
        if (auto gate = script->testGate)
        {
            QCoro::Task<void> passing = pass(gate);
            co_await passing;
        }
        co_return script->testResult;
    }
    QCoro::Task<QList<NetworkFile>> listFiles(QString path) override
    {
        if (!m_connected)
            throw NetworkStateError(QStringLiteral("Not connected to fake server"));
        auto script = m_script;
        script->calls << QStringLiteral("list ") + path;
        if (auto gate = script->listGate)
        {
            QCoro::Task<void> passing = pass(gate);
            co_await passing;
        }
        if (!script->folders.contains(path))
            throw NetworkError(QStringLiteral("Directory not found: ") + path);
        co_return script->folders.value(path);
    }
    QCoro::Task<QString> getStreamUrl(NetworkFile file) override
    {
        if (!m_connected)
            throw NetworkStateError(QStringLiteral("Not connected to fake server"));
        co_return QStringLiteral("fake://") + m_share.host + file.path;
    }
    QCoro::Task<void> disconnect() override
    {
        m_script->calls << QStringLiteral("disconnect");
        ++m_script->disconnected;
        m_connected = false;
        co_return;
    }

private:
    std::shared_ptr<FakeHandlerScript> m_script;
    NetworkShare m_share;
    bool m_connected = false;
};

} // namespace testsupport
