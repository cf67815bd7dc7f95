#pragma once

#include "core/services/thumbnail/thumbnail_job.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

#include <memory>

class HttpClient;
class ThumbnailExtractors;

// One thumbnail worker, living on its own thread: announces itself to the scheduler, then
// handles the jobs it is sent one at a time (Tier 1, else Tier 2) and answers each with its
// result.
class ThumbnailWorker : public QObject {
    Q_OBJECT
public:
    ThumbnailWorker(int index, QPointer<QObject> scheduler);
    ~ThumbnailWorker() override;

    // On the worker's thread: makes its clients and sends the ready message.
    Q_INVOKABLE void start();
    // A job message (anything that is not a map with text keys is ignored).
    Q_INVOKABLE void receive(const QVariant &message);

    // Tier 1, else Tier 2; never fails (an error text instead).
    static QCoro::Task<ThumbnailResult> processJob(ThumbnailExtractors &extractors, ThumbnailJob job);

private:
    QCoro::Task<void> handle(ThumbnailJob job);
    void send(const QVariantMap &message);

    int m_index;
    QPointer<QObject> m_scheduler;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<ThumbnailExtractors> m_extractors;
};
