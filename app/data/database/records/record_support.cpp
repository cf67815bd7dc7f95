/*
 * Implements the conversions that do not depend on a record type. Stored values come in as a
 * StoredView and are turned into integers, reals, booleans or text, with a DatabaseError naming
 * the column when that fails; in the other direction, field values become debug text or JSON.
 * formatReal() is shared by stored text, debug text and JSON, so a change to it shows in all
 * three. The functions keep no state between calls.
 */
#include "data/database/records/record_support.h"

#include <charconv>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace db {

// Keeps the order of the map and any repeated column, since the result is a list of pairs and not
// a lookup table.
QList<QPair<QString, SqlValue>> namedColumns(const ColumnMap &map)
{
    QList<QPair<QString, SqlValue>> out;
    for (const ColumnValue &cv : map)
        out.append({cv.column->sqlName(), cv.value});
    return out;
}

// Only the member that matches `type` is filled; the others keep their zero defaults. Text is
// borrowed as pointer and length, so its bytes must outlive the view.
StoredView StoredView::of(const SqlValue &value)
{
    StoredView v;
    v.type = value.type();
    switch (v.type) {
    case SqlValue::Type::Integer: v.integer = value.integer(); break;
    case SqlValue::Type::Real: v.real = value.real(); break;
    case SqlValue::Type::Text:
        v.text = value.utf8().data();
        v.length = int(value.utf8().size());
        break;
    case SqlValue::Type::Null: break;
    }
    return v;
}

static QString columnLabel(const ColumnDef &column)
{
    return u'"' + column.sqlName() + u'"';
}

// NULL gives a null QString, which the error messages below print as nothing.
QString storedToText(const StoredView &v)
{
    switch (v.type) {
    case SqlValue::Type::Text: return QString::fromUtf8(v.text, v.length);
    case SqlValue::Type::Integer: return QString::number(v.integer);
    case SqlValue::Type::Real: return formatReal(v.real);
    case SqlValue::Type::Null: break;
    }
    return {};
}

// Accepts integers, finite reals and text that is a whole decimal number; the rest leaves the
// switch and reaches the throw at the end.
qint64 storedToInteger(const StoredView &v, const ColumnDef &column)
{
    switch (v.type) {
    case SqlValue::Type::Integer: return v.integer;
    case SqlValue::Type::Real:
        // NaN and infinity have no integer value, and converting them would be undefined
        // behaviour.
        if (!std::isfinite(v.real))
            break;
        return qint64(v.real); // the fraction is dropped
    case SqlValue::Type::Text: {
        const char *begin = v.text;
        const char *end = v.text + v.length;
        // std::from_chars skips no blanks and takes no leading plus sign, so both are removed
        // first. " +42 " becomes "42" and gives 42.
        while (begin < end && *begin == ' ')
            ++begin;
        while (end > begin && end[-1] == ' ')
            --end;
        if (begin < end && *begin == '+')
            ++begin;
        qint64 out = 0;
        const auto r = std::from_chars(begin, end, out);
        // The whole text must be consumed. "42.0" stops at the dot, so `r.ptr` is not `end` and
        // the value is rejected; empty text and numbers beyond 64 bits are rejected too.
        if (begin != end && r.ec == std::errc() && r.ptr == end)
            return out;
        break;
    }
    case SqlValue::Type::Null: break;
    }
    // The quoted value is cut to 64 characters to keep the message short. Both arguments go into
    // one arg() call, so a "%1" or "%2" inside the stored text is not replaced.
    throw DatabaseError(DatabaseError::Kind::Format,
                        QStringLiteral("Column %1 holds %2, which is not an integer")
                            .arg(columnLabel(column), storedToText(v).left(64)));
}

double storedToReal(const StoredView &v, const ColumnDef &column)
{
    switch (v.type) {
    case SqlValue::Type::Integer: return double(v.integer);
    case SqlValue::Type::Real: return v.real;
    case SqlValue::Type::Text: {
        bool ok = false;
        const double d = QString::fromUtf8(v.text, v.length).trimmed().toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    case SqlValue::Type::Null: break;
    }
    throw DatabaseError(DatabaseError::Kind::Format,
                        QStringLiteral("Column %1 holds %2, which is not a number")
                            .arg(columnLabel(column), storedToText(v).left(64)));
}

// Non-zero means true. Text goes through the integer rules: "0" is false, "2" is true, and "true"
// throws a Format error. NULL gives false here, but readField() handles NULL before it gets this
// far.
bool storedToBool(const StoredView &v, const ColumnDef &column)
{
    switch (v.type) {
    case SqlValue::Type::Integer: return v.integer != 0;
    case SqlValue::Type::Real: return v.real != 0.0;
    case SqlValue::Type::Text: return storedToInteger(v, column) != 0;
    case SqlValue::Type::Null: break;
    }
    return false;
}

void throwNullValue(const ColumnDef &column, const TableDef &table)
{
    throw DatabaseError(DatabaseError::Kind::NullValue,
                        QStringLiteral("Null value in column %1 of table \"%2\": the field %3 of %4 "
                                       "may not be null")
                            .arg(columnLabel(column), table.sqlName(), column.fieldName(),
                                 QLatin1String(table.rowRecord)));
}

QString formatReal(double value)
{
    // NaN and infinity are named here because std::to_chars spells them differently.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // std::to_chars writes the shortest digits that read back as the same double, which fit well
    // within 64 bytes, and it ignores the locale.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString out = QString::fromLatin1(buffer, r.ptr - buffer);
    // Keeps a real recognisable as one: 5.0 is written as "5" and becomes "5.0", while "1e+30"
    // already has an exponent and stays.
    if (!out.contains(u'.') && !out.contains(u'e'))
        out += u".0"_s;
    return out;
}

QString plainText(const QString &v) { return v; }
QString plainText(qint64 v) { return QString::number(v); }
QString plainText(double v) { return formatReal(v); }
QString plainText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
// The format carries no zone or offset, so the same instant held in UTC and in local time can
// print differently.
QString plainText(const QDateTime &v)
{
    if (!v.isValid())
        return QStringLiteral("null");
    return v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void appendJsonString(QByteArray &out, const QString &v)
{
    const QByteArray utf8 = v.toUtf8();
    out += '"';
    for (char ch : utf8) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would pass the
        // `< 0x20` test below; the unsigned copy lets them through unchanged as UTF-8.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void appendJson(QByteArray &out, const QString &v) { appendJsonString(out, v); }
void appendJson(QByteArray &out, qint64 v) { out += QByteArray::number(v); }
void appendJson(QByteArray &out, double v)
{
    if (!std::isfinite(v)) {
        out += "null"; // JSON has no form for NaN or infinity
        return;
    }
    out += formatReal(v).toLatin1();
}
void appendJson(QByteArray &out, bool v) { out += v ? "true" : "false"; }
void appendJson(QByteArray &out, const QDateTime &v)
{
    if (!v.isValid()) {
        out += "null";
        return;
    }
    // JSON carries milliseconds, unlike the stored column, which is read as seconds: one second
    // after the epoch is written as 1000.
    out += QByteArray::number(v.toMSecsSinceEpoch());
}

// Each failure ends with a line break, the last one included. An empty list would leave just the
// heading, and requireValid() does not call this for one.
QString invalidDataText(const QString &recordText, const ValidationFailures &failures)
{
    QString out = u"Sorry, "_s + recordText + u" cannot be used for that because: \n"_s;
    for (const ValidationFailure &f : failures)
        out += QChar(0x2022) + u' ' + f.field + u": "_s + f.message + u'\n';
    return out;
}

} // namespace db
