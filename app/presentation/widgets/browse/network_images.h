#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;
class SettingsService;

// The catalogue pictures: preset decode sizes, the defaults of the five image kinds and the
// disk cache behind every QML Image of the engine. One instance; follows the
// high-quality-images setting once `follow` is called.
class NetworkImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool highQualityImages READ highQualityImages WRITE setHighQualityImages NOTIFY
                   highQualityImagesChanged)

public:
    // Decode and memory-cache sizes; FullResolution has none.
    enum ImagePreset { IconSmall, IconMedium, IconLarge, PosterSmall, PosterMedium, PosterLarge, Backdrop,
                       FullResolution };
    Q_ENUM(ImagePreset)
    enum Fit { Cover, Contain };
    Q_ENUM(Fit)
    // The named forms of a network image.
    enum Kind { ChannelLogo, VodPoster, SeriesPoster, EpisodeThumbnail, Custom };
    Q_ENUM(Kind)

    static NetworkImages *instance();
    static NetworkImages *create(QQmlEngine *, QJSEngine *);

    bool highQualityImages() const { return m_highQuality; }
    void setHighQualityImages(bool on);
    // Mirrors AppSettings::highQualityImages (null: stop following).
    void follow(SettingsService *settings);

    // The preset's size: width and height, -1 for an absent side (full size).
    static QSize presetSize(ImagePreset preset);
    // The decode size of a view: its own sides (>0) replace the preset's; doubled with high
    // quality unless the preset is FullResolution. An invalid side (-1) means full size.
    static QSize decodeSize(ImagePreset preset, std::optional<int> cacheWidth, std::optional<int> cacheHeight,
                            bool highQuality);
    // The same for QML: cacheWidth/cacheHeight <= 0 are absent; the current quality setting.
    Q_INVOKABLE QSize decodeSizeFor(int preset, int cacheWidth = -1, int cacheHeight = -1) const;
    // {preset, fit, fallbackIcon, fallbackIconSize, shimmer, cacheWidth, cacheHeight} of a kind.
    Q_INVOKABLE static QVariantMap kindDefaults(int kind);
    // False for an absent or blank URL: such a view shows its fallback and loads nothing.
    Q_INVOKABLE static bool hasPicture(const QString &url);

    // Every network request of `engine` (Image included) goes through a manager with a disk
    // cache of at most `maxBytes` in `cacheDir` (empty: the user's cache folder + "/images");
    // a request that moves no byte for `transferTimeoutMs` fails.
    static constexpr int kTransferTimeoutMs = 15000;
    static void installDiskCache(QQmlEngine *engine, const QString &cacheDir = QString(),
                                 qint64 maxBytes = 256LL * 1024 * 1024, int transferTimeoutMs = kTransferTimeoutMs);
    static QString defaultCacheDir();

    // Fade durations of a loaded picture and of its placeholder.
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 100;

signals:
    void highQualityImagesChanged();

private:
    NetworkImages() = default;
    bool m_highQuality = false;
    QMetaObject::Connection m_follow;
};
