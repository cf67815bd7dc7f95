/*
 * Turns an XMLTV document, fed in pieces or read from a file, into chunks of channels and
 * programmes for a sink. Expat calls onStart, onEnd and onText, which go through guarded into
 * startElement, endElement and text; these share the depth counter, the open programme and the
 * list of captures. Title, description, category and rating gather as raw UTF-8 and become
 * QStrings when the programme's end tag moves it into the chunk. A chunk goes out when its
 * channels or programmes reach the chunk size. Call finish after the last feed or feedFile: it
 * detects an unclosed document and delivers the last, partly filled chunk.
 */
#include "data/datasources/remote/xmltv/xmltv_reader.h"

#include "core/utils/text/legacy_encoding.h"

#include "data/datasources/remote/common/guide_text.h"
#include "data/datasources/remote/xmltv/xmltv_date.h"

#include <QFile>

// The system library is built with DTD support; its header declares the amplification limits
// only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>
#include <string_view>
#include <deque>
#include <unordered_map>
#include <string>
#include <vector>

namespace {

// Indexes the text, has and cut arrays of Programme, so FieldCount must stay last, and the
// initialisers of has and cut need one entry for each field.
enum Field { Title, Desc, Category, RatingValue, FieldCount };

struct Programme {
    QString channel;
    qint64 start = 0;
    qint64 stop = 0;
    std::string text[FieldCount];
    // Set when the first element of the kind starts, not when text arrives, so an empty first
    // element still shuts out later ones.
    bool has[FieldCount] = {false, false, false, false};
    bool cut[FieldCount] = {false, false, false, false};
    std::optional<QString> icon;
    bool iconSeen = false;
    bool ratingSeen = false;
    int ratingDepth = -1; // depth of the first rating element while it is open
    // Depth of the programme element itself; endElement compares it with the current depth to
    // recognise the matching end tag.
    int depth = 0;
    bool complete = false;
};

struct Capture {
    Programme *programme;
    Field field;
    int depth;
};

// A NUL-terminated name equal to `literal`; stops at the first difference (inlined, unlike
// strcmp, for the few short names the reader looks for).
bool is(const char *name, std::string_view literal)
{
    // A name shorter than the literal differs at its NUL, so the loop never reads past the end of
    // the name.
    for (size_t i = 0; i < literal.size(); ++i) {
        if (name[i] != literal[i])
            return false;
    }
    return name[literal.size()] == '\0';
}

QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

const char *attribute(const XML_Char **atts, std::string_view name)
{
    // Expat passes attributes as alternating name and value pointers ended by a null, hence the
    // step of two.
    for (const XML_Char **a = atts; *a; a += 2) {
        if (is(a[0], name))
            return a[1];
    }
    return nullptr;
}

// Single-byte encodings expat does not know itself.
int unknownEncoding(void *, const XML_Char *name, XML_Encoding *info)
{
    const auto &cp1252High = LegacyEncoding::windows1252High();
    const QByteArray lower = QByteArray(name).toLower();
    const bool cp1252 = lower == "windows-1252" || lower == "cp1252";
    const bool latin9 = lower == "iso-8859-15" || lower == "latin-9" || lower == "latin9";
    // An error return makes expat end the parse with its unknown-encoding error.
    if (!cp1252 && !latin9)
        return XML_STATUS_ERROR;
    // Starts from the identity map, which is ISO-8859-1; the branches below replace just the
    // positions where the chosen encoding differs.
    for (int i = 0; i < 256; ++i)
        info->map[i] = i;
    if (cp1252) {
        // The table covers bytes 0x80 to 0x9f. An entry of 0xffff marks a byte without a
        // character, and -1 makes expat reject that byte as invalid.
        for (int i = 0; i < 32; ++i)
            info->map[0x80 + i] = cp1252High[i] == 0xffff ? -1 : cp1252High[i];
    } else {
        info->map[0xa4] = 0x20ac;
        info->map[0xa6] = 0x0160;
        info->map[0xa8] = 0x0161;
        info->map[0xb4] = 0x017d;
        info->map[0xb8] = 0x017e;
        info->map[0xbc] = 0x0152;
        info->map[0xbd] = 0x0153;
        info->map[0xbe] = 0x0178;
    }
    info->data = nullptr;
    // No map entry is below -1, so there are no multi-byte sequences and expat needs no convert
    // function.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

int skipExternalEntity(XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *,
                       const XML_Char *)
{
    // Reporting success lets the parse go on past the reference; an error here would end the read.
    return XML_STATUS_OK; // never read, never fetched
}

XML_Parser newParser()
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        throw EpgError(QStringLiteral("Invalid XML: out of memory"));
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser, skipExternalEntity);
    XML_SetUnknownEncodingHandler(parser, unknownEncoding, nullptr);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0f);
    // The ratio of 100 is enforced only after 8 << 20 = 8388608 bytes, expansions included, so a
    // small document that leans heavily on entities still passes.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 8ULL << 20);
    return parser;
}

constexpr std::string_view kProgrammeTag = "<programme";

// Reads ten bytes without a bounds check; the caller must know that they lie inside the buffer.
bool tagAt(const char *data)
{
    return std::memcmp(data, kProgrammeTag.data(), kProgrammeTag.size()) == 0;
}

// Occurrences of "<programme" lying wholly inside data[0, size).
qint64 countTags(const char *data, size_t size)
{
    const size_t length = kProgrammeTag.size();
    qint64 count = 0;
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen positions at a time: those starting "<pr" are checked in full.
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i p = _mm_set1_epi8('p');
    const __m128i r = _mm_set1_epi8('r');
    // The furthest load starts at i + 2 and reads up to i + 17, so 18 bytes must remain. With size
    // 40 the blocks start at 0 and 16, and the loop ends at 32.
    for (; i + 16 + 2 <= size; i += 16) {
        const auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at)); };
        const __m128i hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(i), lt), _mm_cmpeq_epi8(load(i + 1), p)),
                                           _mm_cmpeq_epi8(load(i + 2), r));
        // Each set bit is one candidate position; mask & (mask - 1) clears the lowest, so the loop
        // runs once per candidate.
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            // A candidate too near the end cannot hold the whole tag. With size 40, a tag at 30
            // ends exactly at 40 and counts; one at 31 does not.
            if (at + length <= size && tagAt(data + at))
                ++count;
        }
    }
#endif
    // Goes on from the position where the block loop stopped, or does the whole scan when SSE2 is
    // not available.
    for (; i + length <= size; ++i) {
        if (data[i] == '<' && tagAt(data + i))
            ++count;
    }
    return count;
}

// Reads the error and position from the parser, so it must run before the parser is freed. Expat
// counts columns from zero, hence the + 1.
EpgError xmlError(XML_Parser parser)
{
    return EpgError(QStringLiteral("Invalid XML: %1 at line %2, column %3")
                        .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))))
                        .arg(qulonglong(XML_GetCurrentLineNumber(parser)))
                        .arg(qulonglong(XML_GetCurrentColumnNumber(parser)) + 1));
}

} // namespace

// The parser holds a raw pointer to this object as its user data, so an Impl must keep its address
// for life; the reader holds it through a unique_ptr.
struct XmltvReader::Impl {
    XML_Parser parser = nullptr;
    EpgChunkSink sink;
    qsizetype chunkPrograms;
    qint64 expected = -1;
    EpgChunk chunk;
    qint64 channels = 0;
    qint64 programs = 0;

    // Depth of the innermost open element, 1 for the root. It must rise and fall on each path
    // through startElement and endElement, because tvDepth, skipDepth, ratingDepth and the
    // captures are all compared with it.
    int depth = 0;
    bool inTv = false;
    bool tvSeen = false;
    int tvDepth = 0;
    int skipDepth = 0;              // depth of a programme nested in another, skipped whole
    qint64 nestedSkipped = 0;
    qint64 textsCut = 0;
    // Points into owned, as do open and spare. Since startElement begins a programme only while
    // open is empty, pending and open hold at most one entry each.
    std::deque<Programme *> pending; // programmes in start order, kept until complete
    std::vector<std::unique_ptr<Programme>> owned;
    std::vector<Programme *> spare;  // finished programmes, reused with their text buffers
    std::vector<Programme *> open;  // programme elements open now, outermost first
    // Pushed as elements open, so the deepest is last. Captures may nest: in
    // <title>a<desc>b</desc></title> the title collects "ab" and the description "b".
    std::vector<Capture> captures;  // elements whose text is being collected
    bool stopped = false;           // the sink asked to stop
    QString failure;                // an error inside a handler
    qint64 fed = 0;                 // bytes given to expat so far

    // A one-entry cache: a run of programmes on the same channel shares one converted string.
    std::string lastChannelBytes;
    QString lastChannel;
    // Categories and ratings repeat a few values across a whole guide.
    std::unordered_map<std::string, QString> shortTexts;

    // A chunk size of zero or less becomes 1. No text handler is set here, because
    // updateTextHandler installs it when the first capture begins.
    Impl(EpgChunkSink s, qsizetype perChunk)
        : parser(newParser()), sink(std::move(s)), chunkPrograms(qMax<qsizetype>(1, perChunk))
    {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Impl::onStart, &Impl::onEnd);
    }
    ~Impl() { XML_ParserFree(parser); }

    void stop()
    {
        // XML_FALSE makes the stop final. The running parse call then returns an error, and
        // failed() sorts out whether that was a sink's stop or a real failure.
        XML_StopParser(parser, XML_FALSE);
    }

    void deliver()
    {
        if (stopped)
            return;
        chunk.expectedPrograms = expected;
        EpgChunk out;
        // Empties the member before the sink runs, so the next chunk starts clean whatever the
        // sink does with this one. A sink's exception becomes failure when a handler led here, but
        // goes straight to the caller when finish did.
        std::swap(out, chunk);
        chunk.programs.reserve(chunkPrograms);
        if (!sink(std::move(out))) {
            stopped = true;
            stop();
        }
    }

    const QString &internChannel(const char *value)
    {
        if (std::strcmp(lastChannelBytes.c_str(), value) != 0) {
            lastChannelBytes = value;
            lastChannel = QString::fromUtf8(value);
        }
        return lastChannel;
    }

    void startProgramme(const XML_Char **atts)
    {
        const char *channel = nullptr;
        const char *start = nullptr;
        const char *stopAt = nullptr;
        for (const XML_Char **a = atts; *a; a += 2) {
            if (!channel && is(a[0], "channel"))
                channel = a[1];
            else if (!start && is(a[0], "start"))
                start = a[1];
            else if (!stopAt && is(a[0], "stop"))
                stopAt = a[1];
        }
        // Nothing is opened for a rejected programme, so its title and other fields are ignored. A
        // programme nested in it then finds open empty and is read in its own right, not counted
        // as nested. An empty channel value is accepted; only a missing one is rejected.
        if (!channel || !start || !stopAt)
            return;
        const auto startMs = XmltvDate::parseMsecs(std::string_view(start));
        if (!startMs)
            return;
        const auto stopMs = XmltvDate::parseMsecs(std::string_view(stopAt));
        if (!stopMs)
            return;
        // Taken only after both times have parsed, so no early return above can leave a
        // half-filled programme in pending.
        Programme *p = acquire();
        p->channel = internChannel(channel);
        p->start = *startMs;
        p->stop = *stopMs;
        p->depth = depth;
        pending.push_back(p);
        open.push_back(p);
    }

    // Resets everything that startProgramme does not overwrite. A field added to Programme must be
    // reset here too, or a reused object carries the previous programme's value.
    Programme *acquire()
    {
        if (spare.empty()) {
            owned.push_back(std::make_unique<Programme>());
            return owned.back().get();
        }
        Programme *p = spare.back();
        spare.pop_back();
        for (int f = 0; f < FieldCount; ++f) {
            p->text[f].clear(); // keeps its capacity
            p->has[f] = false;
            p->cut[f] = false;
        }
        // Needed even after flushCompleted has moved the icon out, because a moved-from optional
        // still counts as holding a value.
        p->icon.reset();
        p->iconSeen = false;
        p->ratingSeen = false;
        p->ratingDepth = -1;
        p->complete = false;
        return p;
    }

    // The returned reference lasts only until the next call, which may clear the map; callers copy
    // the QString at once.
    const QString &shortText(const std::string &bytes)
    {
        auto it = shortTexts.find(bytes);
        if (it == shortTexts.end()) {
            // Checked before inserting, so the map can reach 4097 entries; the next unknown text
            // then empties it. This bounds the memory for guides whose values seldom repeat.
            if (shortTexts.size() > 4096)
                shortTexts.clear();
            it = shortTexts.emplace(bytes, fromUtf8(bytes)).first;
        }
        return it->second;
    }

    // Text is collected only while some element's text is wanted; expat skips the rest.
    void updateTextHandler()
    {
        // Must run after each change to captures, so that the handler is installed exactly while
        // the list has entries.
        XML_SetCharacterDataHandler(parser, captures.empty() ? nullptr : &Impl::onText);
    }

    void beginCapture(Field field)
    {
        for (Programme *p : open) {
            // With <title/><title>News</title> the first element claims the field and leaves its
            // text empty; the second is ignored.
            if (!p->has[field]) {
                p->has[field] = true;
                captures.push_back({p, field, depth});
            }
        }
        updateTextHandler();
    }

    void startElement(const XML_Char *name, const XML_Char **atts)
    {
        // Counted before any early return, so that the matching decrement in endElement always
        // balances it.
        ++depth;
        if (!inTv) {
            if (!tvSeen && is(name, "tv")) {
                inTv = true;
                tvSeen = true;
                tvDepth = depth;
            }
            return;
        }
        if (skipDepth > 0)
            return;
        switch (name[0]) {
        case 'p':
            if (is(name, "programme")) {
                // Everything up to the matching end tag is ignored through skipDepth, so a
                // programme deeper inside the skipped one does not raise the count again.
                if (!open.empty()) {
                    skipDepth = depth;
                    ++nestedSkipped;
                    break;
                }
                startProgramme(atts);
            }
            break;
        case 'c':
            if (is(name, "channel")) {
                const char *id = attribute(atts, "id");
                // A channel with an empty id is dropped like one without an id.
                if (id && *id) {
                    chunk.channels.append(EpgChannel{QString::fromUtf8(id)});
                    ++channels;
                    // Channels and programmes share a chunk but are measured separately: with a
                    // size of 2000, 1999 channels and 10 programmes wait together.
                    if (chunk.channels.size() >= chunkPrograms)
                        deliver();
                }
            } else if (!open.empty() && is(name, "category")) {
                beginCapture(Category);
            }
            break;
        case 't':
            if (!open.empty() && is(name, "title"))
                beginCapture(Title);
            break;
        case 'd':
            if (!open.empty() && is(name, "desc"))
                beginCapture(Desc);
            break;
        case 'i':
            if (!open.empty() && is(name, "icon")) {
                for (Programme *p : open) {
                    if (!p->iconSeen) {
                        // Set even when src is missing, so a first icon without src means no icon,
                        // whatever follows.
                        p->iconSeen = true;
                        if (const char *src = attribute(atts, "src"))
                            p->icon = QString::fromUtf8(src);
                    }
                }
            }
            break;
        case 'r':
            if (!open.empty() && is(name, "rating")) {
                for (Programme *p : open) {
                    if (!p->ratingSeen) {
                        p->ratingSeen = true;
                        // With tv at depth 1, programme at 2 and rating at 3, this holds 3 until
                        // endElement closes depth 3 and puts it back to -1. Only a value element
                        // met in between is taken.
                        p->ratingDepth = depth;
                    }
                }
            }
            break;
        case 'v':
            if (!open.empty() && is(name, "value")) {
                for (Programme *p : open) {
                    if (p->ratingDepth >= 0 && !p->has[RatingValue]) {
                        p->has[RatingValue] = true;
                        captures.push_back({p, RatingValue, depth});
                    }
                }
                updateTextHandler();
            }
            break;
        default:
            break;
        }
    }

    void endElement()
    {
        // While an element closes, depth is still its own depth; the decrement comes last on both
        // paths.
        if (skipDepth > 0) {
            if (depth == skipDepth)
                skipDepth = 0;
            --depth;
            return;
        }
        if (inTv) {
            if (depth == tvDepth) {
                inTv = false; // the first tv element is the guide; the rest is ignored
            } else {
                // Captures sit in order of depth, so those of the closing element are at the back
                // and outer ones keep collecting.
                if (!captures.empty() && captures.back().depth == depth) {
                    while (!captures.empty() && captures.back().depth == depth)
                        captures.pop_back();
                    updateTextHandler();
                }
                for (Programme *p : open) {
                    if (p->ratingDepth == depth)
                        p->ratingDepth = -1;
                }
                if (!open.empty() && open.back()->depth == depth) {
                    open.back()->complete = true;
                    open.pop_back();
                    flushCompleted();
                }
            }
        }
        --depth;
    }

    // Moves finished programmes from the front of pending into the chunk, stopping at the first
    // incomplete one, which keeps document order.
    void flushCompleted()
    {
        while (!pending.empty() && pending.front()->complete) {
            Programme &p = *pending.front();
            EpgProgramData &out = chunk.programs.emplaceBack();
            out.channel = p.channel;
            out.start = QDateTime::fromMSecsSinceEpoch(p.start, Qt::UTC);
            out.stop = QDateTime::fromMSecsSinceEpoch(p.stop, Qt::UTC);
            // The fallback applies only when no title element was seen; an empty title element
            // still goes through the decoding.
            out.title = p.has[Title] ? GuideText::decodeUtf8IfBase64(p.text[Title]) : QStringLiteral("Unknown");
            if (p.has[Desc])
                out.description = GuideText::decodeUtf8IfBase64(p.text[Desc]);
            if (p.has[Category])
                out.category = shortText(p.text[Category]);
            out.icon = std::move(p.icon);
            if (p.has[RatingValue])
                out.rating = shortText(p.text[RatingValue]);
            // Counted before delivery, so the total includes programmes in a chunk that the sink
            // then refuses.
            ++programs;
            // From here the object may be reused, which is why all its values are copied or moved
            // out above. The reference out is also finished with before deliver swaps the chunk
            // away.
            spare.push_back(&p);
            pending.pop_front();
            if (chunk.programs.size() >= chunkPrograms)
                deliver();
        }
    }

    // Expat may hand over one element's text in several calls, so each piece is appended to what
    // is already there.
    void text(const XML_Char *s, int len)
    {
        for (const Capture &c : captures) {
            Programme &p = *c.programme;
            if (p.cut[c.field])
                continue;
            std::string &out = p.text[c.field];
            // A field may fill up to exactly 1048576 bytes without being marked as cut; the mark
            // comes with the first piece that does not fit.
            const size_t room = size_t(kMaxFieldBytes) - std::min(out.size(), size_t(kMaxFieldBytes));
            if (size_t(len) <= room) {
                out.append(s, size_t(len));
                continue;
            }
            // Cut on a character boundary; nothing more is added to this field.
            size_t keep = room;
            // Here len is greater than room, so s[keep] is readable. With room 3 and the bytes
            // 'a', 'b', E2 82 AC, s[3] is a continuation byte, so keep drops to 2 and the split
            // character is left out whole.
            while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xc0) == 0x80)
                --keep;
            out.append(s, keep);
            p.cut[c.field] = true;
            ++textsCut;
        }
    }

    // Runs a handler body so that no exception unwinds through expat's C code; the message is kept
    // in failure and thrown later by failed().
    template <typename F>
    static void guarded(void *data, F &&f)
    {
        auto *self = static_cast<Impl *>(data);
        // Expat may still call handlers after XML_StopParser, for instance the end of an empty
        // element, so these must do nothing once the read is over.
        if (self->stopped || !self->failure.isEmpty())
            return;
        try {
            f(self);
        } catch (const std::exception &e) {
            self->failure = QStringLiteral("Invalid XML: %1").arg(QString::fromUtf8(e.what()));
            self->stop();
        } catch (...) {
            self->failure = QStringLiteral("Invalid XML: reading failed");
            self->stop();
        }
    }

    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **atts)
    {
        guarded(data, [&](Impl *self) { self->startElement(name, atts); });
    }
    static void XMLCALL onEnd(void *data, const XML_Char *)
    {
        guarded(data, [&](Impl *self) { self->endElement(); });
    }
    static void XMLCALL onText(void *data, const XML_Char *s, int len)
    {
        auto *self = static_cast<Impl *>(data);
        if (self->captures.empty())
            return;
        guarded(data, [&](Impl *me) { me->text(s, len); });
    }

    // Expat holds an unfinished token (a start tag with its attributes, a comment, ...) whole
    // until its end arrives; after each piece, the bytes from that token's start to the end of
    // the input must stay within kMaxMarkupBytes.
    void checkHeld()
    {
        if (stopped)
            return;
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        // A negative index means that expat has no position yet. With fed at 5242880 and a token
        // begun at 1000000, 4242880 bytes are held, over the limit of 4194304, so the read ends.
        // The caller must add the new bytes to fed first.
        if (at < 0 || fed - qint64(at) <= kMaxMarkupBytes)
            return;
        throw EpgError(QStringLiteral("Invalid XML: markup longer than %1 bytes at line %2, column %3")
                           .arg(kMaxMarkupBytes)
                           .arg(qulonglong(XML_GetCurrentLineNumber(parser)))
                           .arg(qulonglong(XML_GetCurrentColumnNumber(parser)) + 1));
    }

    // After XML_Parse/XML_ParseBuffer reported an error.
    bool failed()
    {
        // The order matters: a sink's stop is no error, and a handler's failure has to win over
        // expat's own code, which would only say that parsing was aborted.
        if (stopped)
            return false;
        if (!failure.isEmpty())
            throw EpgError(failure);
        throw xmlError(parser);
    }
};

XmltvReader::XmltvReader(EpgChunkSink sink, qsizetype chunkPrograms)
    : d(std::make_unique<Impl>(std::move(sink), chunkPrograms))
{
    d->chunk.programs.reserve(d->chunkPrograms);
}

// Defined here, where Impl is complete, because the unique_ptr needs its destructor.
XmltvReader::~XmltvReader() = default;

// Read at each delivery, so call it before feeding if the first chunk is to carry the count.
void XmltvReader::setExpectedPrograms(qint64 count)
{
    d->expected = count;
}

qint64 XmltvReader::channelCount() const
{
    return d->channels;
}

// Includes programmes still waiting in the current chunk, so during a read it can run ahead of
// what the sink has received.
qint64 XmltvReader::programCount() const
{
    return d->programs;
}

qint64 XmltvReader::nestedSkipped() const
{
    return d->nestedSkipped;
}

qint64 XmltvReader::textsCut() const
{
    return d->textsCut;
}

bool XmltvReader::feed(const char *data, qsizetype size)
{
    if (d->stopped)
        return false;
    // In pieces, so an endless token is noticed before expat has copied all of it.
    while (size > 0) {
        // XML_Parse takes an int length; the piece size also keeps a larger qsizetype from being
        // narrowed.
        const int part = int(qMin<qsizetype>(size, kReadChunk));
        if (XML_Parse(d->parser, data, part, XML_FALSE) == XML_STATUS_ERROR)
            return d->failed();
        d->fed += part;
        d->checkHeld();
        data += part;
        size -= part;
    }
    return !d->stopped;
}

bool XmltvReader::feedFile(const QString &path, qsizetype readChunk)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EpgError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    // Keeps the size between 4096 and 268435456 bytes, so it fits the int that expat expects; a
    // request for 100 becomes 4096.
    const int size = int(qBound(qsizetype(4096), readChunk, qsizetype(1) << 28));
    for (;;) {
        if (d->stopped)
            return false;
        // Expat owns this memory, and reading straight into it saves a copy. It must be asked for
        // again before each read, since parsing may move or reuse the buffer.
        void *buffer = XML_GetBuffer(d->parser, size);
        if (!buffer)
            return d->failed();
        const qint64 n = file.read(static_cast<char *>(buffer), size);
        if (n < 0)
            throw EpgError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        // The end of the file is not the end of the document: the parser stays open until finish
        // is called.
        if (n == 0)
            return !d->stopped;
        if (XML_ParseBuffer(d->parser, int(n), XML_FALSE) == XML_STATUS_ERROR)
            return d->failed();
        d->fed += n;
        d->checkHeld();
    }
}

bool XmltvReader::finish()
{
    if (d->stopped)
        return false;
    // An empty final piece makes expat report elements or tokens left open.
    if (XML_Parse(d->parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR)
        return d->failed();
    if (!d->tvSeen)
        throw EpgError(QStringLiteral("Invalid XMLTV: missing <tv> element"));
    // An empty chunk is not sent, so for a guide without entries the sink is never called.
    if (!d->chunk.programs.isEmpty() || !d->chunk.channels.isEmpty())
        d->deliver();
    return !d->stopped;
}

EpgData XmltvReader::parse(QByteArrayView xml)
{
    EpgData data;
    XmltvReader reader([&data](EpgChunk &&chunk) {
        data.channels.append(chunk.channels);
        data.programs.append(chunk.programs);
        return true;
    });
    // The sink always returns true, so the results of feed and finish carry no news here; errors
    // arrive as exceptions.
    reader.feed(xml.data(), xml.size());
    reader.finish();
    return data;
}

EpgParseSummary XmltvReader::parseFile(const QString &path, const EpgChunkSink &sink,
                                       qint64 expectedPrograms, qsizetype chunkPrograms)
{
    XmltvReader reader(sink, chunkPrograms);
    reader.setExpectedPrograms(expectedPrograms);
    // When the sink stops the read, finish is skipped and the summary holds the counts reached so
    // far.
    if (reader.feedFile(path))
        reader.finish();
    EpgParseSummary summary;
    summary.expectedPrograms = expectedPrograms;
    summary.channels = reader.channelCount();
    summary.programs = reader.programCount();
    summary.nestedSkipped = reader.nestedSkipped();
    summary.textsCut = reader.textsCut();
    return summary;
}

// Searches bytes without parsing, so tags inside comments or CDATA count too, as do programmes the
// reader would skip; the result can differ from programCount.
qint64 XmltvReader::countProgrammes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EpgError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    constexpr size_t keep = kProgrammeTag.size() - 1;
    // Room for a full read behind the carried tail of up to nine bytes. If one read ends in
    // "<prog", those bytes move to the front and "ramme" from the next read completes the tag.
    std::vector<char> buffer(size_t(kReadChunk) + keep);
    size_t carried = 0;
    qint64 count = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data() + carried, qint64(kReadChunk));
        if (n < 0)
            throw EpgError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        if (n == 0)
            break;
        const size_t size = carried + size_t(n);
        count += countTags(buffer.data(), size);
        // Keep a tail shorter than the tag: a match cannot lie wholly inside it, so none is
        // counted twice.
        carried = std::min(keep, size);
        // The two ranges overlap when little was read: with size 12, nine bytes move from offset 3
        // to 0, which memcpy does not allow.
        std::memmove(buffer.data(), buffer.data() + size - carried, carried);
    }
    return count;
}

void XmltvReader::tokenizeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EpgError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    // Created after the file has opened, so the throw above has no parser to free; later errors go
    // through the catch block, which frees it.
    XML_Parser parser = newParser();
    const int size = int(kReadChunk);
    try {
        for (;;) {
            void *buffer = XML_GetBuffer(parser, size);
            if (!buffer)
                throw xmlError(parser);
            const qint64 n = file.read(static_cast<char *>(buffer), size);
            if (n < 0)
                throw EpgError(QStringLiteral("Cannot read %1").arg(path));
            // The empty read at the end of the file doubles as the final call, so an unclosed
            // document is reported here without a separate finish step.
            if (XML_ParseBuffer(parser, int(n), n == 0) == XML_STATUS_ERROR)
                throw xmlError(parser);
            if (n == 0)
                break;
        }
    } catch (...) {
        XML_ParserFree(parser);
        throw;
    }
    XML_ParserFree(parser);
}
