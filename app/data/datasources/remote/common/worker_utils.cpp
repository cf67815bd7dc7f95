#include "data/datasources/remote/common/worker_utils.h"

#include <QThread>

namespace WorkerUtils {

QThreadPool *pool()
{
    static QThreadPool *instance = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return instance;
}

bool runsInWorker(const QByteArray &body)
{
    if (body.size() > kInlineCountLimit)
        return true;
    return JsonListDecoder::countElements(body) >= kWorkerThreshold;
}

} // namespace WorkerUtils
