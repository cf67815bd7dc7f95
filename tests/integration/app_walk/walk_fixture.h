#pragma once

// What the walk runs against: media made with ffmpeg at test time, a small local media tree in
// the (fresh) home folder, and a byte relay in front of a loopback share server that the walk
// can cut, so a location goes away while it is browsed.
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>
#include <optional>

namespace walk {

// Files made for the walk.
struct Media {
    QString clip;   // 30 s MP4: test pattern, two audio tracks (eng, fre), one subtitle track (eng)
    QString srt;    // a SubRip file of a few cues
    // Makes the files in `folder`; false with the reason.
    bool make(const QString &folder, QString *error);
};

// A TCP relay on a loopback port to a target port, on a thread of its own (the application's
// share clients may block on the UI thread's turn). cut() closes every connection and refuses
// new ones: to the application the server is gone.
class Relay : public QObject {
    Q_OBJECT

public:
    explicit Relay(quint16 target);
    ~Relay() override;

    // Starts listening; false when no port could be had.
    bool start();
    quint16 port() const { return m_port; }
    void cut();
    // Listens on the same port again.
    bool restore();

private:
    Q_INVOKABLE void listenNow();
    Q_INVOKABLE void cutNow();
    Q_INVOKABLE void restoreNow();
    void accept();

    quint16 m_target;
    quint16 m_port = 0;
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_sockets;
};

// Runs a tool to its end (at most 120 s); false with its output.
bool runTool(const QString &program, const QStringList &arguments, const QString &folder, QString *output);

} // namespace walk
