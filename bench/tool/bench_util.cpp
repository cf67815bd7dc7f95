/*
 * Supplies the benchmark commands with process figures, file sizes, argument parsing, an event
 * loop wait and a child process for the fake provider. The free functions keep no state between
 * calls; ProviderProcess owns its child for as long as the object lives. Missing options yield an
 * empty optional or a fallback, while an unreadable file, a timeout or a provider that does not
 * start throws std::runtime_error.
 */
#include "bench_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <sys/resource.h>
#include <stdexcept>
#include <vector>

namespace {

// Finds the line by its name and colon, then takes the first word after it: "VmRSS:   1234 kB"
// gives 1234. Returns -1 when the file cannot be opened or has no such line.
qint64 statusField(const char *name)
{
    // /proc files report no size: read to the end instead of testing atEnd().
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

namespace Bench {

qint64 rssKb()
{
    return statusField("VmRSS");
}

// The peak never falls by itself, so the difference of two readings shows only growth beyond the
// earlier peak.
qint64 peakRssKb()
{
    return statusField("VmHWM");
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

qint64 warmPageCache(const QString &path)
{
    QFile file(path);
    // Unbuffered, so QFile keeps no second copy; the 64 KiB buffer is reused for the whole file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()).toStdString());
    std::vector<char> buffer(1 << 16);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

void printJsonLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

// Uses the first occurrence of the name and takes the next argument as it stands; a name in last
// place counts as absent.
std::optional<QString> option(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    return args.at(at + 1);
}

int intOption(const QStringList &args, const QString &name, int fallback)
{
    const std::optional<QString> value = option(args, name);
    return value ? value->toInt() : fallback;
}

// Tests the condition first, so one that already holds returns without running events. The timeout
// is checked between rounds of events, so a handler that blocks can overrun it.
void waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            throw std::runtime_error("timed out");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

qint64 databaseBytes(const QString &path)
{
    qint64 total = 0;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        total += QFileInfo(path + suffix).size();
    return total;
}

bool flag(const QStringList &args, const QString &name)
{
    return args.contains(name);
}

// With "--db" listed as taking a value, "a --db d --x b" gives "a" and "b". An option missing from
// that list loses only its own name, and its value is kept as positional.
QStringList positional(const QStringList &args, const QStringList &optionsWithValue)
{
    QStringList out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (optionsWithValue.contains(args.at(i))) {
            ++i;
            continue;
        }
        if (args.at(i).startsWith(QLatin1String("--")))
            continue;
        out << args.at(i);
    }
    return out;
}

} // namespace Bench

namespace Bench {

ProviderProcess::ProviderProcess(const QString &program, const QStringList &arguments)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error(QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString()).toStdString());
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    // Output may arrive in pieces, so it is collected until a full line is there, the process ends
    // or 30 seconds pass.
    while (!output.contains('\n') && waited.elapsed() < 30000) {
        m_process.waitForReadyRead(1000);
        output += m_process.readAllStandardOutput();
        if (m_process.state() != QProcess::Running)
            break;
    }
    const QByteArray first = output.left(output.indexOf('\n'));
    if (!first.startsWith("listening "))
        throw std::runtime_error("the fake provider did not start: " + first.toStdString());
    // Skips the ten characters of "listening "; the rest of the line is the base address.
    m_base = QString::fromUtf8(first.mid(10)).trimmed();
}

// Asks the child to end, and kills it if it is still running after five seconds.
ProviderProcess::~ProviderProcess()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

} // namespace Bench
