/*
 * Looks up the register function of each service in the table and calls it with the QML engine;
 * one the library lacks is logged and skipped, and the rest still register.
 */
#include "native_service_registry.h"

#include "app_entry.h"
#include "app_library.h"
#include "host_trace.h"

#include <QtGlobal>
#include <string>

void registerNativeServices(const AppLibrary &library, QQmlEngine *engine)
{
    for (const QuillmereNativeService &service : kQuillmereNativeServices) {
        const auto entry = library.resolveAs<QuillmereRegisterFn>(service.symbol);
        if (!entry) {
            qWarning("Quillmere: the application library provides no native service \"%s\"", service.name);
            continue;
        }
        HostTrace::mark((std::string("host-register ") + service.name).c_str());
        entry(engine);
    }
}
