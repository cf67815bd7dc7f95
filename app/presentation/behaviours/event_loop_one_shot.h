#pragma once

#include <functional>
#include <memory>

// The event loop's precise single-shot timer: runs `fire` once after `ms` unless the returned
// handle is dropped first. The default of the injectable one-shot timers of screens and widgets.
std::shared_ptr<void> eventLoopOneShot(int ms, std::function<void()> fire);
