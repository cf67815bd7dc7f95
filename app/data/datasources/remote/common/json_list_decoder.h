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

// Calls `visit` for each element that is an object, with the values of `keys` captured
// (missing keys absent); elements of other types are checked and skipped. Returns
// RootShape::Other, visiting nothing, when the root is valid JSON but not a list. Throws
// JsonFormatError for malformed JSON (nothing the visitor built should then be used).
// `sizeHint`, when given, receives the number of elements before the first visit.
RootShape forEachObject(const QByteArray &body, std::span<const QLatin1StringView> keys,
                        const std::function<void(const FlatJsonFields &)> &visit,
                        const std::function<void(qsizetype)> &sizeHint = {});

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
