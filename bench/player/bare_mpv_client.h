#pragma once

// What the player benchmarks share: a bare libmpv client drawing into a video view of the
// application (the baseline every player path is measured against), the clock, the event loop
// run until something holds, medians, and the alternating order of paired runs.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class MpvVideoOutput;

namespace benchplayer {

// Monotonic nanoseconds.
qint64 nowNs();

// Runs an event loop until `done` holds (polled every millisecond) or the time-out passes.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000);

struct Sample {
    double openMs = 0;   // from the open request to the first frame
    double createMs = 0; // from the player's creation to the first frame
};

// A bare client: mpv_create, the options the application sets (same mpv.conf folder and user
// agent), the same render bridge into `view`, loadfile, the first frame drawn; then it is
// taken down in libmpv's order. None when no frame came.
std::optional<Sample> runBare(MpvVideoOutput *view, const QString &url, const QString &configDir,
                              const QString &userAgent);

double median(std::vector<double> values);

// `runs` rounds of `a` and `b` in the order A B, B A, A B, ...: the teardown of the run before
// is neither side's privilege, and each pair sees about the same machine load.
void alternate(int runs, const std::function<void()> &a, const std::function<void()> &b);

// "8 cores, load 1.23 0.98 0.87" for the report line.
QString machineLine();

} // namespace benchplayer
