#pragma once

// The start-up trace of tests and measurements: with QUILLMERE_STARTUP_TRACE naming a file, each
// step is appended to it as "<CLOCK_MONOTONIC nanoseconds> <step>". Off otherwise.
namespace HostTrace {

void openFromEnvironment();
bool enabled();
void mark(const char *step);

} // namespace HostTrace
