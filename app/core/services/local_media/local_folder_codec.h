#pragma once

#include "core/models/local_media.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The stored form of the local folders ("local_media_folders_v2"): entries joined by "|||",
// each "id=..&path=..[&displayName=..]&isPinned=true|false[&lastScanned=..]" with every value
// percent-encoded as a URI component (all but A-Z a-z 0-9 - _ . ! ~ * ' ( )).
namespace LocalFolderCodec {

struct Entry {
    std::optional<QString> id;
    QString path;
    std::optional<QString> displayName;
    bool isPinned = false;
    std::optional<LocalTimestamp> lastScanned;

    bool operator==(const Entry &) const = default;
    static Entry of(const LocalFolder &folder);
};

QString encodeComponent(const QString &value);
// Strict: a "%" without two hexadecimal digits, or bytes that are not UTF-8, give none; "+" is a
// blank.
std::optional<QString> decodeComponent(QStringView text);

QString encodeEntry(const Entry &entry);
// None for an entry that does not decode or has no path.
std::optional<Entry> decodeEntry(QStringView text);

QString encodeList(const QList<Entry> &entries);
// Every non-empty piece, decoded (none where it does not decode).
QList<std::optional<Entry>> decodeList(QStringView text);

} // namespace LocalFolderCodec
