#pragma once

#include <QString>

// Start-up steps for tests and measurements: the host hands in a sink when its trace is on;
// without one every mark is a no-op.
namespace StartupTrace {

using Sink = void (*)(const char *step);

void setSink(Sink sink);
bool enabled();
void mark(const char *step);
void mark(const QString &step);

} // namespace StartupTrace
