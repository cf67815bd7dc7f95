/*
 * Keeps one grid notifier per set of services by hanging it under their owner as a named direct
 * child, so the object tree serves as the cache.
 */
#include "presentation/providers/epg/epg_grid_provider.h"

#include "presentation/providers/app_services.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"

namespace {
const QString kObjectName = QStringLiteral("epgGridProvider");
}

EpgGridNotifier *epgGridProvider(AppServices *services)
{
    if (!services)
        return nullptr;
    // The lookup goes by type and name, so a notifier left without this name would be built again
    // on the next call.
    if (auto *existing = services->owner()->findChild<EpgGridNotifier *>(kObjectName, Qt::FindDirectChildrenOnly))
        return existing;
    EpgGridNotifier::Dependencies deps;
    deps.queries = EpgGridNotifier::Queries::of(services->database());
    deps.activeProfile = EpgNotifier::profileOf(services->activeUser());
    deps.settings = services->settings();
    auto *notifier = new EpgGridNotifier(std::move(deps), services->owner());
    notifier->setObjectName(kObjectName);
    return notifier;
}

EpgGridNotifier *epgGridProvider()
{
    return epgGridProvider(AppServices::current());
}
