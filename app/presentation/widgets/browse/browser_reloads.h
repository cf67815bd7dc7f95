#pragma once

#include "presentation/providers/sync/sync_state.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// What makes a browser read its categories again while it is shown: a change of the active
// profile, a sync that has just completed, and (for the counts) its return to the top of the
// router's stack. A completion within kCooldownMs of a focus-scope restore (a return to the
// page) reloads once that time has passed; a completion is never dropped. Header-only: the
// owner's area links the notifiers and the router.
class BrowserReloads {
public:
    static constexpr int kCooldownMs = 800;

    struct Callbacks {
        std::function<std::optional<qint64>()> msSinceScopeRestore;
        std::function<void()> profileChanged;
        std::function<void()> syncCompleted;
        // The owner's page is the top page again (another page above it was popped).
        std::function<void()> returned;
    };

    BrowserReloads() = default;
    BrowserReloads(const BrowserReloads &) = delete;
    BrowserReloads &operator=(const BrowserReloads &) = delete;

    // Listens to either notifier (null: none) for `owner` until stop(); the callbacks run on the
    // owner's thread while it lives.
    template <typename Users, typename Sync>
    void listen(QObject *owner, Users *users, Sync *sync, Callbacks callbacks)
    {
        stop();
        m_owner = owner;
        m_callbacks = std::move(callbacks);
        m_users = users;
        m_sync = sync;
        if (users)
            QObject::connect(users, &Users::stateChanged, owner, [this] { m_callbacks.profileChanged(); });
        if (sync) {
            m_previousStage = int(sync->stage());
            QObject::connect(sync, &Sync::stateChanged, owner, [this, sync] { stageChanged(int(sync->stage())); });
        }
    }

    // Calls `returned` whenever a pop leaves the page `pageId` on top of `router` (until stop()).
    template <typename Router>
    void watchReturns(Router *router, int pageId)
    {
        if (!m_owner || !router)
            return;
        m_router = router;
        QObject::connect(router, &Router::pagePopped, m_owner, [this, router, pageId] {
            if (router->topPageId() == pageId && m_callbacks.returned)
                m_callbacks.returned();
        });
    }

    void stop()
    {
        if (m_owner && m_users)
            QObject::disconnect(m_users, nullptr, m_owner, nullptr);
        if (m_owner && m_sync)
            QObject::disconnect(m_sync, nullptr, m_owner, nullptr);
        if (m_owner && m_router)
            QObject::disconnect(m_router, nullptr, m_owner, nullptr);
        m_users = nullptr;
        m_sync = nullptr;
        m_router = nullptr;
        m_deferred.reset();
    }

    // One published stage: a move into Complete calls syncCompleted once, right after a return
    // once the cool-down has passed.
    void stageChanged(int stage)
    {
        const std::optional<int> before = m_previousStage;
        m_previousStage = stage;
        if (stage != int(SyncStage::Complete) || (before && *before == stage))
            return;
        const std::optional<qint64> since =
            m_callbacks.msSinceScopeRestore ? m_callbacks.msSinceScopeRestore() : std::nullopt;
        if (since && *since < kCooldownMs) {
            if (m_deferred)
                return; // one reload covers both
            m_deferred = std::make_unique<QTimer>();
            m_deferred->setSingleShot(true);
            QObject::connect(m_deferred.get(), &QTimer::timeout, m_owner, [this] {
                m_deferred.release()->deleteLater();
                if (m_callbacks.syncCompleted)
                    m_callbacks.syncCompleted();
            });
            m_deferred->start(int(kCooldownMs - *since));
            return;
        }
        if (m_callbacks.syncCompleted)
            m_callbacks.syncCompleted();
    }

private:
    QPointer<QObject> m_owner;
    QPointer<QObject> m_users;
    QPointer<QObject> m_sync;
    QPointer<QObject> m_router;
    Callbacks m_callbacks;
    std::optional<int> m_previousStage;
    std::unique_ptr<QTimer> m_deferred;
};
