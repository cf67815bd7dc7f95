#pragma once

#include "presentation/providers/app_services.h"
#include "presentation/providers/epg/epg_notifier.h"

// What the live, movie and series browsers take from the running application: the catalogue,
// the settings, the active profile (its changes and the profile itself) and the sync. Without
// a running application every member stays empty.
namespace browse {

template <typename Dependencies>
Dependencies servicesOf(AppServices *services)
{
    Dependencies deps;
    if (services) {
        deps.database = services->database();
        deps.settings = services->settings();
        deps.users = services->activeUser();
        deps.activeProfile = EpgNotifier::profileOf(services->activeUser());
        deps.sync = services->sync();
    }
    return deps;
}

} // namespace browse
