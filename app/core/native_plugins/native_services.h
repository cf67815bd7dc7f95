#pragma once

#include <QStringList>

class QQmlEngine;

// The native services the host registers with the engine before the root QML loads, one entry
// point each (exported by app_entry.cpp in the order of kQuillmereNativeServices). Services whose
// code comes with a later part of the application are named no-ops until then.
namespace NativeServices {

void registerVideoThumbnails(QQmlEngine *engine);  // nothing to do: FFmpeg and the thumbnail workers start on first use
void registerProtectedStorage(QQmlEngine *engine); // not yet: the credential store
void registerMediaEngine(QQmlEngine *engine);      // not yet: the libmpv player
void registerVideoOutput(QQmlEngine *engine);      // not yet: the libmpv video item
void registerScreenBrightness(QQmlEngine *engine); // not yet: the player's brightness gesture
void registerSqlite(QQmlEngine *engine);           // not yet: the catalogue connection
void registerWindowControl(QQmlEngine *engine);    // not yet: the full-screen service

// The names of the services registered so far, in call order.
QStringList registered();

} // namespace NativeServices
