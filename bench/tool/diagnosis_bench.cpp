// quillmere-bench diagnosis [--playlist-mb N] [--provider PROGRAM]
// Diagnoses a playlist account whose playlist is a large file on loopback (200 MB by default),
// served by the fake provider as a program of its own. Prints one JSON line: the seconds the
// diagnosis took, its outcome, and how far the peak RSS rose (the probes read at most 1 MiB).
#include "bench_command.h"
#include "bench_util.h"

#include "data/diagnosis/diagnosis_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#ifndef QM_FAKE_PROVIDER_PATH
#define QM_FAKE_PROVIDER_PATH "quillmere-fake-provider"
#endif

namespace {

int run(const QStringList &args)
{
    const int megabytes = Bench::option(args, QStringLiteral("--playlist-mb")).value_or(QStringLiteral("200")).toInt();
    const QString program = Bench::option(args, QStringLiteral("--provider")).value_or(QStringLiteral(QM_FAKE_PROVIDER_PATH));
    QTemporaryDir folder;
    QFile playlist(folder.filePath(QStringLiteral("big.m3u")));
    if (!playlist.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the playlist");
    const QByteArray entry = "#EXTINF:-1 tvg-id=\"ch\" group-title=\"News\",Channel\nhttp://tv.example/live/u/p/1.ts\n";
    playlist.write("#EXTM3U\n");
    const qint64 target = qint64(megabytes) * 1024 * 1024;
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += entry;
    for (qint64 written = 0; written < target; written += block.size())
        playlist.write(block);
    playlist.close();

    Bench::ProviderProcess provider(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--static"),
                                              folder.path()});
    const QString url = provider.base() + QStringLiteral("/static/big.m3u");

    DiagnosisSettings settings;
    settings.internetHost = QStringLiteral("localhost");
    ConnectionTarget account;
    account.serverUrl = url;
    account.isXtream = false;
    // The service's client exists before the measurement.
    DiagnosisService &service = DiagnosisService::instance();
    const qint64 rssBefore = Bench::peakRssKb();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<DiagnosisRun> diagnosis(service.diagnoseConnection(account, settings));
    while (!diagnosis->isFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (timer.elapsed() > 120000)
            throw std::runtime_error("the diagnosis did not finish");
    }
    const double seconds = timer.elapsed() / 1000.0;
    QJsonObject steps;
    for (const DiagnosisStep &step : diagnosis->steps())
        steps.insert(step.id, diagnosisStatusName(step.status));
    Bench::printJsonLine({{"command", "diagnosis"},
                          {"playlist_bytes", double(QFileInfo(playlist).size())},
                          {"seconds", seconds},
                          {"steps", steps},
                          {"peak_rss_rise_kb", double(Bench::peakRssKb() - rssBefore)},
                          {"peak_rss_kb", double(Bench::peakRssKb())}});
    return 0;
}

} // namespace

QM_BENCH_COMMAND(diagnosis, QStringLiteral("diagnosis"), QStringLiteral("[--playlist-mb N] [--provider PROGRAM]"),
                 QStringLiteral("diagnose a playlist account whose playlist is a large file on loopback"), run)
