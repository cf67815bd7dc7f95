#pragma once

#include "core/services/player/mpv/mpv_options.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace playertest {

// Media made with the ffmpeg tool in `folder` at test time.
struct TestMedia {
    QString mp4;  // 4 s, 320x240 test pattern, two audio tracks (eng, fre), one subtitle track (eng)
    QString ts;   // 4 s MPEG-TS, 320x240
    QString hlsFolder; // 4 s HLS, 1 s segments, index.m3u8
    QString live; // 20 s MPEG-TS, 160x120, for streams served at play speed

    static std::optional<TestMedia> generate(const QString &folder, QString *error);
};

// vo=null, ao=null, a short stall limit and small caches, so every case ends within seconds.
MpvEngineOptions headlessOptions();

// Disposes the sessions a test left completely, so the next test opens its player on a
// clean holder.
void disposeSessions();

// Points the configuration service at `root` and writes mpv.conf there (once per process).
void writeConfig(const QString &root);

// Captures every log line (category and text) while alive; turns the player categories on.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    QString joined() const { return lines().join(u'\n'); }

private:
    QtMessageHandler m_previous = nullptr;
};

// Serves one MPEG-TS file as an endless-looking HTTP stream (no length, no ranges) at play
// speed, like a live channel. drop() cuts every connection and refuses new ones until
// restore().
class LiveStreamServer : public QObject {
    Q_OBJECT
public:
    LiveStreamServer(const QString &file, double seconds, QObject *parent = nullptr);
    ~LiveStreamServer() override;

    bool start();
    QString url() const;
    void drop();
    bool restore();
    // Keeps the connections open but sends nothing more (a hung server).
    void freeze(bool frozen);
    int connections() const { return m_connections; }
    bool isDown() const { return m_down; }

private:
    struct Client {
        QTcpSocket *socket = nullptr;
        QByteArray request;
        qint64 offset = -1; // -1 until the request is complete
    };
    void onConnection();
    void pump();

    QByteArray m_data;
    double m_bytesPerSecond = 0;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QList<Client> m_clients;
    QTimer m_timer;
    int m_connections = 0;
    bool m_down = false;
    bool m_frozen = false;
};

} // namespace playertest

namespace playertest {

// A 60 s movie made with the ffmpeg tool: 640x360 test pattern with its running counter, two
// audio tracks ("eng" first, "fre"), one "eng" subtitle track with a cue every two seconds
// ("Line 1" .. "Line 30"), moov atom first; and its MPEG-TS twin (no subtitles).
struct MovieMedia {
    QString mp4;
    QString ts;
    static constexpr int kSeconds = 60;

    static std::optional<MovieMedia> generate(const QString &folder, QString *error);
};
// Made once per process, in the shared folder; nullptr (with the reason) when ffmpeg failed.
const MovieMedia *sharedMovie(QString *error = nullptr);

// Media generated once per process in a temporary folder that lives as long as the process;
// nullptr (with the reason) when ffmpeg failed.
const TestMedia *sharedMedia(QString *error = nullptr);
// A temporary folder for the process (configuration, certificates).
QString sharedFolder();
} // namespace playertest
