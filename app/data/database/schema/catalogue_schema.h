#pragma once

#include "data/database/schema/column_def.h"

#include <QList>

#include <array>
#include <span>

namespace db {

inline constexpr int kSchemaVersion = 4;

// The column arrays, one per table, in declaration order.
std::span<const ColumnDef> usersColumns();
std::span<const ColumnDef> categoryColumns();
std::span<const ColumnDef> channelsColumns();
std::span<const ColumnDef> vodsColumns();
std::span<const ColumnDef> seriesColumns();
std::span<const ColumnDef> episodesColumns();
std::span<const ColumnDef> epgProgramsColumns();
std::span<const ColumnDef> favoritesColumns();
std::span<const ColumnDef> watchHistoryColumns();
std::span<const ColumnDef> syncStatusColumns();

// The description of one table (created on first use, kept for the run).
const TableDef &tableDef(TableId id);
// The twelve tables in creation order.
const std::array<TableId, kTableCount> &creationOrder();

// The nine indexes of the schema, in creation order.
std::span<const IndexDef> schemaIndexes();
// Indexes the browsing queries need for speed; created with IF NOT EXISTS at every opening
// (they do not change the schema version).
std::span<const IndexDef> queryIndexes();
// Names of query indexes that earlier builds made and opening now drops.
std::span<const char *const> retiredQueryIndexes();

// Earlier builds wrote a new programme guide into this table of the catalogue file before it
// took the place of epg_programs; one left by a run that ended half-way is dropped at opening.
// (Guides now live in files of their own: GuideFiles.)
inline constexpr const char *kGuideStagingTable = "epg_programs_next";
// The indexes of epg_programs (schema and query indexes), in creation order: those of each
// guide file.
QList<const IndexDef *> guideIndexes();

} // namespace db
