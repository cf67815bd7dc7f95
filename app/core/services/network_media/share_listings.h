#pragma once

#include "core/models/network_file.h"
#include "core/services/network_media/network_protocol_handler.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <optional>

// The readers of folder listings from network locations (MLSD replies, WebDAV multistatus
// documents, HTML folder pages) and the bounds every listing is held to. The readers take time
// linear in their input and fail with NetworkError, whose text is a sentence for the user, when
// a listing goes past a bound.
namespace ShareListings {

// A listing refused because it went past one of its bounds (or its document cannot be read
// safely): the server answered, and the text says why for the user.
class ListingBoundError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

struct Limits {
    qint64 maxBytes = qint64(32) << 20;          // of one listing as the server sends it
    qsizetype maxEntries = 100000;                // entries of one folder
    std::chrono::milliseconds maxTime{120000};    // of one listing, from the request on
    int maxDepth = 32;                            // nesting of a document's elements
    int maxAttributes = 64;                       // of one element of a document
};

// The bounds in force (thread-safe); tests may set smaller ones.
Limits limits();
void setLimitsForTests(const Limits &limits);

QString tooLargeText(qint64 maxBytes);
QString tooManyText(qsizetype maxEntries);
QString tooSlowText(std::chrono::milliseconds maxTime);
QString tooDeepText(int maxDepth);
QString tooManyAttributesText(int maxAttributes);

// The most attributes one element of an XML document has, counted in one pass over its bytes
// (comments, CDATA and instructions skipped; the count stops at a declaration such as a document
// type, where the readers stop anyway). It stops counting once one element has more than
// `stopAbove`. The toolkit's reader checks each attribute against the others of its element,
// so a document is held to a bound on this before it is read.
qsizetype mostAttributes(QByteArrayView xml, qsizetype stopAbove);

// A name that can be asked for again on an FTP control connection: no CR, LF or NUL, whose
// line ends would cut the command that names it.
bool isFtpRequestable(QStringView name);

// An MLSD reply read as it arrives. Lines end with CR LF; a bare LF (some servers end lines with
// it alone) ends a line only when what follows it reads as an entry ("facts; name") or nothing
// does, else it belongs to the name. The entries below `folder` without "."
// and "..", "cdir" and "pdir", nor names holding "/"; names that could not be asked for again
// (see isFtpRequestable) are left out whole, never cut. Folders by "type=dir", sizes, times
// (UTC) as local ones.
class MlsdReader {
public:
    MlsdReader(const QString &folder, const Limits &limits);

    // Throws NetworkError past the byte or entry bound.
    void feed(const char *data, qsizetype size);
    // The entries, unsorted (the last line may end without a line end).
    QList<NetworkFile> finish();
    // Names left out because they could not be asked for again.
    int leftOut() const { return m_leftOut; }

private:
    void scan(bool last);
    void readLine(QByteArrayView line);

    QString m_prefix;
    Limits m_limits;
    QList<NetworkFile> m_files;
    QByteArray m_pending;
    qsizetype m_scanFrom = 0;
    qsizetype m_lookFrom = 0;
    qint64 m_bytes = 0;
    int m_leftOut = 0;
};

QList<NetworkFile> parseMlsd(const QByteArray &reply, const QString &folder, const Limits &limits);

// The members of a PROPFIND (depth 1) reply, without the folder's own entry; paths below
// `relative`. Throws NetworkError for a reply that is not a multistatus document or that goes
// past the entry, nesting or attribute bound, or is still being read at `deadline`.
QList<NetworkFile> parseMultiStatus(const QByteArray &xml, const QUrl &requested, const QString &relative,
                                    const Limits &limits, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// The links of an HTML folder page in page order, in one pass: an anchor "<a" followed by white
// space whose tag holds href="target" (the last one before the tag's first ">"), followed by a
// text without "<" and "</a>". Links with "?" in the target, the targets "../" and "/", and
// texts naming the parent directory are skipped; the target is percent-decoded, a folder when
// it ends with "/", named by it without any "/"; the names "." and ".." are skipped. Throws
// NetworkError past the entry bound.
QList<NetworkFile> parseHtmlListing(QStringView page, const QString &relative, const Limits &limits);

} // namespace ShareListings
