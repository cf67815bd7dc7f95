/*
 * Lets QML own a playback guard; the guard alone stores the player, and it gets this item to find
 * the window by.
 */
#include "presentation/widgets/player/lifecycle/playback_lifecycle_item.h"

#include "core/services/player/lifecycle/playback_lifecycle_guard.h"
#include "core/services/player/unified_player.h"

PlaybackLifecycleItem::PlaybackLifecycleItem(QQuickItem *parent)
    : QQuickItem(parent)
    , m_guard(std::make_unique<PlaybackLifecycleGuard>(nullptr))
{
    m_guard->followWindowOf(this);
}

// Defined here because unique_ptr needs the complete guard type to delete it.
PlaybackLifecycleItem::~PlaybackLifecycleItem() = default;

QObject *PlaybackLifecycleItem::player() const { return m_guard->player(); }

void PlaybackLifecycleItem::setPlayer(QObject *player)
{
    // An object of another type casts to null and so clears the player.
    auto *unified = qobject_cast<UnifiedPlayer *>(player);
    if (unified == m_guard->player())
        return;
    m_guard->setPlayer(unified);
    emit playerChanged();
}
