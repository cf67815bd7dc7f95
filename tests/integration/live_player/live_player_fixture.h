#pragma once

// What a live player screen works with, real: the fake provider on loopback serving a
// generated MPEG-TS for every stream, a catalogue file filled through the sync's on-demand
// loads, the settings store, the now/next cache with its short-guide fetch through the sync,
// and libmpv (no audio, no video output by default). Only time is the test's: the screen's
// timers run on a ManualScreenTime.
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/player/player_session.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "player_test_support.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/screens/player/live_player_screen_state.h"
#include "presentation/screens/player/screen_time.h"
#include "live_services.h"
#include "task_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace livetest {

using testsupport::awaited;

// Runs the event loop for `ms` of real time.
inline void pump(int ms = 20)
{
    testsupport::pump(ms);
}

struct LiveFixture : testsupport::LiveServices {
    std::unique_ptr<fake::FakeProvider> provider;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<XtreamCodesClient> api;
    std::unique_ptr<SyncNotifier> sync;

    // Channels 1..12 in category "1"; channels whose number ends in 7 have no guide id.
    bool start(const QString &streamFile, int liveCount = 12)
    {
        QString error;
        if (!playertest::sharedMedia(&error))
            return false;
        playertest::writeConfig(playertest::sharedFolder());
        fake::ProviderOptions options;
        options.liveCount = liveCount;
        options.categoriesPerSection = 1;
        options.programmesPerChannel = 12;
        provider = std::make_unique<fake::FakeProvider>(options);
        if (!provider->listen())
            return false;
        provider->setStreamFile(streamFile);
        openCatalogue();
        http = std::make_unique<HttpClient>();
        api = std::make_unique<XtreamCodesClient>(http.get());
        User user;
        user.id = QStringLiteral("p1");
        user.name = QStringLiteral("Main");
        user.accountType = AccountType::XtreamCodes;
        user.serverUrl = provider->baseUrl().toString();
        user.username = provider->username();
        user.password = provider->password();
        active = user;
        SyncNotifier::Dependencies s;
        s.database = database.get();
        s.api = api.get();
        s.profiles.current = [this] { return active; };
        s.clearImageCache = [] {};
        sync = std::make_unique<SyncNotifier>(s);
        awaited(sync->loadCategoryChannels(QStringLiteral("1")));

        openSettingsAndGuide(EpgNotifier::shortGuideThrough(sync.get(), [this] { return active; }));
        return true;
    }

    ~LiveFixture()
    {
        // Sessions left by a test are disposed completely before the next test opens one.
        playertest::disposeSessions();
        epg.reset();
        sync.reset();
        api.reset();
        http.reset();
        database.reset();
        provider.reset();
    }

    LivePlayerScreenState::Dependencies dependencies(MpvEngineOptions engine = playertest::headlessOptions())
    {
        LivePlayerScreenState::Dependencies deps;
        deps.settings = settings.get();
        deps.database = database.get();
        deps.activeProfile = [this] { return active; };
        deps.epg = epg.get();
        deps.time = time;
        deps.engineOptions = engine;
        return deps;
    }

    // The stream URL the live browser would open for a channel: the stored one with the
    // stream format applied.
    QString streamUrl(int streamId)
    {
        const auto channel = awaited(database->getChannelByStreamId(QStringLiteral("p1"), streamId));
        if (!channel || !channel->streamUrl)
            qFatal("no channel %d", streamId);
        return settings->applyStreamFormat(*channel->streamUrl);
    }

    QVariantMap arguments(int streamId, const QString &name = QStringLiteral("News 24"))
    {
        return {{QStringLiteral("url"), streamUrl(streamId)}, {QStringLiteral("channelName"), name}};
    }

    // Moves the screen's time on, letting what it resumes run (signal waits resume through the
    // event loop).
    void advance(int ms, int step = 50)
    {
        for (int left = ms; left > 0; left -= step) {
            time->advanceMs(std::min(step, left));
            pump(2);
        }
        pump(5);
    }

    // Advances the screen's time in steps while real time passes, until `done` holds.
    template <typename F>
    bool advanceUntil(F done, int stepMs = 50, int realTimeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > realTimeoutMs)
                return false;
            time->advanceMs(stepMs);
            pump(10);
        }
        return true;
    }

    // A stored stream URL with the account's credentials filled in, as the player opens it.
    QString playUrl(const QString &storedUrl) const
    {
        return XtreamCodesClient::withCredentials(storedUrl, provider->username(), provider->password());
    }
    QString playUrl(int streamId) { return playUrl(streamUrl(streamId)); }

    // The path the player requests for a stored stream URL, as the fake provider matches faults.
    QString pathOf(const QString &storedUrl) const { return QUrl(playUrl(storedUrl)).path(); }
};

} // namespace livetest
