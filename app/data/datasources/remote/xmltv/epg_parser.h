#pragma once

#include "data/datasources/remote/xmltv/epg_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "core/network/http_client.h"

// Called on the caller's thread for every chunk; the next chunk is taken once it completes,
// so a slow consumer holds the worker back instead of letting the guide pile up in memory.
using EpgChunkHandler = std::function<QCoro::Task<>(EpgChunk chunk)>;

// Downloads XMLTV guides and reads them off the caller's thread.
//
// A URL read downloads the guide into a unique temporary file in the application's cache
// folder, counts "<programme" in it, then parses it in a background worker and hands the
// programmes to the handler in chunks of 2000 as the parse goes on. The temporary file is
// deleted whatever the outcome. A guide that fails half-way has delivered its earlier chunks
// before the failure is thrown.
class EpgParser {
public:
    static constexpr std::chrono::milliseconds kReceiveTimeout{600000};

    explicit EpgParser(HttpClient *client);

    // Throws HttpError (download), EpgError ("Failed to fetch EPG: <status>", "Invalid XML: ...",
    // "Invalid XMLTV: missing <tv> element") or whatever the handler throws. `cancel` aborts
    // the download. `pause`, when given, is called on the reading thread between chunks (the
    // reading gives way to more urgent work there).
    QCoro::Task<EpgParseSummary> parseFromUrl(QString url, EpgChunkHandler onChunk,
                                              std::optional<HttpCancelToken> cancel = std::nullopt,
                                              std::function<void()> pause = {});
    // A guide file already on disk; `removeAfter` deletes it when the read ends.
    static QCoro::Task<EpgParseSummary> parseFileInWorker(QString path, EpgChunkHandler onChunk,
                                                          bool removeAfter = false, std::function<void()> pause = {});
    // A guide already in memory, parsed whole in a background worker.
    static QCoro::Task<EpgData> parseInWorker(QByteArray xml);

    static std::optional<QDateTime> parseXmltvDate(QStringView text);
    static QString decodeBase64IfNeeded(const QString &text);

    // The largest guide download accepted (inflated), far above any real guide; a larger one
    // fails with "Reply too large".
    static constexpr qint64 kMaxReplyBytes = qint64(2) << 30;
    void setMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }

    // For tests: a shorter receive time-out.
    void setReceiveTimeout(std::chrono::milliseconds timeout) { m_receiveTimeout = timeout; }

private:
    QPointer<HttpClient> m_client;
    std::chrono::milliseconds m_receiveTimeout = kReceiveTimeout;
    qint64 m_maxReplyBytes = kMaxReplyBytes;
};
