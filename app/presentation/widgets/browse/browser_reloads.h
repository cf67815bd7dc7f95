#pragma once

#include "presentation/providers/sync/sync_state.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

// What makes a browser read its categories again while it is shown: a change of the active
// profile, and a sync that has just completed. A completion within kCooldownMs of a return to
// the page is passed on as skipped (the page reloads as it comes back). Header-only: the owner's
// area links the notifiers.
class BrowserReloads {
public:
    static constexpr int kCooldownMs = 800;

    struct Callbacks {
        std::function<std::optional<qint64>()> msSinceScopeRestore;
        std::function<void()> profileChanged;
        std::function<void(bool skipped)> syncCompleted;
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

    void stop()
    {
        if (m_owner && m_users)
            QObject::disconnect(m_users, nullptr, m_owner, nullptr);
        if (m_owner && m_sync)
            QObject::disconnect(m_sync, nullptr, m_owner, nullptr);
        m_users = nullptr;
        m_sync = nullptr;
    }

    // One published stage: a move into Complete calls syncCompleted once.
    void stageChanged(int stage)
    {
        const std::optional<int> before = m_previousStage;
        m_previousStage = stage;
        if (stage != int(SyncStage::Complete) || (before && *before == stage))
            return;
        const std::optional<qint64> since =
            m_callbacks.msSinceScopeRestore ? m_callbacks.msSinceScopeRestore() : std::nullopt;
        if (m_callbacks.syncCompleted)
            m_callbacks.syncCompleted(since && *since < kCooldownMs);
    }

private:
    QPointer<QObject> m_owner;
    QPointer<QObject> m_users;
    QPointer<QObject> m_sync;
    Callbacks m_callbacks;
    std::optional<int> m_previousStage;
};
