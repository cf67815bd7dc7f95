#pragma once

#include <QElapsedTimer>

#include <array>
#include <atomic>
#include <memory>

// Time spent per step of the synchronisation, summed over a run (benchmarks and diagnostics).
// Optional everywhere: without one nothing is measured.
class SyncMetrics {
public:
    enum Stage {
        ListDecode,      // list requests: download and decoding into records
        RowBuilding,     // rows built in workers (the wait for them)
        CatalogueWrites, // section and playlist writes
        GuideTotal,      // guide download, parse and writes together
        GuideWrites,     // waits for the guide's chunk writes (the reader runs meanwhile)
        GuideSwap,       // the new guide put in place, its indexes built
        PruneVacuum,     // pruning ended programmes and compacting the file
        PlaylistRead,    // waiting for the playlist reader's next event
        StageCount
    };

    void add(Stage stage, qint64 nanoseconds) { m_nanos[stage].fetch_add(nanoseconds, std::memory_order_relaxed); }
    double seconds(Stage stage) const { return double(m_nanos[stage].load(std::memory_order_relaxed)) / 1e9; }
    void reset()
    {
        for (auto &n : m_nanos)
            n.store(0);
    }

    // Adds the time from its creation to its end (or to stop()) to a stage.
    class Span {
    public:
        Span(const std::shared_ptr<SyncMetrics> &metrics, Stage stage) : m_metrics(metrics.get()), m_stage(stage)
        {
            if (m_metrics)
                m_timer.start();
        }
        ~Span() { stop(); }
        Span(const Span &) = delete;
        Span &operator=(const Span &) = delete;
        void stop()
        {
            if (m_metrics)
                m_metrics->add(m_stage, m_timer.nsecsElapsed());
            m_metrics = nullptr;
        }

    private:
        SyncMetrics *m_metrics;
        Stage m_stage;
        QElapsedTimer m_timer;
    };

private:
    std::array<std::atomic<qint64>, StageCount> m_nanos{};
};
