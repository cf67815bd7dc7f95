#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace db {

// Date-times are stored as whole seconds since 1970-01-01T00:00:00Z; the part below one
// second is dropped (truncated toward zero) and values read back are local date-times.
qint64 toStoredSeconds(const QDateTime &dateTime);
QDateTime fromStoredSeconds(qint64 seconds);

// Without TZ, glibc re-reads /etc/localtime (a stat per call) on every local-time conversion,
// which costs about 4 us per date-time read or written. Sets TZ=":/etc/localtime" when TZ is
// unset, which keeps the same zone and lets glibc cache it. Call once at start-up, before
// other threads exist (setenv is not safe while other threads read the environment).
void cacheLocalTimeZone();

// One value in the form SQLite stores it: NULL, INTEGER, REAL or TEXT (UTF-8). Truth values
// bind as 1/0 and date-times as whole seconds, for typed and raw statements alike.
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(std::nullopt_t) {}
    SqlValue(bool value) : m_value(qint64(value ? 1 : 0)) {}
    template<typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    SqlValue(I value) : m_value(qint64(value))
    {
    }
    SqlValue(double value) : m_value(value) {}
    SqlValue(const QString &text);
    SqlValue(const char *utf8) : m_value(std::string(utf8)) {}
    SqlValue(std::string utf8) : m_value(std::move(utf8)) {}
    // An invalid date-time binds as NULL.
    SqlValue(const QDateTime &dateTime);
    template<typename T>
    SqlValue(const std::optional<T> &value)
    {
        if (value)
            *this = SqlValue(*value);
    }

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    qint64 integer() const { return std::get<qint64>(m_value); }
    double real() const { return std::get<double>(m_value); }
    const std::string &utf8() const { return std::get<std::string>(m_value); }
    QString text() const;

    // Conversions by the reading rules (integer from real by truncation, from text by
    // parsing); they throw DatabaseError(Format) on a value that does not convert.
    qint64 toInteger() const;
    double toReal() const;
    QString toText() const;

    // A short text form for debug output: 42, 1.5, 'text', NULL.
    QString debugText() const;

    friend bool operator==(const SqlValue &, const SqlValue &) = default;

private:
    std::variant<std::monostate, qint64, double, std::string> m_value;
};

using SqlArgs = std::vector<SqlValue>;

// A result row of a raw select, read by column name.
class SqlRow {
public:
    SqlRow() = default;
    SqlRow(std::shared_ptr<const QStringList> names, std::vector<SqlValue> values)
        : m_names(std::move(names)), m_values(std::move(values))
    {
    }

    int size() const { return int(m_values.size()); }
    QStringList columnNames() const { return m_names ? *m_names : QStringList(); }
    // The value under a column name, or nullptr when the row has no such column.
    const SqlValue *find(QStringView column) const;
    // The value under a column name; NULL when missing.
    SqlValue value(QStringView column) const;
    const SqlValue &at(int index) const { return m_values[size_t(index)]; }

    // Builds a row from name/value pairs (tests, fixtures).
    static SqlRow fromPairs(const std::vector<std::pair<QString, SqlValue>> &pairs);

private:
    std::shared_ptr<const QStringList> m_names;
    std::vector<SqlValue> m_values;
};

} // namespace db
