/*
 * Gives each playlist item type its fixed text; a value outside the enum gives a null string.
 */
#include "data/datasources/remote/m3u/m3u_item.h"

QString m3uItemTypeText(M3uItemType type)
{
    switch (type) {
    case M3uItemType::Live:
        return QStringLiteral("M3uItemType.live");
    case M3uItemType::Vod:
        return QStringLiteral("M3uItemType.vod");
    case M3uItemType::Series:
        return QStringLiteral("M3uItemType.series");
    }
    return {};
}
