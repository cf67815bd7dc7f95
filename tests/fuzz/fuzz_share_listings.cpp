// The folder listing readers of network locations (MLSD replies, fed in two pieces cut where
// the first byte says; WebDAV multistatus documents; HTML folder pages), held to small bounds:
// each either reads the listing or throws NetworkError, and every entry kept is a name of its
// own below the folder, within the entry bound.
#include "fuzz_target.h"

#include "core/services/network_media/network_protocol_handler.h"
#include "core/services/network_media/share_listings.h"

#include <cstdlib>

namespace {

void check(const QList<NetworkFile> &files, const QString &prefix, const ShareListings::Limits &limits, bool ftp)
{
    if (files.size() > limits.maxEntries)
        std::abort();
    for (const NetworkFile &file : files) {
        if (file.name.isEmpty() || file.name.contains(u'/') || file.path != prefix + file.name)
            std::abort();
        if (ftp && !ShareListings::isFtpRequestable(file.name))
            std::abort();
    }
}

} // namespace

QM_FUZZ_TARGET(share_listings)
{
    ShareListings::Limits limits;
    limits.maxBytes = 256 * 1024;
    limits.maxEntries = 200;
    limits.maxDepth = 16;
    const char *bytes = reinterpret_cast<const char *>(data);
    const size_t cut = size > 0 ? size_t(data[0]) * size / 256 : 0;
    try {
        ShareListings::MlsdReader reader(QStringLiteral("/dir"), limits);
        reader.feed(bytes, qsizetype(cut));
        reader.feed(bytes + cut, qsizetype(size - cut));
        check(reader.finish(), QStringLiteral("/dir/"), limits, true);
    } catch (const NetworkError &) {
    }
    const QByteArray whole(bytes, qsizetype(size));
    try {
        check(ShareListings::parseMultiStatus(whole, QUrl(QStringLiteral("http://nas:8080/dav/Movies/")), QStringLiteral("/Movies"), limits),
              QStringLiteral("/Movies/"), limits, false);
    } catch (const NetworkError &) {
    }
    try {
        check(ShareListings::parseHtmlListing(QString::fromUtf8(whole), QStringLiteral("/"), limits), QStringLiteral("/"), limits, false);
    } catch (const NetworkError &) {
    }
    return 0;
}
