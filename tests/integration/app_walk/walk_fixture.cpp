/*
 * Makes a short test clip with ffmpeg and forwards loopback TCP connections that can be dropped
 * and taken up again on the same port. The relay lives on a thread of its own: start(), cut() and
 * restore() pass their work to that thread and block until it is done, so the server and the
 * socket list change there alone. start() has to come first, because it picks the port that
 * restore() listens on again.
 */
#include "walk_fixture.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QProcess>

namespace walk {

bool runTool(const QString &program, const QStringList &arguments, const QString &folder, QString *output)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False after 120 s and also when the program could not be started; the output is read in
    // either case, so the caller sees what there was.
    const bool done = process.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool Media::make(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    srt = folder + QStringLiteral("/clip.srt");
    QFile file(srt);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Each cue lasts two seconds: the first runs from 00 to 02, the fifteenth (i = 14) from 28 to
    // 30, which fills the 30 s clip.
    for (int i = 0; i < 15; ++i)
        file.write(QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,000\nCue %1\n\n")
                       .arg(i + 1)
                       .arg(i * 2, 2, 10, QChar(u'0'))
                       .arg(i * 2 + 2, 2, 10, QChar(u'0'))
                       .toUtf8());
    file.close();
    clip = folder + QStringLiteral("/clip.mp4");
    // Inputs 0 to 3 are the picture, two tones and the subtitles, mapped in that order. The bare
    // file names work because runTool() makes `folder` the working directory.
    const QStringList arguments{
        "-hide_banner", "-loglevel", "error", "-y", "-nostdin",
        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=30",
        "-f", "lavfi", "-i", "sine=frequency=440:duration=30",
        "-f", "lavfi", "-i", "sine=frequency=880:duration=30",
        "-i", "clip.srt", "-map", "0", "-map", "1", "-map", "2", "-map", "3",
        "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "32k", "-c:s", "mov_text",
        "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre", "-metadata:s:s:0", "language=eng",
        "-movflags", "+faststart", "clip.mp4"};
    return runTool(QStringLiteral("ffmpeg"), arguments, folder, error);
}

Relay::Relay(quint16 target)
    : m_target(target)
{
    m_thread.setObjectName(QStringLiteral("walk-relay"));
    m_thread.start();
    moveToThread(&m_thread);
}

Relay::~Relay()
{
    // The sockets belong to the relay's thread, so they are deleted there while it still runs its
    // event loop. A call from that thread itself would deadlock.
    QMetaObject::invokeMethod(this, "cutNow", Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool Relay::start()
{
    QMetaObject::invokeMethod(this, "listenNow", Qt::BlockingQueuedConnection);
    return m_port != 0;
}

void Relay::listenNow()
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &Relay::accept);
    // With no port given the system picks a free one; on failure m_port stays 0, which start()
    // reports.
    if (m_server->listen(QHostAddress::LocalHost))
        m_port = m_server->serverPort();
}

void Relay::cut()
{
    QMetaObject::invokeMethod(this, "cutNow", Qt::BlockingQueuedConnection);
}

bool Relay::restore()
{
    QMetaObject::invokeMethod(this, "restoreNow", Qt::BlockingQueuedConnection);
    return m_server && m_server->isListening();
}

void Relay::restoreNow()
{
    if (m_server)
        return;
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &Relay::accept);
    m_server->listen(QHostAddress::LocalHost, m_port);
}

void Relay::cutNow()
{
    delete m_server;
    m_server = nullptr;
    // abort() emits disconnected at once and its handler calls the paired socket, so every socket
    // is aborted before the first is deleted.
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets))
        delete socket.data();
    m_sockets.clear();
}

void Relay::accept()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        auto *upstream = new QTcpSocket(this);
        client->setParent(this);
        m_sockets << client << upstream;
        // Bytes either way as they come; the client's early bytes wait for the upstream.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
            if (client->bytesAvailable() > 0)
                upstream->write(client->readAll());
        });
        // Until the upstream is connected the bytes stay in the client's buffer, and the connected
        // handler sends them.
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

} // namespace walk
