#pragma once

#ifdef __linux__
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
    constexpr int kBackgroundNice = 10;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, kBackgroundNice) != 0) {
        // Best effort: the work runs as before.
    }
#endif
}
