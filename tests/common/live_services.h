#pragma once

// What the live screens' fixtures share: a catalogue file in a temporary folder, the settings
// store, the now/next cache over the catalogue (counting its batch queries) and the screens'
// time, which is the test's.
#include "catalogue_support.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/screens/player/screen_time.h"

#include <QTemporaryDir>

#include <memory>

namespace testsupport {

struct LiveServices {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<EpgNotifier> epg;
    std::shared_ptr<ManualScreenTime> time = std::make_shared<ManualScreenTime>();
    std::optional<User> active;
    int batchQueries = 0;

    void openCatalogue() { database = testsupport::openCatalogue(dir.filePath(QStringLiteral("catalogue.sqlite"))); }

    // The settings over a preferences file, and the now/next cache with `fetchShortGuide`.
    void openSettingsAndGuide(EpgNotifier::ShortGuideFetch fetchShortGuide = {})
    {
        preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
        settings = std::make_unique<SettingsService>(*preferences);

        EpgNotifier::Dependencies e;
        e.queries = EpgNotifier::GuideQueries::of(database.get());
        const auto realNowNext = e.queries.nowNext;
        e.queries.nowNext = [this, realNowNext](QString userId, QStringList ids, QDateTime at) {
            ++batchQueries;
            return realNowNext(std::move(userId), std::move(ids), std::move(at));
        };
        e.activeProfile = [this] { return active; };
        e.fetchShortGuide = std::move(fetchShortGuide);
        epg = std::make_unique<EpgNotifier>(e);
    }
};

} // namespace testsupport
