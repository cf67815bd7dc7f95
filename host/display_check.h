#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Checks, before Qt starts, that the platform Qt will pick can open a display. Without one,
// Qt's xcb and wayland plug-ins end the process with an abort; the host says so and exits 1.
namespace DisplayCheck {

using Environment = std::function<std::optional<std::string>(const char *name)>;
// Whether Qt can find the platform plug-in of that name.
using PluginLocator = std::function<bool(const std::string &plugin)>;

// The process environment.
Environment processEnvironment();
// Looks for libq<name>.so where Qt looks for platform plug-ins: QT_QPA_PLATFORM_PLUGIN_PATH,
// QT_PLUGIN_PATH, Qt's own plug-in folder and the executable's folder.
PluginLocator installedPlugins(const Environment &env);

// The platform plug-ins Qt will try, in order: "-platform" on the command line, else
// QT_QPA_PLATFORM (a ";"-separated list, each entry with optional ":options"), else wayland
// when a Wayland session is announced and xcb when DISPLAY is set, else xcb.
std::vector<std::string> platformCandidates(int argc, const char *const *argv, const Environment &env);

struct Result {
    bool usable = false;
    std::string platform; // the first usable candidate
    std::string message;  // why none is usable
};

// Probes a candidate: its plug-in must exist; xcb then connects to the X server, wayland to the
// compositor's socket; other plug-ins (offscreen, minimal, vnc, eglfs, ...) need no display.
bool probe(const std::string &platform, const Environment &env, const PluginLocator &plugins, std::string *why);

Result check(int argc, const char *const *argv, const Environment &env, const PluginLocator &plugins);

} // namespace DisplayCheck
