/*
 * Finds the first platform plug-in from Qt's list that can reach a display, by trying the
 * connection itself. check() takes the entries of platformCandidates() in order and stops at the
 * first one probe() accepts. probe() asks the locator for the plug-in, then chooses the connection
 * test by name. A failed probe leaves its reason in `why`, and check() joins these reasons into
 * one message. The environment and the locator are passed in as functions, so a caller can
 * substitute either.
 */
#include "display_check.h"

#include <QLibraryInfo>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace DisplayCheck {

namespace {

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part.
// platformCandidates() drops them afterwards.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    return parts;
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string pluginName(const std::string &entry)
{
    // Without a ':' find() returns npos, and substr() then keeps the whole entry.
    return entry.substr(0, entry.find(':'));
}

bool probeXcb(const std::string &options, const Environment &env, std::string *why)
{
    // "xcb:display=..." is not a Qt option; the display comes from -display or DISPLAY.
    (void)options;
    const auto display = env("DISPLAY");
    if (!display || display->empty()) {
        *why = "DISPLAY is not set";
        return false;
    }
    xcb_connection_t *connection = xcb_connect(display->c_str(), nullptr);
    // xcb_connect() returns a connection object even when it fails, so the error has to be asked
    // for, and the object released on both paths.
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0) {
        *why = "the X server at DISPLAY=" + *display + " cannot be reached";
        return false;
    }
    return true;
}

bool probeWayland(const Environment &env, std::string *why)
{
    std::string name = env("WAYLAND_DISPLAY").value_or("wayland-0");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    // An absolute name is already the socket's path. Otherwise "wayland-1" with XDG_RUNTIME_DIR
    // "/run/user/1000" becomes "/run/user/1000/wayland-1".
    if (name.front() != '/') {
        const auto runtime = env("XDG_RUNTIME_DIR");
        if (!runtime || runtime->empty()) {
            *why = "XDG_RUNTIME_DIR is not set";
            return false;
        }
        path = *runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because the copy below includes the terminating zero: with the 108
    // bytes of sun_path on Linux, a path may have 107 characters.
    if (path.size() >= sizeof(address.sun_path)) {
        *why = "the Wayland socket path is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = "no socket for Wayland";
        return false;
    }
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (!connected)
        *why = "no Wayland compositor answers at " + path;
    return connected;
}

} // namespace

PluginLocator installedPlugins(const Environment &env)
{
    std::vector<std::string> folders;
    if (const auto path = env("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders.push_back(*path);
    if (const auto paths = env("QT_PLUGIN_PATH")) {
        for (const std::string &path : split(*paths, ':'))
            folders.push_back(path + "/platforms");
    }
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        folders.push_back((executable.parent_path() / "platforms").string());
    // The folders are captured by value because the locator outlives this call; later changes to
    // the environment do not reach it.
    return [folders](const std::string &plugin) {
        for (const std::string &folder : folders) {
            std::error_code missing;
            // The error_code overload does not throw, so a folder that cannot be examined counts
            // as one without the plug-in.
            if (!folder.empty() && std::filesystem::exists(folder + "/libq" + plugin + ".so", missing))
                return true;
        }
        return false;
    };
}

Environment processEnvironment()
{
    return [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

std::vector<std::string> platformCandidates(int argc, const char *const *argv, const Environment &env)
{
    std::string chosen;
    // The bound i + 1 < argc leaves out an option with no value after it. When the option is
    // repeated, the last one wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0))
            chosen = argv[i + 1] ? argv[i + 1] : "";
    }
    if (chosen.empty())
        chosen = env("QT_QPA_PLATFORM").value_or("");
    std::vector<std::string> candidates;
    if (!chosen.empty()) {
        for (const std::string &entry : split(chosen, ';')) {
            if (!entry.empty())
                candidates.push_back(entry);
        }
        return candidates;
    }
    const bool waylandSession = env("XDG_SESSION_TYPE").value_or("") == "wayland";
    // A variable that is set but empty counts here too; probeWayland() then falls back to
    // "wayland-0".
    if (env("WAYLAND_DISPLAY").has_value() || waylandSession)
        candidates.push_back("wayland");
    // Added without looking at DISPLAY, so the list is never empty here; probeXcb() refuses it
    // when DISPLAY is missing.
    candidates.push_back("xcb");
    return candidates;
}

bool probe(const std::string &entry, const Environment &env, const PluginLocator &plugins, std::string *why)
{
    const std::string name = pluginName(entry);
    // An empty locator skips this test and goes straight to the connection.
    if (plugins && !plugins(name)) {
        *why = "Qt has no platform plug-in \"" + name + "\"";
        return false;
    }
    if (name == "xcb")
        return probeXcb(entry.size() > name.size() ? entry.substr(name.size() + 1) : std::string(), env, why);
    // Matching the prefix also covers variants such as "wayland-egl".
    if (startsWith(name, "wayland"))
        return probeWayland(env, why);
    return true;
}

Result check(int argc, const char *const *argv, const Environment &env, const PluginLocator &plugins)
{
    Result result;
    std::string reasons;
    for (const std::string &candidate : platformCandidates(argc, argv, env)) {
        std::string why;
        if (probe(candidate, env, plugins, &why)) {
            result.usable = true;
            result.platform = pluginName(candidate);
            return result;
        }
        if (!reasons.empty())
            reasons += "; ";
        reasons += pluginName(candidate) + ": " + why;
    }
    result.message = "Quillmere needs a graphical display, and none could be opened (" + reasons + ").";
    return result;
}

} // namespace DisplayCheck
