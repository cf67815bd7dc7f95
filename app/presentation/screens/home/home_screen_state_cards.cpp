/*
 * Turns pointer input on the hub's cards into navigation, focus moves or section syncs. The public
 * entry points run their handlers through guarded; a handler decides at once what to do and hands
 * longer work to a detached coroutine. Taps and long presses meet in syncSection, which picks the
 * sync for a section and reports whether it succeeded; a success leads to a new count of the
 * stored content. Since the hub can go away during a sync, each coroutine that uses the hub
 * afterwards first checks its own copy of the mounted flag.
 */
#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/key_time.h"
#include "presentation/behaviours/haptic_feedback.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/home_screen_log.h"
#include "presentation/widgets/common/snack_bar_state.h"

// The cards' taps and long presses: open a section, download it, or refresh it.

using namespace HomeScreenLog;

void HomeScreenState::cardTapped(int index)
{
    guarded(QStringLiteral("[HOME_CARD_TAP] Tap"), [&] { handleCardTap(index); });
}

void HomeScreenState::cardLongPressed(int index)
{
    guarded(QStringLiteral("[HOME_CARD_LONG_PRESS] Long press"), [&] { handleCardLongPress(index); });
}

// Only entering a card matters: when the pointer leaves, the focus stays where it was.
void HomeScreenState::cardHovered(int index, bool hovered)
{
    if (!hovered || !*m_mounted || index < 0 || index >= m_cards->rowCount() || index == m_focusedIndex)
        return;
    // The focus follows the pointer only when it moves: a card that comes under a resting
    // pointer (the hub's first frame, a layout change) does not take it.
    const quint64 moves = m_deps.pointerMoves();
    // The stored count advances only when a hover really moves the focus. With 5 moves seen, a
    // hover at count 5 is ignored, while one at 6 takes the focus and stores 6.
    if (moves == m_pointerMovesSeen)
        return;
    m_pointerMovesSeen = moves;
    setFocus(index, false, m_feedbackFocused, false);
}

void HomeScreenState::handleCardTap(int index)
{
    if (!*m_mounted || index < 0 || index >= m_cards->rowCount())
        return;
    // A tap by key counts from its press: keys handled in one burst keep the user's rhythm.
    const qint64 now = KeyTime::at(clock().monotonicMs());
    // The gap is measured from the last accepted tap, whichever card it named, because an ignored
    // tap returns before the time is stored. After a tap at 1000 ms, one at 1200 is dropped and
    // one at 1350 passes (350 >= 300).
    if (m_lastTapMs && now - *m_lastTapMs < kTapDebounceMs) {
        QM_LOG(Debug, Navigation, "HomeScreen",
               QStringLiteral("[HOME_CARD_TAP] Ignored duplicate tap on %1 (Debounce)").arg(titleAt(index)));
        return;
    }
    m_lastTapMs = now;

    // While the remote is in use, the focused card acts, whatever card the tap names.
    int acting = index;
    const bool keyboard = !m_deps.isMouseMode();
    if (keyboard && m_focusedIndex >= 0 && m_focusedIndex < m_cards->rowCount() && !m_userFocused && !m_exitFocused)
        acting = m_focusedIndex;
    cancelSelectHold();
    // Skipped when the focused card acts in place of the tapped one, so the focus doesn't jump to
    // a card that was not opened.
    if (acting == index && index != m_focusedIndex)
        setFocus(index, false, m_feedbackFocused, false);

    const HomeCardModel::Card *card = m_cards->card(acting);
    if (!card)
        return;
    const HomeItem item = card->item;
    QM_LOG(Debug, Navigation, "HomeScreen",
           QStringLiteral("[HOME_CARD_TAP] %1 (Index: %2)").arg(item.title).arg(acting));
    // Cards without a section have nothing to download: they open their route, or do nothing if it
    // is empty.
    if (item.contentType == HomeContentType::None) {
        if (!item.route.isEmpty() && m_router)
            m_router->push(item.route);
        return;
    }
    switch (card->state.status) {
    case ContentDownloadStatus::Downloaded:
        if (m_router)
            m_router->push(item.route);
        return;
    // The section's download is already under way or waiting, so another tap must not start a
    // second one.
    case ContentDownloadStatus::Downloading:
    case ContentDownloadStatus::Queued:
        return;
    // A failed section is handled like one never downloaded, so tapping it again is the retry.
    case ContentDownloadStatus::NotDownloaded:
    case ContentDownloadStatus::Error:
        break;
    }
    detached(runCardTap(acting), QStringLiteral("[HOME_CARD_TAP] Section download"));
}

QCoro::Task<void> HomeScreenState::runCardTap(int index)
{
    // This copy keeps the flag alive in the coroutine even if the hub is destroyed during the
    // wait; reading m_mounted itself afterwards would touch a dead object.
    const std::shared_ptr<bool> mounted = m_mounted;
    const HomeCardModel::Card *card = m_cards->card(index);
    if (!card)
        co_return;
    // Taken out before the wait: sync changes rebuild the cards, so the card pointer must not be
    // used after co_await.
    const HomeContentType type = card->item.contentType;
    QM_LOG(Debug, Sync, "HomeScreen", QStringLiteral("[HOME_CARD_TAP] Starting the download of %1").arg(card->item.title));
    QCoro::Task<bool> sync = syncSection(type);
    const bool ok = co_await sync;
    if (!ok || !*mounted)
        co_return;
    QCoro::Task<void> counts = loadCounts();
    co_await counts;
}

QCoro::Task<bool> HomeScreenState::syncSection(HomeContentType type)
{
    // Without a sync service the result is false, which a long press reports as a failed refresh.
    if (!m_deps.sync)
        co_return false;
    SyncNotifier *sync = m_deps.sync;
    switch (type) {
    case HomeContentType::Live: {
        QCoro::Task<bool> task = sync->syncLiveTv();
        co_return co_await task;
    }
    case HomeContentType::Vod: {
        QCoro::Task<bool> task = sync->syncMovies();
        co_return co_await task;
    }
    case HomeContentType::Series: {
        QCoro::Task<bool> task = sync->syncSeries();
        co_return co_await task;
    }
    case HomeContentType::None:
        break;
    }
    co_return false;
}

// Uses the card the press names, not the focused one as a tap may, and ignores the download
// status, so a section already downloaded is synced again.
void HomeScreenState::handleCardLongPress(int index)
{
    if (!*m_mounted)
        return;
    HapticFeedback::mediumImpact();
    if (!m_user)
        return;
    const QString title = titleAt(index);
    if (title.isEmpty())
        return;
    QM_LOG(Debug, Sync, "HomeScreen", QStringLiteral("[HOME_CARD_LONG_PRESS] %1").arg(title));
    detached(runLongPress(title), QStringLiteral("[HOME_CARD_LONG_PRESS] Refresh"));
}

// The title is taken by value so that the coroutine owns it; it is still needed for the message
// after the sync.
QCoro::Task<void> HomeScreenState::runLongPress(QString title)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    HomeContentType type = HomeContentType::None;
    if (title == HomeTexts::kLiveTv) {
        type = HomeContentType::Live;
    } else if (title == HomeTexts::kMovies) {
        type = HomeContentType::Vod;
    } else if (title == HomeTexts::kTvSeries) {
        type = HomeContentType::Series;
    } else if (title == HomeTexts::kRadio) {
        showSnack(kRadioComingSoon, QStringLiteral("info"), kSnackMs);
        co_return;
    } else {
        co_return;
    }
    QCoro::Task<bool> sync = syncSection(type);
    const bool ok = co_await sync;
    if (!*mounted)
        co_return;
    // Started without waiting, so the success message doesn't depend on the counting being
    // finished.
    if (ok)
        startLoadCounts();
    if (ok)
        showSnack(title + QStringLiteral(" refreshed successfully"), QStringLiteral("success"), kSnackMs);
    else
        showSnack(QStringLiteral("Failed to refresh ") + title, QStringLiteral("error"), kSnackMs);
}

void HomeScreenState::showSnack(const QString &text, const QString &kind, int durationMs)
{
    if (!*m_mounted)
        return;
    m_snackBar->show(text, kind, durationMs);
}
