/*
 * Supplies the building blocks that the record macros combine. A column's kind and nullness choose
 * the C++ field type at compile time, and visitFields() hands each field with its ColumnDef to a
 * generic lambda, so reading, text, JSON, binding and validation are written once for all tables.
 * Reading goes from SqlRow through StoredView and readField() into a row record; writing goes from
 * a companion through validateRecord() and recordColumns() into a ColumnMap. Overloads and `if
 * constexpr` pick the handling of plain, optional and slot fields.
 */
#pragma once

// Generic parts of the row and insert records: field types by column kind, conversion of
// stored values, text, JSON, equality, hash and validation. The records themselves are
// generated from the column lists of table_columns.h (row_records.h, insert_records.h).

#include "data/database/database_error.h"
#include "data/database/records/field_value.h"
#include "data/database/schema/catalogue_schema.h"
#include "data/database/schema/sql_value.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <type_traits>
#include <vector>

namespace db {

// Declared without a body, so a column kind that has no specialisation below fails to compile
// instead of getting some default type.
template<ColumnKind K> struct KindTraits;
template<> struct KindTraits<ColumnKind::Text> { using type = QString; };
template<> struct KindTraits<ColumnKind::Integer> { using type = qint64; };
template<> struct KindTraits<ColumnKind::Real> { using type = double; };
template<> struct KindTraits<ColumnKind::Boolean> { using type = bool; };
template<> struct KindTraits<ColumnKind::DateTime> { using type = QDateTime; };

template<ColumnKind K>
using KindT = typename KindTraits<K>::type;

// Field of a row record: the value, or an optional value for a nullable column.
template<ColumnKind K, Nullness N>
using RowFieldT = std::conditional_t<N == Nullness::NotNull, KindT<K>, std::optional<KindT<K>>>;

// Argument of copyWith: for a non-null field an optional (absent keeps the field); for a
// nullable field a slot (absent keeps, null clears, a value replaces).
template<ColumnKind K, Nullness N>
using PatchFieldT = std::conditional_t<N == Nullness::NotNull, std::optional<KindT<K>>, Value<KindT<K>>>;

// Nullness is not part of the slot type: a slot of a non-null column can hold null too, and
// validateRecord() reports that at run time.
template<ColumnKind K>
using SlotT = Value<KindT<K>>;

// These traits let the generic lambdas below select a branch with `if constexpr`, so code such as
// `reset()` is not compiled for field types that lack it.
template<typename T> struct IsOptional : std::false_type {};
template<typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template<typename T> struct IsValue : std::false_type {};
template<typename T> struct IsValue<Value<T>> : std::true_type {};

// A column with the value to bind, in declaration order.
struct ColumnValue {
    // Not owned; the column definition must outlive the map.
    const ColumnDef *column;
    SqlValue value;
    friend bool operator==(const ColumnValue &a, const ColumnValue &b)
    {
        // Columns are compared by name and not by address, so equally named columns of two tables
        // match when their values do.
        return QLatin1String(a.column->name) == QLatin1String(b.column->name) && a.value == b.value;
    }
};
using ColumnMap = std::vector<ColumnValue>;
// Column map as SQL name -> value (tests, debugging).
QList<QPair<QString, SqlValue>> namedColumns(const ColumnMap &map);

// A stored value as SQLite hands it over: no copy of text is made until conversion.
struct StoredView {
    // A default view stands for NULL; readRowByName() uses this for a column that the result
    // lacks.
    SqlValue::Type type = SqlValue::Type::Null;
    qint64 integer = 0;
    double real = 0;
    // Borrowed and not necessarily zero-terminated; use it together with `length`.
    const char *text = nullptr;
    int length = 0;

    static StoredView of(const SqlValue &value);
    bool isNull() const { return type == SqlValue::Type::Null; }
};

// Conversion by the reading rules; throws DatabaseError(Format) when a value does not convert.
QString storedToText(const StoredView &v);
qint64 storedToInteger(const StoredView &v, const ColumnDef &column);
double storedToReal(const StoredView &v, const ColumnDef &column);
bool storedToBool(const StoredView &v, const ColumnDef &column);

[[noreturn]] void throwNullValue(const ColumnDef &column, const TableDef &table);

// The last branch takes what is left, which among the column kinds is QDateTime, stored as whole
// seconds. A new kind with another C++ type needs its own branch before it.
template<typename T>
T convertStored(const StoredView &v, const ColumnDef &column)
{
    if constexpr (std::is_same_v<T, QString>)
        return storedToText(v);
    else if constexpr (std::is_same_v<T, qint64>)
        return storedToInteger(v, column);
    else if constexpr (std::is_same_v<T, double>)
        return storedToReal(v, column);
    else if constexpr (std::is_same_v<T, bool>)
        return storedToBool(v, column);
    else
        return fromStoredSeconds(storedToInteger(v, column));
}

// Reads one field; a missing or NULL value fails a non-null field with the null-value error.
template<typename F>
void readField(F &field, const StoredView &v, const ColumnDef &column, const TableDef &table)
{
    // The field type decides what NULL means: an optional field is emptied, while a plain field
    // raises the null-value error. Conversion therefore starts from a non-null value.
    if constexpr (IsOptional<F>::value) {
        if (v.isNull())
            field.reset();
        else
            field = convertStored<typename F::value_type>(v, column);
    } else {
        if (v.isNull())
            throwNullValue(column, table);
        field = convertStored<F>(v, column);
    }
}

// ---- text and JSON ----------------------------------------------------------------------------

QString formatReal(double value);
QString plainText(const QString &v);
QString plainText(qint64 v);
QString plainText(double v);
QString plainText(bool v);
QString plainText(const QDateTime &v);
template<typename T>
QString plainText(const std::optional<T> &v)
{
    return v ? plainText(*v) : QStringLiteral("null");
}
// Masking replaces only a present value; absent and null still show, so a log tells whether the
// slot was set without revealing its content.
template<typename T>
QString slotText(const Value<T> &slot, bool masked)
{
    switch (slot.state()) {
    case Value<T>::State::Absent: return QStringLiteral("Value.absent()");
    case Value<T>::State::Null: return QStringLiteral("Value(null)");
    case Value<T>::State::Present: break;
    }
    return QStringLiteral("Value(") + (masked ? QStringLiteral("***") : plainText(slot.value())) + u')';
}

void appendJsonString(QByteArray &out, const QString &v);
void appendJson(QByteArray &out, const QString &v);
void appendJson(QByteArray &out, qint64 v);
void appendJson(QByteArray &out, double v);
void appendJson(QByteArray &out, bool v);
void appendJson(QByteArray &out, const QDateTime &v);
// Picks the plain overload for the contained value, so an optional date also becomes milliseconds.
template<typename T>
void appendJson(QByteArray &out, const std::optional<T> &v)
{
    if (v)
        appendJson(out, *v);
    else
        out += "null";
}

// ---- equality and hash -------------------------------------------------------------------------

inline bool fieldEquals(const QDateTime &a, const QDateTime &b)
{
    // A valid and an invalid time differ before any instant is compared.
    if (a.isValid() != b.isValid())
        return false;
    // QDateTime's own `==` compares instants only. The time spec is checked as well, so noon UTC
    // and the same instant held as local time count as different.
    return a == b && a.timeSpec() == b.timeSpec();
}
template<typename T>
bool fieldEquals(const T &a, const T &b)
{
    return a == b;
}
// More specialised than the template above, so optionals land here and their content goes through
// fieldEquals() again. That keeps the stricter date rule for optional dates, which `a == b` would
// lose.
template<typename T>
bool fieldEquals(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Reached when both are set or both are empty; two empty optionals are equal.
    return !a || fieldEquals(*a, *b);
}

template<typename T>
size_t hashField(size_t seed, const T &v)
{
    return QtPrivate::QHashCombine()(seed, v);
}
// Presence is mixed in before the value, so an empty optional and one holding 0 feed different
// input to the hash.
template<typename T>
size_t hashField(size_t seed, const std::optional<T> &v)
{
    seed = QtPrivate::QHashCombine()(seed, v.has_value());
    return v ? hashField(seed, *v) : seed;
}
// The state goes in first, which keeps an absent slot apart from a null one although neither has a
// value to hash.
template<typename T>
size_t hashField(size_t seed, const Value<T> &v)
{
    seed = QtPrivate::QHashCombine()(seed, int(v.state()));
    return v.hasValue() ? hashField(seed, v.value()) : seed;
}

// The patch type tells which rule applies. With a slot, absent keeps the field, null empties it
// and a value replaces it, so `field` must be an optional there. With an optional patch, an empty
// one keeps the field, and there is no way to clear it.
template<typename F, typename P>
void applyPatch(F &field, const P &patch)
{
    if constexpr (IsValue<P>::value) {
        if (patch.isAbsent())
            return;
        if (patch.isNull())
            field.reset();
        else
            field = patch.value();
    } else {
        if (patch)
            field = *patch;
    }
}

// ---- generic record operations -----------------------------------------------------------------

template<typename Row>
Row readRowByName(const SqlRow &row, QStringView prefix)
{
    // Starts from default values and overwrites each field in column order; the first field that
    // fails to convert throws, so no half-read record is returned.
    Row record;
    const TableDef &table = Row::table();
    Row::visitFields(record, [&](const ColumnDef &c, auto &field) {
        // With prefix "c" the column "name" is looked up as "c.name", which keeps equally named
        // columns of joined tables apart.
        const QString key = prefix.isEmpty() ? c.sqlName() : prefix.toString() + u'.' + c.sqlName();
        // A column missing from the result is treated like NULL: a nullable field ends up empty
        // and a non-null field throws.
        const SqlValue *v = row.find(key);
        readField(field, v ? StoredView::of(*v) : StoredView(), c, table);
    });
    return record;
}

// Fields flagged HiddenInRow print as ***, but an empty optional among them still prints null, so
// the text shows whether a value exists.
template<typename Row>
QString rowText(const Row &record, const char *name)
{
    QString out = QLatin1String(name) + u'(';
    bool first = true;
    Row::visitFields(record, [&](const ColumnDef &c, const auto &field) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += QLatin1String(c.field) + QStringLiteral(": ");
        if (c.has(HiddenInRow)) {
            if constexpr (IsOptional<std::remove_cvref_t<decltype(field)>>::value)
                out += field ? QStringLiteral("***") : QStringLiteral("null");
            else
                out += QStringLiteral("***");
        } else {
            out += plainText(field);
        }
    });
    return out + u')';
}

// A hidden field keeps its key and gets the value null, so the set of keys is the same for each
// record of a type. Names are written without escaping and must need none in JSON.
template<typename Row>
QByteArray rowJson(const Row &record)
{
    QByteArray out;
    out.reserve(256);
    out += '{';
    bool first = true;
    Row::visitFields(record, [&](const ColumnDef &c, const auto &field) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += c.field;
        out += "\":";
        if (c.has(HiddenInRow))
            out += "null";
        else
            appendJson(out, field);
    });
    out += '}';
    return out;
}

// An empty optional is left out and not bound as NULL, unlike a null slot in recordColumns().
// Columns flagged NotInRowColumns are left out even when they hold a value.
template<typename Row>
ColumnMap rowColumns(const Row &record)
{
    ColumnMap map;
    Row::visitFields(record, [&](const ColumnDef &c, const auto &field) {
        if (c.has(NotInRowColumns))
            return;
        if constexpr (IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
            if (field)
                map.push_back({&c, SqlValue(*field)});
        } else {
            map.push_back({&c, SqlValue(field)});
        }
    });
    return map;
}

// ---- insert records ----------------------------------------------------------------------------

inline constexpr const char *kNotNullableMessage =
    "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.";
// Reported only when inserting; in an update an absent slot just means that the column is not
// touched.
inline constexpr const char *kRequiredMessage = "This value was required, but isn't present";

struct ValidationFailure {
    QString field;
    QString message;
    friend bool operator==(const ValidationFailure &, const ValidationFailure &) = default;
};
using ValidationFailures = QList<ValidationFailure>;

// "Sorry, <record> cannot be used for that because: \n• field: text\n..."
QString invalidDataText(const QString &recordText, const ValidationFailures &failures);

// Goes through the columns without stopping at the first failure, and reports at most one per
// column. A null in a non-null column fails for inserts and updates alike; an absent slot fails
// only when `inserting` is true and the schema requires the column.
template<typename Record>
ValidationFailures validateRecord(const Record &record, bool inserting)
{
    ValidationFailures failures;
    Record::visitFields(record, [&](const ColumnDef &c, const auto &slot) {
        if (slot.isNull() && c.notNull)
            failures.append({c.fieldName(), QString::fromLatin1(kNotNullableMessage)});
        else if (slot.isAbsent() && inserting && c.requiredOnInsert())
            failures.append({c.fieldName(), QString::fromLatin1(kRequiredMessage)});
    });
    return failures;
}

// Throws DatabaseError(InvalidData) with the full text when the record fails validation.
template<typename Record>
void requireValid(const Record &record, bool inserting)
{
    const ValidationFailures failures = validateRecord(record, inserting);
    if (!failures.isEmpty())
        throw DatabaseError(DatabaseError::Kind::InvalidData, invalidDataText(record.toString(), failures));
}

// Each column is followed by a comma because `rowid` always closes the text, so no first-item flag
// is needed as in rowText(). `rowid` is never masked.
template<typename Record>
QString recordText(const Record &record, const char *name)
{
    QString out = QLatin1String(name) + u'(';
    Record::visitFields(record, [&](const ColumnDef &c, const auto &slot) {
        out += QLatin1String(c.field) + QStringLiteral(": ") + slotText(slot, c.has(MaskedInRecord)) + QStringLiteral(", ");
    });
    return out + QStringLiteral("rowid: ") + slotText(record.rowid, false) + u')';
}

// Three outcomes per slot: a value is bound, a null is bound as SQL NULL, and an absent slot adds
// nothing to the map, so the statement leaves that column out.
template<typename Record>
ColumnMap recordColumns(const Record &record)
{
    ColumnMap map;
    Record::visitFields(record, [&](const ColumnDef &c, const auto &slot) {
        if (slot.hasValue())
            map.push_back({&c, SqlValue(slot.value())});
        else if (slot.isNull())
            map.push_back({&c, SqlValue()});
    });
    return map;
}

// Bit mask of the present slots, in column order (bit i = column i).
template<typename Record>
quint32 presentMask(const Record &record)
{
    // Holds 32 columns at most; a wider table would need a larger type. Slots 0 and 2 present give
    // 1 + 4 = 5.
    quint32 mask = 0;
    quint32 bit = 1;
    Record::visitFields(record, [&](const ColumnDef &, const auto &slot) {
        if (slot.isPresent())
            mask |= bit;
        // Shifts for absent slots too, otherwise the later bits would no longer match their column
        // index.
        bit <<= 1;
    });
    return mask;
}

} // namespace db

// ---- generators --------------------------------------------------------------------------------

#define QM_ROW_FIELD(field, sql, kind, nullness, def, flags)                                    \
    db::RowFieldT<db::ColumnKind::kind, db::Nullness::nullness> field{};
// The `{}` leaves each member absent, so a patch changes only the fields that the caller names.
#define QM_PATCH_FIELD(field, sql, kind, nullness, def, flags)                                  \
    db::PatchFieldT<db::ColumnKind::kind, db::Nullness::nullness> field{};
#define QM_SLOT_FIELD(field, sql, kind, nullness, def, flags) db::SlotT<db::ColumnKind::kind> field{};
// Pairs fields with column definitions purely by position. The column list and the table's
// `columns` must have the same order and length, or values would be read and bound under the wrong
// column.
#define QM_VISIT_FIELD(field, sql, kind, nullness, def, flags) f(cols_[i_++], self.field);
// Rows compare through fieldEquals(), which adds the time spec check for dates; slots in the next
// macro use their own `==`.
#define QM_EQUAL_FIELD(field, sql, kind, nullness, def, flags) &&db::fieldEquals(a.field, b.field)
#define QM_EQUAL_SLOT(field, sql, kind, nullness, def, flags) &&a.field == b.field
// Expects `seed` and `r` in the surrounding function and updates `seed` in place, so the column
// order affects the hash.
#define QM_HASH_FIELD(field, sql, kind, nullness, def, flags) seed = db::hashField(seed, r.field);
// Expects `out`, the record being changed, and `patch` in the surrounding function.
#define QM_APPLY_PATCH(field, sql, kind, nullness, def, flags) db::applyPatch(out.field, patch.field);

// Self is deduced, so one function serves const records for writing and mutable ones for reading.
// The callback is called with several field types and has to be generic, such as a lambda with an
// `auto` parameter. Fields are visited in declaration order, which the text output and the bits of
// presentMask() rely on.
#define QM_VISIT_FIELDS(COLUMNS)                                                                \
    template<typename Self, typename F>                                                         \
    static void visitFields(Self &self, F &&f)                                                  \
    {                                                                                           \
        const auto cols_ = table().columns;                                                     \
        std::size_t i_ = 0;                                                                     \
        COLUMNS(QM_VISIT_FIELD)                                                                 \
    }
