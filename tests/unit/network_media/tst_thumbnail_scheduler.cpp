// The thumbnail scheduler's rules with the tests playing its workers (messages in, messages
// out), a worker's two tiers, and the network video metadata over that scheduler.
#include "core/io/private_temp.h"
#include "core/network/http_client.h"
#include "core/services/thumbnail/thumbnail_extractors.h"
#include "core/services/thumbnail/thumbnail_scheduler.h"
#include "core/services/thumbnail/thumbnail_worker.h"
#include "log_capture.h"
#include "multi_test.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "task_support.h"

#include <QFile>
#include <QThreadPool>
#include <QtTest>

using testsupport::awaited;

namespace {

// Plays one worker: keeps the job messages it is sent.
class FakePort : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE lets a sender that holds only a QObject pointer call this by name. A message
    // that is not a map is kept as an empty map, so it still counts in jobs.size().
    Q_INVOKABLE void receive(const QVariant &message) { jobs.append(message.toMap()); }
    QList<QVariantMap> jobs;
};

// Builds a job whose file follows from its id: "r1" gives /v/r1.mkv, with a fixed size and time.
// Different ids therefore mean different files, unless a path is passed to make two ids share one,
// as oneFileRunsOnce does.
ThumbnailJob job(const QString &reqId, double priority = 0.0, const QString &path = {})
{
    ThumbnailJob j;
    j.reqId = reqId;
    j.path = path.isEmpty() ? QStringLiteral("/v/") + reqId + QStringLiteral(".mkv") : path;
    j.fileSize = 1000;
    // The time ends in 123 ms, so a message that kept only whole seconds would fail the
    // comparisons in jobMessages.
    j.modifiedTime = QDateTime::fromMSecsSinceEpoch(1714588200123, Qt::UTC);
    j.priority = priority;
    return j;
}

// The message a worker sends once it can take jobs. A null port puts a plain string where the port
// belongs, which gives messagesThatChangeNothing its worker without a receiving address.
QVariantMap ready(int worker, QObject *port)
{
    return {{QStringLiteral("type"), QStringLiteral("ready")},
            {QStringLiteral("workerId"), worker},
            {QStringLiteral("workerSendPort"), port ? QVariant::fromValue(WorkerPort{port}) : QVariant(QStringLiteral("no port"))}};
}

// The metadata's cache lookups (worker threads) finished and their answers taken.
void settle()
{
    // The order matters: waitForDone() blocks without running this thread's event loop, so answers
    // posted back by the lookups are only taken during the qWait that follows.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
}

// A successful result: a picture, a duration of 4000 ms and no error.
QVariantMap resultFor(const QString &reqId, const QString &thumbnail = QStringLiteral("/t.jpg"))
{
    return ThumbnailResult{reqId, thumbnail, 4000, std::nullopt}.toMessage();
}

// Holds scheduled tasks so their results can be read later.
struct Scheduled {
    // A task's index is the order in which its job was added. A task that has been moved out to be
    // awaited is spent and must not be read again.
    std::vector<QCoro::Task<ThumbnailResult>> tasks;
    // The tests read queuedIds() and queued() straight after this call, so they rely on schedule()
    // queueing the job before it hands back its task.
    void add(ThumbnailScheduler &s, ThumbnailJob j) { tasks.push_back(s.schedule(std::move(j))); }
};

// Tiers with a fixed outcome, failing in two different ways: the first returns no picture, the
// second throws. Paths and durations differ between them, so a result shows which tier it came
// from.
class ScriptedExtractors : public ThumbnailExtractors {
public:
    ScriptedExtractors(HttpClient &http, bool first, bool second) : ThumbnailExtractors(http), m_first(first), m_second(second) {}
    QCoro::Task<std::optional<Picture>> tier1(ThumbnailJob) override
    {
        if (m_first)
            co_return Picture{QStringLiteral("/one.jpg"), 1000};
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<Picture>> tier2(ThumbnailJob) override
    {
        if (m_second)
            co_return Picture{QStringLiteral("/two.jpg"), 2000};
        // The co_return above makes this function a coroutine, so the exception is held in the
        // task and only comes out where the task is awaited.
        throw std::runtime_error("no player");
    }

private:
    bool m_first;
    bool m_second;
};

// A file entry of 1234 bytes named after the last part of the path. Passing nullopt as the time
// gives a file whose modification time is unknown.
NetworkFile videoFile(const QString &path, std::optional<QDateTime> modified = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC))
{
    return NetworkFile{path.section(u'/', -1), path, false, 1234, modified};
}

} // namespace

// Each private slot runs as a test of its own and builds the objects it uses, so no scheduler
// state passes from one to the next. The global thread pool and the thumbnail cache on disk are
// shared.
class TestThumbnailScheduler : public QObject {
    Q_OBJECT

private slots:
    // A job and a result must survive the trip through a QVariantMap, including the values that
    // may be absent.
    void jobMessages()
    {
        ThumbnailJob j = job(QStringLiteral("r1"), 2.5);
        j.streamUrl = QStringLiteral("http://h/a b.mkv");
        j.headers = QMap<QString, QString>{{QStringLiteral("Authorization"), QStringLiteral("Basic eDp5")}};
        const QVariantMap message = j.toMessage();
        // QVariantMap keeps its keys sorted, so the expected list is alphabetical whatever order
        // toMessage() fills it in.
        QCOMPARE(message.keys(), (QStringList{"fileSize", "headers", "modifiedTime", "path", "priority", "reqId", "streamUrl"}));
        QCOMPARE(message.value(QStringLiteral("modifiedTime")).toLongLong(), 1714588200123);
        const ThumbnailJob back = ThumbnailJob::fromMessage(message);
        // The cache key is path, size and milliseconds joined by underscores. The request id, URL,
        // headers and priority have no part in it, so they cannot make one file look like two.
        QCOMPARE(back.cacheKey(), QStringLiteral("/v/r1.mkv_1000_1714588200123"));
        QCOMPARE(back.headers, j.headers);
        QCOMPARE(back.streamUrl, j.streamUrl);
        QCOMPARE(back.priority, 2.5);

        // A job without headers, and with its priority taken out: a missing priority reads as 0.0
        // and missing headers stay absent.
        QVariantMap bare = job(QStringLiteral("r2")).toMessage();
        bare.remove(QStringLiteral("priority"));
        QCOMPARE(ThumbnailJob::fromMessage(bare).priority, 0.0);
        QVERIFY(!ThumbnailJob::fromMessage(bare).headers);
        // A size that is no number is refused with an exception instead of passing as 0.
        bare.insert(QStringLiteral("fileSize"), QStringLiteral("ten"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ThumbnailJob::fromMessage(bare));

        // Empty optionals still get their key in the message, so a failed result has the same four
        // keys as a good one.
        const ThumbnailResult result{QStringLiteral("r"), std::nullopt, std::nullopt, QStringLiteral("boom")};
        QCOMPARE(result.toMessage().keys(), (QStringList{"durationMs", "error", "reqId", "thumbnailPath"}));
        QCOMPARE(ThumbnailResult::fromMessage(result.toMessage()).error, result.error);
    }

    // The order jobs leave in: the most urgent first, equal ones first in first out, to the
    // lowest free worker that has said it is ready.
    void dispatchOrder()
    {
        ThumbnailScheduler scheduler(false);
        FakePort w0, w2;
        Scheduled s;
        s.add(scheduler, job(QStringLiteral("low"), 0.0));
        s.add(scheduler, job(QStringLiteral("high"), 2.0));
        s.add(scheduler, job(QStringLiteral("mid"), 1.0));
        s.add(scheduler, job(QStringLiteral("mid2"), 1.0));
        // No worker has reported yet, so all four jobs wait. "mid" and "mid2" both have 1.0 and
        // keep the order they were added in.
        QCOMPARE(scheduler.queuedIds(), (QList<QString>{"high", "mid", "mid2", "low"}));

        scheduler.receive(ready(2, &w2)); // worker 2 before 0 and 1
        // A job reaches its port through the event loop, hence the retrying comparison.
        QTRY_COMPARE(w2.jobs.size(), 1);
        QCOMPARE(w2.jobs.at(0).value(QStringLiteral("reqId")).toString(), QStringLiteral("high"));
        scheduler.receive(ready(0, &w0));
        QTRY_COMPARE(w0.jobs.size(), 1);
        QCOMPARE(w0.jobs.at(0).value(QStringLiteral("reqId")).toString(), QStringLiteral("mid"));
        QCOMPARE(scheduler.busyWorkers(), 4); // 1 and 3 never said they were ready

        // The result for "high" frees worker 2, which at once takes the next in line: "mid2" at
        // 1.0, ahead of "low" at 0.0 although "low" was added first.
        scheduler.receive(resultFor(QStringLiteral("high")));
        QTRY_COMPARE(w2.jobs.size(), 2);
        QCOMPARE(w2.jobs.at(1).value(QStringLiteral("reqId")).toString(), QStringLiteral("mid2"));
        // Index 1 is "high", the second job added.
        QTRY_VERIFY(s.tasks.at(1).isReady());
        const ThumbnailResult high = awaited(std::move(s.tasks[1]));
        QCOMPARE(high.reqId, QStringLiteral("high"));
        QCOMPARE(high.thumbnailPath, std::optional<QString>(QStringLiteral("/t.jpg")));
        QCOMPARE(high.durationMs, std::optional<qint64>(4000));
    }

    // The queue holds 50 jobs. One more makes room first and goes in afterwards, so the newcomer
    // is never the one to fall out, whatever its priority.
    void fullQueueDropsTheOldestOfTheLowest()
    {
        ThumbnailScheduler scheduler(false);
        Scheduled s;
        // Every fifth job, j0, j5 and so on to j45, gets 0.0 and the rest 1.0. The lowest priority
        // is thus shared by ten jobs, of which j0 is the oldest.
        for (int i = 0; i < 50; ++i)
            s.add(scheduler, job(QStringLiteral("j%1").arg(i), i % 5 == 0 ? 0.0 : 1.0));
        QCOMPARE(scheduler.queued(), 50);
        // At -1.0 this job ranks below all the others. Were it inserted before the choice is made,
        // it would be dropped itself; instead j0 goes.
        s.add(scheduler, job(QStringLiteral("new"), -1.0)); // enters even though it is the least urgent
        QCOMPARE(scheduler.queued(), 50);
        QVERIFY(!scheduler.queuedIds().contains(QStringLiteral("j0")));
        QVERIFY(scheduler.queuedIds().contains(QStringLiteral("new")));
        QVERIFY(scheduler.queuedIds().contains(QStringLiteral("j5")));
        QTRY_VERIFY(s.tasks.at(0).isReady());
        // The dropped caller is not left waiting: its task ends with ThumbnailDropped, which is
        // picked up here as a value so that its text can be compared.
        const auto dropped = fake::awaitResult(std::move(s.tasks[0]));
        QCOMPARE(QString::fromUtf8(dropped.errorAs<ThumbnailDropped>()->what()), QStringLiteral("Queue full - dropped low priority"));
        QTest::qWait(20);
        // Starts at 1 because task 0 was dropped and moved out above. The other callers must still
        // be waiting.
        for (size_t i = 1; i < s.tasks.size(); ++i)
            QVERIFY(!s.tasks.at(i).isReady());
        // Now "new" is alone at -1.0, so it goes although the jobs left at 0.0 are older: priority
        // is compared before age.
        s.add(scheduler, job(QStringLiteral("newer"), 3.0));
        QVERIFY(!scheduler.queuedIds().contains(QStringLiteral("new"))); // now the lowest
        QCOMPARE(scheduler.queuedIds().first(), QStringLiteral("newer"));
    }

    void messagesThatChangeNothing()
    {
        // The capture has to exist before the bad messages are sent, since their log lines are
        // checked further down.
        testsupport::LogCapture log({LogCategory::Utility});
        ThumbnailScheduler scheduler(false);
        FakePort port;
        Scheduled s;
        s.add(scheduler, job(QStringLiteral("a")));
        scheduler.receive(QVariant(QStringLiteral("not a map")));
        scheduler.receive(QVariantMap{{QStringLiteral("thumbnailPath"), QStringLiteral("/x.jpg")}}); // no reqId
        scheduler.receive(ready(1, nullptr));                                                       // no port
        scheduler.receive(ready(7, &port));                                                         // no such worker
        scheduler.receive(ready(-1, &port));
        // Gives a job sent by mistake the time to arrive, so that the empty port below means
        // something.
        QTest::qWait(20);
        QCOMPARE(scheduler.queued(), 1);
        QVERIFY(port.jobs.isEmpty());
        QVERIFY(log.contains(QStringLiteral("out of range")));
        QVERIFY(log.contains(QStringLiteral("no receiving address")));

        // A result for a job not in hand completes nothing but starts a dispatch.
        scheduler.receive(ready(3, &port));
        QTRY_COMPARE(port.jobs.size(), 1);
        // "b" has to wait, as worker 3, the only one ready, is still busy with "a".
        Scheduled more;
        more.add(scheduler, job(QStringLiteral("b")));
        // "b" is queued but was never handed out, so this result must finish neither job. It must
        // not take "b" off the queue either: the second message at the end of the test is "b"
        // being sent.
        scheduler.receive(resultFor(QStringLiteral("b")));
        QTest::qWait(20);
        QVERIFY(!more.tasks.at(0).isReady());
        QVERIFY(!s.tasks.at(0).isReady());
        // This result matches the job in hand, so it completes "a" and frees worker 3 for "b".
        scheduler.receive(resultFor(QStringLiteral("a")));
        QTRY_VERIFY(s.tasks.at(0).isReady());
        QTRY_COMPARE(port.jobs.size(), 2);
    }

    // One file on two locations: one job runs, both callers get its result.
    void oneFileRunsOnce()
    {
        ThumbnailScheduler scheduler(false);
        FakePort port;
        scheduler.receive(ready(0, &port));
        Scheduled s;
        // Both jobs have the same path, size and time, hence the same cache key; only their
        // request ids differ.
        s.add(scheduler, job(QStringLiteral("share1_/v/a.mkv"), 0.0, QStringLiteral("/v/a.mkv")));
        s.add(scheduler, job(QStringLiteral("share2_/v/a.mkv"), 0.0, QStringLiteral("/v/a.mkv")));
        QTRY_COMPARE(port.jobs.size(), 1);
        // The second job is neither sent nor queued: it waits on the first one's result.
        QCOMPARE(scheduler.queued(), 0);
        scheduler.receive(resultFor(QStringLiteral("share1_/v/a.mkv")));
        QTRY_VERIFY(s.tasks.at(0).isReady() && s.tasks.at(1).isReady());
        // The message named only share1, yet the second caller gets the result under its own
        // request id.
        QCOMPARE(awaited(std::move(s.tasks[1])).reqId, QStringLiteral("share2_/v/a.mkv"));
    }

    // processJob() tries the second tier only when the first gives no picture, and reports an
    // error only when both fail.
    void tiersInTurn()
    {
        HttpClient http;
        ScriptedExtractors both(http, true, true);
        ThumbnailResult first = awaited(ThumbnailWorker::processJob(both, job(QStringLiteral("x"))));
        QCOMPARE(first.thumbnailPath, std::optional<QString>(QStringLiteral("/one.jpg")));
        ScriptedExtractors second(http, false, true);
        ThumbnailResult fallback = awaited(ThumbnailWorker::processJob(second, job(QStringLiteral("y"))));
        QCOMPARE(fallback.thumbnailPath, std::optional<QString>(QStringLiteral("/two.jpg")));
        QCOMPARE(fallback.durationMs, std::optional<qint64>(2000));
        // The first tier's failure is not reported once the second has delivered.
        QVERIFY(!fallback.error);
        ScriptedExtractors none(http, false, false);
        ThumbnailResult failed = awaited(ThumbnailWorker::processJob(none, job(QStringLiteral("z"))));
        QVERIFY(!failed.thumbnailPath);
        // An empty answer is worded as "returned null", while an exception contributes its own
        // text, here "no player".
        QCOMPARE(failed.error, std::optional<QString>(QStringLiteral("All tiers failed: Tier1: returned null; Tier2: no player")));
    }

    // Follows one file from request to failed result, checking at each stage that asking again
    // starts nothing new, and then how URLs turn into headers.
    void networkMetadataRequests()
    {
        ThumbnailScheduler scheduler(false);
        FakePort port;
        NetworkMetadataNotifier metadata(&scheduler);
        const QString url = QStringLiteral("qmshare://s1/v/a.mkv");

        // Folders and other files are not asked for.
        metadata.requestMetadata(NetworkFile{QStringLiteral("x.mp4"), QStringLiteral("/v/x.mp4"), true, 0, std::nullopt}, QStringLiteral("s1"), url);
        // Turned away by its extension; the entry before it has a video's name but is flagged as a
        // folder.
        metadata.requestMetadata(videoFile(QStringLiteral("/v/notes.txt")), QStringLiteral("s1"), url);
        QVERIFY(metadata.state().isEmpty());

        // No time: the key ends in "_0" and the job carries 1970.
        const NetworkFile noTime = videoFile(QStringLiteral("/v/a.mkv"), std::nullopt);
        metadata.requestMetadata(noTime, QStringLiteral("s1"), url);
        const QString key = NetworkMetadataNotifier::getCacheKey(QStringLiteral("s1"), noTime);
        // The metadata key is the share, then path, size and milliseconds. With the share in
        // front, one video on two shares gets two entries.
        QCOMPARE(key, QStringLiteral("s1_/v/a.mkv_1234_0"));
        // The entry is marked as loading before requestMetadata() returns, while the cache lookup
        // is still to come. That mark is what stops the repeated request below.
        QVERIFY(metadata.entry(key)->isLoading);
        QTRY_COMPARE(scheduler.queued(), 1); // after the cache lookup
        metadata.requestMetadata(noTime, QStringLiteral("s1"), url); // loading: nothing more
        // Had the repeated request started a lookup of its own, it would be finished by now and
        // its job would show in the count.
        settle();
        QCOMPARE(scheduler.queued(), 1);
        scheduler.receive(ready(0, &port));
        QTRY_COMPARE(port.jobs.size(), 1);
        QCOMPARE(port.jobs.at(0).value(QStringLiteral("modifiedTime")).toLongLong(), 0);
        // The metadata key doubles as the job's request id, which is how a result finds its entry.
        QCOMPARE(port.jobs.at(0).value(QStringLiteral("reqId")).toString(), key);
        scheduler.receive(ThumbnailResult{key, std::nullopt, std::nullopt, QStringLiteral("All tiers failed: x")}.toMessage());
        QTRY_VERIFY(!metadata.entry(key)->isLoading);
        QCOMPARE(metadata.entry(key)->error, std::optional<QString>(QStringLiteral("All tiers failed: x")));
        metadata.requestMetadata(noTime, QStringLiteral("s1"), url); // failed: nothing more
        QCOMPARE(port.jobs.size(), 1);

        // User info: Basic credentials, an empty password when there is none.
        QCOMPARE(NetworkMetadataNotifier::extractAuthHeaders(QStringLiteral("http://anna@h/a.mkv"))->value(QStringLiteral("Authorization")),
                 QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("anna:").toBase64()));
        // User name and password are percent-decoded before they are encoded as Base64: a%40b
        // becomes a@b and p%2Fw becomes p/w.
        QCOMPARE(NetworkMetadataNotifier::extractAuthHeaders(QStringLiteral("http://a%40b:p%2Fw@h/a.mkv"))->value(QStringLiteral("Authorization")),
                 QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("a@b:p/w").toBase64()));
        // Without user info there are no headers at all, as opposed to an empty map.
        QVERIFY(!NetworkMetadataNotifier::extractAuthHeaders(QStringLiteral("http://h/a.mkv")));
        QVERIFY(!NetworkMetadataNotifier::extractAuthHeaders(QStringLiteral("qmshare://s1/a.mkv")));
    }

    void networkMetadataCacheAndSharing()
    {
        ThumbnailScheduler scheduler(false);
        FakePort port;
        scheduler.receive(ready(0, &port));
        NetworkMetadataNotifier metadata(&scheduler);

        // A picture in the cache: no job, no duration. An empty file is no picture.
        const NetworkFile cached = videoFile(QStringLiteral("/v/cached.mkv"));
        // Carries the same path, size and time as the job the metadata will make, so cacheFile()
        // yields the very path that its lookup checks.
        ThumbnailJob probe;
        probe.path = cached.path;
        probe.fileSize = cached.size;
        // Safe to dereference because videoFile() fills in a time unless told otherwise.
        probe.modifiedTime = *cached.modified;
        const QString cacheFile = ThumbnailFiles::cacheFile(probe);
        QFile empty(cacheFile);
        // Opening for writing creates the file or cuts an existing one to zero bytes, so a picture
        // left from an earlier run cannot turn the expected miss into a hit.
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        metadata.requestMetadata(cached, QStringLiteral("s1"), QStringLiteral("qmshare://s1/v/cached.mkv"));
        QTRY_COMPARE(port.jobs.size(), 1); // the empty file was a miss
        // Ends the s1 job and frees worker 0, the only worker here. Without this the job for
        // shared.mkv further down would stay in the queue.
        scheduler.receive(resultFor(NetworkMetadataNotifier::getCacheKey(QStringLiteral("s1"), cached)));
        // Same file, now with content. It is closed before the next request, so the bytes are on
        // disk when the lookup runs.
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write("jpeg");
        empty.close();
        // A different share means a new entry, so the request is not turned away as already
        // answered. The cache file is still the same one, because the share is not part of its
        // name.
        metadata.requestMetadata(cached, QStringLiteral("s2"), QStringLiteral("qmshare://s2/v/cached.mkv"));
        QTRY_VERIFY(!metadata.entry(NetworkMetadataNotifier::getCacheKey(QStringLiteral("s2"), cached))->isLoading);
        const auto hit = metadata.entry(NetworkMetadataNotifier::getCacheKey(QStringLiteral("s2"), cached));
        QCOMPARE(hit->thumbnailPath, std::optional<QString>(cacheFile));
        QVERIFY(!hit->durationMs && !hit->isLoading);
        QCOMPARE(port.jobs.size(), 1);

        // One video on two locations: two entries, one job.
        const NetworkFile shared = videoFile(QStringLiteral("/v/shared.mkv"));
        metadata.requestMetadata(shared, QStringLiteral("s1"), QStringLiteral("qmshare://s1/v/shared.mkv"));
        metadata.requestMetadata(shared, QStringLiteral("s2"), QStringLiteral("qmshare://s2/v/shared.mkv"));
        // The first message was for cached.mkv, so a total of two means one job for the shared
        // video.
        QTRY_COMPARE(port.jobs.size(), 2);
        settle(); // both lookups done: the second request follows the first one's job
        QCOMPARE(port.jobs.size(), 2);
        // Which share's id the job carries depends on whose lookup ended first, so it is read from
        // the message and not assumed.
        scheduler.receive(resultFor(port.jobs.at(1).value(QStringLiteral("reqId")).toString(), QStringLiteral("/shared.jpg")));
        QTRY_VERIFY(!metadata.entry(NetworkMetadataNotifier::getCacheKey(QStringLiteral("s2"), shared))->isLoading);
        for (const QString &share : {QStringLiteral("s1"), QStringLiteral("s2")})
            QCOMPARE(metadata.entry(NetworkMetadataNotifier::getCacheKey(share, shared))->thumbnailPath,
                     std::optional<QString>(QStringLiteral("/shared.jpg")));
        QCOMPARE(port.jobs.size(), 2);
        // The picture lies where the cache looks for this file, so it is taken away again.
        QFile::remove(cacheFile);
    }

    // A job that falls out of the full queue leaves no entry: the file is asked for again.
    void droppedJobIsAskedAgain()
    {
        ThumbnailScheduler scheduler(false);
        NetworkMetadataNotifier metadata(&scheduler);
        QList<NetworkFile> files;
        // One request more than the queue's 50 places. No worker ever reports ready, so nothing
        // leaves except by being dropped. Each path is different, so no two requests share a job.
        for (int i = 0; i < 51; ++i) {
            files.append(videoFile(QStringLiteral("/d/%1.mkv").arg(i)));
            metadata.requestMetadata(files.last(), QStringLiteral("s"), QStringLiteral("qmshare://s/d/%1.mkv").arg(i));
        }
        // The job that falls out is the one scheduled first: whichever cache lookup ended first.
        QTRY_COMPARE(metadata.pending(), 50);
        qsizetype gone = -1;
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (!metadata.entry(NetworkMetadataNotifier::getCacheKey(QStringLiteral("s"), files.at(i)))) {
                // Fails if a second file has no entry: exactly one job may have fallen out.
                QCOMPARE(gone, -1);
                gone = i;
            }
        }
        QVERIFY(gone >= 0);
        const QString first = NetworkMetadataNotifier::getCacheKey(QStringLiteral("s"), files.at(gone));
        QVERIFY(!scheduler.queuedIds().contains(first));
        // With the entry gone this counts as a first request: it is loading at once, and its job
        // is queued after a new cache lookup. The queue is still full, so another job makes way
        // for it.
        metadata.requestMetadata(files.at(gone), QStringLiteral("s"), QStringLiteral("qmshare://s/d/%1.mkv").arg(gone));
        QVERIFY(metadata.entry(first)->isLoading);
        QTRY_VERIFY(scheduler.queuedIds().contains(first));
    }
};

// FakePort and the test class use Q_OBJECT inside a .cpp file, so the moc output has to be
// included here, after their definitions.
QM_TEST_CLASS(TestThumbnailScheduler)
#include "tst_thumbnail_scheduler.moc"
