#include "core/models/local_media.h"

QString LocalFolder::nameOf(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && (trimmed.endsWith(u'/') || trimmed.endsWith(u'\\')))
        trimmed.chop(1);
    const qsizetype cut = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    return cut >= 0 && trimmed.size() > 1 ? trimmed.mid(cut + 1) : trimmed;
}
