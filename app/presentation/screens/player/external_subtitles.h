#pragma once

#include "core/services/player/frame_ticker.h"
#include "core/services/player/subtitle_sync_controller.h"
#include "presentation/screens/player/vod_player_screen_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

class HttpClient;
class NetworkMediaNotifier;
class SrtAssociationService;

// External SubRip subtitles of the movie player: the file remembered for the video or found
// beside it, a file chosen with the picker (a local path or a file on a saved network
// location), loaded into the screen's sync controller and drawn instead of the video's own
// subtitle track; removing forgets the file for the video.
class ExternalSubtitles : public QObject, public VodSubtitleExtension {
    Q_OBJECT

public:
    static inline const QString kLoaded = QStringLiteral("External subtitles loaded");
    static inline const QString kFailed = QStringLiteral("Failed to load subtitles (Format may be unsupported)");
    static constexpr int kMessageMs = 2000;

    struct Dependencies {
        SrtAssociationService *associations = nullptr;
        NetworkMediaNotifier *network = nullptr;
        HttpClient *http = nullptr;
        // Frame ticks of the screen's window (none: the window of the screen's view).
        FrameTickerFactory ticker;
        // Opens the file picker route and completes with its answer (none: the screen's router).
        std::function<QCoro::Task<QVariant>(QString, QVariant)> openRoute;
    };

    explicit ExternalSubtitles(Dependencies dependencies, QObject *parent = nullptr);
    ~ExternalSubtitles() override;

    // VodSubtitleExtension.
    void bind(const VodSubtitleScreen &screen) override;
    void attach(UnifiedPlayer *player, std::function<qint64()> position) override;
    void onSeek(qint64 positionMs) override;
    void lookUpAssociation(const QString &videoUrl, const std::optional<QString> &contentId) override;
    bool isActive() const override { return m_active; }
    std::optional<QString> name() const override { return m_name; }
    QString text() const override;
    void showFilePicker() override;
    void remove() override;
    void dispose() override;

    QCoro::Task<bool> loadExternalSrt(QString source, qint64 syncOffsetMs = 0);
    QCoro::Task<void> loadSrtAssociation(QString videoUrl, std::optional<QString> contentId);
    QCoro::Task<void> showSrtFilePicker();
    QCoro::Task<void> removeExternalSrt();
    SubtitleSyncController *controller() const { return m_controller; }

    // The display name of a local path or a network file identifier.
    static QString displayName(const QString &source);

private:
    bool isOpen() const;
    void notifyChanged();

    Dependencies m_deps;
    VodSubtitleScreen m_screen;
    SubtitleSyncController *m_controller = nullptr;
    QPointer<UnifiedPlayer> m_player;
    QList<QMetaObject::Connection> m_connections;
    bool m_active = false;
    std::optional<QString> m_name;
    QString m_url;
    bool m_disposed = false;
};
