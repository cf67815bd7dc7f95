#pragma once

#include <QString>

// libmpv is opened on first use instead of when the application library loads: it pulls in
// FFmpeg and some two hundred other libraries, which would cost the first frame most of a
// second. This file defines every function of the libmpv client API (client.h, render.h,
// stream_cb.h); each opens the library once (dlopen) and forwards to it. Without a usable
// libmpv each call fails the way libmpv reports failures (null handles, negative error codes),
// so a player reports an error instead of the process failing to start.
namespace MpvLibrary {

// Opens libmpv now if it is not open yet; true when it is usable. Thread-safe, once.
bool load();
// True once load() succeeded; never opens anything.
bool isLoaded();
// Why the library is not usable (empty while it is, or before the first load()).
QString errorText();
// Opens libmpv on a worker thread, so the first player does not wait for it (once).
void preloadInBackground();
// Waits for that worker; called at shutdown so no open runs while the process exits.
void finishBackgroundLoad();
// The library name tried first ("libmpv.so.<client API major>").
const char *libraryName();

} // namespace MpvLibrary
