// The application as a process under X11, in the own-media-only mode so it opens on the home
// hub: keys typed into its window from outside. "Yes" in the exit dialog ends the process with
// code 0; "No" and a second Escape leave it running.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "multi_test.h"

namespace {

// A folder laid out like an installation, with the own-media-only mode stored.
struct Install {
    QTemporaryDir dir;
    QString exe;
    QString trace;

    Install()
    {
        exe = dir.filePath(QStringLiteral("quillmere"));
        trace = dir.filePath(QStringLiteral("trace.txt"));
        QFile::copy(QStringLiteral(QUILLMERE_HOST_EXE), exe);
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QFile::copy(QStringLiteral(QUILLMERE_REAL_LIB), dir.filePath(QStringLiteral("data/libapp.so")));
        QDir(dir.path()).mkpath(QStringLiteral("config/Quillmere"));
        QFile preferences(dir.filePath(QStringLiteral("config/Quillmere/preferences.json")));
        if (preferences.open(QIODevice::WriteOnly))
            preferences.write(R"({"values": {"local_media_mode": {"type": "bool", "value": true}}, "version": 1})");
    }

    // Runs the program and types `keys` once the hub is shown; the probe's verdict.
    QJsonObject run(const QString &keys)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data-home")));
        env.insert(QStringLiteral("QUILLMERE_STARTUP_TRACE"), trace);
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        QFile::remove(trace);
        QProcess probe;
        probe.setProcessEnvironment(env);
        // The system interpreter has python3-xlib.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
        probe.start(python, {QStringLiteral(QUILLMERE_TEST_DATA_DIR "/exit_keys_probe.py"), trace, keys,
                                                QStringLiteral("--"), exe});
        if (!probe.waitForFinished(60000)) {
            probe.kill();
            return {};
        }
        const QList<QByteArray> lines = probe.readAllStandardOutput().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.constLast()).object();
    }
};

} // namespace

class TestHomeExitProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (test.sh starts Xvfb)");
    }

    void yesEndsTheProcessWithZero()
    {
        Install install;
        // Escape opens the dialog on "No", a second Escape answers it; Backspace opens it again;
        // Right and Enter answer "Yes".
        const QJsonObject result = install.run(QStringLiteral("Escape,Escape,BackSpace,Right,Return"));
        QCOMPARE(result.value(QStringLiteral("event")).toString(), QStringLiteral("exited"));
        QCOMPARE(result.value(QStringLiteral("code")).toInt(), 0);
        QFile trace(install.trace);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        QVERIFY(trace.readAll().contains("route /home"));
    }

    void noKeepsItRunning()
    {
        Install install;
        const QJsonObject result = install.run(QStringLiteral("Escape,Return"));
        QCOMPARE(result.value(QStringLiteral("event")).toString(), QStringLiteral("alive"));
    }
};

QM_TEST_CLASS(TestHomeExitProcess)
#include "tst_home_exit_process.moc"
