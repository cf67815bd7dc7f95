/*
 * Translates engine names and builds players. A request through createWithFallback is settled on
 * mpv before it reaches create, which refuses other engines and then uses either the installed
 * maker or the mpv adapter. The default options and the maker are process-wide and are changed
 * without a lock.
 */
#include "core/services/player/player_factory.h"

#include "core/logging/app_logger.h"
#include "core/services/player/adapters/mpv_player_adapter.h"

namespace {

void logFactory(const QString &message)
{
    QM_LOG(Info, Player, "PlayerFactory", message);
}

// Hands out a reference so the setter can assign through it. The static inside is built at first
// use, so the order in which static objects start up does not matter.
MpvEngineOptions &defaults()
{
    static MpvEngineOptions options;
    return options;
}

PlayerFactory::Maker &testMaker()
{
    static PlayerFactory::Maker maker;
    return maker;
}

} // namespace

QString playerEngineName(PlayerEngine engine)
{
    return engine == PlayerEngine::NativeAndroid ? QStringLiteral("nativeAndroid") : QStringLiteral("mpv");
}

QString playerEngineDisplayName(PlayerEngine engine)
{
    return engine == PlayerEngine::NativeAndroid ? QStringLiteral("Native Android") : QStringLiteral("MPV");
}

// The match is exact and case-sensitive: "mpv" is found, while the display name "MPV" gives
// nullopt, as does an empty name.
std::optional<PlayerEngine> playerEngineFromName(const QString &name)
{
    if (name == QLatin1String("nativeAndroid"))
        return PlayerEngine::NativeAndroid;
    if (name == QLatin1String("mpv"))
        return PlayerEngine::Mpv;
    return std::nullopt;
}

// The base class is initialised before the members, so the message reads `platform` before it is
// moved into m_platform.
UnsupportedPlayerException::UnsupportedPlayerException(PlayerEngine engine, QString platform)
    : std::runtime_error((playerEngineDisplayName(engine) + QStringLiteral(" is not available on ") + platform)
                             .toStdString())
    , m_engine(engine)
    , m_platform(std::move(platform))
{
}

QString UnsupportedPlayerException::toString() const
{
    return QStringLiteral("UnsupportedPlayerException: ") + playerEngineDisplayName(m_engine)
        + QStringLiteral(" is not available on ") + m_platform;
}

std::unique_ptr<UnifiedPlayer> PlayerFactory::createWithFallback(PlayerEngine engine,
                                                                 const UnifiedPlayerConfiguration &configuration)
{
    const PlayerEngine effective = PlayerEngine::Mpv;
    // For NativeAndroid the log reads "Fallback: Native Android not available on linux"; for Mpv
    // there is no fallback and it reads "Fallback: null".
    const QString reason = engine == PlayerEngine::Mpv
        ? QStringLiteral("null")
        : playerEngineDisplayName(engine) + QStringLiteral(" not available on ") + QLatin1String(kPlayerPlatform);
    logFactory(QStringLiteral("Engine Selection - Preferred: %1, Effective: %2, Fallback: %3")
                   .arg(playerEngineName(engine), playerEngineName(effective), reason));
    return create(effective, configuration);
}

std::unique_ptr<UnifiedPlayer> PlayerFactory::create(PlayerEngine engine,
                                                     const UnifiedPlayerConfiguration &configuration)
{
    logFactory(QStringLiteral("Player created: %1 (source: factory-create)").arg(playerEngineName(engine)));
    // Checked ahead of the maker, so an unsupported engine throws even when a test maker is
    // installed.
    if (engine != PlayerEngine::Mpv)
        throw UnsupportedPlayerException(engine, QString::fromLatin1(kPlayerPlatform));
    if (testMaker())
        return testMaker()(configuration);
    return std::make_unique<MpvPlayerAdapter>(configuration);
}

// The requested engine is ignored, so the answer is the same for both.
PlayerEngine PlayerFactory::validateForStream(PlayerEngine) { return PlayerEngine::Mpv; }

QList<PlayerEngine> PlayerFactory::getAvailableEngines() { return {PlayerEngine::Mpv}; }

void PlayerFactory::setDefaultEngineOptions(const MpvEngineOptions &options) { defaults() = options; }

MpvEngineOptions PlayerFactory::defaultEngineOptions() { return defaults(); }

void PlayerFactory::setMakerForTests(Maker maker) { testMaker() = std::move(maker); }
