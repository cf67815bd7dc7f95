/*
 * Turns a playlist file into header, batch and done or error events for a sink. The read goes over
 * the file twice: the first pass runs the bytes through the UTF-8 validator, and only if that
 * passes does the second cut them into lines for the line processor. The processor pairs an
 * #EXTINF line with the URL line after it and collects the entries into batches. Once a final
 * event has gone out or the sink has returned false, it ignores further calls. Lines must be fed
 * in file order, with finish() after the last one.
 */
#include "data/datasources/remote/m3u/m3u_file_reader.h"

#include "data/datasources/remote/m3u/m3u_entry_rules.h"
#include "data/datasources/remote/m3u/reader_text.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

QString openFailure(const QFile &file, const QString &path)
{
    return QStringLiteral("Cannot open file: %1 (%2)").arg(path, file.errorString());
}

QString readFailure(const QFile &file, const QString &path)
{
    return QStringLiteral("Cannot read file: %1 (%2)").arg(path, file.errorString());
}

} // namespace

// --- Utf8Validator ---------------------------------------------------------------------------

bool Utf8Validator::feed(const char *data, qsizetype size)
{
    // An error is permanent: later chunks are refused, so the first offset found is the one
    // reported.
    if (m_errorOffset >= 0)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < size) {
        if (m_needed == 0) {
            // Skips ASCII eight bytes at a time. The mask tests the top bit of each byte, so byte
            // order does not matter, and memcpy allows an unaligned address. This runs only
            // between characters, since an open sequence must check its next byte.
            while (i + 8 <= size) {
                quint64 word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ULL)
                    break;
                i += 8;
            }
            if (i >= size)
                break;
            const unsigned char b = p[i];
            if (b < 0x80) {
                ++i;
                continue;
            }
            // Kept as an offset in the whole input, because the rest of the character may arrive
            // in a later chunk.
            m_sequenceStart = m_offset + i;
            m_low = 0x80;
            m_high = 0xbf;
            // C0 and C1 could only start overlong forms, so they fall to the error branch, as do
            // stray continuation bytes and F5 to FF.
            if (b >= 0xc2 && b <= 0xdf) {
                m_needed = 1;
            } else if (b == 0xe0) {
                m_needed = 2;
                // A lower second byte would be an overlong form: E0 80 AF would spell "/", which
                // fits in one byte.
                m_low = 0xa0;
            } else if ((b >= 0xe1 && b <= 0xec) || b == 0xee || b == 0xef) {
                m_needed = 2;
            } else if (b == 0xed) {
                m_needed = 2;
                // ED A0 and above would encode the surrogates, U+D800 to U+DFFF.
                m_high = 0x9f;
            } else if (b == 0xf0) {
                m_needed = 3;
                m_low = 0x90;
            } else if (b >= 0xf1 && b <= 0xf3) {
                m_needed = 3;
            } else if (b == 0xf4) {
                m_needed = 3;
                // F4 90 would already be U+110000, one past the last code point.
                m_high = 0x8f;
            } else {
                m_errorOffset = m_offset + i;
                return false;
            }
            ++i;
        } else {
            const unsigned char b = p[i];
            if (b < m_low || b > m_high) {
                // Reports the lead byte, not the byte that broke the sequence: for 41 E2 28 the
                // offset is 1, not 2.
                m_errorOffset = m_sequenceStart;
                return false;
            }
            // A narrowed range holds for the second byte only; later ones take the full 80 to BF.
            m_low = 0x80;
            m_high = 0xbf;
            --m_needed;
            ++i;
        }
    }
    m_offset += size;
    return true;
}

// --- M3uLineProcessor ------------------------------------------------------------------------

M3uLineProcessor::M3uLineProcessor(M3uEventSink sink) : m_sink(std::move(sink))
{
    m_batch.reserve(M3uEntryRules::kBatchSize);
}

const QString &M3uLineProcessor::headerMissingStreamText()
{
    static const QString text = QStringLiteral(
        "Invalid M3U file: Missing #EXTM3U header. This URL may be an HLS stream or other media "
        "file, not an M3U playlist.");
    return text;
}

const QString &M3uLineProcessor::headerMissingText()
{
    static const QString text = QStringLiteral(
        "Invalid M3U file: Missing #EXTM3U header. Please ensure you are providing a valid M3U "
        "playlist URL.");
    return text;
}

const QString &M3uLineProcessor::noEntriesText()
{
    static const QString text = QStringLiteral(
        "Invalid M3U playlist: No channels or media entries found. The file may be empty or not "
        "contain valid #EXTINF entries.");
    return text;
}

bool M3uLineProcessor::send(M3uParseEvent &&event)
{
    // Decided before the event is handed over, since the sink may move its content out.
    const bool final = isFinalEvent(event);
    if (!m_sink(std::move(event)) || final) {
        m_ended = true;
        return false;
    }
    return true;
}

bool M3uLineProcessor::feedLine(std::string_view raw)
{
    if (m_ended)
        return false;
    ++m_lineCount;
    // A NUL byte belongs in no name or address.
    std::string withoutNul;
    // The copy is made only for a line that holds a NUL; raw then views the local string, which
    // lives until the method returns.
    if (raw.find('\0') != std::string_view::npos) {
        withoutNul.reserve(raw.size());
        for (const char c : raw) {
            if (c != '\0')
                withoutNul.push_back(c);
        }
        raw = withoutNul;
    }
    const std::string_view line = ReaderText::trimmedUtf8(raw);
    if (line.empty())
        return true;

    if (!m_headerSeen) {
        if (startsWith(line, "#EXTM3U")) {
            m_headerSeen = true;
            return send(M3uHeaderEvent{M3uEntryRules::headerEpgUrl(line)});
        }
        if (m_lineCount > 5) {
            send(M3uErrorEvent{headerMissingStreamText()});
            return false;
        }
        return true;
    }

    if (startsWith(line, "#EXTINF")) {
        // Copied, because the view points into memory the caller reuses for later lines. A second
        // #EXTINF before a URL replaces the first.
        m_pending.assign(line);
        m_hasPending = true;
        return true;
    }
    // Other # lines between an #EXTINF and its URL keep the entry pending; a URL without a pending
    // #EXTINF is dropped.
    if (!m_hasPending || line.front() == '#')
        return true;

    const M3uAttributes attributes = M3uEntryRules::parseAttributes(m_pending, &m_groups);
    m_batch.append(M3uEntryRules::parseItem(attributes, ReaderText::fromUtf8(line)));
    m_hasPending = false;
    ++m_entryCount;
    if (m_batch.size() >= M3uEntryRules::kBatchSize) {
        // The swap empties m_batch before the sink runs. With 1200 entries, two batches of 500
        // leave here and finish() sends the last 200.
        QList<M3uItem> full;
        full.swap(m_batch);
        m_batch.reserve(M3uEntryRules::kBatchSize);
        return send(M3uBatchEvent{std::move(full)});
    }
    return true;
}

void M3uLineProcessor::finish()
{
    if (m_ended)
        return;
    if (!m_headerSeen) {
        send(M3uErrorEvent{headerMissingText()});
    } else if (m_entryCount == 0) {
        send(M3uErrorEvent{noEntriesText()});
    } else {
        if (!m_batch.isEmpty()) {
            QList<M3uItem> rest;
            rest.swap(m_batch);
            // A sink that stops at this last batch gets no done event.
            if (!send(M3uBatchEvent{std::move(rest)}))
                return;
        }
        send(M3uDoneEvent{m_skippedLines});
    }
    m_ended = true;
}

void M3uLineProcessor::skipLongLine()
{
    if (m_ended)
        return;
    ++m_lineCount;
    ++m_skippedLines;
    // The dropped line may be the URL of the pending #EXTINF; if that stayed pending, it would be
    // paired with the next URL in the file.
    m_hasPending = false;
}

// --- M3uFileReader ---------------------------------------------------------------------------

QString M3uFileReader::checkUtf8(const QString &path, qsizetype chunkSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return openFailure(file, path);
    // At least 16 bytes: an empty buffer would make read() return 0, which counts as the end of
    // the file.
    std::vector<char> buffer(size_t(qMax<qsizetype>(chunkSize, 16)));
    Utf8Validator validator;
    for (;;) {
        const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return readFailure(file, path);
        if (n == 0)
            break;
        if (!validator.feed(buffer.data(), n))
            break;
    }
    // Two failures meet here: an invalid byte, or a file that ends in the middle of a character.
    if (validator.errorOffset() >= 0 || !validator.finish()) {
        const qint64 at = validator.errorOffset() >= 0 ? validator.errorOffset()
                                                       : validator.incompleteOffset();
        return QStringLiteral("Invalid UTF-8 in file %1 at byte %2").arg(path).arg(at);
    }
    return {};
}

void M3uFileReader::read(const QString &path, const M3uEventSink &sink, qsizetype chunkSize)
{
    try {
        if (!QFileInfo(path).isFile()) {
            sink(M3uErrorEvent{QStringLiteral("File not found: ") + path});
            return;
        }
        // The whole file is checked first, so a file that is not UTF-8 sends no batch.
        const QString utf8Error = checkUtf8(path, chunkSize);
        if (!utf8Error.isEmpty()) {
            sink(M3uErrorEvent{utf8Error});
            return;
        }

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            sink(M3uErrorEvent{openFailure(file, path)});
            return;
        }
        M3uLineProcessor processor(sink);
        std::vector<char> buffer(size_t(qMax<qsizetype>(chunkSize, 16)));
        size_t begin = 0;
        size_t end = 0;
        bool eof = false;
        bool skipping = false; // dropping the rest of a line that is too long
        // Cache states for the line end search: not searched yet, and searched with nothing found.
        // Both are larger than any buffer position.
        constexpr size_t kUnknown = size_t(-1);
        constexpr size_t kNone = size_t(-2);

        for (;;) {
            if (!eof) {
                // Moves the unfinished line to the front, so the next read continues it and the
                // buffer needs to hold only that line.
                if (begin > 0) {
                    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
                    end -= begin;
                    begin = 0;
                }
                // The buffer must have room before the read, or a read of 0 bytes would pass for
                // the end of the file. With the default sizes it grows from 1 to 2 to 4 MiB, and a
                // line that fills 4 MiB is dropped.
                if (end == buffer.size()) { // one line longer than the buffer
                    if (qsizetype(buffer.size()) >= kMaxLineBytes) {
                        // Too long to be a playlist line: dropped up to its end.
                        processor.skipLongLine();
                        skipping = true;
                        end = 0;
                    } else {
                        buffer.resize(buffer.size() * 2);
                    }
                }
                const qint64 n = file.read(buffer.data() + end, qint64(buffer.size() - end));
                if (n < 0) {
                    sink(M3uErrorEvent{readFailure(file, path)});
                    return;
                }
                if (n == 0)
                    eof = true;
                end += size_t(n);
            }
            if (skipping) {
                const void *lf = std::memchr(buffer.data(), '\n', end);
                const void *cr = std::memchr(buffer.data(), '\r', end);
                // The earlier of the two line ends, or null when the chunk has neither.
                const char *hit = static_cast<const char *>(!lf ? cr : !cr ? lf : std::min(lf, cr));
                if (!hit) {
                    // The whole chunk belongs to the dropped line, so its bytes are discarded and
                    // the buffer does not grow.
                    end = 0;
                    if (eof)
                        break;
                    continue;
                }
                begin = size_t(hit - buffer.data()) + 1; // a CRLF's LF reads as an empty line
                skipping = false;
            }

            // Positions of the next LF and CR, found once per buffer fill and reused, so a
            // file with lone-CR line ends is still read in linear time.
            size_t nextLf = kUnknown;
            size_t nextCr = kUnknown;
            const char *data = buffer.data();
            auto find = [&](char c, size_t &cache, size_t from) {
                // Searches again only when the cached hit lies behind the current line. With LFs
                // at 5 and 900 and the line starting at 6, the 5 is stale and the search finds
                // 900, which then serves until the line start passes it.
                if (cache == kUnknown || (cache != kNone && cache < from)) {
                    const void *hit = std::memchr(data + from, c, end - from);
                    cache = hit ? size_t(static_cast<const char *>(hit) - data) : kNone;
                }
                return cache;
            };

            size_t s = begin;
            while (s < end) {
                const size_t lf = find('\n', nextLf, s);
                const size_t cr = find('\r', nextCr, s);
                const size_t stop = std::min(lf, cr); // kNone is larger than any position
                if (stop == kNone) {
                    if (!eof)
                        break; // the line goes on in the next chunk
                    // The last line of a file may have no line end. The result can be ignored, as
                    // finish() does nothing once processing has ended.
                    processor.feedLine(std::string_view(data + s, end - s));
                    s = end;
                    break;
                }
                size_t next = stop + 1;
                if (data[stop] == '\r') {
                    if (stop + 1 < end) {
                        if (data[stop + 1] == '\n')
                            next = stop + 2;
                    } else if (!eof) {
                        // Taking the CR now would make an LF at the start of the next chunk count
                        // as an extra line. The line is kept and scanned again with more data; at
                        // the end of the file the CR stands alone.
                        break; // a CR at the end of the data may start a CRLF
                    }
                }
                // The final event was sent or the sink stopped the read, so finish() is not
                // needed.
                if (!processor.feedLine(std::string_view(data + s, stop - s)))
                    return;
                s = next;
            }
            begin = s;
            if (eof)
                break;
        }
        processor.finish();
    } catch (const std::exception &e) {
        // Also catches what the sink or an allocation throws, so that no exception leaves the
        // worker's read.
        sink(M3uErrorEvent{QStringLiteral("Failed to read playlist: %1").arg(QString::fromUtf8(e.what()))});
    } catch (...) {
        sink(M3uErrorEvent{QStringLiteral("Failed to read playlist")});
    }
}
