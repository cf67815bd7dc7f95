// The host program run as a real process: with a stub library that records what it is handed,
// and with the real application library under X11, checked from outside with xwininfo, xprop
// and an X11 probe.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "fake_provider/fake_provider.h"
#include "portal_fixture.h"
#include "multi_test.h"

namespace {

// The paths are compiled in by the build, so the tests use the binaries of their own build tree
// and not an installed copy.
const QString kHostExe = QStringLiteral(QUILLMERE_HOST_EXE);
const QString kStubLib = QStringLiteral(QUILLMERE_STUB_LIB);
const QString kRealLib = QStringLiteral(QUILLMERE_REAL_LIB);
const QString kScripts = QStringLiteral(QUILLMERE_TEST_DATA_DIR);

QString python()
{
    // The system interpreter has python3-xlib and python3-dbus.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// A folder laid out like an installation: the executable and data/libapp.so beside it.
struct Install {
    // Holds everything the host reads and writes in a test and is deleted with the object, so an
    // Install must outlive the process started from it.
    QTemporaryDir dir;
    QString exe;
    QString record;
    QString trace;

    // Copies the program instead of starting it in place, so that data/ lies beside the executable
    // that runs. With an empty library path the data folder is made but stays empty, which is the
    // case of a missing library.
    explicit Install(const QString &library)
    {
        exe = dir.filePath(QStringLiteral("quillmere"));
        record = dir.filePath(QStringLiteral("record.jsonl"));
        trace = dir.filePath(QStringLiteral("trace.txt"));
        QFile::copy(kHostExe, exe);
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        if (!library.isEmpty())
            QFile::copy(library, dir.filePath(QStringLiteral("data/libapp.so")));
    }

    // Reads the stub's lines in the order they were written. A file that does not exist gives an
    // empty list, and noDisplayExitsWithOneWithoutAbort relies on that as the sign that the stub
    // was never called.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> list;
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }

    // Milliseconds of a step after the first one, or -1 when the step is not in the trace.
    double traceMs(const QString &step) const
    {
        QFile file(trace);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        // Set by the first usable line, whichever step it names, so all results of one trace share
        // the same zero point and can be subtracted from each other.
        qint64 first = -1;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The number ends at the first space and the rest is the step, which may hold spaces
            // itself, as "route /login" does. A blank line, such as the piece after the last
            // newline, has no space and is skipped.
            const int space = line.indexOf(' ');
            if (space <= 0)
                continue;
            const qint64 time = line.left(space).toLongLong();
            if (first < 0)
                first = time;
            // The first line with this step counts if it occurs more than once. The times are
            // divided by a million: with a first line at 5000000 and the step at 1505000000, the
            // result is 1500 ms.
            if (QString::fromUtf8(line.mid(space + 1)) == step)
                return double(time - first) / 1e6;
        }
        return -1;
    }

    // Reads the file anew on each call, so a test can poll it while the host is still writing. The
    // steps come in file order, repeated ones included, and tests compare their indexes.
    QStringList traceSteps() const
    {
        QStringList steps;
        QFile file(trace);
        if (!file.open(QIODevice::ReadOnly))
            return steps;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const int space = line.indexOf(' ');
            if (space > 0)
                steps.append(QString::fromUtf8(line.mid(space + 1)));
        }
        return steps;
    }
};

// Starts from the environment of the test run and points the stub's record and the start-up trace
// into the install folder. A scale factor set outside is removed, because it would change the
// window geometry that tests compare in pixels; windowScalesWithTheScaleFactor puts its own back.
QProcessEnvironment baseEnvironment(const Install &install)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_STUB_RECORD"), install.record);
    env.insert(QStringLiteral("QUILLMERE_STARTUP_TRACE"), install.trace);
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

// The defaults describe a failure, so an outcome that was never filled in cannot pass as a normal
// exit with 0.
struct Outcome {
    int code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errors;
};

Outcome runHost(const Install &install, const QStringList &arguments, const QProcessEnvironment &env,
                int timeoutMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(install.exe, arguments);
    Outcome outcome;
    // Also reached when the program could not be started, since there is then nothing to wait for.
    // The code and status keep their failing defaults, and the killed process is waited for so
    // that it does not outlive the call.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        outcome.errors = QStringLiteral("timed out");
        return outcome;
    }
    outcome.code = process.exitCode();
    outcome.status = process.exitStatus();
    outcome.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

// The probe started the host and reports on its window.
class Probe {
public:
    // The script starts the host itself, and this class talks to the script: commands go in as
    // lines, answers come back as one JSON object per line. The environment is set on the script,
    // and the tests count on the host getting it from there.
    Probe(const Install &install, const QStringList &arguments, const QProcessEnvironment &env,
          const QString &grabPath = {})
    {
        QStringList args{kScripts + QStringLiteral("/x11_probe.py")};
        if (!grabPath.isEmpty())
            args << QStringLiteral("--grab") << grabPath;
        // The "--" separates the script's own options from the command line of the host, which may
        // also start with dashes.
        args << QStringLiteral("--") << install.exe << arguments;
        m_process.setProcessEnvironment(env);
        // Keeps error output away from the JSON lines, so that a warning on stderr cannot break an
        // answer. next() hands it over when the script has ended.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(python(), args);
    }

    // Also runs when a failed check leaves the test early. It asks the script to end the host, and
    // kills the script if it has not finished within 5 seconds, so a failed test does not leave
    // its window on the display for the next one.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("kill\n");
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Returns the next answer, or an object with the event "probe-ended" after a timeout or the
    // end of the script. The caller's comparison of the event then fails, and the test does not
    // hang.
    QJsonObject next(int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        // Looks at the buffer before waiting: one read can bring in several lines, and waiting for
        // new data would then miss those already there.
        while (!m_process.canReadLine()) {
            const bool more = m_process.waitForReadyRead(100);
            if (m_process.canReadLine())
                break;
            // An ended process alone is not enough to give up. Output that arrived in this round
            // is looked at first, so the last line of a script that has just ended is not lost.
            if (timer.elapsed() > timeoutMs || (!more && m_process.state() == QProcess::NotRunning))
                return {{QStringLiteral("event"), QStringLiteral("probe-ended")},
                        {QStringLiteral("stderr"), QString::fromLocal8Bit(m_process.readAllStandardError())}};
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    // Commands and answers go in step, one answer for each command. An answer must be read even if
    // it does not matter, or the next command would get the old one.
    QJsonObject command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        return next();
    }

private:
    QProcess m_process;
};

// A tool that is missing or too slow leads to empty or partial output, not to an error of its own;
// the checks on the text then fail.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Finds "label: number" at the start of a line, with leading spaces and a minus sign allowed: "
// Width: 1280" gives 1280. The label is escaped because it is put into a pattern. The fallback of
// -99999 is far from any geometry expected here, so a missing line cannot look like a match.
int xwininfoValue(const QString &info, const QString &label)
{
    const QRegularExpression re(QStringLiteral("^\\s*%1:\\s*(-?\\d+)").arg(QRegularExpression::escape(label)),
                                QRegularExpression::MultilineOption);
    const auto match = re.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -99999;
}

// JSON numbers are doubles, which hold a 32-bit window id exactly. The tools take it in
// hexadecimal: 4194311 becomes 0x400007.
QString windowId(const QJsonObject &mapped)
{
    return QStringLiteral("0x%1").arg(qint64(mapped.value(QStringLiteral("window")).toDouble()), 0, 16);
}

// Takes the text between the quotes after the equals sign. When the property is absent there is no
// such text and the result is empty, so a poll simply goes on until the property appears.
QString gtkThemeVariant(const QString &window)
{
    const QString out = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_GTK_THEME_VARIANT")});
    const QRegularExpression re(QStringLiteral("=\\s*\"([^\"]*)\""));
    const auto match = re.match(out);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

// Every test makes its own Install, so records and traces of one test or data row never mix with
// those of another. The stub library serves for what the host does by itself, the real one for
// start-up, routes and shutdown.
class TestHostProcess : public QObject {
    Q_OBJECT

    QProcessEnvironment offscreen(const Install &install)
    {
        QProcessEnvironment env = baseEnvironment(install);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    QProcessEnvironment onX11(const Install &install)
    {
        QProcessEnvironment env = baseEnvironment(install);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    void requireDisplay()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (test.sh starts Xvfb)");
    }

private slots:
    void argumentsReachTheApplication_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QStringList() << QStringList();
        QTest::newRow("option and quoted") << QStringList{"--x", "a b"} << QStringList{"--x", "a b"};
        // Qt's own options are copied before Qt removes them.
        QTest::newRow("qt option") << QStringList{"-reverse", "y"} << QStringList{"-reverse", "y"};
    }

    void argumentsReachTheApplication()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        Install install(kStubLib);
        QProcessEnvironment env = offscreen(install);
        env.insert(QStringLiteral("QUILLMERE_STUB_MODE"), QStringLiteral("quit"));
        const Outcome outcome = runHost(install, arguments, env);
        // The status comes before the code, because an exit code means nothing after a crash.
        QCOMPARE(outcome.status, QProcess::NormalExit);
        QCOMPARE(outcome.code, 0);
        const auto records = install.records();
        // The registrations are recorded before the entry point, so the "main" record is not the
        // first one and has to be searched for.
        const auto main = std::find_if(records.begin(), records.end(), [](const QJsonObject &o) {
            return o.value(QStringLiteral("event")).toString() == u"main";
        });
        QVERIFY(main != records.end());
        QStringList received;
        for (const QJsonValue &v : main->value(QStringLiteral("arguments")).toArray())
            received.append(v.toString());
        QCOMPARE(received, expected);
    }

    void invalidUtf8ArgumentBecomesEmpty()
    {
        // QProcess takes QStrings; a shell passes the raw bytes.
        Install install(kStubLib);
        QProcessEnvironment env = offscreen(install);
        env.insert(QStringLiteral("QUILLMERE_STUB_MODE"), QStringLiteral("quit"));
        QProcess process;
        process.setProcessEnvironment(env);
        // The string after the command becomes $0, here the path of the host. The doubled
        // backslash leaves \377 for printf, which turns it into the single byte 0xff. Because of
        // exec the host replaces the shell, so the exit code checked below is the host's own.
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --x \"$(printf 'bad\\377')\" z"), install.exe});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        const auto records = install.records();
        QVERIFY(!records.isEmpty());
        QStringList received;
        for (const QJsonObject &o : records) {
            if (o.value(QStringLiteral("event")).toString() == u"main")
                for (const QJsonValue &v : o.value(QStringLiteral("arguments")).toArray())
                    received.append(v.toString());
        }
        // The bad argument arrives as an empty string in its old place, so "z" is still the third
        // one.
        QCOMPARE(received, (QStringList{"--x", "", "z"}));
    }

    void servicesRegisterInOrderBeforeTheEntryPoint()
    {
        Install install(kStubLib);
        QProcessEnvironment env = offscreen(install);
        env.insert(QStringLiteral("QUILLMERE_STUB_MODE"), QStringLiteral("quit"));
        const Outcome outcome = runHost(install, {}, env);
        QCOMPARE(outcome.code, 0);
        QStringList events;
        QJsonObject main;
        for (const QJsonObject &o : install.records()) {
            const QString event = o.value(QStringLiteral("event")).toString();
            // Registrations are listed by service name and the other events by their own, so a
            // single list shows the whole order: a service that is missing, doubled or late
            // changes it.
            events.append(event == u"register" ? o.value(QStringLiteral("name")).toString() : event);
            if (event == u"main")
                main = o;
        }
        QCOMPARE(events, (QStringList{"video_thumbnails", "protected_storage", "media_engine", "video_output",
                                      "screen_brightness", "sqlite", "window_control", "main", "shutdown"}));
        // The window exists, sized and titled, but is not shown before the application is in it.
        QCOMPARE(main.value(QStringLiteral("visible")).toBool(), false);
        QCOMPARE(main.value(QStringLiteral("title")).toString(), QStringLiteral("Quillmere Media Player"));
        QCOMPARE(main.value(QStringLiteral("width")).toInt(), 1280);
        QCOMPARE(main.value(QStringLiteral("height")).toInt(), 720);
        QCOMPARE(main.value(QStringLiteral("x")).toInt(), 10);
        QCOMPARE(main.value(QStringLiteral("y")).toInt(), 10);
        QCOMPARE(main.value(QStringLiteral("color")).toString(), QStringLiteral("#0a0a0a"));
        QCOMPARE(main.value(QStringLiteral("application")).toString(), QStringLiteral("Quillmere"));
        QCOMPARE(main.value(QStringLiteral("version")).toString(), QStringLiteral("1.2.2+16"));
        QCOMPARE(main.value(QStringLiteral("abi")).toInt(), 1);
        QVERIFY(main.value(QStringLiteral("hasEngine")).toBool());
    }

    void missingLibraryExitsWithOne()
    {
        // The braces matter: with round ones this line would declare a function.
        Install install{QString()};
        const Outcome outcome = runHost(install, {}, offscreen(install));
        QCOMPARE(outcome.status, QProcess::NormalExit);
        QCOMPARE(outcome.code, 1);
        QVERIFY2(outcome.errors.contains(QStringLiteral("application library")), qPrintable(outcome.errors));
    }

    void failingEntryPointExitsWithOne()
    {
        Install install(kStubLib);
        QProcessEnvironment env = offscreen(install);
        // The stub returns 3 in this mode, and the host is expected to turn that into its own exit
        // code 1.
        env.insert(QStringLiteral("QUILLMERE_STUB_MODE"), QStringLiteral("fail"));
        const Outcome outcome = runHost(install, {}, env);
        QCOMPARE(outcome.status, QProcess::NormalExit);
        QCOMPARE(outcome.code, 1);
    }

    void noDisplayExitsWithOneWithoutAbort()
    {
        Install install(kStubLib);
        QProcessEnvironment env = baseEnvironment(install);
        // Taking out the two display variables is not enough: a platform name or a session type
        // left over from the desktop could still steer the choice of platform.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(QLatin1String(name));
        const Outcome outcome = runHost(install, {}, env);
        QCOMPARE(outcome.status, QProcess::NormalExit); // an abort would be a crash exit (134)
        QCOMPARE(outcome.code, 1);
        QVERIFY2(outcome.errors.contains(QStringLiteral("display")), qPrintable(outcome.errors));
        // Nothing of the application ran.
        QVERIFY(install.records().isEmpty());
    }

    void unknownPlatformExitsWithOneWithoutAbort()
    {
        Install install(kStubLib);
        QProcessEnvironment env = baseEnvironment(install);
        // The name comes through the environment and has no fallback after it, so the check has
        // nothing else to choose and must name it in the message.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform"));
        const Outcome outcome = runHost(install, {}, env);
        QCOMPARE(outcome.status, QProcess::NormalExit);
        QCOMPARE(outcome.code, 1);
        QVERIFY2(outcome.errors.contains(QStringLiteral("nosuchplatform")), qPrintable(outcome.errors));
    }

    void realWindowUnderX11()
    {
        requireDisplay();
        Install install(kRealLib);
        const QString artifacts = qEnvironmentVariable("QUILLMERE_TEST_ARTIFACTS");
        // Without an artifacts folder the path stays empty and the probe gets no --grab option;
        // the figures of the grab are read from the "mapped" event in both cases.
        const QString grabPath = artifacts.isEmpty() ? QString() : artifacts + QStringLiteral("/first-grab.ppm");
        Probe probe(install, {}, onX11(install), grabPath);
        const QJsonObject mapped = probe.next();
        QCOMPARE(mapped.value(QStringLiteral("event")).toString(), QStringLiteral("mapped"));

        // The first grab after mapping is the splash background, not an empty (black) frame.
        const QJsonObject grab = mapped.value(QStringLiteral("grab")).toObject();
        const QJsonArray lo = grab.value(QStringLiteral("min")).toArray();
        const QJsonArray hi = grab.value(QStringLiteral("max")).toArray();
        QVERIFY2(grab.value(QStringLiteral("blackFraction")).toDouble() < 0.01,
                 qPrintable(QJsonDocument(grab).toJson(QJsonDocument::Compact)));
        // The window colour #0a0a0a is 10 in each channel, so the darkest and the brightest value
        // must lie between 5 and 40. An empty frame would have 0 as its minimum, and a frame with
        // bright content would exceed the maximum.
        QVERIFY2(lo[0].toInt() >= 5 && hi[0].toInt() <= 40,
                 qPrintable(QJsonDocument(grab).toJson(QJsonDocument::Compact)));

        const QString window = windowId(mapped);
        const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        // The X server's view of the geometry, read by a separate program: the same 10, 10, 1280
        // and 720 that the stub sees from inside.
        QCOMPARE(xwininfoValue(info, QStringLiteral("Absolute upper-left X")), 10);
        QCOMPARE(xwininfoValue(info, QStringLiteral("Absolute upper-left Y")), 10);
        QCOMPARE(xwininfoValue(info, QStringLiteral("Width")), 1280);
        QCOMPARE(xwininfoValue(info, QStringLiteral("Height")), 720);
        const QString name = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_NAME")});
        QVERIFY2(name.contains(QStringLiteral("= \"Quillmere Media Player\"")), qPrintable(name));
        const QString wmClass = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
        QVERIFY2(wmClass.contains(QStringLiteral("\"Quillmere\"")), qPrintable(wmClass));
        // xprop does not print an icon this large; the probe reads it.
        QCOMPARE(mapped.value(QStringLiteral("icon")).toArray(), (QJsonArray{256, 256}));

        // The root item follows the window.
        QCOMPARE(probe.command("resize 1000 600").value(QStringLiteral("event")).toString(), QStringLiteral("resized"));
        // The resize is answered before the application has necessarily handled it, so the trace
        // is polled.
        QTRY_VERIFY_WITH_TIMEOUT(install.traceSteps().contains(QStringLiteral("root-size 1000x600")), 10000);

        // Another process asks the window to close: the program ends with 0.
        QCOMPARE(probe.command("close").value(QStringLiteral("event")).toString(), QStringLiteral("sent"));
        const QJsonObject exited = probe.command("wait");
        QCOMPARE(exited.value(QStringLiteral("event")).toString(), QStringLiteral("exited"));
        QCOMPARE(exited.value(QStringLiteral("code")).toInt(), 0);

        // Registrations ran once, in order, before the root QML loaded; the first frame followed.
        const QStringList steps = install.traceSteps();
        const QString order = QStringLiteral("video_thumbnails,protected_storage,media_engine,video_output,"
                                             "screen_brightness,sqlite,window_control");
        QStringList hostCalls;
        for (const QString &step : steps) {
            // The prefix with its space is 14 characters long, so the rest is the bare service
            // name.
            if (step.startsWith(QStringLiteral("host-register ")))
                hostCalls.append(step.mid(14));
        }
        QCOMPARE(hostCalls.join(u','), order);
        // The whole text must match, so this one step already proves the complete list and its
        // order.
        const int lastRegistration = steps.indexOf(QStringLiteral("native-services ") + order);
        const int rootLoaded = steps.indexOf(QStringLiteral("root-loaded"));
        const int shown = steps.indexOf(QStringLiteral("window-shown"));
        const int firstFrame = steps.indexOf(QStringLiteral("first-frame"));
        // indexOf() gives -1 for a missing step, which would count as earlier than everything;
        // hence the test for zero or more. The next line needs none, as each index there must be
        // larger than one already known to be found.
        QVERIFY2(lastRegistration >= 0 && lastRegistration < rootLoaded, qPrintable(steps.join(u", ")));
        QVERIFY2(rootLoaded < shown && shown < firstFrame, qPrintable(steps.join(u", ")));
        QVERIFY(steps.contains(QStringLiteral("app-shutdown")));

        // The start-up sequence in its order, then the services, the root view, the first frame
        // and only after it the start of the run.
        const QStringList startup{QStringLiteral("native-services ") + order,
                                  QStringLiteral("error-filter"),
                                  QStringLiteral("fullscreen"),
                                  QStringLiteral("player-config"),
                                  QStringLiteral("tv-device"),
                                  QStringLiteral("network-protocols"),
                                  QStringLiteral("preferences"),
                                  QStringLiteral("services"),
                                  QStringLiteral("service preferences"),
                                  QStringLiteral("service database"),
                                  QStringLiteral("service active_user"),
                                  QStringLiteral("service router"),
                                  QStringLiteral("root-view"),
                                  QStringLiteral("root-loaded"),
                                  QStringLiteral("window-shown"),
                                  QStringLiteral("first-frame"),
                                  QStringLiteral("first-frame-seen"),
                                  QStringLiteral("run-start")};
        // Each step must come after the one before it, while other steps may lie between them.
        // Starting at -1 makes a missing first step fail too, as its index is not greater than -1.
        int previous = -1;
        for (const QString &step : startup) {
            const int at = steps.indexOf(step);
            QVERIFY2(at > previous, qPrintable(step + QStringLiteral(" out of order in: ") + steps.join(u", ")));
            previous = at;
        }
        // Searched in the joined text, so that the word is found within a longer step as well.
        QVERIFY(!steps.join(u',').contains(QStringLiteral("step-failed")));
    }

    void runNoticesAndSignInUnderX11()
    {
        requireDisplay();
        // Declared before the probe and so destroyed after it: the server is still there to take
        // the request that the host sends while closing.
        fake::FakeProviderThread vendor;
        QVERIFY(vendor.start());
        // Builds the list from the requests received so far each time it is called, which lets the
        // polling checks below see new ones.
        const auto actions = [&vendor] {
            QStringList list;
            for (const auto &request : vendor.provider()->requests(QStringLiteral("/activation.php")))
                list << request.queryValue(QStringLiteral("action"));
            return list;
        };
        Install install(kRealLib);
        QProcessEnvironment env = onX11(install);
        // Sends the activation requests to the local server. The two XDG folders keep the test
        // away from the user's own settings and make the host start without a profile.
        env.insert(QStringLiteral("QUILLMERE_VENDOR_URL"), vendor.provider()->baseUrl().toString());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), install.dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), install.dir.filePath(QStringLiteral("data")));
        Probe probe(install, {}, env);
        QCOMPARE(probe.next().value(QStringLiteral("event")).toString(), QStringLiteral("mapped"));

        // The run starts after the first frame.
        QTRY_COMPARE_WITH_TIMEOUT(actions(), QStringList{QStringLiteral("start")}, 20000);
        QVERIFY(install.traceMs(QStringLiteral("first-frame")) >= 0);

        // No profile: the splash screen stays its minimum time, then goes to sign-in.
        QTRY_VERIFY_WITH_TIMEOUT(install.traceSteps().contains(QStringLiteral("route /login")), 20000);
        // Both times count from the same first trace line, so their difference is how long the
        // splash screen stayed: "route /" at 300 and "route /login" at 1900 would give 1600, which
        // is enough.
        const double splashShown = install.traceMs(QStringLiteral("route /login")) - install.traceMs(QStringLiteral("route /"));
        QVERIFY2(splashShown >= 1450, qPrintable(QString::number(splashShown)));
        QVERIFY(!install.traceSteps().contains(QStringLiteral("route /home")));

        // Hidden by another client (as a window manager minimising it): the run ends; shown
        // again: a new run starts.
        QCOMPARE(probe.command("unmap").value(QStringLiteral("event")).toString(), QStringLiteral("unmapped"));
        // The complete list is compared, so an extra request fails here as well as a missing one.
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"start", "end"}), 20000);
        QCOMPARE(probe.command("map").value(QStringLiteral("event")).toString(), QStringLiteral("mapped-again"));
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"start", "end", "start"}), 20000);

        // Closed: the end of the run goes out before the process ends.
        QCOMPARE(probe.command("close").value(QStringLiteral("event")).toString(), QStringLiteral("sent"));
        const QJsonObject exited = probe.command("wait");
        QCOMPARE(exited.value(QStringLiteral("code")).toInt(), 0);
        // Not polled: the process has already ended, so a request that has not arrived by now was
        // not sent in time.
        QCOMPARE(actions(), (QStringList{"start", "end", "start", "end"}));
        QFile preferences(install.dir.filePath(QStringLiteral("config/Quillmere/preferences.json")));
        QVERIFY(preferences.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(preferences.readAll()).object().value(QStringLiteral("values")).toObject();
        // The default of true makes a missing entry fail: the flag must have been written as
        // false, not just be absent.
        QCOMPARE(values.value(QStringLiteral("activation_session_open")).toObject().value(QStringLiteral("value")).toBool(true),
                 false);
    }

    void ownMediaOnlyModeGoesHomeUnderX11()
    {
        requireDisplay();
        Install install(kRealLib);
        QDir(install.dir.path()).mkpath(QStringLiteral("config/Quillmere"));
        QFile preferences(install.dir.filePath(QStringLiteral("config/Quillmere/preferences.json")));
        // The settings must be on disk before the probe starts the host, as the route is chosen
        // during start-up. Closing the file writes out what is still buffered.
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"values": {"local_media_mode": {"type": "bool", "value": true}}, "version": 1})");
        preferences.close();
        QProcessEnvironment env = onX11(install);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), install.dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), install.dir.filePath(QStringLiteral("data")));
        Probe probe(install, {}, env);
        QCOMPARE(probe.next().value(QStringLiteral("event")).toString(), QStringLiteral("mapped"));
        // The redirect replaces the splash screen by the home hub before anything is drawn.
        const QStringList steps = install.traceSteps();
        const int home = steps.indexOf(QStringLiteral("route /home"));
        // The index must be found and also lie before the loading of the root. The trace needs no
        // polling, because the window is already mapped and these steps come earlier.
        QVERIFY2(home >= 0 && home < steps.indexOf(QStringLiteral("root-loaded")), qPrintable(steps.join(u", ")));
        QVERIFY(!steps.contains(QStringLiteral("route /")));
        // Something that must not happen cannot be polled for. Two seconds is longer than the 1450
        // ms that runNoticesAndSignInUnderX11 asks of the splash screen, so a late move to sign-in
        // would show.
        QTest::qWait(2000);
        QVERIFY(!install.traceSteps().contains(QStringLiteral("route /login")));
        probe.command("close");
        QCOMPARE(probe.command("wait").value(QStringLiteral("code")).toInt(), 0);
    }

    void stopRequestEndsTheRunCleanly()
    {
        requireDisplay();
        fake::FakeProviderThread vendor;
        QVERIFY(vendor.start());
        const auto actions = [&vendor] {
            QStringList list;
            for (const auto &request : vendor.provider()->requests(QStringLiteral("/activation.php")))
                list << request.queryValue(QStringLiteral("action"));
            return list;
        };
        Install install(kRealLib);
        QProcessEnvironment env = onX11(install);
        env.insert(QStringLiteral("QUILLMERE_VENDOR_URL"), vendor.provider()->baseUrl().toString());
        Probe probe(install, {}, env);
        QCOMPARE(probe.next().value(QStringLiteral("event")).toString(), QStringLiteral("mapped"));
        // Waits until the run has started; a stop request sent before that would leave no run to
        // end.
        QTRY_COMPARE_WITH_TIMEOUT(actions(), QStringList{QStringLiteral("start")}, 20000);
        // SIGTERM (end of the desktop session): exit 0 after an orderly shutdown.
        QCOMPARE(probe.command("term").value(QStringLiteral("event")).toString(), QStringLiteral("sent"));
        QCOMPARE(probe.command("wait").value(QStringLiteral("code")).toInt(), 0);
        // Checked at once after the exit: the notice of the end must have gone out while the host
        // was shutting down.
        QCOMPARE(actions(), (QStringList{"start", "end"}));
        QVERIFY(install.traceSteps().contains(QStringLiteral("app-shutdown")));
    }

    void windowScalesWithTheScaleFactor()
    {
        requireDisplay();
        Install install(kStubLib);
        QProcessEnvironment env = onX11(install);
        // Set after onX11(), whose base environment removes the variable.
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
        // In this mode the stub neither quits nor fails, so the window stays until the probe
        // closes it.
        env.insert(QStringLiteral("QUILLMERE_STUB_MODE"), QStringLiteral("stay"));
        Probe probe(install, {}, env);
        const QJsonObject mapped = probe.next();
        QCOMPARE(mapped.value(QStringLiteral("event")).toString(), QStringLiteral("mapped"));
        const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId(mapped)});
        // The logical geometry times 1.5, in device pixels: 10 becomes 15, 1280 becomes 1920 and
        // 720 becomes 1080. The position is scaled along with the size.
        QCOMPARE(xwininfoValue(info, QStringLiteral("Absolute upper-left X")), 15);
        QCOMPARE(xwininfoValue(info, QStringLiteral("Absolute upper-left Y")), 15);
        QCOMPARE(xwininfoValue(info, QStringLiteral("Width")), 1920);
        QCOMPARE(xwininfoValue(info, QStringLiteral("Height")), 1080);
        probe.command("close");
        QCOMPARE(probe.command("wait").value(QStringLiteral("code")).toInt(), 0);
    }

    // The same mapping as in the colour-scheme test of the single parts, here seen on the window:
    // 1 is dark, while 0 and 2 are light.
    void titleBarFollowsThePortal_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefer dark") << 1 << QStringLiteral("dark");
        QTest::newRow("no preference") << 0 << QStringLiteral("light");
        QTest::newRow("prefer light") << 2 << QStringLiteral("light");
    }

    void titleBarFollowsThePortal()
    {
        QFETCH(int, scheme);
        QFETCH(QString, expected);
        requireDisplay();
        // The bus, the portal and the probe are declared in the order they depend on each other,
        // so at the end the host goes first and the bus last.
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        StubPortal portal(bus.address(), scheme);
        // Without this check a stub that failed to start would show up later as a wrong title bar.
        QVERIFY(portal.isReady());
        Install install(kStubLib);
        QProcessEnvironment env = onX11(install);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("QUILLMERE_STUB_MODE"), QStringLiteral("stay"));
        Probe probe(install, {}, env);
        const QJsonObject mapped = probe.next();
        QCOMPARE(mapped.value(QStringLiteral("event")).toString(), QStringLiteral("mapped"));
        const QString window = windowId(mapped);
        // The property may be set after the window is mapped, so it is polled, with a fresh xprop
        // run each time.
        QTRY_COMPARE_WITH_TIMEOUT(gtkThemeVariant(window), expected, 5000);

        // A change of the desktop setting flips it.
        const int flipped = scheme == 1 ? 2 : 1;
        portal.set(flipped);
        QTRY_COMPARE_WITH_TIMEOUT(gtkThemeVariant(window), flipped == 1 ? QStringLiteral("dark") : QStringLiteral("light"),
                                  5000);
        probe.command("close");
        QCOMPARE(probe.command("wait").value(QStringLiteral("code")).toInt(), 0);
    }

    void titleBarUnchangedWithoutPortal_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("bus without portal") << true;
        QTest::newRow("no bus") << false;
    }

    void titleBarUnchangedWithoutPortal()
    {
        QFETCH(bool, withBus);
        requireDisplay();
        // Held by a pointer because one of the rows has no bus; the pointer is then null and the
        // address below is made up instead.
        std::unique_ptr<PrivateBus> bus;
        if (withBus)
            bus = std::make_unique<PrivateBus>();
        Install install(kStubLib);
        QProcessEnvironment env = onX11(install);
        // Without a bus the variable is still set, to a socket path in the install folder that
        // nobody creates. Leaving it as inherited would connect the host to the bus of the desktop
        // running the tests.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   bus ? bus->address() : QStringLiteral("unix:path=") + install.dir.filePath(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("QUILLMERE_STUB_MODE"), QStringLiteral("stay"));
        Probe probe(install, {}, env);
        const QJsonObject mapped = probe.next();
        QCOMPARE(mapped.value(QStringLiteral("event")).toString(), QStringLiteral("mapped"));
        // Gives the host time to set the property wrongly; a check right after mapping would pass
        // too early.
        QTest::qWait(700);
        const QString out = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId(mapped), QStringLiteral("_GTK_THEME_VARIANT")});
        // Absent either way: "not found" on the window, or the atom was never made on this server.
        QVERIFY2(out.contains(QStringLiteral("not found")) || out.contains(QStringLiteral("no such atom")),
                 qPrintable(out));
        probe.command("close");
        QCOMPARE(probe.command("wait").value(QStringLiteral("code")).toInt(), 0);
    }
};

QM_TEST_CLASS(TestHostProcess)
#include "tst_host_process.moc"
