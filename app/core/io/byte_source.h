#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

// A failure to open or read a byte source; the text is safe to log (no credentials).
class ByteSourceError : public std::runtime_error {
public:
    explicit ByteSourceError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Sequential, seekable, read-only bytes of one remote file, read with blocking calls from one
// thread at a time (the player's stream thread, a thumbnail worker).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Total size in bytes, or -1 when unknown.
    virtual qint64 size() = 0;
    // Up to `max` bytes into `buffer`; 0 at the end. Throws ByteSourceError.
    virtual qint64 read(char *buffer, qint64 max) = 0;
    // Throws ByteSourceError.
    virtual void seek(qint64 offset) = 0;
};

// Openers of byte sources by URL scheme, for addresses that neither the player nor FFmpeg can
// open themselves (the app-private address of files on saved locations). Thread-safe.
namespace ByteSources {

using Opener = std::function<std::unique_ptr<ByteSource>(const QString &url)>;

// Replaces an opener registered before for the scheme (lower case, without "://").
void registerScheme(const QString &scheme, Opener opener);
QStringList schemes();
// The URL's scheme has an opener.
bool handles(QStringView url);
// Throws ByteSourceError when no opener handles the URL or the opener fails.
std::unique_ptr<ByteSource> open(const QString &url);

// What a reader is opened for: playback unless a PreviewReads scope is alive on the opening
// thread (the thumbnail workers), so that openers can keep previews out of playback's way.
enum class Purpose { Playback, Preview };
Purpose currentPurpose();
class PreviewReads {
public:
    PreviewReads();
    ~PreviewReads();
    PreviewReads(const PreviewReads &) = delete;
    PreviewReads &operator=(const PreviewReads &) = delete;

private:
    Purpose m_previous;
};

} // namespace ByteSources
