#pragma once

#include "data/datasources/remote/m3u/m3u_item.h"
#include "data/datasources/remote/m3u/worker_channel.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class HttpClient;

// The events of one playlist read, for one reader on the thread that asked for them.
// `co_await stream->next()` gives the events in order and none after the final done or error
// event. Destroying the stream stops the read.
using M3uEventStream = WorkerChannel<M3uParseEvent>::Reader;

// Reads M3U playlists from files and URLs. Reading and classifying run in a background worker
// per read; several reads may run at once.
class M3uParser {
public:
    static constexpr std::chrono::milliseconds kSendTimeout{120000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{600000};
    // Events the worker may hold ahead of the reader.
    static constexpr size_t kEventsAhead = 4;

    explicit M3uParser(HttpClient *client);

    // Starts the read at once. With an `index`, the file is read twice: the index sees every
    // entry first, then the events are sent.
    std::unique_ptr<M3uEventStream> parseFromFileStream(const QString &path,
                                                        std::shared_ptr<M3uEntryIndex> index = {}) const;
    // Downloads the playlist into a unique temporary file, reads it like a file and forwards
    // its events as they come; the file is deleted whatever the outcome. The download starts
    // at the stream's first next(); destroying or cancelling the stream aborts it. A failed
    // download ends with "Failed to download M3U: " and what went wrong, in words.
    std::unique_ptr<M3uEventStream> parseFromUrlStream(const QString &url,
                                                       std::shared_ptr<M3uEntryIndex> index = {}) const;

    // What a failed download reads as after "Failed to download M3U: " (no address in it).
    static QString downloadFailureText(std::exception_ptr failure);

    // For tests: shorter time-outs.
    void setTimeouts(std::chrono::milliseconds send, std::chrono::milliseconds receive)
    {
        m_sendTimeout = send;
        m_receiveTimeout = receive;
    }

    // The largest playlist download accepted (inflated), far above any real playlist; a
    // larger one fails with "Reply too large".
    static constexpr qint64 kMaxReplyBytes = qint64(1) << 30;
    void setMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }

    // The temporary file names of URL reads: m3u_temp_XXXXXX.m3u in the temporary folder.
    static QString temporaryFileTemplate();

private:
    QPointer<HttpClient> m_client;
    std::chrono::milliseconds m_sendTimeout = kSendTimeout;
    std::chrono::milliseconds m_receiveTimeout = kReceiveTimeout;
    qint64 m_maxReplyBytes = kMaxReplyBytes;
};
