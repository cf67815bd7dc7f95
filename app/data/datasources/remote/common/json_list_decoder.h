#pragma once

#include "data/datasources/remote/common/json_value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <stdexcept>

// A body that is not well-formed JSON.
class JsonFormatError : public std::runtime_error {
public:
    explicit JsonFormatError(const QString &detail)
        : std::runtime_error(detail.toStdString()), m_detail(detail) {}
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

// Streams through a JSON document whose root should be a list (simdjson On-Demand), checking
// the whole document: every value is read, so a malformed value anywhere, a truncated body or
// trailing garbage is an error even where no record looks.
namespace JsonListDecoder {

enum class RootShape { List, Other };

// Bytes past the end of a body the reader may read. A body whose capacity leaves this much
// room is read in place; others are copied first.
inline constexpr qsizetype kPadding = 64;

// A run of consecutive objects of a list, with the values of the requested keys captured.
class ObjectBatch {
public:
    virtual ~ObjectBatch() = default;
    virtual qsizetype size() const = 0;
    // The fields of object `i` of the run. The reference stays valid until the next call.
    virtual const JsonFields &object(qsizetype i) const = 0;
};

// Calls `visit` for each element that is an object, with the values of `keys` captured
// (missing keys absent); elements of other types are checked and skipped. Returns
// RootShape::Other, visiting nothing, when the root is valid JSON but not a list. Throws
// JsonFormatError for malformed JSON (nothing the visitor built should then be used).
// `sizeHint`, when given, receives the number of elements before the first visit.
RootShape forEachObject(const QByteArray &body, std::span<const QLatin1StringView> keys,
                        const std::function<void(const FlatJsonFields &)> &visit,
                        const std::function<void(qsizetype)> &sizeHint = {});

// Receives the runs of forEachObjectBatch.
class BatchConsumer {
public:
    virtual ~BatchConsumer() = default;
    // Converts one run. Runs are numbered 0, 1, 2, ... in document order; they may come in
    // any order, from several threads at the same time.
    virtual void convert(qsizetype index, const ObjectBatch &batch) = 0;
    // An estimate of the objects to come, when one is known early (any time, any thread).
    virtual void expect(qsizetype objects) { Q_UNUSED(objects); }
    // Drops every run converted so far: the list is read again from its start, numbering its
    // runs from 0 again. Never called while a conversion runs.
    virtual void discard() = 0;
};

struct BatchOptions {
    // Threads that read and convert besides the calling one; -1 picks them (defaultHelpers).
    int helpers = -1;
    // A list of at least two pieces of this size is split into pieces read on their own, in
    // parallel; 0 reads it whole.
    qsizetype pieceBytes = qsizetype(1) << 20;
    // Objects per run when a list is read whole.
    qsizetype objectsPerBatch = 512;
};

// As forEachObject, but objects are handed to `consumer` in runs, each converted once, on the
// calling thread and on helper threads, several at the same time. A large list is cut at
// likely boundaries between its elements ("}" "," "{", found without reading the strings)
// into pieces read on their own, in parallel. When every piece reads as a list the cuts were
// true boundaries (JSON has one parse); a piece that does not means a cut inside a string or
// a nested value, or malformed JSON, and the body is then read again whole (after
// `consumer.discard()`), so the outcome is always that of reading it whole.
// Everything the consumer was given stays valid until this returns, which happens only after
// every run is converted and the whole document is checked. Throws JsonFormatError for
// malformed JSON, whatever the consumer did; otherwise an exception thrown by
// `consumer.convert` is rethrown here (the one of the earliest run that failed; later runs
// are then no longer converted).
RootShape forEachObjectBatch(const QByteArray &body, std::span<const QLatin1StringView> keys,
                             BatchConsumer &consumer, const BatchOptions &options = {});

// Helper threads forEachObjectBatch picks for a body of `bytes` bytes: none for small bodies,
// and none while TZ is unset (records' local date-times then serialise on the C library's
// time-zone lock; see db::cacheLocalTimeZone), else up to two, one fewer than the cores.
int defaultHelpers(qsizetype bytes);

// Decodes a whole document, checking all of it; throws JsonFormatError.
JsonNode parseDocument(const QByteArray &body);

// Elements of the root list; -1 when the root is not a list or the body is not JSON.
// Structural scan only: cheap, but it checks less than forEachObject.
qsizetype countElements(const QByteArray &body);

// Checks that `body` is one well-formed JSON document.
bool isWellFormed(const QByteArray &body, QString *error = nullptr);

// The simdjson kernel picked at run time for the structural scan ("icelake", "haswell",
// "westmere", "fallback", ...).
QString activeKernel();
// The kernel the On-Demand reader was compiled for (baseline x86-64 builds: "fallback").
QString builtinKernel();

} // namespace JsonListDecoder
