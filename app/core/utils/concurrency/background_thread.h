#pragma once

#ifdef __linux__
#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// Gives the calling thread a lower share of the processors than the UI thread and the page
// queries: bulk work (a guide being read and written) then takes what they leave and does not
// delay them when the cores are few. On Linux a thread's nice value is its own; elsewhere, and
// where the system refuses, nothing changes.
inline void lowerThisThreadsShare()
{
#ifdef __linux__
    // Ten steps below the thread's own share (a process started under nice keeps its order).
    constexpr int kBackgroundSteps = 10;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    const int base = (current == -1 && errno != 0) ? 0 : current;
    if (::setpriority(PRIO_PROCESS, tid, std::min(base + kBackgroundSteps, 19)) != 0) {
        // Best effort: the work runs as before.
    }
#endif
}
