/*
 * Joins a fixed enumeration prefix to the value's name; engine and state names come from their own
 * name functions, while any gesture kind other than Brightness reads as volume.
 */
#include "core/services/player/player_type_texts.h"

QString PlayerTypeTexts::text(GestureType kind)
{
    return kind == GestureType::Brightness ? QStringLiteral("GestureType.brightness")
                                           : QStringLiteral("GestureType.volume");
}

QString PlayerTypeTexts::text(PlayerEngine engine)
{
    return QStringLiteral("PlayerEngine.") + playerEngineName(engine);
}

QString PlayerTypeTexts::text(PlayerPlaybackState state)
{
    return QStringLiteral("PlayerPlaybackState.") + playerPlaybackStateName(state);
}
