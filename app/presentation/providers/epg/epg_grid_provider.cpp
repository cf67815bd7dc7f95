#include "presentation/providers/epg/epg_grid_provider.h"

#include "core/di/service_container.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"

namespace {
const QString kObjectName = QStringLiteral("epgGridProvider");
}

EpgGridNotifier *epgGridProvider(ServiceContainer *container)
{
    if (!container)
        return nullptr;
    if (auto *existing = container->findChild<EpgGridNotifier *>(kObjectName, Qt::FindDirectChildrenOnly))
        return existing;
    EpgGridNotifier::Dependencies deps;
    deps.queries = EpgGridNotifier::Queries::of(container->database());
    deps.activeProfile = EpgNotifier::profileOf(container->activeUser());
    deps.settings = container->settings();
    auto *notifier = new EpgGridNotifier(std::move(deps), container);
    notifier->setObjectName(kObjectName);
    return notifier;
}

EpgGridNotifier *epgGridProvider()
{
    return epgGridProvider(ServiceContainer::current());
}
