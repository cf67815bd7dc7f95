// Decoding a provider's movie list: time, peak memory and the longest stall of the calling
// (UI) thread. The list comes from the fake provider running as a separate process, so its
// buffers do not count in this process's memory.
//
//   bench_vod_list [--vod N] [--rounds R] [--system-tz]
//   bench_vod_list --repeat N [--helpers H] [--file BODY.json] [--system-tz]
//
// Prints one JSON line per measurement and the machine (CPU model, cores, simdjson kernels,
// helper threads). Like the application, it first lets the C library cache the local time
// zone (records carry local date-times); --system-tz leaves TZ as it is to show the cost
// without it. --repeat N only decodes the list N times on this thread, with H helper threads
// (default: the decoder's choice), from the provider or a saved body (for a profiler).
#include "core/network/http_client.h"
#include "data/database/schema/sql_value.h"
#include "data/datasources/remote/common/json_list_decoder.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>

namespace {

qint64 statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the peak resident size so that VmHWM measures from now on.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

QString cpuModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return QStringLiteral("unknown");
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The longest gap between ticks of a 10 ms timer on this thread, in wall time and in this
// thread's own CPU time (the latter leaves out time the machine gave to other processes).
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_maxGapNs = 0;
        m_maxCpuMs = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_timer.start();
    }
    // Wall gap, CPU gap (ms).
    std::pair<double, double> stop()
    {
        m_timer.stop();
        tick();
        return {double(m_maxGapNs) / 1e6, m_maxCpuMs};
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        m_maxGapNs = std::max(m_maxGapNs, now - m_last);
        m_maxCpuMs = std::max(m_maxCpuMs, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGapNs = 0;
    double m_lastCpu = 0;
    double m_maxCpuMs = 0;
};

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

int main(int argc, char **argv)
{
    bool systemTz = false;
    for (int i = 1; i < argc; ++i)
        systemTz = systemTz || std::strcmp(argv[i], "--system-tz") == 0;
    if (!systemTz)
        db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    int vodCount = 100000;
    int rounds = 3;
    int repeat = 0;
    int helpers = -1;
    QString bodyFile;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--vod")
            vodCount = args[i + 1].toInt();
        else if (args[i] == u"--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == u"--repeat")
            repeat = args[i + 1].toInt();
        else if (args[i] == u"--helpers")
            helpers = args[i + 1].toInt();
        else if (args[i] == u"--file")
            bodyFile = args[i + 1];
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(QUILLMERE_FAKE_PROVIDER),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--vod"), QString::number(vodCount),
                  QStringLiteral("--live"), QStringLiteral("10"), QStringLiteral("--series"), QStringLiteral("10")});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the fake provider did not start\n");
        return 1;
    }
    const QString base = QString::fromLatin1(server.readLine().trimmed()).section(u' ', 1, 1);

    std::printf("{\"cpu\":\"%s\",\"cores\":%d,\"simdjson_structural\":\"%s\",\"simdjson_ondemand\":\"%s\","
                "\"decode_helpers\":%d,\"tz\":\"%s\"}\n",
                qPrintable(cpuModel()), QThread::idealThreadCount(), qPrintable(JsonListDecoder::activeKernel()),
                qPrintable(JsonListDecoder::builtinKernel()), JsonListDecoder::defaultHelpers(qsizetype(1) << 30),
                qgetenv("TZ").constData());

    HttpClient http;
    XtreamCodesClient client(&http);
    const QString user = QStringLiteral("user");
    const QString pass = QStringLiteral("pass");
    StallMeter meter;
    const WorkerUtils::JsonObjectReader<XtreamVodStream> reader{XtreamVodStream::jsonKeys(), &XtreamVodStream::fromFields};

    // --repeat N: only the record decoding on this thread, N times.
    if (repeat > 0) {
        QByteArray body;
        if (bodyFile.isEmpty()) {
            body = run(http.get(QUrl(base + QStringLiteral("/player_api.php")),
                                {{QStringLiteral("username"), user},
                                 {QStringLiteral("password"), pass},
                                 {QStringLiteral("action"), QStringLiteral("get_vod_streams")}}))
                       .body;
        } else {
            QFile file(bodyFile);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(bodyFile));
                return 1;
            }
            body = file.readAll();
        }
        body.reserve(body.size() + JsonListDecoder::kPadding); // as the worker does
        server.kill();
        server.waitForFinished();
        JsonListDecoder::BatchOptions options;
        options.helpers = helpers;
        for (int i = 0; i < repeat; ++i) {
            const double cpu0 = processCpuSeconds();
            QElapsedTimer timer;
            timer.start();
            const auto records = WorkerUtils::readJsonList(body, reader, options);
            std::printf("{\"what\":\"records\",\"items\":%lld,\"seconds\":%.3f,\"process_cpu_seconds\":%.3f}\n",
                        qlonglong(records.items.size()), double(timer.nsecsElapsed()) / 1e9,
                        processCpuSeconds() - cpu0);
        }
        return 0;
    }

    // Scheduling noise: the longest gap of an idle event loop over two seconds.
    {
        meter.start();
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
        const auto [wall, cpu] = meter.stop();
        std::printf("{\"what\":\"idle-baseline\",\"max_ui_gap_ms\":%.1f,\"max_ui_busy_cpu_ms\":%.1f,\"loadavg\":\"%s\"}\n",
                    wall, cpu, qPrintable(loadAverage()));
    }

    for (int round = 1; round <= rounds; ++round) {
        // The body alone, then its decoding as the client does it (worker, whole-document check).
        QByteArray body = run(http.get(QUrl(base + QStringLiteral("/player_api.php")),
                                       {{QStringLiteral("username"), user},
                                        {QStringLiteral("password"), pass},
                                        {QStringLiteral("action"), QStringLiteral("get_vod_streams")}}))
                              .body;
        const qint64 bytes = body.size();
        const qint64 rssBefore = statusKb("VmRSS:");
        resetPeak();
        meter.start();
        QElapsedTimer timer;
        timer.start();
        auto decoded = run(WorkerUtils::parseJsonListInWorker(reader, std::move(body), QStringLiteral("bench")));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const auto [stallMs, busyMs] = meter.stop();
        const qint64 peak = statusKb("VmHWM:");
        std::printf("{\"round\":%d,\"what\":\"decode\",\"items\":%lld,\"bytes\":%lld,\"seconds\":%.3f,"
                    "\"peak_rss_growth_mb\":%.1f,\"max_ui_gap_ms\":%.1f,\"max_ui_busy_cpu_ms\":%.1f}\n",
                    round, qlonglong(decoded.items.size()), qlonglong(bytes), seconds,
                    double(peak - rssBefore) / 1024.0, stallMs, busyMs);
        decoded = {};

        // The transfer alone.
        meter.start();
        timer.restart();
        QByteArray fetched = run(http.get(QUrl(base + QStringLiteral("/player_api.php")),
                                          {{QStringLiteral("username"), user},
                                           {QStringLiteral("password"), pass},
                                           {QStringLiteral("action"), QStringLiteral("get_vod_streams")}}))
                                 .body;
        const double fetchSeconds = double(timer.nsecsElapsed()) / 1e9;
        const auto [fetchWall, fetchCpu] = meter.stop();
        std::printf("{\"round\":%d,\"what\":\"fetch\",\"bytes\":%lld,\"seconds\":%.3f,\"max_ui_gap_ms\":%.1f,"
                    "\"max_ui_busy_cpu_ms\":%.1f}\n",
                    round, qlonglong(fetched.size()), fetchSeconds, fetchWall, fetchCpu);
        fetched = QByteArray();

        // End to end: request, transfer and decoding through the client.
        const qint64 rssBefore2 = statusKb("VmRSS:");
        resetPeak();
        meter.start();
        timer.restart();
        const QList<XtreamVodStream> movies = run(client.getVodStreams(base, user, pass));
        const double seconds2 = double(timer.nsecsElapsed()) / 1e9;
        const auto [stall2, busy2] = meter.stop();
        const qint64 peak2 = statusKb("VmHWM:");
        std::printf("{\"round\":%d,\"what\":\"fetch+decode\",\"items\":%lld,\"seconds\":%.3f,"
                    "\"peak_rss_growth_mb\":%.1f,\"max_ui_gap_ms\":%.1f,\"max_ui_busy_cpu_ms\":%.1f}\n",
                    round, qlonglong(movies.size()), seconds2, double(peak2 - rssBefore2) / 1024.0, stall2, busy2);
    }

    // Costs on one thread (CPU time of this thread, unaffected by other load): the checking
    // walk alone, and the records with no helper thread.
    {
        QByteArray body = run(http.get(QUrl(base + QStringLiteral("/player_api.php")),
                                       {{QStringLiteral("username"), user},
                                        {QStringLiteral("password"), pass},
                                        {QStringLiteral("action"), QStringLiteral("get_vod_streams")}}))
                              .body;
        body.reserve(body.size() + JsonListDecoder::kPadding);
        double t0 = threadCpuMs();
        qsizetype n = 0;
        JsonListDecoder::forEachObject(body, {}, [&](const FlatJsonFields &) { ++n; });
        std::printf("{\"what\":\"check-only\",\"items\":%lld,\"cpu_seconds\":%.3f}\n", qlonglong(n),
                    (threadCpuMs() - t0) / 1e3);
        JsonListDecoder::BatchOptions oneThread;
        oneThread.helpers = 0;
        for (int i = 1; i <= 3; ++i) {
            t0 = threadCpuMs();
            const auto records = WorkerUtils::readJsonList(body, reader, oneThread);
            std::printf("{\"what\":\"records-one-thread\",\"run\":%d,\"items\":%lld,\"cpu_seconds\":%.3f}\n", i,
                        qlonglong(records.items.size()), (threadCpuMs() - t0) / 1e3);
        }
    }

    // For comparison: Qt JSON on the same body, on this thread.
    {
        const QByteArray body = run(http.get(QUrl(base + QStringLiteral("/player_api.php")),
                                             {{QStringLiteral("username"), user},
                                              {QStringLiteral("password"), pass},
                                              {QStringLiteral("action"), QStringLiteral("get_vod_streams")}}))
                                    .body;
        QElapsedTimer timer;
        timer.start();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        std::printf("{\"what\":\"qt-json-parse-only\",\"items\":%lld,\"seconds\":%.3f}\n",
                    qlonglong(doc.array().size()), double(timer.nsecsElapsed()) / 1e9);
    }

    server.kill();
    server.waitForFinished();
    return 0;
}
