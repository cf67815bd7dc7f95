/*
 * Stands in for libmpv at link time and forwards each client API call to the real library, which
 * is opened at run time. One macro table drives three expansions: the pointer members of
 * Functions, their lookup in openLibrary(), and the exported wrappers at the end. A wrapper asks
 * ready(), which calls load() until the library is usable; load() runs openLibrary() through a
 * once flag. g_functions is filled before g_loaded is set, and may be read only after g_loaded was
 * seen as true. Preloading runs the same load() earlier, on a worker thread.
 */
#include "core/native_plugins/mpv_library.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <string>

#include <QStringList>
#include <thread>

// The functions libmpv exports: name, return type, parameters, argument names, failure value.
#define QM_MPV_FUNCTIONS(X)                                                                                   \
    X(mpv_client_api_version, unsigned long, (void), (), 0UL)                                                 \
    X(mpv_free, void, (void *data), (data), )                                                                 \
    X(mpv_client_name, const char *, (mpv_handle * ctx), (ctx), nullptr)                                      \
    X(mpv_client_id, int64_t, (mpv_handle * ctx), (ctx), -1)                                                  \
    X(mpv_create, mpv_handle *, (void), (), nullptr)                                                          \
    X(mpv_initialize, int, (mpv_handle * ctx), (ctx), MPV_ERROR_UNINITIALIZED)                                \
    X(mpv_destroy, void, (mpv_handle * ctx), (ctx), )                                                         \
    X(mpv_terminate_destroy, void, (mpv_handle * ctx), (ctx), )                                               \
    X(mpv_create_client, mpv_handle *, (mpv_handle * ctx, const char *name), (ctx, name), nullptr)            \
    X(mpv_create_weak_client, mpv_handle *, (mpv_handle * ctx, const char *name), (ctx, name), nullptr)       \
    X(mpv_load_config_file, int, (mpv_handle * ctx, const char *filename), (ctx, filename),                   \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_get_time_us, int64_t, (mpv_handle * ctx), (ctx), 0)                                                 \
    X(mpv_free_node_contents, void, (mpv_node * node), (node), )                                              \
    X(mpv_set_option, int, (mpv_handle * ctx, const char *name, mpv_format format, void *data),               \
      (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)                                                     \
    X(mpv_set_option_string, int, (mpv_handle * ctx, const char *name, const char *data), (ctx, name, data),  \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_command, int, (mpv_handle * ctx, const char **args), (ctx, args), MPV_ERROR_UNINITIALIZED)          \
    X(mpv_command_node, int, (mpv_handle * ctx, mpv_node *args, mpv_node *result), (ctx, args, result),      \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_command_ret, int, (mpv_handle * ctx, const char **args, mpv_node *result), (ctx, args, result),    \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_command_string, int, (mpv_handle * ctx, const char *args), (ctx, args), MPV_ERROR_UNINITIALIZED)   \
    X(mpv_command_async, int, (mpv_handle * ctx, uint64_t reply_userdata, const char **args),                 \
      (ctx, reply_userdata, args), MPV_ERROR_UNINITIALIZED)                                                   \
    X(mpv_command_node_async, int, (mpv_handle * ctx, uint64_t reply_userdata, mpv_node *args),               \
      (ctx, reply_userdata, args), MPV_ERROR_UNINITIALIZED)                                                   \
    X(mpv_abort_async_command, void, (mpv_handle * ctx, uint64_t reply_userdata), (ctx, reply_userdata), )   \
    X(mpv_set_property, int, (mpv_handle * ctx, const char *name, mpv_format format, void *data),             \
      (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)                                                     \
    X(mpv_set_property_string, int, (mpv_handle * ctx, const char *name, const char *data), (ctx, name, data),\
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_set_property_async, int,                                                                            \
      (mpv_handle * ctx, uint64_t reply_userdata, const char *name, mpv_format format, void *data),           \
      (ctx, reply_userdata, name, format, data), MPV_ERROR_UNINITIALIZED)                                     \
    X(mpv_get_property, int, (mpv_handle * ctx, const char *name, mpv_format format, void *data),             \
      (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)                                                     \
    X(mpv_get_property_string, char *, (mpv_handle * ctx, const char *name), (ctx, name), nullptr)            \
    X(mpv_get_property_osd_string, char *, (mpv_handle * ctx, const char *name), (ctx, name), nullptr)        \
    X(mpv_get_property_async, int, (mpv_handle * ctx, uint64_t reply_userdata, const char *name, mpv_format format), \
      (ctx, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)                                           \
    X(mpv_observe_property, int, (mpv_handle * mpv, uint64_t reply_userdata, const char *name, mpv_format format), \
      (mpv, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)                                           \
    X(mpv_unobserve_property, int, (mpv_handle * mpv, uint64_t registered_reply_userdata),                    \
      (mpv, registered_reply_userdata), MPV_ERROR_UNINITIALIZED)                                              \
    X(mpv_event_name, const char *, (mpv_event_id event), (event), nullptr)                                   \
    X(mpv_event_to_node, int, (mpv_node * dst, mpv_event *src), (dst, src), MPV_ERROR_UNINITIALIZED)          \
    X(mpv_request_event, int, (mpv_handle * ctx, mpv_event_id event, int enable), (ctx, event, enable),      \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_request_log_messages, int, (mpv_handle * ctx, const char *min_level), (ctx, min_level),             \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_wait_event, mpv_event *, (mpv_handle * ctx, double timeout), (ctx, timeout), &g_noEvent)            \
    X(mpv_wakeup, void, (mpv_handle * ctx), (ctx), )                                                          \
    X(mpv_set_wakeup_callback, void, (mpv_handle * ctx, void (*cb)(void *d), void *d), (ctx, cb, d), )       \
    X(mpv_wait_async_requests, void, (mpv_handle * ctx), (ctx), )                                             \
    X(mpv_hook_add, int, (mpv_handle * ctx, uint64_t reply_userdata, const char *name, int priority),         \
      (ctx, reply_userdata, name, priority), MPV_ERROR_UNINITIALIZED)                                         \
    X(mpv_hook_continue, int, (mpv_handle * ctx, uint64_t id), (ctx, id), MPV_ERROR_UNINITIALIZED)            \
    X(mpv_get_wakeup_pipe, int, (mpv_handle * ctx), (ctx), -1)                                                \
    X(mpv_render_context_create, int, (mpv_render_context * *res, mpv_handle *mpv, mpv_render_param *params), \
      (res, mpv, params), MPV_ERROR_UNINITIALIZED)                                                            \
    X(mpv_render_context_set_parameter, int, (mpv_render_context * ctx, mpv_render_param param), (ctx, param),\
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_render_context_get_info, int, (mpv_render_context * ctx, mpv_render_param param), (ctx, param),     \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_render_context_set_update_callback, void,                                                           \
      (mpv_render_context * ctx, mpv_render_update_fn callback, void *callback_ctx), (ctx, callback, callback_ctx), ) \
    X(mpv_render_context_update, uint64_t, (mpv_render_context * ctx), (ctx), 0)                              \
    X(mpv_render_context_render, int, (mpv_render_context * ctx, mpv_render_param *params), (ctx, params),    \
      MPV_ERROR_UNINITIALIZED)                                                                                \
    X(mpv_render_context_report_swap, void, (mpv_render_context * ctx), (ctx), )                              \
    X(mpv_render_context_free, void, (mpv_render_context * ctx), (ctx), )                                     \
    X(mpv_stream_cb_add_ro, int,                                                                              \
      (mpv_handle * ctx, const char *protocol, void *user_data, mpv_stream_cb_open_ro_fn open_fn),            \
      (ctx, protocol, user_data, open_fn), MPV_ERROR_UNINITIALIZED)

namespace {

// Returned by address when the library is unusable, so an event loop can read event_id without
// meeting a null pointer.
mpv_event g_noEvent{}; // MPV_EVENT_NONE, what mpv_wait_event gives when nothing happened

// Makes one member per table row: the mpv_wakeup row becomes void (*mpv_wakeup)(mpv_handle *ctx) =
// nullptr. The failure value is not used here, only in the wrappers.
#define QM_MPV_POINTER(name, ret, params, args, fail) ret(*name) params = nullptr;
// mpv_error_string is not in the table, so it has its own member here, its own lookup in
// openLibrary() and its own wrapper.
struct Functions {
    QM_MPV_FUNCTIONS(QM_MPV_POINTER)
    const char *(*mpv_error_string)(int error) = nullptr;
};
#undef QM_MPV_POINTER

// Plain data without a lock. It is written once, before g_loaded becomes true, and not changed
// afterwards.
Functions g_functions;
std::once_flag g_once;
std::atomic<bool> g_loaded{false};
// Never destroyed: a background open may still run while the process exits.
std::mutex &errorMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}
// Read and written only with errorMutex() held.
QString &errorSlot()
{
    static auto *text = new QString;
    return *text;
}
std::mutex &preloadMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}
// Returns a reference to the pointer so that preloadInBackground() can set it. Access needs
// preloadMutex(), and a non-null pointer means the worker was already started.
std::thread *&preloadThread()
{
    static std::thread *thread = nullptr;
    return thread;
}

// The version number holds the major part above the low 16 bits and the minor part in them: 2.3 is
// 0x00020003, which shifts down to 2.
constexpr unsigned long kApiMajor = MPV_CLIENT_API_VERSION >> 16;

void setError(const QString &text)
{
    std::lock_guard lock(errorMutex());
    errorSlot() = text;
}

// Runs inside call_once. Each failing path stores a message and returns with g_loaded still false;
// since a normal return completes the once flag, that failure is final for the process.
void openLibrary()
{
    // The second name carries no major version and may lead to any libmpv, which is one reason for
    // the version check further down.
    static const char *const names[] = {MpvLibrary::libraryName(), "libmpv.so"};
    void *handle = nullptr;
    QString failures;
    for (const char *name : names) {
        // Clears any older error, so that the text read after a failed dlopen() belongs to this
        // attempt.
        dlerror();
        // RTLD_NOW makes an unresolved function fail here rather than in the middle of a later
        // call. RTLD_LOCAL keeps libmpv's symbols, which have the same names as the wrappers
        // below, out of the lookup for libraries loaded later.
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        const char *why = dlerror();
        // The reasons of all attempts are collected, but they are reported only if no name could
        // be opened.
        failures += QString::fromUtf8(why ? why : name) + QStringLiteral("; ");
    }
    if (!handle) {
        setError(QStringLiteral("libmpv could not be opened: ") + failures);
        return;
    }
    // Filled and checked as a local copy, so g_functions stays untouched if a function is missing
    // or the version does not fit.
    Functions resolved;
    QStringList missing;
// The row's name becomes both the member and the symbol text. Looking it up through the handle
// finds libmpv's function and not the wrapper of the same name in this program. A missing symbol
// is noted and the lookup goes on, so that the message can list all of them.
#define QM_MPV_RESOLVE(name, ret, params, args, fail)                                   \
    resolved.name = reinterpret_cast<ret(*) params>(dlsym(handle, #name));              \
    if (!resolved.name)                                                                 \
        missing.append(QStringLiteral(#name));
    QM_MPV_FUNCTIONS(QM_MPV_RESOLVE)
#undef QM_MPV_RESOLVE
    resolved.mpv_error_string = reinterpret_cast<const char *(*)(int)>(dlsym(handle, "mpv_error_string"));
    if (!resolved.mpv_error_string)
        missing.append(QStringLiteral("mpv_error_string"));
    if (!missing.isEmpty()) {
        setError(QStringLiteral("libmpv lacks ") + missing.join(u", "));
        dlclose(handle);
        return;
    }
    // Must go through the resolved pointer. The wrapper of the same name would call ready() and so
    // enter call_once again on the flag that is still running, which would deadlock.
    const unsigned long version = resolved.mpv_client_api_version();
    // Only the major version has to match: a program built for 2.3 accepts 2.1 but rejects 1.109.
    if ((version >> 16) != kApiMajor) {
        setError(QStringLiteral("libmpv client API %1.%2 does not match the %3.x this program was built for")
                     .arg(version >> 16)
                     .arg(version & 0xffff)
                     .arg(kApiMajor));
        // From here on the pointers in resolved are dangling. On success the handle is left open,
        // because g_functions needs the library to stay mapped.
        dlclose(handle);
        return;
    }
    // The copy must come before the store. The release store pairs with the acquire loads in
    // ready(), isLoaded() and load(), so a thread that sees true also sees every pointer.
    g_functions = resolved;
    g_loaded.store(true, std::memory_order_release);
}

// After a successful open this costs one atomic load. Before that, callers go to load() and wait
// there if another thread is in the middle of opening; after a failed open they get false each
// time.
inline bool ready()
{
    if (g_loaded.load(std::memory_order_acquire))
        return true;
    return MpvLibrary::load();
}

} // namespace

namespace MpvLibrary {

bool load()
{
    try {
        // If openLibrary() throws, call_once leaves the flag unset and a later load() tries again,
        // unlike after a failure that returns normally. Catching here keeps exceptions from
        // passing through the C functions that call ready().
        std::call_once(g_once, openLibrary);
    } catch (...) {
        // A failed open leaves the library unusable; every call reports that.
        setError(QStringLiteral("libmpv could not be opened"));
    }
    return g_loaded.load(std::memory_order_acquire);
}

bool isLoaded()
{
    return g_loaded.load(std::memory_order_acquire);
}

QString errorText()
{
    // The text is copied under the lock, so the caller's string is independent of a later
    // setError().
    std::lock_guard lock(errorMutex());
    return errorSlot();
}

void preloadInBackground()
{
    // Held while checking and starting, so that two callers cannot both create a worker. The open
    // itself runs outside this lock; a player that needs the library meanwhile waits in call_once
    // instead.
    std::lock_guard lock(preloadMutex());
    if (isLoaded() || preloadThread())
        return;
    preloadThread() = new std::thread([] { load(); });
}

// Does nothing if no worker was started or it was already joined. The thread object itself is
// kept, so preloadThread() stays non-null and no second worker can start.
void finishBackgroundLoad()
{
    std::thread *thread = nullptr;
    {
        // Covers only the read of the pointer; joining under the lock would block
        // preloadInBackground() for the whole open.
        std::lock_guard lock(preloadMutex());
        thread = preloadThread();
    }
    if (thread && thread->joinable())
        thread->join();
}

// For major version 2 this gives "libmpv.so.2". The string is static, so the returned pointer
// stays valid after the call.
const char *libraryName()
{
    // Debian's libmpv<N> ships the client API N.x as libmpv.so.<N>.
    static const std::string name = "libmpv.so." + std::to_string(kApiMajor);
    return name.c_str();
}

} // namespace MpvLibrary

// The client API itself.
extern "C" {

// Writes one complete function per row: mpv_initialize returns MPV_ERROR_UNINITIALIZED if ready()
// is false and otherwise g_functions.mpv_initialize(ctx). Rows returning void leave the failure
// value empty, which yields a bare return, and C++ allows returning the result of a void call from
// a void function.
#define QM_MPV_DEFINE(name, ret, params, args, fail)                                  \
    ret name params                                                                   \
    {                                                                                 \
        if (!ready())                                                                 \
            return fail;                                                              \
        return g_functions.name args;                                                 \
    }
// C linkage gives these functions the unmangled names declared in the mpv headers, so ordinary mpv
// calls in the program link to them. A new table row gets its pointer, lookup and wrapper
// together, and also becomes a symbol that libmpv must have to be accepted.
QM_MPV_FUNCTIONS(QM_MPV_DEFINE)
#undef QM_MPV_DEFINE

const char *mpv_error_string(int error)
{
    // The fallback is a string literal: like libmpv's own error texts, it must not be freed by the
    // caller.
    if (!ready())
        return "libmpv is not available";
    return g_functions.mpv_error_string(error);
}

} // extern "C"
