/*
 * Converts local folder entries to and from one line of text. Encoding goes from encodeList()
 * through encodeEntry() to encodeComponent(), and decoding mirrors it. Values are percent-encoded,
 * so the separators "&", "=" and "|" can't occur inside them and splitting before decoding is
 * sound. A piece that fails to decode becomes an empty optional in the list and leaves its
 * neighbours intact.
 */
#include "core/services/local_media/local_folder_codec.h"

#include <QStringDecoder>
#include <QUrl>

namespace LocalFolderCodec {

Entry Entry::of(const LocalFolder &folder)
{
    return Entry{folder.id, folder.path, folder.displayName, folder.isPinned, folder.lastScanned};
}

QString encodeComponent(const QString &value)
{
    // Letters, digits and - . _ ~ stay as they are by default; the second argument adds the other
    // marks to keep. The result is pure ASCII, so Latin-1 loses nothing: "a b|c" becomes
    // "a%20b%7Cc".
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
}

std::optional<QString> decodeComponent(QStringView text)
{
    // Bytes are gathered first and decoded together at the end, because one character may span
    // several escapes: "%C3%A9" is two bytes but the single character "é".
    QByteArray bytes;
    bytes.reserve(text.size());
    const auto hex = [](QChar c) -> int {
        if (c >= u'0' && c <= u'9')
            return c.unicode() - '0';
        if (c >= u'a' && c <= u'f')
            return c.unicode() - 'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c.unicode() - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'%') {
            // Two more characters must follow: "%4" has size 2, so 0 + 2 >= 2 fails, while "%41"
            // has size 3 and passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hex(text.at(i + 1));
            const int low = hex(text.at(i + 2));
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.append(char(high * 16 + low));
            i += 2;
        } else if (c == u'+') {
            bytes.append(' ');
        } else if (c.isHighSurrogate() && i + 1 < text.size()) {
            // A character outside the basic plane takes two UTF-16 units, which must be converted
            // together; either half alone has no valid UTF-8 form.
            bytes.append(text.mid(i, 2).toUtf8());
            ++i;
        } else {
            bytes.append(QStringView(&c, 1).toUtf8());
        }
    }
    // Stateless makes a sequence cut off at the end an error, instead of being held back for a
    // further decode() call. hasError() is meaningful only after decoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString encodeEntry(const Entry &entry)
{
    // A missing id is still written, as an empty "id=", which decodeEntry() reads back as none.
    // The other optional fields are left out altogether.
    QString text = QStringLiteral("id=") + encodeComponent(entry.id.value_or(QString())) + QStringLiteral("&path=") +
                   encodeComponent(entry.path);
    if (entry.displayName)
        text += QStringLiteral("&displayName=") + encodeComponent(*entry.displayName);
    text += QStringLiteral("&isPinned=") + (entry.isPinned ? QStringLiteral("true") : QStringLiteral("false"));
    if (entry.lastScanned)
        text += QStringLiteral("&lastScanned=") + encodeComponent(entry.lastScanned->toIsoString());
    return text;
}

std::optional<Entry> decodeEntry(QStringView text)
{
    QHash<QString, QString> fields;
    for (QStringView part : text.split(u'&')) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf(u'=');
        // A part without "=" is a key with an empty value; only the first "=" separates, so later
        // ones belong to the value.
        const auto key = decodeComponent(equals < 0 ? part : part.left(equals));
        const auto value = decodeComponent(equals < 0 ? QStringView() : part.mid(equals + 1));
        if (!key || !value)
            return std::nullopt;
        // The first of several equal keys wins. Unknown keys are stored too but never read, so
        // they don't spoil the entry.
        if (!fields.contains(*key))
            fields.insert(*key, *value);
    }
    // Only the key is required; an empty path value passes.
    if (!fields.contains(QStringLiteral("path")))
        return std::nullopt;
    Entry entry;
    if (fields.contains(QStringLiteral("id")) && !fields.value(QStringLiteral("id")).isEmpty())
        entry.id = fields.value(QStringLiteral("id"));
    entry.path = fields.value(QStringLiteral("path"));
    if (fields.contains(QStringLiteral("displayName")))
        entry.displayName = fields.value(QStringLiteral("displayName"));
    // Anything but exactly "true", including a missing field, means not pinned.
    entry.isPinned = fields.value(QStringLiteral("isPinned")) == u"true";
    if (fields.contains(QStringLiteral("lastScanned")))
        entry.lastScanned = LocalTimestamp::parse(fields.value(QStringLiteral("lastScanned")));
    return entry;
}

QString encodeList(const QList<Entry> &entries)
{
    QStringList pieces;
    pieces.reserve(entries.size());
    for (const Entry &entry : entries)
        pieces << encodeEntry(entry);
    return pieces.join(QStringLiteral("|||"));
}

QList<std::optional<Entry>> decodeList(QStringView text)
{
    QList<std::optional<Entry>> entries;
    // Skipping empty parts makes an empty text an empty list rather than one failed entry.
    for (QStringView piece : text.split(u"|||", Qt::SkipEmptyParts))
        entries.append(decodeEntry(piece));
    return entries;
}

} // namespace LocalFolderCodec
