// External subtitles:
//  1. reading a generated 5 MB SubRip file (about 50,000 cues) as UTF-8 and as Windows-1252:
//     decode, parse and the segment index; median of 10;
//  2. the lookup of the frame tick at 1k, 10k, 100k and 1M cues: nanoseconds per lookup and the
//     allocations it makes (counted by the global operator new).
// Run: taskset -c 0,1 ./bench_subtitles
#include "core/models/srt_subtitle_model.h"
#include "core/services/player/srt_parser_service.h"
#include "core/utils/text/legacy_encoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

namespace {
std::atomic<long long> g_allocations{0};
}

void *operator new(std::size_t size)
{
    ++g_allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

using std::chrono::microseconds;

QString timecode(qint64 ms)
{
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// About `bytes` of cues with two lines of accented text each.
QString generated(qsizetype bytes, int *count)
{
    QString text;
    qint64 t = 0;
    int i = 0;
    QRandomGenerator random(5);
    while (text.size() < bytes) {
        ++i;
        t += 500 + random.bounded(2500);
        const qint64 end = t + 800 + random.bounded(3000);
        text += QString::number(i) + u'\n' + timecode(t) + QStringLiteral(" --> ") + timecode(end) + u'\n'
            + QStringLiteral("<i>Réplique numéro %1</i> – “déjà vu”\nSecond line of cue %1\n\n").arg(i);
    }
    *count = i;
    return text;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QByteArray windows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const auto &high = LegacyEncoding::windows1252High();
    for (QChar c : text) {
        const auto it = std::find(high.begin(), high.end(), c.unicode());
        bytes.append(it != high.end() ? char(0x80 + (it - high.begin())) : char(c.unicode()));
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 0;
    const QString text = generated(5 * 1024 * 1024, &count);
    const QByteArray utf8 = text.toUtf8();
    const QByteArray legacy = windows1252(text);
    for (const auto &[label, bytes] : {std::pair{"UTF-8", utf8}, std::pair{"Windows-1252", legacy}}) {
        std::vector<double> ms;
        std::vector<double> cpuMs;
        qsizetype cues = 0;
        for (int run = 0; run < 10; ++run) {
            QElapsedTimer timer;
            const double cpuBefore = threadCpuMs();
            timer.start();
            const std::optional<SrtSubtitleData> data = SrtParserService::parseBytes(bytes, QStringLiteral("bench"));
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpuMs.push_back(threadCpuMs() - cpuBefore);
            cues = data ? data->size() : 0;
        }
        // The thread's CPU time beside the wall time: on a shared machine the wall time also
        // counts the waits for a core.
        std::printf("read %s: %.1f MB, %lld cues: median %.1f ms (min %.1f, max %.1f) of 10, CPU median %.1f ms\n",
                    label, double(bytes.size()) / 1e6, qint64(cues), median(ms), *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()), median(cpuMs));
    }

    for (const int n : {1000, 10000, 100000, 1000000}) {
        QList<SrtCue> cues;
        cues.reserve(n);
        qint64 t = 0;
        QRandomGenerator random(n);
        for (int i = 0; i < n; ++i) {
            t += 200 + random.bounded(3000);
            cues.append(SrtCue{i + 1, microseconds(t * 1000), microseconds((t + 500 + random.bounded(4000)) * 1000),
                               QStringLiteral("x")});
        }
        const SrtSubtitleData data = SrtSubtitleData::fromCues(cues);
        // Frame ticks of a playback at 60 frames a second, then random positions.
        std::vector<qint64> probes;
        for (qint64 us = 0; us < t * 1000 && probes.size() < 2'000'000; us += 16667)
            probes.push_back(us);
        for (int i = 0; i < 1'000'000; ++i)
            probes.push_back(qint64(random.bounded(double(t)) * 1000));
        long long found = 0;
        const long long before = g_allocations.load();
        QElapsedTimer timer;
        timer.start();
        for (const qint64 us : probes)
            found += data.segmentAt(microseconds(us));
        const double ns = double(timer.nsecsElapsed()) / double(probes.size());
        const long long allocations = g_allocations.load() - before;
        std::printf("lookup at %7d cues: %.1f ns per lookup over %zu lookups, %lld allocations (checksum %lld)\n", n, ns,
                    probes.size(), allocations, found);
    }
    return 0;
}
