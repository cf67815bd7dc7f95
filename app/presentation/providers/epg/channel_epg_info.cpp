/*
 * Computes what a channel's guide entry shows at a given time and makes changed copies of guide
 * state. The time is passed in by the caller, so results depend only on the arguments and the
 * stored programmes.
 */
#include "presentation/providers/epg/channel_epg_info.h"

#include "data/datasources/remote/common/guide_text.h"

#include <algorithm>

ChannelEpgInfo ChannelEpgInfo::copyWith(const Changes &changes) const
{
    // Starts from a full copy, so a field left unset in changes keeps its present value.
    ChannelEpgInfo copy = *this;
    if (changes.now)
        copy.now = *changes.now;
    if (changes.next)
        copy.next = *changes.next;
    if (changes.isLoading)
        copy.isLoading = *changes.isLoading;
    if (changes.lastUpdated)
        copy.lastUpdated = *changes.lastUpdated;
    return copy;
}

double ChannelEpgInfo::nowProgress(const QDateTime &clock) const
{
    if (!now)
        return 0.0;
    if (clock < now->startTime)
        return 0.0;
    if (clock > now->endTime)
        return 1.0;
    const qint64 total = now->startTime.secsTo(now->endTime);
    // Reached when start and end fall together or less than a second apart; without it the
    // division below would be by zero.
    if (total <= 0)
        return 0.0;
    const qint64 elapsed = now->startTime.secsTo(clock);
    // A programme from 20:00 to 21:00 gives 900 / 3600 = 0.25 at 20:15.
    return std::clamp(double(elapsed) / double(total), 0.0, 1.0);
}

qint64 ChannelEpgInfo::nowTimeRemainingSecs(const QDateTime &clock) const
{
    if (!now)
        return 0;
    // Past the end the difference is negative and is raised to 0.
    return std::max<qint64>(0, clock.secsTo(now->endTime));
}

EpgState EpgState::copyWith(const Changes &changes) const
{
    EpgState copy = *this;
    if (changes.channelEpg)
        copy.channelEpg = *changes.channelEpg;
    if (changes.isInitialLoading)
        copy.isInitialLoading = *changes.isInitialLoading;
    if (changes.lastFullUpdate)
        copy.lastFullUpdate = *changes.lastFullUpdate;
    return copy;
}

std::optional<ChannelEpgInfo> EpgState::getForChannel(const std::optional<QString> &guideId) const
{
    // An empty id is treated like a missing one and is not looked up.
    if (!guideId || guideId->isEmpty())
        return std::nullopt;
    const auto it = channelEpg.constFind(*guideId);
    if (it == channelEpg.constEnd())
        return std::nullopt;
    return *it;
}

namespace EpgText {

QString formatTimeRemaining(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60;
    // The minutes are the total, so whole hours are taken off: 5400 s is 1 hour and 90 minutes,
    // shown as "1h 30m left".
    if (hours >= 1)
        return QStringLiteral("%1h %2m left").arg(hours).arg(minutes - 60 * hours);
    // Zero and negative values end here too, as does 59 s; 60 s is the first to show "1m left".
    if (minutes < 1)
        return QStringLiteral("< 1m left");
    return QStringLiteral("%1m left").arg(minutes);
}

QString displayTitle(const QString &title)
{
    return GuideText::decodeIfBase64(title, GuideText::kGuideLineMinLength);
}

} // namespace EpgText
