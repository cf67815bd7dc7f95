#pragma once

// Playlist fixtures shared by the tests.
#include "data/sync/m3u_rows.h"

#include <QHash>
#include <QPair>
#include <QString>

namespace testsupport {

// Two different titles "<prefix><n>" with the same title hash (found by search).
inline QPair<QString, QString> collidingTitles(const QString &prefix)
{
    QHash<qint64, QString> seen;
    for (int i = 0;; ++i) {
        const QString title = prefix + QString::number(i);
        const qint64 h = M3uRows::titleHash(title);
        const auto it = seen.constFind(h);
        if (it != seen.constEnd())
            return {*it, title};
        seen.insert(h, title);
    }
}

} // namespace testsupport
