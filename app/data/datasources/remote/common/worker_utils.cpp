/*
 * Supplies the thread pool for ingestion workers, decides whether a body is large enough to need
 * one, and deletes big files in steps.
 */
#include "data/datasources/remote/common/worker_utils.h"

#include <QFile>
#include <QThread>

namespace WorkerUtils {

QThreadPool *pool()
{
    // Built once, on the first call, even when threads race; it is not destroyed at exit.
    static QThreadPool *instance = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return instance;
}

void removeFileGradually(const QString &path)
{
    constexpr qint64 kStep = 8 * 1024 * 1024;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite)) {
            // A 20 MiB file shrinks to 12, then 4, and is then removed. If opening or resizing
            // fails, removal is still tried.
            for (qint64 size = file.size(); size > kStep;) {
                size -= kStep;
                if (!file.resize(size))
                    break;
                QThread::yieldCurrentThread();
            }
        }
    }
    QFile::remove(path);
}

bool runsInWorker(const QByteArray &body)
{
    // The size test comes first so that counting is limited to small bodies.
    if (body.size() > kInlineCountLimit)
        return true;
    return JsonListDecoder::countElements(body) >= kWorkerThreshold;
}

} // namespace WorkerUtils
