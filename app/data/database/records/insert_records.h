/*
 * Generates one companion struct per table, each with the same set of operations, from the column
 * lists that also drive the row records. A caller fills slots, validateIntegrity() reports null or
 * absent columns that the schema does not allow, and toColumns() gives the values to bind; text,
 * equality and hash come from the same list. The structs hold no logic of their own beyond
 * insert(), which is declared through the macro's last argument and defined in the .cpp file.
 * Adding a required column therefore means changing the column list and the matching insert() by
 * hand.
 */
#pragma once

// Insert and update records ("companions"): one db::Value slot per column in declaration
// order plus a last `rowid` slot. Only present slots take part in a statement. Build one
// with insert(<required fields>) and assign optional slots, or with designated initialisers
// for updates: UsersCompanion{.pinHash = hash}.

#include "data/database/records/record_support.h"
#include "data/database/records/row_records.h"
#include "data/database/schema/table_columns.h"

// COLUMNS is expanded once each for the slots, visitFields(), equality and hash, so a column added
// to the list reaches these together. `rowid` is outside the list: equality, hash and text name it
// explicitly, while toColumns() and validateIntegrity() go through visitFields() and do not see
// it. The parameter names `a`, `b`, `r` and `seed` must stay, because the column macros refer to
// them. The leading `true` gives the first `&&` a left operand. Designated initialisers need an
// aggregate, so the extra members must not declare a constructor.
#define QM_DECLARE_INSERT_RECORD(Name, RowType, COLUMNS, TABLE, ...)                            \
    struct Name {                                                                               \
        COLUMNS(QM_SLOT_FIELD)                                                                  \
        db::Value<qint64> rowid{};                                                              \
        using Row = RowType;                                                                    \
        static constexpr db::TableId kTableId = db::TableId::TABLE;                             \
        static constexpr const char *kTextName = #Name;                                         \
        static const db::TableDef &table() { return db::tableDef(kTableId); }                   \
        QM_VISIT_FIELDS(COLUMNS)                                                                \
        db::ColumnMap toColumns() const { return db::recordColumns(*this); }                    \
        db::ValidationFailures validateIntegrity(bool inserting) const                          \
        {                                                                                       \
            return db::validateRecord(*this, inserting);                                        \
        }                                                                                       \
        QString toString() const { return db::recordText(*this, kTextName); }                   \
        friend bool operator==(const Name &a, const Name &b)                                    \
        {                                                                                       \
            return true COLUMNS(QM_EQUAL_SLOT) && a.rowid == b.rowid;                           \
        }                                                                                       \
        friend size_t qHash(const Name &r, size_t seed = 0)                                     \
        {                                                                                       \
            COLUMNS(QM_HASH_FIELD)                                                              \
            return db::hashField(seed, r.rowid);                                                \
        }                                                                                       \
        friend QDebug operator<<(QDebug debug, const Name &r)                                   \
        {                                                                                       \
            QDebugStateSaver saver(debug);                                                      \
            debug.noquote().nospace() << r.toString();                                          \
            return debug;                                                                       \
        }                                                                                       \
        __VA_ARGS__                                                                             \
    };

// `username`, `password`, `m3uUrl` and `epgUrl` show as *** in the debug text.
QM_DECLARE_INSERT_RECORD(UsersCompanion, UserRow, QM_USERS_COLUMNS, Users,
    static UsersCompanion insert(const QString &id, const QString &name, qint64 accountType);)
QM_DECLARE_INSERT_RECORD(LiveCategoriesCompanion, LiveCategory, QM_CATEGORY_COLUMNS, LiveCategories,
    static LiveCategoriesCompanion insert(const QString &id, const QString &userId,
                                          const QString &categoryId, const QString &name);)
QM_DECLARE_INSERT_RECORD(VodCategoriesCompanion, VodCategory, QM_CATEGORY_COLUMNS, VodCategories,
    static VodCategoriesCompanion insert(const QString &id, const QString &userId,
                                         const QString &categoryId, const QString &name);)
QM_DECLARE_INSERT_RECORD(SeriesCategoriesCompanion, SeriesCategory, QM_CATEGORY_COLUMNS, SeriesCategories,
    static SeriesCategoriesCompanion insert(const QString &id, const QString &userId,
                                            const QString &categoryId, const QString &name);)
QM_DECLARE_INSERT_RECORD(ChannelsCompanion, Channel, QM_CHANNELS_COLUMNS, Channels,
    static ChannelsCompanion insert(const QString &id, const QString &userId, qint64 streamId,
                                    const QString &name, const QString &categoryId);)
QM_DECLARE_INSERT_RECORD(VodsCompanion, Vod, QM_VODS_COLUMNS, Vods,
    static VodsCompanion insert(const QString &id, const QString &userId, qint64 streamId,
                                const QString &name, const QString &categoryId);)
QM_DECLARE_INSERT_RECORD(SeriesTableCompanion, SeriesTableData, QM_SERIES_COLUMNS, Series,
    static SeriesTableCompanion insert(const QString &id, const QString &userId, qint64 seriesId,
                                       const QString &name, const QString &categoryId);)
QM_DECLARE_INSERT_RECORD(EpisodesCompanion, Episode, QM_EPISODES_COLUMNS, Episodes,
    static EpisodesCompanion insert(const QString &id, const QString &userId, qint64 seriesId,
                                    qint64 episodeId, qint64 seasonNumber, qint64 episodeNumber,
                                    const QString &name);)
QM_DECLARE_INSERT_RECORD(EpgProgramsCompanion, EpgProgram, QM_EPG_PROGRAMS_COLUMNS, EpgPrograms,
    static EpgProgramsCompanion insert(const QString &id, const QString &userId,
                                       const QString &channelEpgId, const QString &title,
                                       const QDateTime &startTime, const QDateTime &endTime);)
QM_DECLARE_INSERT_RECORD(FavoritesCompanion, Favorite, QM_FAVORITES_COLUMNS, Favorites,
    static FavoritesCompanion insert(const QString &id, const QString &userId, qint64 contentType,
                                     const QString &contentId, const QDateTime &addedAt);)
