/*
 * Prepares the process once for showing players in QML: the graphics choice comes first, then the
 * metatypes, the video view factory and the QML types.
 */
#include "presentation/widgets/player/video/player_qml_types.h"

#include "core/services/player/unified_player.h"
#include "presentation/graphics/graphics_backend.h"
#include "presentation/widgets/player/video/mpv_video_output.h"

#include <QtQml/qqml.h>

void configurePlayerGraphics()
{
    GraphicsBackend::configure();
}

void registerPlayerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the work, so a nested call returns at once.
    registered = true;
    configurePlayerGraphics();
    // Registered metatypes can travel through queued signals and QVariant.
    qRegisterMetaType<PlayerError>();
    qRegisterMetaType<PlayerPlaybackState>();
    qRegisterMetaType<UnifiedTrackList>();
    MpvVideoOutput::installAsVideoView();
    qmlRegisterType<MpvVideoOutput>("Quillmere.Player", 1, 0, "MpvVideoOutput");
    qmlRegisterUncreatableType<UnifiedPlayer>("Quillmere.Player", 1, 0, "UnifiedPlayer",
                                              QStringLiteral("Players are created by player sessions"));
}
