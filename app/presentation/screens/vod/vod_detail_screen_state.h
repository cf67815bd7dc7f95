#pragma once

#include "data/database/records/row_records.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "presentation/screens/vod/detail_screen_base.h"

#include <QDateTime>

// The movie detail page ("/vod/:id"): one movie row of the active profile, the provider's
// extended information for a provider-API profile, Play or Resume, the favourite mark and the
// zones the detail navigation moves through (header, actions, and info when there is a plot to
// show). VodDetailScreen.qml draws it and forwards the navigation's activations.
class VodDetailScreenState : public DetailScreenBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(double watchProgress READ watchProgress NOTIFY changed)
    Q_PROPERTY(bool resuming READ resuming NOTIFY changed)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    // The information card (provider-API profiles).
    Q_PROPERTY(bool showsInfoCard READ showsInfoCard NOTIFY changed)

    // Navigation: DetailNavigationZone values, top to bottom; two action buttons.
    Q_PROPERTY(QVariantList zones READ zones NOTIFY changed)

public:
    static constexpr int kActionItemCount = 2;

    struct Dependencies : DetailScreenDependencies {
        // "Now" for the time-added chip.
        std::function<QDateTime()> clock;
    };

    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit VodDetailScreenState(QObject *parent = nullptr);
    explicit VodDetailScreenState(Dependencies dependencies, QObject *parent = nullptr);

    bool found() const override { return m_vod.has_value(); }
    QString title() const override;
    QString plot() const override;
    QString cast() const override;
    QString director() const override;
    QString genre() const override;
    QString releaseDate() const override;
    QString posterUrl() const override;
    QString backdropUrl() const override;
    // "rating", "year", "duration", "added", "genre".
    QVariantList chips() const override;
    bool isFavorite() const override { return m_vod && m_vod->isFavorite; }

    std::optional<qint64> durationSeconds() const;
    std::optional<double> rating() const;
    QString durationText() const;
    double watchProgress() const { return m_vod ? m_vod->watchProgress : 0.0; }
    bool resuming() const;
    QString playLabel() const { return resuming() ? QStringLiteral("Resume") : QStringLiteral("Play"); }
    bool hasExtendedInfo() const;
    bool showsInfoCard() const;
    QVariantList zones() const;
    const std::optional<Vod> &vod() const { return m_vod; }
    const std::optional<XtreamVodInfo> &vodInfo() const { return m_vodInfo; }

    // The address handed to the player: the stored one, else the provider's movie address with
    // credential markers (the player completes it through StreamUrlResolver); none when neither
    // can be formed.
    std::optional<QString> streamAddress() const;

    // --- actions -----------------------------------------------------------------------------
    // The navigation's activation: header goes to "/vod", actions 0 plays, 1 toggles the mark.
    Q_INVOKABLE void activate(int zone, int index);
    // Play or Resume (also media Play and Play/Pause in any zone).
    Q_INVOKABLE void play();
    // The not-found view's buttons.
    Q_INVOKABLE void goToMovies();

    QCoro::Task<void> playTask();

private:
    QCoro::Task<void> load() override;
    QCoro::Task<void> loadExtendedInfo();
    QCoro::Task<void> refreshRow();
    QCoro::Task<std::optional<bool>> toggleMark() override;
    QCoro::Task<void> rereadRow() override { return refreshRow(); }

    std::function<QDateTime()> m_clock;
    std::optional<Vod> m_vod;
    std::optional<XtreamVodInfo> m_vodInfo;
};
