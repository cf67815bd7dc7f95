/*
 * Converts between Qt values and the four forms in which SQLite stores them, and looks up values
 * in result rows by column name. The constructors settle the stored form; toInteger, toReal and
 * toText then switch on that form and convert leniently, whereas integer, real and utf8 need the
 * exact type. The numeric conversions throw on NULL or unreadable text, while toText and the row
 * lookups do not.
 */
#include "data/database/schema/sql_value.h"

#include "data/database/database_error.h"

#include <QFileInfo>

#include <charconv>

namespace db {

qint64 toStoredSeconds(const QDateTime &dateTime)
{
    // Division truncates toward zero: the part below one second is dropped.
    return dateTime.toMSecsSinceEpoch() / 1000;
}

QDateTime fromStoredSeconds(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
}

void cacheLocalTimeZone()
{
    // A TZ that is set but empty also counts as set and is left alone.
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    // The leading colon makes glibc take the rest as the path of a zone file.
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

SqlValue::SqlValue(const QString &text)
{
    // A null QString becomes empty text, not SQL NULL; an empty optional is the way to store NULL.
    if (text.isNull()) {
        m_value = std::string();
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    m_value = std::string(utf8.constData(), size_t(utf8.size()));
}

SqlValue::SqlValue(const QDateTime &dateTime)
{
    if (dateTime.isValid())
        m_value = toStoredSeconds(dateTime);
}

QString SqlValue::text() const
{
    const std::string &s = utf8();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Gives the shortest text that reads back as the same double: 1.5 gives 1.5, and 2.0 gives 2.
static QString formatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

qint64 SqlValue::toInteger() const
{
    switch (type()) {
    case Type::Integer: return integer();
    case Type::Real: return qint64(real()); // truncation toward zero
    case Type::Text: {
        const std::string &s = utf8();
        qint64 out = 0;
        const char *begin = s.data();
        const char *end = s.data() + s.size();
        // from_chars accepts neither leading spaces nor a plus sign, so both are skipped first.
        while (begin < end && *begin == ' ')
            ++begin;
        if (begin < end && *begin == '+')
            ++begin;
        const auto r = std::from_chars(begin, end, out);
        // The whole text must be used up: " +42" gives 42, while "42 ", "4.2", empty text and a
        // number beyond 64 bits throw.
        if (r.ec != std::errc() || r.ptr != end || begin == end)
            throw DatabaseError(DatabaseError::Kind::Format,
                                QStringLiteral("Invalid integer: \"%1\"").arg(text()));
        return out;
    }
    case Type::Null: break;
    }
    throw DatabaseError(DatabaseError::Kind::Format, QStringLiteral("Expected an integer, got NULL"));
}

double SqlValue::toReal() const
{
    switch (type()) {
    case Type::Integer: return double(integer());
    case Type::Real: return real();
    case Type::Text: {
        bool ok = false;
        // Spaces are trimmed at both ends here, so "1.5 " is accepted, unlike trailing spaces in
        // toInteger.
        const double d = text().trimmed().toDouble(&ok);
        if (!ok)
            throw DatabaseError(DatabaseError::Kind::Format,
                                QStringLiteral("Invalid number: \"%1\"").arg(text()));
        return d;
    }
    case Type::Null: break;
    }
    throw DatabaseError(DatabaseError::Kind::Format, QStringLiteral("Expected a number, got NULL"));
}

QString SqlValue::toText() const
{
    switch (type()) {
    case Type::Text: return text();
    case Type::Integer: return QString::number(integer());
    case Type::Real: return formatDouble(real());
    case Type::Null: break;
    }
    return {};
}

QString SqlValue::debugText() const
{
    switch (type()) {
    case Type::Null: return QStringLiteral("NULL");
    case Type::Integer: return QString::number(integer());
    case Type::Real: return formatDouble(real());
    case Type::Text: return u'\'' + text() + u'\'';
    }
    return {};
}

// Names must match exactly, and the first of several equal names wins. The pointer leads into this
// row's values and must not outlive them.
const SqlValue *SqlRow::find(QStringView column) const
{
    if (!m_names)
        return nullptr;
    for (qsizetype i = 0; i < m_names->size(); ++i) {
        if (m_names->at(i) == column)
            return &m_values[size_t(i)];
    }
    return nullptr;
}

SqlValue SqlRow::value(QStringView column) const
{
    const SqlValue *v = find(column);
    return v ? *v : SqlValue();
}

SqlRow SqlRow::fromPairs(const std::vector<std::pair<QString, SqlValue>> &pairs)
{
    auto names = std::make_shared<QStringList>();
    std::vector<SqlValue> values;
    for (const auto &[name, value] : pairs) {
        names->append(name);
        values.push_back(value);
    }
    return SqlRow(std::move(names), std::move(values));
}

} // namespace db
