#pragma once

#include "core/services/player/unified_player.h"

#include <QList>
#include <functional>
#include <memory>
#include <stdexcept>

// Player engines, in declaration order. Stored by value name ("nativeAndroid", "mpv").
enum class PlayerEngine { NativeAndroid = 0, Mpv = 1 };

QString playerEngineName(PlayerEngine engine);
QString playerEngineDisplayName(PlayerEngine engine);
std::optional<PlayerEngine> playerEngineFromName(const QString &name);

// The platform word used in engine messages.
inline constexpr const char *kPlayerPlatform = "linux";

class UnsupportedPlayerException : public std::runtime_error {
public:
    UnsupportedPlayerException(PlayerEngine engine, QString platform);
    PlayerEngine engine() const { return m_engine; }
    const QString &platform() const { return m_platform; }
    // "UnsupportedPlayerException: Native Android is not available on linux"
    QString toString() const;

private:
    PlayerEngine m_engine;
    QString m_platform;
};

// Platform facts the player screens ask about.
struct PlatformPlayerUtils {
    // Drag control of volume and brightness: off on the desktop.
    static bool supportsGestureControls() { return false; }
};

class PlayerFactory {
public:
    // Always gives a libmpv player; logs the requested and effective engine.
    static std::unique_ptr<UnifiedPlayer> createWithFallback(PlayerEngine engine,
                                                             const UnifiedPlayerConfiguration &configuration);
    // Throws UnsupportedPlayerException for an engine this platform does not have, and
    // MpvException when libmpv cannot be created.
    static std::unique_ptr<UnifiedPlayer> create(PlayerEngine engine,
                                                 const UnifiedPlayerConfiguration &configuration);
    static PlayerEngine validateForStream(PlayerEngine engine);
    static QList<PlayerEngine> getAvailableEngines();

    // How players are set up when a request names nothing else (set once at start-up; tests
    // use vo=null and ao=null).
    static void setDefaultEngineOptions(const MpvEngineOptions &options);
    static MpvEngineOptions defaultEngineOptions();

    // Tests of screens: players made by `maker` instead of libmpv (none: libmpv again).
    using Maker = std::function<std::unique_ptr<UnifiedPlayer>(const UnifiedPlayerConfiguration &)>;
    static void setMakerForTests(Maker maker);
};
