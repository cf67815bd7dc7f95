/*
 * Keeps the state of the information panel and builds its rows as variant maps that QML can read.
 * On each timer tick refresh() reads the player and setMediaInfo() emits contentChanged, upon
 * which QML asks for sections() again; nothing is cached in between. The timer is started once the
 * panel is shown and a player is set, whichever of setShown() and setPlayer() comes last. Values
 * can also be supplied by setMediaInfo() without a player.
 */
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"

#include "core/services/player/unified_player.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <QVariantMap>

namespace {

QVariantMap row(const QString &label, const QString &value, bool wrap = false)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("wrap"), wrap}};
}

QVariantMap section(const QString &title, const QString &icon, const QVariantList &rows)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("icon"), icon}, {QStringLiteral("rows"), rows}};
}

} // namespace

MediaInfoPanelController::MediaInfoPanelController(QObject *parent)
    : QObject(parent)
{
    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &MediaInfoPanelController::refresh);
}

void MediaInfoPanelController::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    // Reads once right away, as the first tick comes a full second after the start and the panel
    // would show old values until then.
    if (shown && m_player) {
        refresh();
        m_refresh.start();
    } else {
        m_refresh.stop();
    }
    emit shownChanged();
}

QString MediaInfoPanelController::title() const
{
    return m_title.isEmpty() ? QStringLiteral("Media Information") : m_title;
}

void MediaInfoPanelController::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit contentChanged();
}

void MediaInfoPanelController::setLive(bool live)
{
    if (m_live == live)
        return;
    m_live = live;
    emit contentChanged();
}

void MediaInfoPanelController::setAccentColor(const QColor &color)
{
    if (m_accent == color)
        return;
    m_accent = color;
    emit contentChanged();
}

void MediaInfoPanelController::setMediaInfo(const MediaInfo &info)
{
    m_info = info;
    // Emitted without comparing, so the sections are rebuilt on every refresh, even if no value
    // changed.
    emit contentChanged();
}

void MediaInfoPanelController::setErrorDetail(const QString &detail)
{
    if (m_errorDetail == detail)
        return;
    m_errorDetail = detail;
    emit contentChanged();
}

void MediaInfoPanelController::setPlayer(UnifiedPlayer *player)
{
    m_player = player;
    // A player set while the panel is hidden only gets stored; setShown() does the first read and
    // starts the timer later.
    if (m_shown && player) {
        refresh();
        m_refresh.start();
    } else if (!player) {
        m_refresh.stop();
    }
}

void MediaInfoPanelController::refresh()
{
    // m_player is a QPointer and turns null when the player is deleted elsewhere. In that case, or
    // once the player is disposed, the last values read stay on the panel.
    if (!m_player || m_player->isDisposed())
        return;
    setMediaInfo(MediaInfo::fromPlayer(m_player->mediaInfo()));
}

void MediaInfoPanelController::requestClose()
{
    // A slot connected to closeRequested may delete this controller, so the pointer is checked
    // before any member is touched again.
    QPointer<MediaInfoPanelController> self(this);
    emit closeRequested();
    if (self && m_onClose) {
        // The callback runs from a local copy because it may delete the controller or replace
        // m_onClose, which would destroy the function while it is still executing.
        const auto onClose = m_onClose;
        PlayerUi::guarded("MediaInfoPanel", "close", onClose);
    }
}

QVariantList MediaInfoPanelController::sections() const
{
    QVariantList video{row(QStringLiteral("Quality"), m_info.videoQualityLabel()),
                       row(QStringLiteral("Resolution"), m_info.resolutionLabel()),
                       row(QStringLiteral("Codec"), m_info.videoCodecLabel())};
    // Live streams leave these two rows out altogether instead of showing them as "Unknown".
    if (!m_live) {
        video << row(QStringLiteral("Bitrate"), m_info.bitrateLabel());
        video << row(QStringLiteral("Frame Rate"), m_info.frameRateLabel());
    }
    const QVariantList audio{row(QStringLiteral("Codec"), m_info.audioCodecLabel()),
                             row(QStringLiteral("Channels"), m_info.channelsLabel()),
                             row(QStringLiteral("Sample Rate"), m_info.sampleRateLabel()),
                             row(QStringLiteral("MIME"), m_info.mimeLabel())};
    QVariantList result;
    if (!video.isEmpty())
        result << section(QStringLiteral("Video"), QStringLiteral("movie"), video);
    if (!audio.isEmpty())
        result << section(QStringLiteral("Audio"), QStringLiteral("audiotrack"), audio);
    // Only this row sets wrap, since the player's message can be longer than one line of the
    // panel; an empty detail leaves the whole section out.
    if (!m_errorDetail.isEmpty())
        result << section(QStringLiteral("Last Error"), QStringLiteral("error"),
                          {row(QStringLiteral("Player"), m_errorDetail, true)});
    return result;
}
