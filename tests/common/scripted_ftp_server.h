#pragma once

// A loopback FTP server whose replies the test writes: the MLSD body of each folder byte for
// byte (names no real file system could hold) and the bytes of each file. It speaks what libcurl
// sends (USER, PASS, PWD, CWD, EPSV/PASV, TYPE, MLSD, SIZE, REST, RETR, QUIT) and records every
// command line as received. Runs on the thread that made it: the test's event loop must turn
// (awaited() does) while a client talks to it.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace testsupport {

class ScriptedFtpServer {
public:
    // MLSD bodies by folder ("/", "/dir"), as sent.
    QHash<QByteArray, QByteArray> listings;
    // File bytes by full path ("/dir/name"), the path as the client's bytes give it.
    QHash<QByteArray, QByteArray> files;
    // Every command line received, without its line end.
    QList<QByteArray> commands;

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    int port() const { return m_server.serverPort(); }

    ScriptedFtpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_context, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

private:
    struct Session {
        QPointer<QTcpSocket> control;
        QByteArray buffer;
        QByteArray folder = "/";
        qint64 rest = 0;
        std::unique_ptr<QTcpServer> passive;
        QPointer<QTcpSocket> data;
        std::optional<QByteArray> pending; // bytes waiting for the data connection
    };

    static QByteArray join(const QByteArray &folder, const QByteArray &name)
    {
        if (name.startsWith('/'))
            return name;
        return folder.endsWith('/') ? folder + name : folder + '/' + name;
    }

    void reply(Session &s, const QByteArray &line)
    {
        if (s.control)
            s.control->write(line + "\r\n");
    }

    // Sends the bytes on the data connection once it is there, then closes it and says so.
    void sendData(const std::shared_ptr<Session> &s, const QByteArray &bytes)
    {
        reply(*s, "150 Opening data connection");
        s->pending = bytes;
        flushData(s);
    }

    void flushData(const std::shared_ptr<Session> &s)
    {
        if (!s->pending || !s->data)
            return;
        QTcpSocket *data = s->data;
        s->data = nullptr;
        data->write(*s->pending);
        s->pending.reset();
        std::weak_ptr<Session> weak = s;
        QObject::connect(data, &QTcpSocket::disconnected, &m_context, [this, weak, data] {
            data->deleteLater();
            if (auto session = weak.lock())
                reply(*session, "226 Transfer complete");
        });
        data->disconnectFromHost();
    }

    void serve(QTcpSocket *socket)
    {
        auto s = std::make_shared<Session>();
        s->control = socket;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, &m_context, [this, s] {
            if (!s->control)
                return;
            s->buffer += s->control->readAll();
            qsizetype end;
            while ((end = s->buffer.indexOf("\r\n")) >= 0) {
                const QByteArray line = s->buffer.left(end);
                s->buffer.remove(0, end + 2);
                commands << line;
                handle(s, line);
            }
        });
        // The session lives as long as its control connection.
        QObject::connect(socket, &QObject::destroyed, &m_context, [s] { s->passive.reset(); });
        reply(*s, "220 scripted server");
    }

    void handle(const std::shared_ptr<Session> &s, const QByteArray &line)
    {
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
        const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);
        if (verb == "USER")
            reply(*s, "331 Password please");
        else if (verb == "PASS")
            reply(*s, "230 Logged in");
        else if (verb == "PWD")
            reply(*s, "257 \"" + s->folder + "\"");
        else if (verb == "CWD") {
            const QByteArray folder = join(s->folder, arg);
            if (listings.contains(folder)) {
                s->folder = folder;
                reply(*s, "250 OK");
            } else {
                reply(*s, "550 No such folder");
            }
        } else if (verb == "TYPE")
            reply(*s, "200 OK");
        else if (verb == "EPSV" || verb == "PASV") {
            s->passive = std::make_unique<QTcpServer>();
            s->passive->listen(QHostAddress::LocalHost);
            std::weak_ptr<Session> weak = s;
            QTcpServer *passive = s->passive.get();
            QObject::connect(passive, &QTcpServer::newConnection, &m_context, [this, weak, passive] {
                auto session = weak.lock();
                if (!session || session->passive.get() != passive)
                    return;
                session->data = passive->nextPendingConnection();
                flushData(session);
            });
            const quint16 p = s->passive->serverPort();
            if (verb == "EPSV")
                reply(*s, "229 Entering Extended Passive Mode (|||" + QByteArray::number(p) + "|)");
            else
                reply(*s, "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(p / 256) + ',' +
                              QByteArray::number(p % 256) + ')');
        } else if (verb == "MLSD") {
            const QByteArray folder = arg.isEmpty() ? s->folder : join(s->folder, arg);
            if (listings.contains(folder))
                sendData(s, listings.value(folder));
            else
                reply(*s, "550 No such folder");
        } else if (verb == "SIZE" || verb == "RETR") {
            const QByteArray path = join(s->folder, arg);
            if (!files.contains(path)) {
                reply(*s, "550 No such file");
            } else if (verb == "SIZE") {
                reply(*s, "213 " + QByteArray::number(files.value(path).size()));
            } else {
                const qint64 from = s->rest;
                s->rest = 0;
                sendData(s, files.value(path).mid(from));
            }
        } else if (verb == "REST") {
            s->rest = arg.toLongLong();
            reply(*s, "350 Restarting");
        } else if (verb == "QUIT") {
            reply(*s, "221 Bye");
            if (s->control)
                s->control->disconnectFromHost();
        } else {
            reply(*s, "502 Not implemented");
        }
    }

    QObject m_context;
    QTcpServer m_server;
};

} // namespace testsupport
