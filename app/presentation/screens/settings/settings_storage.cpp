/*
 * Adds up the sizes of the database and cache files, and empties a folder. The plain functions do
 * the work on the calling thread and throw on failure. Their coroutine forms run them through
 * QtConcurrent, bring an error back as text and throw it again in the awaiting coroutine.
 */
#include "presentation/screens/settings/settings_storage.h"

#include "core/logging/app_logger.h"
#include "data/database/connection/guide_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <stdexcept>

namespace SettingsStorage {

QString defaultCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

StorageFigures measure(const QString &databasePath, const QString &cacheDir)
{
    StorageFigures figures;
    if (!databasePath.isEmpty()) {
        // Tells an unreadable folder, which is an error, from a missing database file, which just
        // adds nothing.
        const QFileInfo folder(QFileInfo(databasePath).absolutePath());
        if (!folder.isDir() || !folder.isReadable())
            throw std::runtime_error("the database folder cannot be read");
        // The empty suffix stands for the database file itself.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QFileInfo file(databasePath + suffix);
            if (file.isFile())
                figures.database += file.size();
        }
        // The profiles' programme guides, in files of their own beside it.
        for (const QString &path : db::GuideFiles::allFiles(databasePath))
            figures.database += qMax<qint64>(0, QFileInfo(path).size());
    }
    if (!cacheDir.isEmpty() && QFileInfo(cacheDir).isDir()) {
        QDirIterator it(cacheDir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isSymLink())
                figures.cache += qMax<qint64>(0, info.size());
        }
    }
    return figures;
}

namespace {

// Runs fn and gives back the text of what it threw (empty when nothing was thrown).
template<typename F>
QString errorOf(F &&fn)
{
    // Catches std::exception and its subclasses; anything else passes through.
    try {
        fn();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// Both paths are taken by value because the coroutine may outlive the caller's strings while it
// waits.
QCoro::Task<StorageFigures> measureOnWorker(QString databasePath, QString cacheDir)
{
    // Carries either the figures or the error text back from the worker; the figures count only
    // when the error is empty.
    struct Outcome {
        StorageFigures figures;
        QString error;
    };
    // GCC 12 may destroy the temporaries of a co_await expression twice: the future is made first.
    QFuture<Outcome> measuring = QtConcurrent::run([databasePath, cacheDir] {
        Outcome result;
        result.error = errorOf([&] { result.figures = measure(databasePath, cacheDir); });
        return result;
    });
    Outcome outcome = co_await measuring;
    if (!outcome.error.isEmpty())
        throw std::runtime_error(outcome.error.toStdString());
    co_return outcome.figures;
}

void emptyFolder(const QString &dir)
{
    QDir folder(dir);
    // The check for an empty path matters: QDir treats one as the current directory, whose
    // contents would otherwise be deleted.
    if (dir.isEmpty() || !folder.exists())
        return;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link to a folder is removed as a link; going into it would delete files outside this
        // folder.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        // Stops at the first failure; entries removed before it stay removed.
        if (!removed)
            throw std::runtime_error(("could not remove " + entry.fileName()).toStdString());
    }
}

QCoro::Task<void> emptyFolderOnWorker(QString dir)
{
    QFuture<QString> emptying = QtConcurrent::run([dir] { return errorOf([&] { emptyFolder(dir); }); });
    const QString error = co_await emptying;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

} // namespace SettingsStorage
