#pragma once

class AppLibrary;
class QQmlEngine;

// Registers the native services with the engine, once, in their fixed order: each service's
// entry point is looked up in the application library by name and called with the engine.
// A service the library does not provide is reported and skipped.
void registerNativeServices(const AppLibrary &library, QQmlEngine *engine);
