// The playlist reader over a file holding the input: whatever it holds, the read ends with
// one done or error event and entries that carry no NUL byte.
#include "fuzz_target.h"

#include "data/datasources/remote/m3u/m3u_file_reader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdlib>

QM_FUZZ_TARGET(m3u)
{
    static QTemporaryFile *file = [] {
        auto *f = new QTemporaryFile;
        if (!f->open())
            std::abort();
        return f;
    }();
    file->resize(0);
    file->seek(0);
    file->write(reinterpret_cast<const char *>(data), qint64(size));
    file->flush();

    int finals = 0;
    M3uFileReader::read(
        file->fileName(),
        [&finals](M3uParseEvent &&event) {
            if (isFinalEvent(event))
                ++finals;
            if (const auto *batch = std::get_if<M3uBatchEvent>(&event)) {
                for (const M3uItem &item : batch->items) {
                    if (item.name.contains(QChar(0)) || item.url.contains(QChar(0)))
                        std::abort();
                }
            }
            return true;
        },
        4096);
    if (finals != 1)
        std::abort();
    return 0;
}
