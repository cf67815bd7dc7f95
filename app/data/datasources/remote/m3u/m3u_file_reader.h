#pragma once

#include "data/datasources/remote/m3u/m3u_entry_rules.h"
#include "data/datasources/remote/m3u/m3u_item.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

// Receives the events of one read in order; returns false to stop the read (no further event).
using M3uEventSink = std::function<bool(M3uParseEvent &&event)>;

// The playlist's line-by-line state machine: header, pending #EXTINF line, URL lines, batches.
class M3uLineProcessor {
public:
    explicit M3uLineProcessor(M3uEventSink sink);

    // One line without its line end. False once the processing has ended (an error was sent
    // or the sink asked to stop): feed no further lines.
    bool feedLine(std::string_view line);
    // Sends the final events after the last line.
    void finish();
    // A line too long to read was dropped: the entry it belongs to is skipped.
    void skipLongLine();

    qint64 lineCount() const { return m_lineCount; }
    qint64 entryCount() const { return m_entryCount; }
    qint64 skippedLines() const { return m_skippedLines; }

    static const QString &headerMissingStreamText();
    static const QString &headerMissingText();
    static const QString &noEntriesText();

private:
    bool send(M3uParseEvent &&event);

    M3uEventSink m_sink;
    bool m_headerSeen = false;
    bool m_hasPending = false;
    bool m_ended = false;
    std::string m_pending;
    qint64 m_lineCount = 0;
    qint64 m_entryCount = 0;
    qint64 m_skippedLines = 0;
    QList<M3uItem> m_batch;
    M3uEntryRules::TextPool m_groups;
};

// Reads a playlist file in bounded chunks: one pass checks that the whole file is UTF-8, a
// second splits it into lines (LF, CRLF or a lone CR) for M3uLineProcessor. Never maps or
// copies the whole file; memory stays at a chunk plus the longest line (at most
// kMaxLineBytes). NUL bytes are removed from a line. Runs on any thread.
class M3uFileReader {
public:
    static constexpr qsizetype kChunkSize = 1 << 20;
    // A longer line is dropped (and counted) instead of being held whole.
    static constexpr qsizetype kMaxLineBytes = 4 << 20;

    // Sends the events of the file at `path`, the last one a done or error event (unless the
    // sink stops the read). Never throws.
    static void read(const QString &path, const M3uEventSink &sink, qsizetype chunkSize = kChunkSize);

    // Checks that the file is UTF-8; the error text on failure, empty when it is.
    static QString checkUtf8(const QString &path, qsizetype chunkSize = kChunkSize);
};

// Incremental strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
class Utf8Validator {
public:
    // Checks the next bytes; false at the first invalid byte (see errorOffset()).
    bool feed(const char *data, qsizetype size);
    // True when the input ended on a whole character.
    bool finish() const { return m_needed == 0; }
    qint64 errorOffset() const { return m_errorOffset; }
    // Where the unfinished character at the end starts.
    qint64 incompleteOffset() const { return m_sequenceStart; }

private:
    qint64 m_offset = 0;       // bytes checked so far
    qint64 m_errorOffset = -1;
    int m_needed = 0;          // continuation bytes still expected
    unsigned char m_low = 0x80; // range of the next continuation byte
    unsigned char m_high = 0xbf;
    qint64 m_sequenceStart = 0;
};
