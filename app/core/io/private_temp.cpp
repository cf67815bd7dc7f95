/*
 * Provides the private temporary folder and folders below it, clearing partial files before the
 * path is first handed out.
 */
#include "core/io/private_temp.h"

#include "core/logging/app_logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <mutex>

namespace {

void removeLeftovers(const QString &root)
{
    int removed = 0;
    // Hidden files and files in subfolders count too; the emptied folders stay.
    QDirIterator it(root, {QStringLiteral("*.part"), QStringLiteral("thumb_temp_*"), QStringLiteral("*.tmp-*")},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        removed += QFile::remove(it.next()) ? 1 : 0;
    if (removed > 0)
        AppLogger::info(QStringLiteral("Removed %1 partial files of an earlier run").arg(removed), LogCategory::Utility,
                        u"PrivateTemp");
}

} // namespace

namespace PrivateTemp {

QString folder()
{
    static std::once_flag once;
    static QString path;
    // Runs once per process, also when it fails: the path then stays empty and later calls do not
    // try again.
    std::call_once(once, [] {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (cache.isEmpty())
            return;
        const QString candidate = cache + QStringLiteral("/tmp");
        if (!QDir().mkpath(candidate))
            return;
        QFile::setPermissions(candidate, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Must come before the path is returned, or it could delete partial files that this run
        // has begun to write there.
        removeLeftovers(candidate);
        path = candidate;
    });
    return path;
}

QString subfolder(const QString &name)
{
    const QString root = folder();
    if (root.isEmpty())
        return {};
    // Unlike the root, a subfolder is tried anew at each call.
    const QString path = root + u'/' + name;
    return QDir().mkpath(path) ? path : QString();
}

} // namespace PrivateTemp
