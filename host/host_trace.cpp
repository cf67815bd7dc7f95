/*
 * Appends time-stamped steps to a file through one process-wide descriptor, which stays at -1,
 * making mark() do nothing, until openFromEnvironment() succeeds.
 */
#include "host_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {
int g_fd = -1;
}

namespace HostTrace {

void openFromEnvironment()
{
    const char *path = std::getenv("QUILLMERE_STARTUP_TRACE");
    // A second call keeps the file already open.
    if (!path || !*path || g_fd >= 0)
        return;
    g_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

bool enabled()
{
    return g_fd >= 0;
}

void mark(const char *step)
{
    if (g_fd < 0 || !step)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[512];
    const int n = std::snprintf(line, sizeof(line), "%lld %s\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, step);
    if (n > 0) {
        // snprintf returns the length the whole line needed, which can exceed the buffer; the size
        // is capped at the 511 characters actually stored.
        const auto size = static_cast<size_t>(n < int(sizeof(line)) ? n : int(sizeof(line)) - 1);
        // One write per line keeps lines whole when appended to.
        [[maybe_unused]] const auto written = ::write(g_fd, line, size);
    }
}

} // namespace HostTrace
