/*
 * Streams one SMB file as a ByteSource. open() tries a session's logins in turn and hands the
 * client whose open succeeded to a reader, which reads and seeks through it until the destructor
 * closes the file. Client failures arrive as errno values and leave as ByteSourceError. The
 * factory override and the byte total are shared by the whole process.
 */
#include "core/services/network_media/smb/smb_byte_reader.h"

#include <QMutex>

#include <cerrno>

std::atomic<qint64> SmbByteReader::s_totalRead{0};

namespace {

QMutex &factoryMutex()
{
    static QMutex mutex;
    return mutex;
}

SmbClientFactory &factoryOverride()
{
    static SmbClientFactory factory;
    return factory;
}

} // namespace

void SmbByteReader::setClientFactory(SmbClientFactory factory)
{
    QMutexLocker lock(&factoryMutex());
    factoryOverride() = std::move(factory);
}

std::unique_ptr<ByteSource> SmbByteReader::open(const ShareSessions::Session &session, const QString &path)
{
    SmbClientFactory factory;
    {
        // Only the copy is made under the lock, so creating clients and waiting for the server
        // never hold up setClientFactory().
        QMutexLocker lock(&factoryMutex());
        factory = factoryOverride();
    }
    if (!factory) {
        // Thumbnails and playback each read through a library copy of their own, beside listings.
        const Smb::Purpose purpose = ByteSources::currentPurpose() == ByteSources::Purpose::Preview ? Smb::Purpose::Preview
                                                                                                    : Smb::Purpose::Playback;
        factory = [purpose](const SmbLogin &login) { return Smb::createClient(login, purpose); };
    }
    const QByteArray url = Smb::url(session.share, path);
    int lastError = EACCES;
    for (const SmbLogin &login : Smb::loginAttempts(session.share, session.password)) {
        std::unique_ptr<SmbClient> client = factory(login);
        qint64 size = -1;
        lastError = client->openFile(url, &size);
        if (lastError == 0)
            return std::make_unique<SmbByteReader>(std::move(client), size);
        // Only a refused login moves on to the next one; a missing file (ENOENT) ends the loop at
        // once.
        if (lastError != EACCES && lastError != EPERM)
            break;
    }
    // ENOENT gets its own text because Smb::errorText() would call it a missing directory.
    throw ByteSourceError(lastError == ENOENT ? QStringLiteral("File not found") : Smb::errorText(lastError));
}

SmbByteReader::SmbByteReader(std::unique_ptr<SmbClient> client, qint64 size)
    : m_client(std::move(client))
    , m_size(size)
{
}

SmbByteReader::~SmbByteReader()
{
    if (m_client)
        m_client->closeFile();
}

qint64 SmbByteReader::read(char *buffer, qint64 max)
{
    const qint64 n = m_client->read(buffer, max);
    // A negative count is -errno, so its sign is flipped for the text; 0 is the end of the file
    // and passes through.
    if (n < 0)
        throw ByteSourceError(Smb::errorText(int(-n)));
    s_totalRead.fetch_add(n, std::memory_order_relaxed);
    return n;
}

void SmbByteReader::seek(qint64 offset)
{
    if (const int error = m_client->seek(offset))
        throw ByteSourceError(Smb::errorText(error));
}

qint64 SmbByteReader::totalBytesRead() { return s_totalRead.load(); }
