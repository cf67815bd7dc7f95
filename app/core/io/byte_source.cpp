#include "core/io/byte_source.h"

#include <QHash>
#include <QMutex>

namespace {

struct Registry {
    QMutex mutex;
    QHash<QString, ByteSources::Opener> openers;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

QString schemeOf(QStringView url)
{
    const qsizetype colon = url.indexOf(u"://");
    return colon > 0 ? url.left(colon).toString() : QString();
}

} // namespace

namespace ByteSources {

void registerScheme(const QString &scheme, Opener opener)
{
    QMutexLocker lock(&registry().mutex);
    registry().openers.insert(scheme, std::move(opener));
}

QStringList schemes()
{
    QMutexLocker lock(&registry().mutex);
    return registry().openers.keys();
}

bool handles(QStringView url)
{
    const QString scheme = schemeOf(url);
    QMutexLocker lock(&registry().mutex);
    return !scheme.isEmpty() && registry().openers.contains(scheme);
}

std::unique_ptr<ByteSource> open(const QString &url)
{
    Opener opener;
    {
        QMutexLocker lock(&registry().mutex);
        opener = registry().openers.value(schemeOf(url));
    }
    if (!opener)
        throw ByteSourceError(QStringLiteral("No reader for this address"));
    auto source = opener(url);
    if (!source)
        throw ByteSourceError(QStringLiteral("The file could not be opened"));
    return source;
}

} // namespace ByteSources
