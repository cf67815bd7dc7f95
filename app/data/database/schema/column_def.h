#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string>

namespace db {

// The five storage kinds of a column.
enum class ColumnKind : std::uint8_t { Text, Integer, Real, Boolean, DateTime };

enum class Nullness : std::uint8_t { NotNull, Null };

// Column flags beyond type, nullability and default.
enum ColumnFlag : unsigned {
    NoFlags = 0,
    RefUsers = 1u << 0,        // REFERENCES users (id) ON DELETE CASCADE (declared only)
    NotInRowColumns = 1u << 1, // never written from a row record's column map
    HiddenInRow = 1u << 2,     // never shown in a row record's text or JSON form
    MaskedInRecord = 1u << 3,  // masked in the debug text of an insert record
    StampOnChange = 1u << 4,   // a refresh writes it only along with a change (Session::refresh)
};

// One column: the single description from which DDL, records, validation and readers derive.
struct ColumnDef {
    const char *field;          // lower camel case field name ("userId")
    const char *name;           // SQL name ("user_id")
    ColumnKind kind;
    bool notNull;
    const char *defaultLiteral; // "0", "1", "0.0" or nullptr
    unsigned flags;

    constexpr bool hasDefault() const { return defaultLiteral != nullptr; }
    // NOT NULL without a default: must be present when a row is created.
    constexpr bool requiredOnInsert() const { return notNull && !hasDefault(); }
    constexpr bool has(ColumnFlag flag) const { return (flags & flag) != 0; }

    QString fieldName() const { return QString::fromLatin1(field); }
    QString sqlName() const { return QString::fromLatin1(name); }
    // The declaration inside CREATE TABLE, e.g.
    // "is_hd" INTEGER NOT NULL DEFAULT 0 CHECK ("is_hd" IN (0, 1))
    QString declaration() const;
    static const char *sqlType(ColumnKind kind);
};

enum class TableId : std::uint8_t {
    Users,
    LiveCategories,
    VodCategories,
    SeriesCategories,
    Channels,
    Vods,
    Series,
    Episodes,
    EpgPrograms,
    Favorites,
    WatchHistory,
    SyncStatus,
};
inline constexpr int kTableCount = 12;

// A set of tables, used for change notices.
class TableSet {
public:
    constexpr TableSet() = default;
    constexpr TableSet(TableId table) : m_bits(bit(table)) {}
    constexpr TableSet(std::initializer_list<TableId> tables)
    {
        for (TableId t : tables)
            m_bits |= bit(t);
    }
    static constexpr TableSet all() { return TableSet(std::uint16_t((1u << kTableCount) - 1)); }

    constexpr bool contains(TableId table) const { return (m_bits & bit(table)) != 0; }
    constexpr bool intersects(TableSet other) const { return (m_bits & other.m_bits) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr void insert(TableSet other) { m_bits |= other.m_bits; }
    constexpr std::uint16_t bits() const { return m_bits; }
    constexpr TableSet operator|(TableSet other) const { return TableSet(std::uint16_t(m_bits | other.m_bits)); }
    friend constexpr bool operator==(TableSet, TableSet) = default;
    QStringList names() const;

private:
    constexpr explicit TableSet(std::uint16_t bits) : m_bits(bits) {}
    static constexpr std::uint16_t bit(TableId t) { return std::uint16_t(1u << unsigned(t)); }
    std::uint16_t m_bits = 0;
};

// One table: SQL name, accessor name, record names and its columns in declaration order.
// The primary key is always the single column "id".
struct TableDef {
    TableId id;
    const char *name;        // "channels"
    const char *accessor;    // "channels", "seriesTable"
    const char *rowRecord;   // "Channel"
    const char *insertRecord; // "ChannelsCompanion" or nullptr
    std::span<const ColumnDef> columns;

    QString sqlName() const { return QString::fromLatin1(name); }
    // Index of the column with this SQL name, or -1.
    int indexOfColumn(QStringView sqlName) const;
    // Index of the column with this field name, or -1.
    int indexOfField(QStringView field) const;
    // CREATE TABLE IF NOT EXISTS "name" (<declarations>, PRIMARY KEY ("id"));
    QString createStatement() const;
    // "id", "user_id", ... for typed selects (by name, since upgraded files append columns).
    const std::string &selectList() const;
};

// One index of the schema.
struct IndexDef {
    const char *member;  // "channelsUserCategory"
    const char *name;    // "channels_user_category"
    TableId table;
    const char *columns; // "user_id, category_id"
    int sinceVersion;    // the schema version that introduced it (2, 3); 0 for query indexes

    // CREATE INDEX [IF NOT EXISTS] name ON table (columns)
    QString createStatement(bool ifNotExists) const;
};

} // namespace db
