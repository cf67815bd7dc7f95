#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

struct EpgChannel {
    QString id;

    friend bool operator==(const EpgChannel &, const EpgChannel &) = default;
};

// One programme of a guide. Start and stop are instants (held in UTC; toLocalTime() gives the
// local date-time to show).
struct EpgProgramData {
    QString channel;
    QDateTime start;
    QDateTime stop;
    QString title;
    std::optional<QString> description;
    std::optional<QString> category;
    std::optional<QString> icon;
    std::optional<QString> rating;

    friend bool operator==(const EpgProgramData &, const EpgProgramData &) = default;
};

// A whole guide, in document order.
struct EpgData {
    QList<EpgChannel> channels;
    QList<EpgProgramData> programs;
};

// A part of a guide as the reader delivers it: the channels and up to 2000 programmes met
// since the previous chunk, in document order.
struct EpgChunk {
    QList<EpgChannel> channels;
    QList<EpgProgramData> programs;
    // Occurrences of "<programme" in the file, counted before the parse (the n of progress
    // texts); -1 when not counted.
    qint64 expectedPrograms = -1;
};

struct EpgParseSummary {
    qint64 expectedPrograms = -1;
    qint64 channels = 0;
    qint64 programs = 0;
    // Programmes found inside another programme (not read), and texts cut at the field limit.
    qint64 nestedSkipped = 0;
    qint64 textsCut = 0;
};

// A guide that cannot be read: "Invalid XML: ...", "Invalid XMLTV: missing <tv> element",
// "Failed to fetch EPG: <status>", or the download's failure.
class EpgError : public std::exception {
public:
    explicit EpgError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    // "Exception: " followed by the message.
    QString toString() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
