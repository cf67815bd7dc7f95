/*
 * Forwards startup steps to one process-wide atomic sink, loaded once per mark so that a
 * concurrent setSink cannot null it before the call.
 */
#include "core/trace/startup_trace.h"

#include <atomic>

namespace {
std::atomic<StartupTrace::Sink> g_sink{nullptr};
}

namespace StartupTrace {

void setSink(Sink sink)
{
    g_sink.store(sink);
}

bool enabled()
{
    return g_sink.load() != nullptr;
}

void mark(const char *step)
{
    if (const Sink sink = g_sink.load())
        sink(step);
}

void mark(const QString &step)
{
    if (const Sink sink = g_sink.load())
        sink(step.toUtf8().constData());
}

} // namespace StartupTrace
