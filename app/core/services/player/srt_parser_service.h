#pragma once

#include "core/models/srt_subtitle_model.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

// Reads SubRip text into cues. Stateless; never throws: every failure ends in none and a log line.
class SrtParserService {
public:
    // Larger subtitle files are refused unread (the network reader has the same limit).
    static constexpr qint64 kMaxFileBytes = 10 * 1024 * 1024;

    struct Decoded {
        QString text;
        // "utf-8-bom", "utf-16-le", "utf-16-be", "utf-8", or the legacy code page read
        // ("windows-1252", "windows-1251", "shift_jis" ...)
        QString label;
    };

    // The bytes of a file as text: a UTF-8 or UTF-16 byte-order mark decides; otherwise strict
    // UTF-8, and bytes that are not valid UTF-8 are read in the legacy code page the charset
    // detector finds, Windows-1252 when it cannot tell (never fails).
    static Decoded decode(const QByteArray &bytes);

    // Parses text; `source` and `label` only serve the log lines. Synchronous.
    static std::optional<SrtSubtitleData> parse(const QString &text, const QString &source, const QString &label);
    // decode() then parse(). Synchronous.
    static std::optional<SrtSubtitleData> parseBytes(const QByteArray &bytes, const QString &source);

    // Reads and parses a file on a worker thread: a regular file of at most kMaxFileBytes (a
    // FIFO, a device or a larger file is refused without being read).
    QCoro::Task<std::optional<SrtSubtitleData>> parseFile(QString path) const;
    // parseBytes() / parse() on a worker thread.
    static QCoro::Task<std::optional<SrtSubtitleData>> parseBytesInBackground(QByteArray bytes, QString source);
    static QCoro::Task<std::optional<SrtSubtitleData>> parseInBackground(QString text, QString source, QString label);

    // Tags removed, the common entities decoded, runs of spaces and tabs made one space, trimmed.
    // `work`: the characters the tag passes looked at.
    static QString cleanText(const QString &text, qint64 *work = nullptr);
};
