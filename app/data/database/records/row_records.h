#pragma once

// Row records: one immutable value per stored row, with the table's columns as fields in
// declaration order (a nullable column gives an optional field). Generated from the column
// lists of table_columns.h; see record_support.h for the shared behaviour.
//
// copyWith takes a Patch built with designated initialisers, e.g.
//   channel.copyWith({.iconUrl = std::nullopt, .isFavorite = true})
// A non-null field given replaces its value; a nullable field takes a db::Value slot
// (absent keeps, null clears, a value replaces).

#include "data/database/records/record_support.h"
#include "data/database/schema/table_columns.h"

#include <QDebug>
#include <QMetaType>

#define QM_DECLARE_ROW_RECORD(Name, TextName, COLUMNS, TABLE)                                   \
    struct Name {                                                                               \
        COLUMNS(QM_ROW_FIELD)                                                                   \
        struct Patch {                                                                          \
            COLUMNS(QM_PATCH_FIELD)                                                             \
        };                                                                                      \
        static constexpr db::TableId kTableId = db::TableId::TABLE;                             \
        static constexpr const char *kTextName = TextName;                                      \
        static const db::TableDef &table() { return db::tableDef(kTableId); }                   \
        QM_VISIT_FIELDS(COLUMNS)                                                                \
        /* Reads a result row by column name ("prefix.column" when a prefix is given). */       \
        static Name fromRow(const db::SqlRow &row, QStringView prefix = {})                     \
        {                                                                                       \
            return db::readRowByName<Name>(row, prefix);                                        \
        }                                                                                       \
        QByteArray toJson() const { return db::rowJson(*this); }                                \
        QString toString() const { return db::rowText(*this, kTextName); }                      \
        db::ColumnMap toColumns() const { return db::rowColumns(*this); }                       \
        Name copyWith(const Patch &patch) const                                                 \
        {                                                                                       \
            Name out = *this;                                                                   \
            COLUMNS(QM_APPLY_PATCH)                                                             \
            return out;                                                                         \
        }                                                                                       \
        friend bool operator==(const Name &a, const Name &b) { return true COLUMNS(QM_EQUAL_FIELD); } \
        friend size_t qHash(const Name &r, size_t seed = 0)                                     \
        {                                                                                       \
            COLUMNS(QM_HASH_FIELD)                                                              \
            return seed;                                                                        \
        }                                                                                       \
        friend QDebug operator<<(QDebug debug, const Name &r)                                   \
        {                                                                                       \
            QDebugStateSaver saver(debug);                                                      \
            debug.noquote().nospace() << r.toString();                                          \
            return debug;                                                                       \
        }                                                                                       \
    };

// users: `password` is never shown in text, JSON or debug output, and neither `username` nor
// `password` is ever written from a row's column map.
QM_DECLARE_ROW_RECORD(UserRow, "User", QM_USERS_COLUMNS, Users)
QM_DECLARE_ROW_RECORD(LiveCategory, "LiveCategory", QM_CATEGORY_COLUMNS, LiveCategories)
QM_DECLARE_ROW_RECORD(VodCategory, "VodCategory", QM_CATEGORY_COLUMNS, VodCategories)
QM_DECLARE_ROW_RECORD(SeriesCategory, "SeriesCategory", QM_CATEGORY_COLUMNS, SeriesCategories)
QM_DECLARE_ROW_RECORD(Channel, "Channel", QM_CHANNELS_COLUMNS, Channels)
QM_DECLARE_ROW_RECORD(Vod, "Vod", QM_VODS_COLUMNS, Vods)
QM_DECLARE_ROW_RECORD(SeriesTableData, "SeriesTableData", QM_SERIES_COLUMNS, Series)
QM_DECLARE_ROW_RECORD(Episode, "Episode", QM_EPISODES_COLUMNS, Episodes)
QM_DECLARE_ROW_RECORD(EpgProgram, "EpgProgram", QM_EPG_PROGRAMS_COLUMNS, EpgPrograms)
QM_DECLARE_ROW_RECORD(Favorite, "Favorite", QM_FAVORITES_COLUMNS, Favorites)
QM_DECLARE_ROW_RECORD(WatchHistoryData, "WatchHistoryData", QM_WATCH_HISTORY_COLUMNS, WatchHistory)
QM_DECLARE_ROW_RECORD(SyncStatusData, "SyncStatusData", QM_SYNC_STATUS_COLUMNS, SyncStatus)

Q_DECLARE_METATYPE(UserRow)
Q_DECLARE_METATYPE(Channel)
Q_DECLARE_METATYPE(Vod)
Q_DECLARE_METATYPE(SeriesTableData)
Q_DECLARE_METATYPE(EpgProgram)
