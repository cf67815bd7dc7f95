#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the event loop normally when the process is asked to stop (SIGTERM, as at the end of a
// desktop session; SIGINT; SIGHUP), so the application shuts down as after a closed window:
// the end of the run is reported, the preferences are written and the catalogue file is closed.
// The signal handler only writes a byte to a pipe; the quit happens in the event loop.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // Installs the handlers; false (and nothing installed) when the pipe cannot be made.
    bool install();

signals:
    void quitRequested(int signal);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
