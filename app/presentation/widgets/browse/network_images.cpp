#include "presentation/widgets/browse/network_images.h"

#include "core/files/private_files.h"
#include "core/services/settings/settings_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>

namespace {

// Every manager the engine asks for (one per loader thread) shares the folder; the disk cache
// serves a stored picture without a network round trip while it is fresh.
class DiskCachedManagerFactory final : public QQmlNetworkAccessManagerFactory {
public:
    DiskCachedManagerFactory(QString dir, qint64 maxBytes, int transferTimeoutMs)
        : m_dir(std::move(dir)), m_maxBytes(maxBytes), m_transferTimeoutMs(transferTimeoutMs)
    {
    }

    QNetworkAccessManager *create(QObject *parent) override
    {
        auto *manager = new QNetworkAccessManager(parent);
        auto *cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(m_dir);
        cache->setMaximumCacheSize(m_maxBytes);
        manager->setCache(cache);
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // An address that never answers (or stalls) ends in an error, and the view shows its
        // fallback instead of loading for ever.
        manager->setTransferTimeout(m_transferTimeoutMs);
        return manager;
    }

private:
    const QString m_dir;
    const qint64 m_maxBytes;
    const int m_transferTimeoutMs;
};

} // namespace

NetworkImages *NetworkImages::instance()
{
    static NetworkImages *images = new NetworkImages();
    return images;
}

NetworkImages *NetworkImages::create(QQmlEngine *, QJSEngine *)
{
    NetworkImages *images = instance();
    QQmlEngine::setObjectOwnership(images, QQmlEngine::CppOwnership);
    return images;
}

void NetworkImages::setHighQualityImages(bool on)
{
    if (m_highQuality == on)
        return;
    m_highQuality = on;
    emit highQualityImagesChanged();
}

void NetworkImages::follow(SettingsService *settings)
{
    QObject::disconnect(m_follow);
    if (!settings)
        return;
    setHighQualityImages(settings->settings().highQualityImages);
    m_follow = connect(settings, &SettingsService::settingsChanged, this,
                       [this, settings] { setHighQualityImages(settings->settings().highQualityImages); });
}

QSize NetworkImages::presetSize(ImagePreset preset)
{
    switch (preset) {
    case IconSmall: return {80, 80};
    case IconMedium: return {120, 120};
    case IconLarge: return {200, 200};
    case PosterSmall: return {150, 225};
    case PosterMedium: return {200, 300};
    case PosterLarge: return {300, 450};
    case Backdrop: return {400, 225};
    case FullResolution: break;
    }
    return {-1, -1};
}

QSize NetworkImages::decodeSize(ImagePreset preset, std::optional<int> cacheWidth, std::optional<int> cacheHeight,
                                bool highQuality)
{
    const QSize base = presetSize(preset);
    int w = cacheWidth.value_or(base.width());
    int h = cacheHeight.value_or(base.height());
    if (highQuality && preset != FullResolution) {
        if (w > 0)
            w *= 2;
        if (h > 0)
            h *= 2;
    }
    return {w > 0 ? w : -1, h > 0 ? h : -1};
}

QSize NetworkImages::decodeSizeFor(int preset, int cacheWidth, int cacheHeight) const
{
    const auto p = preset >= IconSmall && preset <= FullResolution ? ImagePreset(preset) : FullResolution;
    return decodeSize(p, cacheWidth > 0 ? std::optional<int>(cacheWidth) : std::nullopt,
                      cacheHeight > 0 ? std::optional<int>(cacheHeight) : std::nullopt, m_highQuality);
}

QVariantMap NetworkImages::kindDefaults(int kind)
{
    QVariantMap m{{QStringLiteral("fit"), int(Cover)},
                  {QStringLiteral("fallbackIconSize"), 32},
                  {QStringLiteral("shimmer"), true},
                  {QStringLiteral("cacheWidth"), -1},
                  {QStringLiteral("cacheHeight"), -1}};
    switch (Kind(kind)) {
    case ChannelLogo:
        m[QStringLiteral("preset")] = int(IconMedium);
        m[QStringLiteral("fit")] = int(Contain);
        m[QStringLiteral("fallbackIcon")] = QStringLiteral("live_tv");
        break;
    case VodPoster:
        m[QStringLiteral("preset")] = int(PosterMedium);
        m[QStringLiteral("fallbackIcon")] = QStringLiteral("movie");
        break;
    case SeriesPoster:
        m[QStringLiteral("preset")] = int(PosterMedium);
        m[QStringLiteral("fallbackIcon")] = QStringLiteral("tv");
        break;
    case EpisodeThumbnail:
        m[QStringLiteral("preset")] = int(Backdrop);
        m[QStringLiteral("fallbackIcon")] = QStringLiteral("play_circle");
        break;
    case Custom:
    default:
        m[QStringLiteral("preset")] = int(FullResolution);
        m[QStringLiteral("fallbackIcon")] = QStringLiteral("tv");
        m[QStringLiteral("fallbackIconSize")] = 16;
        m[QStringLiteral("shimmer")] = false;
        m[QStringLiteral("cacheWidth")] = 30;
        m[QStringLiteral("cacheHeight")] = 44;
        break;
    }
    return m;
}

bool NetworkImages::hasPicture(const QString &url)
{
    return !url.trimmed().isEmpty();
}

QString NetworkImages::defaultCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

void NetworkImages::installDiskCache(QQmlEngine *engine, const QString &cacheDir, qint64 maxBytes, int transferTimeoutMs)
{
    if (!engine)
        return;
    const QString dir = cacheDir.isEmpty() ? defaultCacheDir() : cacheDir;
    // Cached pictures are provider data: the owner's alone (Qt writes each entry owner-only).
    PrivateFiles::ensureFolder(dir);
    // The engine keeps the factory for its life and does not own it: one per engine, kept as
    // a child of the engine. The engine's image reader thread may still ask it for a manager
    // while the engine is being destroyed (its children go before the reader stops): the factory
    // goes once the event loop runs again, when the engine is gone.
    auto *holder = new QObject(engine);
    auto *factory = new DiskCachedManagerFactory(dir, maxBytes, transferTimeoutMs);
    QObject::connect(holder, &QObject::destroyed, [factory] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [factory] { delete factory; }, Qt::QueuedConnection);
    });
    engine->setNetworkAccessManagerFactory(factory);
}
