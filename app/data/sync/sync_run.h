#pragma once

#include "core/network/http_client.h"

#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>

// One running synchronisation or load of one profile. Revoked when the profile is left (another
// one becomes active) or about to be removed (delete, logout): its requests are aborted at once
// (cancelToken()), every write job checks the mark on the database thread before it writes, so
// a job queued after it writes nothing, and the operation stops at its next step. Cancelled
// when the user cancels it: its requests are aborted and it stops at its next step; what it
// wrote stays.
class SyncRun {
public:
    explicit SyncRun(QString profileId) : m_profileId(std::move(profileId)) {}

    const QString &profileId() const { return m_profileId; }
    bool isRevoked() const { return m_revoked.load(std::memory_order_acquire); }
    void revoke()
    {
        m_revoked.store(true, std::memory_order_release);
        m_cancel.cancel();
    }

    // The user's cancel (a revoke is none).
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    void cancel()
    {
        m_cancelled.store(true, std::memory_order_release);
        m_cancel.cancel();
    }
    // Cancelled with the run (by the user or a revoke): for its requests, and for whatever waits
    // on one.
    const HttpCancelToken &cancelToken() const { return m_cancel; }

private:
    QString m_profileId;
    std::atomic<bool> m_revoked{false};
    std::atomic<bool> m_cancelled{false};
    HttpCancelToken m_cancel;
};

// Thrown where a revoked run stops (on the database thread inside a write job, or between
// steps); the operation ends quietly.
class SyncRevoked : public std::exception {
public:
    const char *what() const noexcept override { return "the profile was left or removed"; }
};

// A stop inside a database job reaches the caller as a DatabaseError: callers that catch
// failures test the run's mark to tell a stop from a failure.

// Throws SyncRevoked when the run was revoked.
inline void requireLive(const SyncRun &run)
{
    if (run.isRevoked())
        throw SyncRevoked();
}

// The runs in progress. UI thread only (the marks themselves are read anywhere).
class SyncRunRegistry {
public:
    // A new run; it stays registered as long as the returned handle lives.
    std::shared_ptr<SyncRun> begin(const QString &profileId)
    {
        prune();
        auto run = std::make_shared<SyncRun>(profileId);
        m_runs.append(run);
        return run;
    }

    // Revokes every run of the profile; returns how many.
    int revokeProfile(const QString &profileId)
    {
        prune();
        int n = 0;
        for (const auto &weak : std::as_const(m_runs)) {
            if (auto run = weak.lock(); run && run->profileId() == profileId && !run->isRevoked()) {
                run->revoke();
                ++n;
            }
        }
        return n;
    }

    int activeCount()
    {
        prune();
        return int(m_runs.size());
    }

private:
    void prune()
    {
        m_runs.removeIf([](const std::weak_ptr<SyncRun> &weak) { return weak.expired(); });
    }

    QList<std::weak_ptr<SyncRun>> m_runs;
};
