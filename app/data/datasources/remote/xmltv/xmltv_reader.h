#pragma once

#include "data/datasources/remote/xmltv/epg_data.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// Receives the guide in chunks, in document order; returns false to stop the read.
using EpgChunkSink = std::function<bool(EpgChunk &&chunk)>;

// Streaming XMLTV reader over expat. Keeps only the programmes still open and the chunk being
// filled, so memory stays flat whatever the guide's size.
//
// Tree rules: the first `tv` element anywhere is the guide; `channel` and `programme`
// elements count at any depth below it. Programmes do not nest: one inside another is skipped
// whole (counted), so only one programme is read at a time. Inside a programme, the first `title`, `desc`,
// `category`, `icon` and `rating` at any depth are taken (an element's text is all text and
// CDATA inside it); the rating is the text of the first `value` inside the first `rating`.
// A programme without channel, start or stop, or with a time the date rule cannot read, is
// skipped; a channel without id too. Titles and descriptions go through the guide-text base64
// rule. One field keeps at most kMaxFieldBytes of text; the rest is cut (counted). Markup
// (a tag with its attributes, a comment) longer than kMaxMarkupBytes ends the read.
//
// Safety: external entities are never read or fetched (their references are skipped), the
// external DTD is never loaded, and expat's amplification limit stops entity-expansion bombs
// with an "Invalid XML: ..." error. The document's declared encoding is honoured (UTF-8,
// UTF-16, ISO-8859-1, US-ASCII, plus windows-1252 and ISO-8859-15).
class XmltvReader {
public:
    static constexpr qsizetype kChunkPrograms = 2000;
    static constexpr qsizetype kReadChunk = 1 << 20;
    static constexpr qsizetype kMaxFieldBytes = 1 << 20;
    // Longest tag, comment or declaration (attributes included) read; a longer one ends the
    // read with an error, before more than this much plus one read chunk is held.
    static constexpr qsizetype kMaxMarkupBytes = 4 << 20;

    explicit XmltvReader(EpgChunkSink sink, qsizetype chunkPrograms = kChunkPrograms);
    ~XmltvReader();
    XmltvReader(const XmltvReader &) = delete;
    XmltvReader &operator=(const XmltvReader &) = delete;

    // Copied into every chunk.
    void setExpectedPrograms(qint64 count);

    // Parses the next bytes of the document. Throws EpgError ("Invalid XML: <message> at line
    // L, column C", "Invalid XML: markup longer than N bytes at line L, column C"). False when
    // the sink stopped the read.
    bool feed(const char *data, qsizetype size);
    // Reads the whole file through expat's own buffer.
    bool feedFile(const QString &path, qsizetype readChunk = kReadChunk);
    // End of the document: checks it, delivers the last chunk. Throws EpgError, also
    // "Invalid XMLTV: missing <tv> element".
    bool finish();

    qint64 channelCount() const;
    qint64 programCount() const;
    qint64 nestedSkipped() const;
    qint64 textsCut() const;

    // A whole document in memory.
    static EpgData parse(QByteArrayView xml);
    // A guide file, chunk by chunk. Throws EpgError.
    static EpgParseSummary parseFile(const QString &path, const EpgChunkSink &sink,
                                     qint64 expectedPrograms = -1,
                                     qsizetype chunkPrograms = kChunkPrograms);

    // Occurrences of "<programme" in the file. Throws EpgError when it cannot be read.
    static qint64 countProgrammes(const QString &path);
    // Runs expat over the file with no handlers (a measure of the tokeniser alone).
    static void tokenizeFile(const QString &path);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
