#pragma once

#include "core/logging/app_logger.h"
#include "data/datasources/remote/common/json_list_decoder.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// Runs ingestion work off the calling thread. A worker receives its own copy of its input and
// hands back its result; nothing is shared with the caller while it runs.
namespace WorkerUtils {

// Lists of this many items or more are read in a background worker.
inline constexpr qsizetype kWorkerThreshold = 50;
// Bodies up to this size are counted on the calling thread to apply the threshold; larger
// ones go to a worker at once (counting them is already work the caller should not do).
inline constexpr qsizetype kInlineCountLimit = 64 * 1024;

// The bounded pool the workers run on.
QThreadPool *pool();

// Runs `function(message)` on a worker and completes with its result; an exception thrown by
// the function is rethrown to the awaiting caller. `label` and `itemCount` are for
// diagnostics only.
template <typename Function, typename Message>
auto computeWithLogging(Function function, Message message, QString label, qsizetype itemCount = -1)
    -> QCoro::Task<std::invoke_result_t<Function, Message>>
{
    using Result = std::invoke_result_t<Function, Message>;
    static_assert(!std::is_void_v<Result>, "a worker returns a result");
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    QM_LOG(Debug, Performance, "WorkerUtils",
           QStringLiteral("worker %1 (%2 items)").arg(label).arg(itemCount));
    auto future = QtConcurrent::run(pool(), [function = std::move(function),
                                             message = std::move(message)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(function(std::move(message)));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// A record reader over one JSON object: the keys it reads and the function that builds it.
template <typename T>
struct JsonObjectReader {
    std::span<const QLatin1StringView> keys;
    T (*read)(const JsonFields &fields);
};

// The records read from a JSON list, or nothing when the root was valid JSON but no list.
template <typename T>
struct JsonListResult {
    bool isList = false;
    QList<T> items;
};

// Reads every object of the JSON list in `body` with `reader`, in order; elements that are
// not objects are dropped. The whole document is checked before anything is returned: a body
// that is not well-formed JSON throws JsonFormatError. Large lists are converted on several
// threads (`options`; `reader.read` must be safe to call concurrently). Runs in a worker when
// the list holds kWorkerThreshold items or more (or the body is too large to count cheaply).
template <typename T>
JsonListResult<T> readJsonList(const QByteArray &body, JsonObjectReader<T> reader,
                               const JsonListDecoder::BatchOptions &options = {})
{
    // Converts runs on any thread and appends them to the result in document order as soon
    // as every earlier run is there; part lists are reused, so the records are written to
    // fresh memory only once.
    class Parts final : public JsonListDecoder::BatchConsumer {
    public:
        explicit Parts(JsonObjectReader<T> reader) : m_reader(reader) {}

        void convert(qsizetype index, const JsonListDecoder::ObjectBatch &batch) override
        {
            QList<T> part = spare();
            part.reserve(batch.size());
            for (qsizetype i = 0; i < batch.size(); ++i)
                part.append(m_reader.read(batch.object(i)));
            QMutexLocker lock(&m_mutex);
            m_waiting.emplace(index, std::move(part));
            if (m_appending)
                return; // the thread appending takes it
            m_appending = true;
            while (!m_waiting.empty() && m_waiting.begin()->first == m_next) {
                QList<T> next = std::move(m_waiting.begin()->second);
                m_waiting.erase(m_waiting.begin());
                ++m_next;
                if (m_items.isEmpty() && m_expected > 0)
                    m_items.reserve(m_expected);
                lock.unlock();
                for (T &item : next)
                    m_items.append(std::move(item));
                next.clear();
                lock.relock();
                m_spare.push_back(std::move(next));
            }
            m_appending = false;
        }
        void expect(qsizetype objects) override
        {
            QMutexLocker lock(&m_mutex);
            m_expected = objects;
        }
        void discard() override
        {
            QMutexLocker lock(&m_mutex);
            m_items.clear();
            m_waiting.clear();
            m_next = 0;
        }
        // Once no conversion runs any more.
        QList<T> take()
        {
            Q_ASSERT(m_waiting.empty());
            return std::move(m_items);
        }

    private:
        QList<T> spare()
        {
            QMutexLocker lock(&m_mutex);
            if (m_spare.empty())
                return {};
            QList<T> part = std::move(m_spare.back());
            m_spare.pop_back();
            return part;
        }

        JsonObjectReader<T> m_reader;
        QMutex m_mutex;
        std::map<qsizetype, QList<T>> m_waiting;
        std::vector<QList<T>> m_spare;
        qsizetype m_next = 0;
        qsizetype m_expected = 0;
        bool m_appending = false;
        QList<T> m_items;
    };

    Parts parts(reader);
    JsonListResult<T> result;
    result.isList = JsonListDecoder::forEachObjectBatch(body, reader.keys, parts, options)
        == JsonListDecoder::RootShape::List;
    result.items = parts.take();
    return result;
}

// Deletes a file from a worker thread. A large file is first cut down in steps: dropping
// hundreds of megabytes of cached pages at once holds kernel locks long enough to stall the
// other threads of the process (the UI thread for 100 ms and more).
void removeFileGradually(const QString &path);

// True when readJsonList over `body` would go to a worker.
bool runsInWorker(const QByteArray &body);

template <typename T>
QCoro::Task<JsonListResult<T>> parseJsonListInWorker(JsonObjectReader<T> reader, QByteArray body,
                                                     QString label)
{
    if (!runsInWorker(body))
        co_return readJsonList(body, reader);
    const qsizetype size = body.size();
    co_return co_await computeWithLogging(
        [reader](QByteArray bytes) {
            // Room for the bytes the JSON reader reads past the end, so that it reads the body
            // in place instead of copying it (a large buffer grows by remapping, not copying).
            bytes.reserve(bytes.size() + JsonListDecoder::kPadding);
            return readJsonList(bytes, reader);
        },
        std::move(body), std::move(label), size);
}

} // namespace WorkerUtils
