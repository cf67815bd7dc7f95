#pragma once

#include "presentation/widgets/player/media_info/media_info.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class UnifiedPlayer;

// The media-information panel (MediaInfoPanel.qml draws it): a "Video" and an "Audio" section
// of label/value rows built from a MediaInfo. With a player set it reads the player core's
// values when shown and once a second while shown (the bitrate changes as the stream plays).
class MediaInfoPanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(bool isLive READ isLive WRITE setLive NOTIFY contentChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY contentChanged)
    // [{title, icon, rows: [{label, value, wrap}]}], sections without rows left out.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY contentChanged)
    Q_PROPERTY(qreal panelWidth READ panelWidth CONSTANT)

public:
    explicit MediaInfoPanelController(QObject *parent = nullptr);

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    // Empty: "Media Information".
    QString title() const;
    void setTitle(const QString &title);
    bool isLive() const { return m_live; }
    void setLive(bool live);
    QColor accentColor() const { return m_accent; }
    void setAccentColor(const QColor &color);
    qreal panelWidth() const { return 350; }

    void setMediaInfo(const MediaInfo &info);
    const MediaInfo &mediaInfo() const { return m_info; }
    void setPlayer(UnifiedPlayer *player);
    // The player's own words for the last failure, shown in a "Last Error" section (empty:
    // none).
    void setErrorDetail(const QString &detail);
    QString errorDetail() const { return m_errorDetail; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    QVariantList sections() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void requestClose();

signals:
    void shownChanged();
    void contentChanged();
    void closeRequested();

private:
    bool m_shown = false;
    QString m_title;
    bool m_live = false;
    QColor m_accent = QColor(0x9C, 0x27, 0xB0);
    MediaInfo m_info;
    QString m_errorDetail;
    QPointer<UnifiedPlayer> m_player;
    QTimer m_refresh;
    std::function<void()> m_onClose;
};
