// quillmere-bench m3u FILE [--stream]
// quillmere-bench xmltv FILE [--worker] [--no-tokenize]
// Read a playlist or a guide with the application's readers (classification and records
// included, no database) and print {"entries","bytes","seconds","peak_rss_kb","rss_idle_kb",...}.
// By default the reading runs on this thread, as inside the reader's worker; --stream and
// --worker go through the worker thread and channel the application uses.
#include "bench_command.h"
#include "bench_util.h"

#include "data/datasources/remote/m3u/m3u_file_reader.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xmltv/xmltv_reader.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <cstdio>

namespace {

// Times the M3U and XMLTV readers on a single file and reports size, entries, time and memory as a
// JSON line. Both commands share a pattern: bring the file into the page cache and note idle
// memory before the clock starts, count what the reader hands over without keeping it, and take
// the times as soon as reading ends. The direct mode calls the reader on this thread, while the
// stream and worker modes wait for a coroutine. Exit codes are 2 for wrong usage and 1 for a
// reported reading error.
struct M3uCounts {
    qint64 entries = 0;
    qint64 live = 0;
    qint64 vod = 0;
    qint64 series = 0;
    QString error;

    // Adds each comparison as 0 or 1, so a batch of two Live items and one Vod item raises entries
    // by 3, live by 2 and vod by 1. An item of none of the three types would count in entries
    // alone. A later error replaces an earlier one, and events of other kinds are ignored.
    void add(const M3uParseEvent &event)
    {
        if (const auto *batch = std::get_if<M3uBatchEvent>(&event)) {
            entries += batch->items.size();
            for (const M3uItem &item : batch->items) {
                live += item.type == M3uItemType::Live;
                vod += item.type == M3uItemType::Vod;
                series += item.type == M3uItemType::Series;
            }
        } else if (const auto *e = std::get_if<M3uErrorEvent>(&event)) {
            error = e->message;
        }
    }
};

int runM3u(const QStringList &args)
{
    const QStringList files = Bench::positional(args, {});
    if (files.size() != 1) {
        std::fprintf(stderr, "usage: quillmere-bench m3u FILE [--stream]\n");
        return 2;
    }
    const QString path = files.first();
    const bool stream = Bench::flag(args, QStringLiteral("--stream"));
    const qint64 bytes = Bench::warmPageCache(path);
    const qint64 idle = Bench::rssKb();

    M3uCounts counts;
    const double cpuStart = Bench::cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    if (stream) {
        M3uParser parser(nullptr);
        auto events = parser.parseFromFileStream(path);
        // The coroutine reaches its variables through a temporary lambda, so it has to end within
        // this statement; waitFor blocks until it does. The loop stops at the first empty event.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            while (auto event = co_await events->next())
                counts.add(*event);
        }());
    } else {
        M3uFileReader::read(path, [&counts](M3uParseEvent &&event) {
            counts.add(event);
            return true;
        });
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = Bench::cpuSeconds() - cpuStart;
    // The direct reader's callback returns true even for an error event, so the error is kept in
    // counts and turned into exit code 1 here, with no JSON line.
    if (!counts.error.isEmpty()) {
        std::fprintf(stderr, "m3u: %s\n", qPrintable(counts.error));
        return 1;
    }
    Bench::printJsonLine({
        {"entries", counts.entries},
        {"bytes", bytes},
        {"seconds", seconds},
        {"peak_rss_kb", Bench::peakRssKb()},
        {"rss_idle_kb", idle},
        {"live", counts.live},
        {"vod", counts.vod},
        {"series", counts.series},
        {"cpu_seconds", cpu},
        {"mode", stream ? "stream" : "reader"},
    });
    return 0;
}

int runXmltv(const QStringList &args)
{
    const QStringList files = Bench::positional(args, {});
    if (files.size() != 1) {
        std::fprintf(stderr, "usage: quillmere-bench xmltv FILE [--worker] [--no-tokenize]\n");
        return 2;
    }
    const QString path = files.first();
    const bool worker = Bench::flag(args, QStringLiteral("--worker"));
    const qint64 bytes = Bench::warmPageCache(path);
    const qint64 idle = Bench::rssKb();

    qint64 programmes = 0;
    qint64 channels = 0;
    qint64 expected = -1;
    double countSeconds = 0;
    double cpuStart = Bench::cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    try {
        if (worker) {
            const EpgParseSummary summary = QCoro::waitFor(EpgParser::parseFileInWorker(
                path, [&](EpgChunk chunk) -> QCoro::Task<> {
                    programmes += chunk.programs.size();
                    channels += chunk.channels.size();
                    co_return;
                }));
            expected = summary.expectedPrograms;
        } else {
            // The count has to come first because parseFile takes it. The timer is not restarted,
            // so seconds covers both passes: 2 s of counting and 8 s of parsing give count_seconds
            // 2 and seconds 10.
            expected = XmltvReader::countProgrammes(path);
            countSeconds = double(timer.nsecsElapsed()) / 1e9;
            XmltvReader::parseFile(path, [&](EpgChunk &&chunk) {
                programmes += chunk.programs.size();
                channels += chunk.channels.size();
                return true;
            }, expected);
        }
    } catch (const EpgError &e) {
        std::fprintf(stderr, "xmltv: %s\n", qPrintable(e.message()));
        return 1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = Bench::cpuSeconds() - cpuStart;

    double tokenizeSeconds = 0;
    double tokenizeCpu = 0;
    // Runs after seconds and cpu are fixed, so it does not add to them; without this pass both
    // tokenize figures stay 0. The peak memory is read later, so it includes this pass.
    if (!Bench::flag(args, QStringLiteral("--no-tokenize"))) {
        cpuStart = Bench::cpuSeconds();
        timer.restart();
        XmltvReader::tokenizeFile(path);
        tokenizeSeconds = double(timer.nsecsElapsed()) / 1e9;
        tokenizeCpu = Bench::cpuSeconds() - cpuStart;
    }

    QJsonObject result{
        {"entries", programmes},
        {"bytes", bytes},
        {"seconds", seconds},
        {"peak_rss_kb", Bench::peakRssKb()},
        {"rss_idle_kb", idle},
        {"tokenize_seconds", tokenizeSeconds},
        {"cpu_seconds", cpu},
        {"tokenize_cpu_seconds", tokenizeCpu},
        {"channels", channels},
        {"counted_programmes", expected},
        {"mode", worker ? "worker" : "reader"},
    };
    // Worker mode has no figure of its own for counting, so the key is left out rather than
    // printed as 0.
    if (!worker)
        result.insert("count_seconds", countSeconds);
    Bench::printJsonLine(result);
    return 0;
}

} // namespace

QM_BENCH_COMMAND(m3u, QStringLiteral("m3u"), QStringLiteral("FILE [--stream]"),
                 QStringLiteral("Read an M3U playlist with the application's reader (classification included)."),
                 runM3u)
QM_BENCH_COMMAND(xmltv, QStringLiteral("xmltv"), QStringLiteral("FILE [--worker] [--no-tokenize]"),
                 QStringLiteral("Count and read an XMLTV guide with the application's reader; also times expat alone."),
                 runXmltv)
