#pragma once

#include "data/database/schema/catalogue_schema.h"

#include <QList>
#include <QString>

// The three sections of a provider-API profile's catalogue.
enum class SyncSection { Live, Vod, Series };

namespace SyncSections {

// The tables a section refresh replaces (the live guide is replaced by the guide step; episodes
// of series that are still listed stay, see CatalogueWrites::dropOrphanEpisodes).
QList<db::TableId> replacedTables(SyncSection section);
db::TableId categoryTable(SyncSection section);
// The kind word of category row ids: "<userId>_<word>_<categoryId>" ("live", "vod", "series").
QString categoryWord(SyncSection section);

} // namespace SyncSections
