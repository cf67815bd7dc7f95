/*
 * Turns the now/next entry of one guide id into the values a guide line displays. A new guide id,
 * notifier or clock, the notifier's stateChanged signal and a one-shot timer all lead into
 * rebuild(), which reads the cache, replaces the displayed values together and arms the timer for
 * the next minute change. When the cache has no entry, rebuild() queues a request for after the
 * next frame, and a later state change leads back into rebuild().
 */
#include "presentation/widgets/epg/channel_epg_info_controller.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/epg/epg_provider.h"

ChannelEpgInfoController::ChannelEpgInfoController(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &ChannelEpgInfoController::rebuild);
}

ChannelEpgInfoController::~ChannelEpgInfoController() = default;

void ChannelEpgInfoController::componentComplete()
{
    m_complete = true;
    if (!m_notifier)
        setNotifier(epgProvider());
    rebuild();
}

void ChannelEpgInfoController::setGuideId(const QString &id)
{
    if (m_guideId == id)
        return;
    m_guideId = id;
    emit inputsChanged();
    rebuild();
}

void ChannelEpgInfoController::setStreamId(qint64 id)
{
    if (m_streamId == id)
        return;
    // No rebuild here: the number affects nothing on display and is read when a queued request
    // runs.
    m_streamId = id;
    emit inputsChanged();
}

void ChannelEpgInfoController::setNotifier(EpgNotifier *notifier)
{
    if (m_notifier == notifier)
        return;
    // Without this the previous notifier would go on triggering rebuilds.
    disconnect(m_connection);
    m_notifier = notifier;
    if (m_notifier)
        m_connection = connect(m_notifier, &EpgNotifier::stateChanged, this, &ChannelEpgInfoController::rebuild);
    emit inputsChanged();
    rebuild();
}

void ChannelEpgInfoController::setClock(std::function<QDateTime()> clock)
{
    // An empty function falls back to the system time, since calling an empty std::function in
    // rebuild() would throw.
    m_clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
    rebuild();
}

void ChannelEpgInfoController::rebuild()
{
    if (!m_complete)
        return;
    QString form = QStringLiteral("none");
    QString nowTitle;
    qreal progress = 0;
    QString timeLeft;
    bool hasNext = false;
    QString nextTitle;
    std::optional<qint64> msLeft;

    if (!m_guideId.isEmpty()) {
        const std::optional<ChannelEpgInfo> info =
            m_notifier ? m_notifier->state().getForChannel(m_guideId) : std::nullopt;
        if (!info) {
            requestAfterFrame();
            form = QStringLiteral("loading");
        } else if (!info->now) {
            form = info->isLoading ? QStringLiteral("loading") : QStringLiteral("none");
        } else {
            // One reading serves progress, text and timer, so the three agree on the moment.
            const QDateTime now = m_clock();
            form = QStringLiteral("compact");
            nowTitle = EpgText::displayTitle(info->now->title);
            progress = info->nowProgress(now);
            timeLeft = EpgText::formatTimeRemaining(info->nowTimeRemainingSecs(now));
            msLeft = now.msecsTo(info->now->endTime);
            if (info->next) {
                hasNext = true;
                nextTitle = EpgText::displayTitle(info->next->title);
            }
        }
    }
    m_form = form;
    m_nowTitle = nowTitle;
    m_progress = progress;
    m_timeLeft = timeLeft;
    m_hasNext = hasNext;
    m_nextTitle = nextTitle;
    followClock(msLeft);
    emit changed();
}

void ChannelEpgInfoController::followClock(std::optional<qint64> msLeft)
{
    // "12m left" changes when the whole minutes left change: just after the next minute mark.
    if (!msLeft || *msLeft <= 0) {
        m_tick.stop();
        return;
    }
    constexpr qint64 kMinuteMs = 60 * 1000;
    constexpr qint64 kPastTheMarkMs = 50;
    const qint64 toMark = *msLeft % kMinuteMs;
    // With 12 min 30 s left, 750000 % 60000 gives 30000, so the timer fires after 30050 ms, when
    // 11 whole minutes remain.
    m_tick.start(int((toMark == 0 ? kMinuteMs : toMark) + kPastTheMarkMs));
}

void ChannelEpgInfoController::requestAfterFrame()
{
    if (m_requestPending || !m_notifier)
        return;
    // Builds that come before the callback runs share one request. The callback reads the guide id
    // when it runs, so after a quick series of id changes the last one is loaded.
    m_requestPending = true;
    FrameScheduler::afterNextFrame(this, [this] {
        // Cleared ahead of the early returns, so that a later build can queue again.
        m_requestPending = false;
        if (!m_notifier || m_guideId.isEmpty())
            return;
        // The entry may have arrived while the frame was pending.
        if (m_notifier->state().getForChannel(m_guideId))
            return;
        ++m_requests;
        try {
            m_notifier->loadEpgForChannel(m_guideId, m_streamId);
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Guide line request failed: ") + QString::fromUtf8(e.what()),
                             LogCategory::Epg, u"ChannelEpgInfoWidget");
        }
    });
}
