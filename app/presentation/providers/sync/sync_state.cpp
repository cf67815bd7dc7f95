/*
 * Turns stages and steps into fixed texts through switches without a default branch, so a compiler
 * that warns about unhandled enumerators can point out a new one.
 */
#include "presentation/providers/sync/sync_state.h"

QString syncStageText(SyncStage stage)
{
    switch (stage) {
    case SyncStage::Idle:
        return QStringLiteral("SyncStage.idle");
    case SyncStage::Authenticating:
        return QStringLiteral("SyncStage.authenticating");
    case SyncStage::LoadingCategories:
        return QStringLiteral("SyncStage.loadingCategories");
    case SyncStage::LoadingLive:
        return QStringLiteral("SyncStage.loadingLive");
    case SyncStage::LoadingVod:
        return QStringLiteral("SyncStage.loadingVod");
    case SyncStage::LoadingSeries:
        return QStringLiteral("SyncStage.loadingSeries");
    case SyncStage::LoadingEpg:
        return QStringLiteral("SyncStage.loadingEpg");
    case SyncStage::Complete:
        return QStringLiteral("SyncStage.complete");
    case SyncStage::Error:
        return QStringLiteral("SyncStage.error");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it reads
    // as idle.
    return QStringLiteral("SyncStage.idle");
}

QString syncStepName(SyncStep step)
{
    switch (step) {
    case SyncStep::Live:
        return QStringLiteral("Live TV");
    case SyncStep::Vod:
        return QStringLiteral("Movies");
    case SyncStep::Series:
        return QStringLiteral("TV Series");
    case SyncStep::Guide:
        return QStringLiteral("EPG");
    case SyncStep::Playlist:
        return QStringLiteral("Playlist");
    }
    // Unlike an unknown stage, an unknown step has no fallback name: the caller gets a null
    // string.
    return QString();
}
