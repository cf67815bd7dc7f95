/*
 * Looks up or builds the container's EpgNotifier. The container's owner serves as the registry: a
 * finished notifier is its named direct child, so later calls find it there and no static pointer
 * is kept.
 */
#include "presentation/providers/epg/epg_provider.h"

#include "presentation/providers/app_services.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"

namespace {
const QString kObjectName = QStringLiteral("epgProvider");
}

EpgNotifier *epgProvider(AppServices *container)
{
    if (!container)
        return nullptr;
    if (auto *existing = container->owner()->findChild<EpgNotifier *>(kObjectName, Qt::FindDirectChildrenOnly))
        return existing;
    EpgNotifier::Dependencies deps;
    deps.queries = EpgNotifier::GuideQueries::of(container->database());
    // Set before the short guide fetch, which takes a copy of this function to check that the
    // profile it loads for is still active.
    deps.activeProfile = EpgNotifier::profileOf(container->activeUser());
    deps.settings = container->settings();
    // The container holds the sync once it is wired; without it no short guide is fetched.
    deps.fetchShortGuide = EpgNotifier::shortGuideThrough(qobject_cast<SyncNotifier *>(container->sync()),
                                                          deps.activeProfile);
    auto *notifier = new EpgNotifier(std::move(deps), container->owner());
    notifier->setObjectName(kObjectName);
    notifier->bindTo(container->activeUser());
    return notifier;
}

EpgNotifier *epgProvider()
{
    return epgProvider(AppServices::current());
}
