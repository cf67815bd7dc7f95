/*
 * Draws a subtitle file over the movie: a local path or network identifier is loaded into the sync
 * controller, whose current cue text() hands to the screen. bind() creates that controller and
 * must come first; attach() then gives it the player's position and play state. Lookup, picker and
 * removal run as coroutines nobody awaits, and the first two meet in loadExternalSrt(). The screen
 * can go away during a wait, so the loading coroutines test a QPointer to this object before they
 * touch members again.
 */
#include "presentation/screens/player/external_subtitles.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/models/srt_association.h"
#include "core/services/player/unified_player.h"
#include "presentation/providers/media/network_subtitle_reader.h"
#include "presentation/providers/media/srt_association_service.h"
#include "presentation/screens/player/player_screen_support.h"
#include "presentation/widgets/player/subtitles/window_frame_ticker.h"

#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

#include <exception>

namespace {

// Messages here contain subtitle sources and video addresses, so credentials are taken out before
// the text reaches the log.
void logVod(LogLevel level, const QString &message, LogCategory category = LogCategory::Player)
{
    AppLogger::log(level, Redaction::withoutCredentials(message), category, u"VodPlayerScreen");
}

// Runs a task to its end; a failure is logged, never thrown into the event loop.
void detached(QCoro::Task<void> task, const char *what)
{
    const QString tag = QStringLiteral("VodPlayerScreen");
    PlayerScreenSupport::logFailure(std::move(task), tag, what);
}

} // namespace

ExternalSubtitles::ExternalSubtitles(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

ExternalSubtitles::~ExternalSubtitles()
{
    dispose();
}

void ExternalSubtitles::bind(const VodSubtitleScreen &screen)
{
    // The screen's callbacks are kept and asked at the time of use, so a player replaced after
    // binding is still found. The address is taken once: picked files are saved and removed under
    // it.
    m_screen = screen;
    m_url = screen.url;
    FrameTickerFactory ticker = m_deps.ticker;
    if (!ticker)
        ticker = WindowFrameTicker::factory(screen.window);
    // Owned through the parent, so the raw pointer lives as long as this object. It is null before
    // bind(), which is why the other methods test it.
    m_controller = new SubtitleSyncController(std::move(ticker), this);
    connect(m_controller, &SubtitleSyncController::currentCueChanged, this, [this] { notifyChanged(); });
    connect(m_controller, &SubtitleSyncController::hasSubtitlesChanged, this, [this] { notifyChanged(); });
}

bool ExternalSubtitles::isOpen() const
{
    // A screen that supplies no isOpen callback counts as open until dispose().
    return !m_disposed && (!m_screen.isOpen || m_screen.isOpen());
}

void ExternalSubtitles::notifyChanged()
{
    if (m_screen.changed && isOpen())
        m_screen.changed();
}

QString ExternalSubtitles::text() const
{
    // A file must have loaded completely (m_active) and the controller must hold cues; otherwise
    // the text is empty.
    return m_active && m_controller && m_controller->hasSubtitles() ? m_controller->currentText() : QString();
}

void ExternalSubtitles::attach(UnifiedPlayer *player, std::function<qint64()> position)
{
    if (!m_controller || m_disposed)
        return;
    // attach() can be called again with another player. The old player's connections go first, or
    // its state changes would keep driving the controller.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_player = player;
    // The callback counts in milliseconds and the controller in microseconds: 1500 becomes
    // 1500000. Without a callback the position stays at 0.
    m_controller->attach([position = std::move(position)] {
        return std::chrono::microseconds(position ? position() * 1000 : 0);
    });
    if (!player)
        return;
    // A state other than these two, such as a pause, reaches the controller as neither playing nor
    // buffering.
    m_connections << connect(player, &UnifiedPlayer::stateChanged, this, [this](PlayerPlaybackState state) {
        if (m_controller)
            m_controller->setPlaybackState(state == PlayerPlaybackState::Playing, state == PlayerPlaybackState::Buffering);
    });
}

void ExternalSubtitles::onSeek(qint64 positionMs)
{
    if (m_controller)
        m_controller->onSeek(std::chrono::milliseconds(positionMs));
}

void ExternalSubtitles::lookUpAssociation(const QString &videoUrl, const std::optional<QString> &contentId)
{
    detached(loadSrtAssociation(videoUrl, contentId), "subtitle association");
}

void ExternalSubtitles::showFilePicker()
{
    detached(showSrtFilePicker(), "subtitle picker");
}

void ExternalSubtitles::remove()
{
    detached(removeExternalSrt(), "subtitle removal");
}

void ExternalSubtitles::dispose()
{
    if (m_disposed)
        return;
    // Set before the controller shuts down, so a signal it emits meanwhile finds isOpen() false
    // and does not reach the screen.
    m_disposed = true;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (m_controller)
        m_controller->dispose();
}

QString ExternalSubtitles::displayName(const QString &source)
{
    // A network identifier is reduced to its path first; a string that does not parse as one is
    // taken as a path itself.
    if (const std::optional<NetworkFileId> id = NetworkFileId::parse(source))
        return NetworkFileId::fileName(id->path);
    return NetworkFileId::fileName(source);
}

// A remembered file wins, and a search starts only when there is none. The parameters are values
// because the caller's strings may be gone when the coroutine resumes.
QCoro::Task<void> ExternalSubtitles::loadSrtAssociation(QString videoUrl, std::optional<QString> contentId)
{
    SrtAssociationService *associations = m_deps.associations;
    if (!associations)
        co_return;
    QPointer<ExternalSubtitles> self(this);
    QPointer<SrtAssociationService> service(associations);
    co_await associations->load();
    // Either object can have been destroyed, or the screen closed, while the associations were
    // read.
    if (!self || !service || !isOpen())
        co_return;
    if (const std::optional<SrtAssociation> remembered = associations->getAssociation(videoUrl)) {
        logVod(LogLevel::Info, QStringLiteral("[VOD] Loading saved SRT association: %1").arg(remembered->srtPath));
        co_await loadExternalSrt(remembered->srtPath, remembered->syncOffsetMs);
        co_return; // a file that no longer loads: nothing shown, the association stays
    }
    logVod(LogLevel::Info, QStringLiteral("[VOD] Attempting to auto-detect subtitles for: %1").arg(videoUrl));
    const std::optional<QString> found = co_await associations->findBestSubtitleMatch(videoUrl, contentId);
    if (!self || !service || !found || !isOpen())
        co_return;
    logVod(LogLevel::Info, QStringLiteral("[VOD] Auto-detected subtitle: %1").arg(*found));
    const bool loaded = co_await loadExternalSrt(*found, 0);
    if (!self || !service || !loaded)
        co_return;
    // Saved only after the file has loaded, so a match that cannot be read is not remembered for
    // the next time.
    const SrtAssociation association{videoUrl, *found, LocalTimestamp::now(), 0};
    co_await associations->saveAssociation(association);
    logVod(LogLevel::Info, QStringLiteral("[VOD] Saved auto-detected SRT association for future playback"));
}

QCoro::Task<bool> ExternalSubtitles::loadExternalSrt(QString source, qint64 syncOffsetMs)
{
    if (!m_controller || m_disposed)
        co_return false;
    QPointer<ExternalSubtitles> self(this);
    bool loaded = false;
    if (NetworkFileId::isNetwork(source)) {
        logVod(LogLevel::Info, QStringLiteral("[VOD] Loading network SRT: %1").arg(source));
        NetworkSubtitleReader reader(m_deps.network, m_deps.http);
        const std::optional<NetworkSubtitleReader::Content> content = co_await reader.fetch(source);
        if (!self || !content || !isOpen())
            co_return false;
        // If the bytes decode with the charset the reader reports, the controller gets finished
        // text and the charset as its label. If not, it gets the raw bytes and has to decode them
        // itself.
        if (const std::optional<QString> text = NetworkSubtitleReader::decodeWithCharset(content->bytes, content->charset)) {
            const QString label = QString::fromLatin1(content->charset);
            loaded = co_await m_controller->loadSubtitlesFromContent(*text, source, label);
        }
        else
            loaded = co_await m_controller->loadSubtitlesFromBytes(content->bytes, source);
    } else {
        loaded = co_await m_controller->loadSubtitles(source);
    }
    // All three ways of loading meet here. On failure the active flag and the name keep their
    // former values.
    if (!self || !loaded || !isOpen())
        co_return false;
    m_controller->setSyncOffset(syncOffsetMs);
    m_active = true;
    m_name = displayName(source);
    // The video's own subtitle track is switched off (index -1), or two sets of lines would
    // overlap. This runs as its own task, so the result of the load does not wait for the player.
    if (UnifiedPlayer *player = m_screen.player ? m_screen.player() : nullptr) {
        const QPointer<UnifiedPlayer> guarded(player);
        // The pointer is a parameter, not a capture: parameters are kept in the coroutine's frame,
        // while captures would die with this temporary lambda at the first suspension.
        detached([](QPointer<UnifiedPlayer> p) -> QCoro::Task<void> {
            if (p)
                co_await p->selectSubtitleTrack(-1);
        }(guarded), "subtitle track off");
    }
    notifyChanged();
    logVod(LogLevel::Info, QStringLiteral("[VOD] Loaded external SRT: %1").arg(*m_name));
    co_return true;
}

QCoro::Task<void> ExternalSubtitles::showSrtFilePicker()
{
    // A copy, so the function object lives in this coroutine while the picker is open, even if the
    // screen is destroyed. The dependency's route wins over the screen's.
    const auto openRoute = m_deps.openRoute ? m_deps.openRoute : m_screen.openRoute;
    if (!openRoute)
        co_return;
    QPointer<ExternalSubtitles> self(this);
    logVod(LogLevel::Info, QStringLiteral("[VOD] Opening unified SRT picker (LocalMediaScreen)"), LogCategory::Navigation);
    const bool wasPlaying = m_screen.isPlaying && m_screen.isPlaying();
    UnifiedPlayer *player = m_screen.player ? m_screen.player() : nullptr;
    QPointer<UnifiedPlayer> guardedPlayer(player);
    // playOrPause() toggles, so it is called only if the movie was playing. wasPlaying then
    // decides on the second call: a movie that was paused before stays paused.
    if (wasPlaying && player)
        co_await player->playOrPause();
    if (!self)
        co_return;
    QVariantMap extra;
    extra.insert(QStringLiteral("isFilePicker"), true);
    extra.insert(QStringLiteral("allowedExtensions"), QVariantList{QStringLiteral(".srt")});
    const QString route = QStringLiteral("/local-media");
    const QVariant extraValue(extra);
    const QVariant result = co_await openRoute(route, extraValue);
    if (!self)
        co_return;
    // Playback goes on before the answer is looked at, so leaving the picker without a choice
    // resumes the movie too.
    if (wasPlaying && isOpen() && guardedPlayer)
        co_await guardedPlayer->playOrPause();
    if (!self)
        co_return;
    const QString picked = result.toString();
    // An invalid answer converts to an empty string and changes nothing: subtitles already shown
    // stay.
    if (picked.isEmpty() || !isOpen())
        co_return;
    logVod(LogLevel::Info, QStringLiteral("[VOD] SRT path received: %1").arg(picked), LogCategory::Navigation);
    const bool loaded = co_await loadExternalSrt(picked, 0);
    if (!self || !isOpen())
        co_return;
    if (!loaded) {
        if (m_screen.showMessage)
            m_screen.showMessage(kFailed, kMessageMs);
        co_return;
    }
    // The choice is remembered under the address given to bind(), with no offset, and only because
    // it has loaded.
    if (m_deps.associations) {
        QPointer<SrtAssociationService> service(m_deps.associations);
        const SrtAssociation association{m_url, picked, LocalTimestamp::now(), 0};
        co_await m_deps.associations->saveAssociation(association);
        if (!self || !isOpen())
            co_return;
    }
    if (m_screen.showMessage)
        m_screen.showMessage(kLoaded, kMessageMs);
}

QCoro::Task<void> ExternalSubtitles::removeExternalSrt()
{
    if (!m_controller)
        co_return;
    // The subtitles vanish from the screen first; forgetting the association may take time and is
    // waited for afterwards.
    m_controller->unload();
    m_active = false;
    m_name.reset();
    notifyChanged();
    if (m_deps.associations)
        co_await m_deps.associations->removeAssociation(m_url);
    logVod(LogLevel::Info, QStringLiteral("[VOD] Removed external SRT"));
}
