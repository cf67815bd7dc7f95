/*
 * Reads std::chrono::steady_clock as nanoseconds, through one function-local object that is built
 * on first use and handed to callers of system() by reference.
 */
#include "core/services/focus/monotonic_clock.h"

#include <chrono>

namespace {

class SteadyClock final : public MonotonicClock {
public:
    qint64 nowNs() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

MonotonicClock &MonotonicClock::system()
{
    static SteadyClock clock;
    return clock;
}
