/*
 * Maps a catalogue section to its tables and to the word in its category ids. The switches have no
 * default label, so a compiler that warns about unhandled enumerators points to each one when a
 * section is added.
 */
#include "data/sync/sync_section.h"

namespace SyncSections {

using db::TableId;

QList<TableId> replacedTables(SyncSection section)
{
    switch (section) {
    case SyncSection::Live:
        return {TableId::Channels, TableId::LiveCategories};
    case SyncSection::Vod:
        return {TableId::Vods, TableId::VodCategories};
    case SyncSection::Series:
        return {TableId::Series, TableId::SeriesCategories};
    }
    // Reached only by a value outside the enumerators: no table is named, whereas the two
    // functions below fall back to live.
    return {};
}

TableId categoryTable(SyncSection section)
{
    switch (section) {
    case SyncSection::Live:
        return TableId::LiveCategories;
    case SyncSection::Vod:
        return TableId::VodCategories;
    case SyncSection::Series:
        return TableId::SeriesCategories;
    }
    return TableId::LiveCategories;
}

QString categoryWord(SyncSection section)
{
    switch (section) {
    case SyncSection::Live:
        return QStringLiteral("live");
    case SyncSection::Vod:
        return QStringLiteral("vod");
    case SyncSection::Series:
        return QStringLiteral("series");
    }
    return QStringLiteral("live");
}

} // namespace SyncSections
