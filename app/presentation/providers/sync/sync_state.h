#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace SyncStageNs {
Q_NAMESPACE
// What the synchronisation is doing. Compared by identity only, never stored.
enum class SyncStage {
    Idle,
    Authenticating, // never published; screens only give it an icon
    LoadingCategories,
    LoadingLive,
    LoadingVod,
    LoadingSeries,
    LoadingEpg,
    Complete,
    Error,
};
Q_ENUM_NS(SyncStage)
} // namespace SyncStageNs
using SyncStageNs::SyncStage;

// "SyncStage.idle", "SyncStage.loadingLive", ...
QString syncStageText(SyncStage stage);

// The steps of a synchronisation whose outcome is reported one by one.
enum class SyncStep {
    Live,     // the live section (channels and their categories)
    Vod,      // the movie section
    Series,   // the series section
    Guide,    // the programme guide
    Playlist, // a playlist profile's playlist
};

// "Live TV", "Movies", "TV Series", "EPG", "Playlist".
QString syncStepName(SyncStep step);

// How one step of the current run ended.
struct SyncStepResult {
    SyncStep step = SyncStep::Live;
    // The failure's text (redacted); none when the step succeeded.
    std::optional<QString> error;

    bool succeeded() const { return !error; }
    friend bool operator==(const SyncStepResult &, const SyncStepResult &) = default;
};

// The synchronisation's progress as the screens see it. Replaced whole on every change.
struct SyncState {
    SyncStage stage = SyncStage::Idle;
    // Fraction done of the current sequence of steps, 0.0 to 1.0.
    double progress = 0.0;
    // The line shown to the user; empty when there is none.
    QString message;
    // The failure's text (redacted); set only in the error stage.
    std::optional<QString> error;
    // The steps of the current run that have ended, in the order they ended: a section or
    // playlist that failed, and a guide that failed while its synchronisation went on. Empty in
    // the idle state.
    QList<SyncStepResult> steps;

    static SyncState idle() { return {}; }
    // Every stage but idle, complete and error.
    bool isInProgress() const
    {
        return stage != SyncStage::Idle && stage != SyncStage::Complete && stage != SyncStage::Error;
    }

    friend bool operator==(const SyncState &, const SyncState &) = default;
};
