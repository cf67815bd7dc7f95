#pragma once

#include "core/models/srt_subtitle_model.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

// Reads SubRip text into cues. Stateless; never throws: every failure ends in none and a log line.
class SrtParserService {
public:
    struct Decoded {
        QString text;
        QString label; // "utf-8-bom", "utf-16-le", "utf-16-be", "utf-8" or "windows-1252"
    };

    // The bytes of a file as text: a UTF-8 or UTF-16 byte-order mark decides; otherwise strict
    // UTF-8, and bytes that are not valid UTF-8 are read as Windows-1252 (never fails).
    static Decoded decode(const QByteArray &bytes);

    // Parses text; `source` and `label` only serve the log lines. Synchronous.
    static std::optional<SrtSubtitleData> parse(const QString &text, const QString &source, const QString &label);
    // decode() then parse(). Synchronous.
    static std::optional<SrtSubtitleData> parseBytes(const QByteArray &bytes, const QString &source);

    // Reads and parses a file on a worker thread.
    QCoro::Task<std::optional<SrtSubtitleData>> parseFile(QString path) const;
    // parseBytes() / parse() on a worker thread.
    static QCoro::Task<std::optional<SrtSubtitleData>> parseBytesInBackground(QByteArray bytes, QString source);
    static QCoro::Task<std::optional<SrtSubtitleData>> parseInBackground(QString text, QString source, QString label);

    // Tags removed, the common entities decoded, runs of spaces and tabs made one space, trimmed.
    static QString cleanText(const QString &text);
};
