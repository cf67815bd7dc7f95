/*
 * Turns what servers send for a folder into NetworkFile lists, from three formats. MLSD bytes
 * arrive in pieces and pass from feed() through scan(), which finds line ends, to readLine(),
 * which builds entries; finish() settles the last line. A multistatus document is screened for
 * attribute counts, then read token by token into members whose addresses become names at the end.
 * HTML pages are searched for anchors by position. Breaking a limit throws, so no partial list is
 * returned.
 */
#include "core/services/network_media/share_listings.h"

#include "core/services/network_media/network_protocol_handler.h"

#include <QDateTime>
#include <QMutex>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace ShareListings {

namespace {

QMutex &limitsMutex()
{
    static QMutex mutex;
    return mutex;
}

// The reference is to shared state, so callers hold limitsMutex() for as long as they use it.
Limits &current()
{
    static Limits limits;
    return limits;
}

QString trimmedSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString childPrefix(const QString &folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

void checkEntries(qsizetype count, const Limits &limits)
{
    if (count > limits.maxEntries)
        throw ListingBoundError(tooManyText(limits.maxEntries));
}

} // namespace

Limits limits()
{
    QMutexLocker lock(&limitsMutex());
    return current();
}

void setLimitsForTests(const Limits &limits)
{
    QMutexLocker lock(&limitsMutex());
    current() = limits;
}

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("The folder listing is larger than %1 MB and was not read.").arg(maxBytes / (1024.0 * 1024.0), 0, 'g', 3);
}

QString tooManyText(qsizetype maxEntries)
{
    QString digits = QString::number(maxEntries);
    // Commas go in from the right, so the positions still to come do not shift: 1234567 gets one
    // at 4, then at 1, giving 1,234,567. Stopping at 0 avoids a leading comma.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return QStringLiteral("The folder holds more than %1 entries and was not read.").arg(digits);
}

QString tooSlowText(std::chrono::milliseconds maxTime)
{
    return QStringLiteral("The server took longer than %1 seconds to list the folder.").arg(maxTime.count() / 1000.0, 0, 'g', 3);
}

QString tooDeepText(int maxDepth)
{
    return QStringLiteral("The folder listing is nested deeper than %1 levels and was not read.").arg(maxDepth);
}

QString tooManyAttributesText(int maxAttributes)
{
    return QStringLiteral("The folder listing has an element with more than %1 attributes and was not read.").arg(maxAttributes);
}

// Counts opening quotes instead of parsing names, since in well-formed XML each attribute has one
// quoted value. The result may be just stopAbove + 1 rather than the true maximum, which is enough
// for a comparison with the limit.
qsizetype mostAttributes(QByteArrayView xml, qsizetype stopAbove)
{
    const qsizetype n = xml.size();
    const char *data = xml.data();
    const auto skipTo = [&](qsizetype from, QByteArrayView end) -> qsizetype {
        const qsizetype at = xml.indexOf(end, from);
        return at < 0 ? n : at + end.size();
    };
    qsizetype most = 0;
    qsizetype i = 0;
    while (i < n) {
        const void *found = std::memchr(data + i, '<', size_t(n - i));
        if (!found)
            break;
        const qsizetype lt = static_cast<const char *>(found) - data;
        if (lt + 1 >= n)
            break;
        const char next = data[lt + 1];
        if (next == '!') {
            if (xml.sliced(lt).startsWith("<!--"))
                i = skipTo(lt + 4, "-->");
            else if (xml.sliced(lt).startsWith("<![CDATA["))
                i = skipTo(lt + 9, "]]>");
            else
                break; // a declaration: the readers refuse the document there
            continue;
        }
        if (next == '?') {
            i = skipTo(lt + 2, "?>");
            continue;
        }
        if (next == '/') {
            i = lt + 2;
            continue;
        }
        // A start tag: one quoted value per attribute, up to its end (or to where it breaks off).
        qsizetype count = 0;
        char quote = 0;
        qsizetype j = lt + 1;
        // Within quotes ">" is part of the value, so <a x="1>2" y='3'> counts 2. A "<" ends the
        // scan even there, since XML allows none in an attribute value.
        for (; j < n; ++j) {
            const char c = data[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
                else if (c == '<')
                    break;
            } else if (c == '"' || c == '\'') {
                quote = c;
                if (++count > stopAbove)
                    return count;
            } else if (c == '>' || c == '<') {
                break;
            }
        }
        most = std::max(most, count);
        // After ">" the search goes on behind the tag; at a "<" it resumes on that character,
        // which may open the next tag.
        i = j < n && data[j] == '>' ? j + 1 : j;
    }
    return most;
}

bool isFtpRequestable(QStringView name)
{
    return !name.contains(u'\r') && !name.contains(u'\n') && !name.contains(QChar(0));
}

// ---------------------------------------------------------------------------------------------
// MLSD

MlsdReader::MlsdReader(const QString &folder, const Limits &limits)
    : m_prefix(childPrefix(folder))
    , m_limits(limits)
{
}

namespace {

// "facts; name" or " name": what an MLSD line looks like.
bool looksLikeEntry(QByteArrayView text)
{
    // A space at 0 means an empty fact list. "type=file; a.txt" passes because "type=file;" holds
    // "=", while "part two" does not and is taken as the rest of a name.
    const qsizetype space = text.indexOf(' ');
    return space >= 0 && (space == 0 || text.first(space).contains('='));
}

} // namespace

void MlsdReader::feed(const char *data, qsizetype size)
{
    // The total counts each byte received, even those already parsed and dropped, and is checked
    // before the append, so the buffer cannot grow past the bound.
    m_bytes += size;
    if (m_bytes > m_limits.maxBytes)
        throw ListingBoundError(tooLargeText(m_limits.maxBytes));
    m_pending.append(data, size);
    scan(false);
}

QList<NetworkFile> MlsdReader::finish()
{
    // With last set, a bare line feed that was waiting for more input is decided now; what remains
    // in m_pending is then the unterminated last line.
    scan(true);
    QByteArrayView rest(m_pending);
    if (rest.endsWith('\r'))
        rest.chop(1);
    if (!rest.isEmpty())
        readLine(rest);
    m_pending.clear();
    m_scanFrom = 0;
    m_lookFrom = 0;
    return std::move(m_files);
}

// Cuts complete lines out of m_pending and keeps the unfinished rest for the next call. m_scanFrom
// and m_lookFrom are offsets into that buffer: the first skips line feeds already judged to be
// part of the current name, the second marks how far the text after an undecided line feed has
// been searched.
void MlsdReader::scan(bool last)
{
    qsizetype start = 0;         // of the line being read
    qsizetype from = m_scanFrom; // where the next line feed is looked for
    for (;;) {
        const qsizetype lf = m_pending.indexOf('\n', from);
        if (lf < 0)
            break;
        const bool crlf = lf > start && m_pending.at(lf - 1) == '\r';
        if (!crlf) {
            // A bare line feed ends a line only when what follows reads as an entry (or nothing
            // follows); otherwise it is part of a name. The search goes on where it stopped.
            const qsizetype next = m_pending.indexOf('\n', qMax(lf + 1, m_lookFrom));
            if (next < 0 && !last) {
                // The next line must be whole before it can be judged. from stays on this line
                // feed so that it is examined again, and m_lookFrom spares the next call the bytes
                // already searched.
                m_lookFrom = m_pending.size();
                from = lf;
                break;
            }
            m_lookFrom = 0;
            QByteArrayView after = QByteArrayView(m_pending).sliced(lf + 1, (next < 0 ? m_pending.size() : next) - lf - 1);
            if (after.endsWith('\r'))
                after.chop(1);
            // For "type=file; a", LF, "b", CR LF the text after the line feed is "b", with no
            // space, so the line goes on and readLine() gets the name with the line feed in it.
            if (!after.isEmpty() && !looksLikeEntry(after)) {
                from = lf + 1;
                continue;
            }
        }
        readLine(QByteArrayView(m_pending).sliced(start, (crlf ? lf - 1 : lf) - start));
        start = lf + 1;
        from = start;
    }
    if (start > 0) {
        // Consumed lines are removed in one go after the loop, as removing each would shift the
        // buffer every time. Both offsets then move back by the same amount.
        m_pending.remove(0, start);
        m_lookFrom = qMax<qsizetype>(0, m_lookFrom - start);
    }
    m_scanFrom = from - start;
}

void MlsdReader::readLine(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return;
    const QString name = QString::fromUtf8(line.sliced(space + 1));
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return;
    if (!isFtpRequestable(name)) {
        ++m_leftOut;
        return;
    }
    NetworkFile file;
    file.name = name;
    file.path = m_prefix + name;
    const QByteArrayView facts = line.first(space);
    for (qsizetype at = 0; at < facts.size();) {
        qsizetype end = facts.indexOf(';', at);
        if (end < 0)
            end = facts.size();
        const QByteArrayView fact = facts.sliced(at, end - at);
        at = end + 1;
        const qsizetype eq = fact.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = fact.first(eq).toByteArray().toLower();
        const QByteArrayView value = fact.sliced(eq + 1);
        if (key == "type") {
            const QByteArray type = value.toByteArray().toLower();
            if (type == "cdir" || type == "pdir")
                return;
            file.isDirectory = type == "dir";
        } else if (key == "size") {
            file.size = value.toLongLong();
        } else if (key == "modify" && value.size() >= 14) {
            // Only the first 14 characters are read, so a fraction of a second is dropped:
            // "20240102030405.123" is read as 03:04:05.
            QDateTime utc = QDateTime::fromString(QString::fromLatin1(value.first(14)), QStringLiteral("yyyyMMddHHmmss"));
            if (utc.isValid()) {
                // setTimeSpec() relabels the parsed clock time as UTC without shifting it, so it
                // has to come before toLocalTime(), which does the conversion.
                utc.setTimeSpec(Qt::UTC);
                file.modified = utc.toLocalTime();
            }
        }
    }
    m_files.append(std::move(file));
    checkEntries(m_files.size(), m_limits);
}

QList<NetworkFile> parseMlsd(const QByteArray &reply, const QString &folder, const Limits &limits)
{
    MlsdReader reader(folder, limits);
    reader.feed(reply.constData(), reply.size());
    return reader.finish();
}

// ---------------------------------------------------------------------------------------------
// WebDAV multistatus

QList<NetworkFile> parseMultiStatus(const QByteArray &xml, const QUrl &requested, const QString &relative,
                                    const Limits &limits, QDeadlineTimer deadline)
{
    if (mostAttributes(xml, limits.maxAttributes) > limits.maxAttributes)
        throw ListingBoundError(tooManyAttributesText(limits.maxAttributes));
    struct Member {
        QString href;
        bool collection = false;
        qint64 size = 0;
        std::optional<QDateTime> modified;
    };
    QList<Member> members;
    QXmlStreamReader reader(xml);
    bool sawMultistatus = false;
    Member current;
    bool inResponse = false;
    bool inResourceType = false;
    QString propstatStatus;
    // Gathers one propstat apart from current, because its status may follow the properties; they
    // are merged only when the propstat ends.
    Member props;
    int depth = 0;
    for (quint32 tokens = 0; !reader.atEnd(); ++tokens) {
        // The clock is read at token 0 and then every 1024 tokens, so an expired deadline fails at
        // once without a clock call per token.
        if ((tokens & 1023) == 0 && deadline.hasExpired())
            throw ListingBoundError(tooSlowText(limits.maxTime));
        reader.readNext();
        // A listing has no use for a document type: its entities could only blow up the text.
        if (reader.isDTD())
            throw NetworkError(QStringLiteral("Not a WebDAV folder listing: it declares a document type"));
        // The root counts as level 1, so with a limit of 32 the 33rd nested start throws. Elements
        // of any namespace count, which keeps this paired with the decrement below.
        if (reader.isStartElement() && ++depth > limits.maxDepth)
            throw ListingBoundError(tooDeepText(limits.maxDepth));
        const QStringView name = reader.name();
        const bool dav = reader.namespaceUri() == u"DAV:";
        if (reader.isStartElement() && dav) {
            if (name == u"multistatus") {
                sawMultistatus = true;
            } else if (name == u"response") {
                inResponse = true;
                current = Member{};
            } else if (name == u"href" && inResponse) {
                // readElementText() leaves the reader on this element's end tag, so the
                // end-element branch below is not entered for it, only the depth decrement.
                current.href = reader.readElementText().trimmed();
            } else if (name == u"propstat") {
                props = Member{};
                propstatStatus.clear();
            } else if (name == u"resourcetype") {
                inResourceType = true;
            } else if (name == u"collection" && inResourceType) {
                props.collection = true;
            } else if (name == u"getcontentlength") {
                props.size = reader.readElementText().trimmed().toLongLong();
            } else if (name == u"getlastmodified") {
                QString text = reader.readElementText().trimmed();
                // HTTP dates end in "GMT", which the RFC 2822 reader may not take.
                if (text.endsWith(QStringLiteral(" GMT")))
                    text = text.chopped(3) + QStringLiteral("+0000");
                const QDateTime time = QDateTime::fromString(text, Qt::RFC2822Date);
                if (time.isValid())
                    props.modified = time.toLocalTime();
            } else if (name == u"status") {
                propstatStatus = reader.readElementText().trimmed();
            }
        } else if (reader.isEndElement() && dav) {
            if (name == u"resourcetype") {
                inResourceType = false;
            } else if (name == u"propstat") {
                // Only the properties the server found (" 200 "); missing ones come as 404.
                if (propstatStatus.contains(QStringLiteral(" 200"))) {
                    // A response may hold several propstats; found ones add up, and a zero size or
                    // missing time does not overwrite a value already there.
                    current.collection = current.collection || props.collection;
                    if (props.size)
                        current.size = props.size;
                    if (props.modified)
                        current.modified = props.modified;
                }
            } else if (name == u"response") {
                inResponse = false;
                members.append(current);
                // The folder's own entry is one more.
                checkEntries(members.size() - 1, limits);
            }
        }
        // An element read whole by readElementText() (a child element is an error) ends here too.
        if (reader.isEndElement())
            --depth;
    }
    // atEnd() is also true after a parse error, so a broken document leaves the loop normally and
    // is refused here, along with the members read so far.
    if (reader.hasError() || !sawMultistatus)
        throw NetworkError(QStringLiteral("Not a WebDAV folder listing") +
                           (reader.hasError() ? QStringLiteral(": ") + reader.errorString() : QString()));

    // Both this path and each member's are decoded and stripped of trailing slashes, so
    // "/My%20Files/" and "/My Files" compare equal and the folder's own entry is recognised.
    const QString own = trimmedSlash(QUrl::fromPercentEncoding(requested.path(QUrl::FullyEncoded).toUtf8()));
    const QString prefix = childPrefix(relative);
    QList<NetworkFile> files;
    files.reserve(members.size());
    for (const Member &member : std::as_const(members)) {
        // An href is a path or a whole address.
        const QUrl href = QUrl(member.href).isRelative() ? requested.resolved(QUrl(member.href)) : QUrl(member.href);
        const QString path = trimmedSlash(QUrl::fromPercentEncoding(href.path(QUrl::FullyEncoded).toUtf8()));
        if (path == own)
            continue;
        const QString name = path.section(u'/', -1);
        if (name.isEmpty() || name == u"." || name == u"..")
            continue;
        files.append(NetworkFile{name, prefix + name, member.collection, member.collection ? 0 : member.size, member.modified});
    }
    return files;
}

// ---------------------------------------------------------------------------------------------
// HTML folder pages

namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

bool startsWithAt(QStringView page, qsizetype at, QLatin1StringView what)
{
    return at + what.size() <= page.size() && page.sliced(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

} // namespace

QList<NetworkFile> parseHtmlListing(QStringView page, const QString &relative, const Limits &limits)
{
    static constexpr QLatin1StringView kHref("href=\"");
    static constexpr QLatin1StringView kClose("</a>");
    const QString prefix = childPrefix(relative);
    QList<NetworkFile> files;
    const qsizetype n = page.size();
    qsizetype i = 0;
    // Every step moves forward past what it looked at (at most twice over any stretch).
    while (i < n) {
        const qsizetype lt = page.indexOf(u'<', i);
        if (lt < 0 || lt + 2 >= n)
            break;
        if ((page[lt + 1] != u'a' && page[lt + 1] != u'A') || !isAsciiSpace(page[lt + 2])) {
            i = lt + 1;
            continue;
        }
        const qsizetype tagEnd = page.indexOf(u'>', lt + 3);
        if (tagEnd < 0)
            break; // no later anchor can end either
        // The last href=" of the tag: an anchor that starts inside this tag ends at the same ">"
        // and finds the same one, or none.
        qsizetype href = -1;
        // Starts at the last place where the six characters of the pattern still fit before the
        // ">" and walks back, so the first hit is the last one in the tag.
        for (qsizetype at = tagEnd - kHref.size(); at >= lt + 3; --at) {
            if (startsWithAt(page, at, kHref)) {
                href = at;
                break;
            }
        }
        if (href < 0) {
            i = tagEnd + 1;
            continue;
        }
        const qsizetype valueStart = href + kHref.size();
        const qsizetype valueEnd = page.indexOf(u'"', valueStart);
        if (valueEnd < 0)
            break;
        // tagEnd may lie inside the quoted target, as in href="a>b", so the tag's real end is
        // searched again behind the closing quote.
        const qsizetype openEnd = page.indexOf(u'>', valueEnd + 1);
        if (openEnd < 0)
            break;
        if (valueEnd == valueStart) {
            i = openEnd + 1;
            continue;
        }
        const qsizetype textStart = openEnd + 1;
        const qsizetype textEnd = page.indexOf(u'<', textStart);
        if (textEnd < 0)
            break;
        // Text that runs into a tag other than the closing one is no plain link; going on from
        // textStart lets an anchor nested there still be found.
        if (textEnd == textStart || !startsWithAt(page, textEnd, kClose)) {
            i = textStart;
            continue;
        }
        i = textEnd + kClose.size();
        const QStringView target = page.sliced(valueStart, valueEnd - valueStart);
        const QStringView text = page.sliced(textStart, textEnd - textStart);
        // The raw target is tested, so a literal "?" skips the link while an encoded one, as in
        // "what%3F.txt", is kept and decoded.
        if (target.contains(u'?') || target == u"../" || target == u"/"
            || text.contains(QLatin1StringView("parent directory"), Qt::CaseInsensitive))
            continue;
        const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
        // decoded keeps its slashes because a trailing one marks a folder: "Music/" gives the name
        // "Music" and a folder entry.
        QString name = decoded;
        name.remove(u'/');
        // "." and ".." (also as "./", "%2E%2E") would open the folder itself or its parent.
        if (name.isEmpty() || name == u"." || name == u"..")
            continue;
        files.append(NetworkFile{name, prefix + name, decoded.endsWith(u'/'), 0, std::nullopt});
        checkEntries(files.size(), limits);
    }
    return files;
}

} // namespace ShareListings
