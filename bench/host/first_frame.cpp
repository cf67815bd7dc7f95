// Starts the application N times (default 5) and measures, from just before the process is
// started to the first frame swapped on screen, using the host's start-up trace. Needs a display
// (e.g. Xvfb) and should run inside a D-Bus session (dbus-run-session), as on a desktop. With
// --cores N the program runs pinned to the first N CPUs (taskset).
//
// All runs share one home folder, like the starts of one user: the first start ever fills the
// shader caches (Qt's program binaries under ~/.cache), so it is reported apart as the cold start
// and the median is taken over the --runs starts after --warmup (default 1) unmeasured ones.
//
//   dbus-run-session -- bench_host_first_frame [--runs 5] [--warmup 1] [--cores 2] [--exe quillmere]
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QString cpuModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
        }
    }
    return QStringLiteral("unknown");
}

// The trace steps with their times, in order.
std::vector<std::pair<qint64, QString>> readTrace(const QString &path)
{
    std::vector<std::pair<qint64, QString>> steps;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return steps;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        if (space > 0)
            steps.emplace_back(line.left(space).toLongLong(), QString::fromUtf8(line.mid(space + 1)));
    }
    return steps;
}

std::optional<qint64> stepTime(const std::vector<std::pair<qint64, QString>> &steps, const QString &name)
{
    for (const auto &[time, step] : steps) {
        if (step == name)
            return time;
    }
    return std::nullopt;
}

// CPU time (user + system, all threads) the process has used so far, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    int warmup = 1;
    int cores = 0;
    QString exe = QStringLiteral(QUILLMERE_HOST_EXE);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--runs")
            runs = args[i + 1].toInt();
        else if (args[i] == u"--warmup")
            warmup = std::max(0, args[i + 1].toInt());
        else if (args[i] == u"--cores")
            cores = args[i + 1].toInt();
        else if (args[i] == u"--exe")
            exe = args[i + 1];
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_host_first_frame needs an X display (run it under Xvfb)\n");
        return 1;
    }

    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        std::fprintf(stderr, "note: no D-Bus session; each start launches one (run under dbus-run-session)\n");
    std::printf("CPU: %s, nproc %d%s\n", qPrintable(cpuModel()), QThread::idealThreadCount(),
                cores > 0 ? qPrintable(QStringLiteral(", pinned to %1 cores").arg(cores)) : "");
    QTemporaryDir dir;
    std::vector<double> firstFrames;
    std::vector<double> cpuTimes;
    for (int run = 0; run < runs + warmup; ++run) {
        const QString trace = dir.filePath(QStringLiteral("trace-%1.txt").arg(run));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMERE_STARTUP_TRACE"), trace);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QString program = exe;
        QStringList programArgs;
        if (cores > 0) {
            program = QStringLiteral("taskset");
            programArgs = {QStringLiteral("-c"), QStringLiteral("0-%1").arg(cores - 1), exe};
        }
        const qint64 start = monotonicNs();
        process.start(program, programArgs);
        std::optional<qint64> frame;
        std::vector<std::pair<qint64, QString>> steps;
        double cpu = -1;
        while (monotonicNs() - start < 30'000'000'000LL) {
            steps = readTrace(trace);
            frame = stepTime(steps, QStringLiteral("first-frame"));
            if (frame) {
                cpu = cpuMs(process.processId());
                break;
            }
            if (process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(5);
        }
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(2000);
        if (!frame) {
            std::fprintf(stderr, "run %d: no first frame\n", run + 1);
            return 1;
        }
        const double ms = double(*frame - start) / 1e6;
        const bool measured = run >= warmup;
        if (measured)
            firstFrames.push_back(ms);
        const auto at = [&](const char *name) {
            const auto t = stepTime(steps, QLatin1String(name));
            return t ? double(*t - start) / 1e6 : -1.0;
        };
        if (measured)
            cpuTimes.push_back(cpu);
        const QString label = measured ? QStringLiteral("run %1").arg(run - warmup + 1)
                                       : (run == 0 ? QStringLiteral("cold start (warm-up)") : QStringLiteral("warm-up"));
        std::printf("%s: first frame %.0f ms, CPU used %.0f ms (main %.0f, library %.0f, window %.0f, root QML "
                    "%.0f, shown %.0f)\n",
                    qPrintable(label), ms, cpu, at("host-start"), at("library-loaded"), at("window-created"),
                    at("root-loaded"), at("window-shown"));
    }
    std::vector<double> sorted = firstFrames;
    std::sort(sorted.begin(), sorted.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    if (sorted.empty())
        return 1;
    std::printf("median first frame: %.0f ms over %d runs (goal: 1000 ms; min %.0f, max %.0f); median CPU used "
                "until then: %.0f ms; load average %.1f\n",
                sorted[sorted.size() / 2], runs, sorted.front(), sorted.back(), cpuTimes[cpuTimes.size() / 2],
                load[0]);
    return 0;
}
