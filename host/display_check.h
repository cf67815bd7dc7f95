#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Checks, before Qt starts, that the platform Qt will pick can open a display. Without one,
// Qt's xcb and wayland plug-ins end the process with an abort; the host says so and exits 1.
namespace DisplayCheck {

using Environment = std::function<std::optional<std::string>(const char *name)>;

// The process environment.
Environment processEnvironment();

// The platform plug-ins Qt will try, in order: "-platform" on the command line, else
// QT_QPA_PLATFORM (a ";"-separated list, each entry with optional ":options"), else wayland
// when a Wayland session is announced and xcb when DISPLAY is set, else xcb.
std::vector<std::string> platformCandidates(int argc, const char *const *argv, const Environment &env);

struct Result {
    bool usable = false;
    std::string platform; // the first usable candidate
    std::string message;  // why none is usable
};

// Probes a candidate: xcb connects to the X server, wayland to the compositor's socket; other
// plug-ins (offscreen, minimal, vnc, eglfs, ...) need no display and count as usable.
bool probe(const std::string &platform, const Environment &env, std::string *why);

Result check(int argc, const char *const *argv, const Environment &env);

} // namespace DisplayCheck
