/*
 * Remembers which subtitle belongs to which video, and finds one by file name on request. The
 * associations lie in m_associations in the order they were added, keyed by hashPath; load reads
 * them once from the preferences and persist writes the whole list after a change. Because of
 * that, load has to run before the first save, or the stored list is replaced by the new entry
 * alone. findBestSubtitleMatch works apart from this list: it scans the video's folder, filters
 * the names and ranks them, and stores nothing.
 */
#include "presentation/providers/media/srt_association_service.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/media/network_media_notifier.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroSignal>

#include <algorithm>
#include <exception>

namespace {

constexpr QStringView kTag = u"SrtAssociationService";

QString withoutExtension(const QString &name)
{
    // A dot at the start is part of the name: "a.b.mkv" gives "a.b", while ".hidden" and a name
    // without a dot stay whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? name : name.left(dot);
}

bool isUrl(const QString &address)
{
    // "C:/..." and "C:\..." are drive letters, not schemes.
    const qsizetype colon = address.indexOf(QStringLiteral("://"));
    return colon > 1;
}

} // namespace

SrtAssociationService::SrtAssociationService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

// Makes spellings of one video meet in one key: "C:\Films\A.MKV" and "c:/films/a.mkv" hash alike,
// and a changed login in the address makes no difference. Paths that differ only in case therefore
// share an association. The key itself is not stored; load works it out again.
QString SrtAssociationService::hashPath(const QString &videoPath)
{
    QString normalized = Redaction::withoutCredentials(videoPath);
    normalized.replace(u'\\', u'/');
    normalized = normalized.toLower();
    return QString::fromLatin1(QCryptographicHash::hash(normalized.toUtf8(), QCryptographicHash::Md5).toHex());
}

QCoro::Task<void> SrtAssociationService::load()
{
    if (m_isLoaded)
        co_return;
    // Set before reading, so a later call returns at once, whatever this one finds.
    m_isLoaded = true;
    const std::optional<QString> stored =
        m_deps.preferences ? m_deps.preferences->getString(kKey) : std::optional<QString>();
    if (!stored || stored->isEmpty()) {
        QM_LOG(Debug, Player, "SrtAssociationService",
               QStringLiteral("[SRT_ASSOC] Loaded %1 associations").arg(m_associations.size()));
        co_return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    // Text that is no JSON array leaves the list empty.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        AppLogger::error(QStringLiteral("[SRT_ASSOC] Failed to load associations"), LogCategory::General, kTag);
        m_associations.clear();
        co_return;
    }
    // An unreadable element is dropped alone; the others stay.
    std::vector<Entry> loaded;
    int dropped = 0;
    for (const QJsonValue &value : document.array()) {
        std::optional<SrtAssociation> association =
            value.isObject() ? SrtAssociation::fromJson(value.toObject()) : std::nullopt;
        if (!association) {
            ++dropped;
            continue;
        }
        // Stripped here too, so a login in the stored text does not stay in memory and is gone
        // with the next persist.
        association->videoPath = Redaction::withoutCredentials(association->videoPath);
        const QString key = hashPath(association->videoPath);
        // Of two elements for the same video the later one wins but takes the place of the
        // earlier: A1, B, A2 becomes A2, B.
        auto same = std::find_if(loaded.begin(), loaded.end(), [&](const Entry &e) { return e.key == key; });
        if (same != loaded.end())
            same->association = std::move(*association);
        else
            loaded.push_back({key, std::move(*association)});
    }
    // Replaced in one step, after the whole array has been gone through.
    m_associations = std::move(loaded);
    if (dropped > 0)
        AppLogger::warning(QStringLiteral("[SRT_ASSOC] Dropped %1 unreadable associations").arg(dropped),
                           LogCategory::General, kTag);
    QM_LOG(Debug, Player, "SrtAssociationService",
           QStringLiteral("[SRT_ASSOC] Loaded %1 associations").arg(m_associations.size()));
}

std::optional<SrtAssociation> SrtAssociationService::getAssociation(const QString &videoPath) const
{
    // Hashed the same way as on saving, so the caller may pass the path with a login, with
    // backslashes or in another case.
    const QString key = hashPath(videoPath);
    for (const Entry &e : m_associations) {
        if (e.key == key)
            return e.association;
    }
    return std::nullopt;
}

QList<SrtAssociation> SrtAssociationService::associations() const
{
    QList<SrtAssociation> all;
    for (const Entry &e : m_associations)
        all.append(e.association);
    return all;
}

QCoro::Task<void> SrtAssociationService::saveAssociation(SrtAssociation association)
{
    // hashPath strips the login for the key alone; the path that is stored and logged has to be
    // stripped separately.
    association.videoPath = Redaction::withoutCredentials(association.videoPath);
    const QString key = hashPath(association.videoPath);
    // An association for the same video is replaced in its place, so there is never more than one
    // per key.
    auto same = std::find_if(m_associations.begin(), m_associations.end(), [&](const Entry &e) { return e.key == key; });
    if (same != m_associations.end())
        same->association = association;
    else
        m_associations.push_back({key, association});
    persist();
    QM_LOG(Debug, Player, "SrtAssociationService",
           QStringLiteral("[SRT_ASSOC] Saved association for %1").arg(association.videoPath));
    co_return;
}

QCoro::Task<void> SrtAssociationService::removeAssociation(QString videoPath)
{
    const QString key = hashPath(videoPath);
    const auto removed = std::erase_if(m_associations, [&](const Entry &e) { return e.key == key; });
    // An unknown video causes no write.
    if (removed > 0) {
        persist();
        QM_LOG(Debug, Player, "SrtAssociationService",
               QStringLiteral("[SRT_ASSOC] Removed association for %1").arg(Redaction::withoutCredentials(videoPath)));
    }
    co_return;
}

// Writes the full list each time. A failure is logged and not passed on, so the list in memory
// stays ahead of the stored one until a later write succeeds. Without preferences the associations
// last for this run.
void SrtAssociationService::persist()
{
    try {
        QJsonArray array;
        for (const Entry &e : m_associations)
            array.append(e.association.toJson());
        if (m_deps.preferences)
            m_deps.preferences->setString(kKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    } catch (const std::exception &) {
        AppLogger::error(QStringLiteral("[SRT_ASSOC] Failed to persist associations"), LogCategory::General, kTag);
    }
}

QString SrtAssociationService::videoBaseName(const QString &videoPath)
{
    const bool web = videoPath.startsWith(QStringLiteral("http://")) || videoPath.startsWith(QStringLiteral("https://"));
    if (web) {
        const QUrl url(videoPath);
        const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        if (url.isValid() && !segments.isEmpty())
            return withoutExtension(segments.last());
    }
    return withoutExtension(NetworkFileId::fileName(videoPath));
}

// Three steps, each used when the one before is a tie: the exact name, the language, the shorter
// name. For base "Film" and language "de" the order is "Film.srt", "Film.de.srt", "Film.en.srt".
// Equal names yield false both ways, which the sort needs.
bool SrtAssociationService::ranksBefore(const QString &a, const QString &b, const QString &base, const QString &language)
{
    const QString la = a.toLower(), lb = b.toLower();
    const QString exact = base.toLower() + QStringLiteral(".srt");
    const bool exactA = la == exact, exactB = lb == exact;
    if (exactA != exactB)
        return exactA;
    if (!language.isEmpty()) {
        const QString lang = language.toLower();
        const auto names = [&](const QString &n) {
            // The code must stand between separators, as in "film.de.srt" or "film_de.srt"; a bare
            // "de" inside a word does not count.
            return n.contains(u'.' + lang + u'.') || n.contains(u'_' + lang + u'.');
        };
        const bool langA = names(la), langB = names(lb);
        if (langA != langB)
            return langA;
    }
    return la.size() < lb.size();
}

QCoro::Task<std::optional<QString>> SrtAssociationService::findBestSubtitleMatch(QString videoPath,
                                                                                  std::optional<QString> contentId)
{
    try {
        const QString base = videoBaseName(videoPath);
        QM_LOG(Debug, Player, "SrtAssociationService",
               QStringLiteral("[SRT_ASSOC] Looking for subtitles for video: %1").arg(base));
        QStringList candidates;
        // The content id decides where to look: a network identifier leads to the open location,
        // anything else to the folder of the local path.
        if (!contentId || !NetworkFileId::isNetwork(*contentId)) {
            // Only a local path is scanned: an address with a scheme (other than file://) never
            // names a folder here.
            QString local = videoPath;
            if (local.startsWith(QStringLiteral("file://")))
                local = QUrl(local).toLocalFile();
            if (!local.isEmpty() && !isUrl(local)) {
                // Separators are made uniform first, so that the folder part is found for a path
                // with backslashes too.
                const QString folder = QFileInfo(local.replace(u'\\', u'/')).absolutePath();
                QPointer<SrtAssociationService> self(this);
                QCoro::Task<QStringList> scanning = scanLocalFolderInBackground(folder);
                candidates = co_await scanning;
                // The service may have been destroyed during the scan, and m_deps is needed
                // further down.
                if (!self)
                    co_return std::nullopt;
            }
        } else if (const std::optional<NetworkFileId> id = NetworkFileId::parse(*contentId)) {
            const qsizetype slash = id->path.lastIndexOf(u'/');
            // "/a/b.mkv" gives "/a" and "/b.mkv" gives "/". A bare "b.mkv" gives ".", which
            // scanNetworkFolder takes as the location's own folder.
            const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : id->path.left(slash));
            QM_LOG(Debug, Player, "SrtAssociationService",
                   QStringLiteral("[SRT_ASSOC] Network video in folder: %1 (share: %2)").arg(folder, id->shareId));
            QPointer<SrtAssociationService> self(this);
            candidates = co_await scanNetworkFolder(id->shareId, folder);
            if (!self)
                co_return std::nullopt;
        }
        // A scan that failed or took too long also arrives here as an empty list.
        if (candidates.isEmpty()) {
            QM_LOG(Debug, Player, "SrtAssociationService", QStringLiteral("[SRT_ASSOC] No SRT candidates found in folder"));
            co_return std::nullopt;
        }
        QM_LOG(Debug, Player, "SrtAssociationService",
               QStringLiteral("[SRT_ASSOC] Found %1 SRT candidates, filtering by video name: %2").arg(candidates.size()).arg(base));

        // Candidates are network identifiers or local paths. Parsing tells them apart, so both are
        // compared by bare file name.
        const auto nameOf = [](const QString &candidate) {
            const std::optional<NetworkFileId> id = NetworkFileId::parse(candidate);
            return NetworkFileId::fileName(id ? id->path : candidate);
        };
        const QString lowerBase = base.toLower();
        QStringList passed;
        for (const QString &candidate : std::as_const(candidates)) {
            const QString name = nameOf(candidate).toLower();
            // The start of the name is enough, so "film.de.srt" and "film_en.srt" both pass for
            // "Film.mkv"; the ranking then chooses between them.
            if (name.startsWith(lowerBase) && name.endsWith(QStringLiteral(".srt"))) {
                QM_LOG(Debug, Player, "SrtAssociationService", QStringLiteral("[SRT_ASSOC] Candidate match: %1").arg(nameOf(candidate)));
                passed.append(candidate);
            }
        }
        if (passed.isEmpty()) {
            QM_LOG(Debug, Player, "SrtAssociationService",
                   QStringLiteral("[SRT_ASSOC] No matching SRT files found for video: %1").arg(base));
            co_return std::nullopt;
        }
        // Asked on each search, so a changed setting counts from the next one. An empty language
        // skips that step of the ranking.
        const QString language = m_deps.preferredLanguage ? m_deps.preferredLanguage() : QString();
        // Stable, so names that rank equal keep the order of the scan.
        std::stable_sort(passed.begin(), passed.end(), [&](const QString &a, const QString &b) {
            return ranksBefore(nameOf(a), nameOf(b), base, language);
        });
        QM_LOG(Info, Player, "SrtAssociationService",
               QStringLiteral("[SRT_ASSOC] Auto-detected subtitle: %1 (Video: %2)").arg(nameOf(passed.first()), base));
        // Either a local path or a network identifier, in the form in which the scan delivered it.
        co_return passed.first();
    } catch (const std::exception &) {
        AppLogger::error(QStringLiteral("[SRT_ASSOC] Error finding subtitle match"), LogCategory::General, kTag);
        co_return std::nullopt;
    }
}

QStringList SrtAssociationService::scanLocalFolder(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return {};
    // Regular files and links to them only: no FIFOs, sockets or devices (QDir::System), and no
    // link to one (QDir::Files keeps links whatever they point to).
    QDirIterator entries(folder, QDir::Files | QDir::Hidden);
    QStringList found;
    int examined = 0;
    // Two limits keep a huge folder from holding up the worker: one on the entries looked at, one
    // on the matches. Whatever comes after them is not considered.
    while (entries.hasNext() && examined < kMaxLocalEntries && found.size() < kMaxLocalCandidates) {
        const QString path = entries.next();
        ++examined;
        // The ending is tested first, so file details are asked for subtitle names alone. isFile
        // follows a link to its target.
        if (path.endsWith(QStringLiteral(".srt"), Qt::CaseInsensitive) && entries.fileInfo().isFile())
            found.append(path);
    }
    // The iterator promises no order; sorting makes ties in the later ranking come out the same
    // for the same files.
    found.sort();
    return found;
}

QCoro::Task<QStringList> SrtAssociationService::scanLocalFolderInBackground(QString folder)
{
    // A listing function from the dependencies takes precedence over the built-in scan. It is
    // copied into the worker, which therefore does not need the service to stay alive.
    const std::function<QStringList(const QString &)> list =
        m_deps.listLocalFolder ? m_deps.listLocalFolder : &SrtAssociationService::scanLocalFolder;
    QFuture<QStringList> future = QtConcurrent::run(QThreadPool::globalInstance(), [folder, list] {
        // An exception kept in the future would be thrown again by result(), so a failed listing
        // becomes an empty one here.
        try {
            return list(folder);
        } catch (const std::exception &) {
            return QStringList();
        }
    });
    // A folder on a mount that does not answer is given up after the limit (the listing ends
    // on its worker and is dropped).
    QFutureWatcher<QStringList> watcher;
    watcher.setFuture(future);
    // No member is used after this wait, so the coroutine can end even if the service is gone; the
    // caller checks for that.
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcher<QStringList>::finished, kLocalScanTimeLimit);
    if (!future.isFinished()) {
        AppLogger::warning(QStringLiteral("[SRT_ASSOC] Listing the video's folder took too long"), LogCategory::Player, kTag);
        co_return QStringList();
    }
    co_return future.result();
}

// Looks at a location that is already connected and never connects by itself, so a search does not
// switch the open connection.
QCoro::Task<QStringList> SrtAssociationService::scanNetworkFolder(QString shareId, QString folder)
{
    QStringList found;
    try {
        NetworkMediaNotifier *network = m_deps.network;
        if (!network || !network->isConnectedToShare(shareId)) {
            QM_LOG(Debug, Player, "SrtAssociationService",
                   QStringLiteral("[SRT_ASSOC] Not connected to share %1, cannot scan for subtitles").arg(shareId));
            co_return found;
        }
        if (folder.isEmpty() || folder == u".") {
            const auto &current = network->state().currentShare;
            // Falls back to the root when no location is current.
            folder = current ? current->path : QStringLiteral("/");
        }
        QM_LOG(Debug, Player, "SrtAssociationService",
               QStringLiteral("[SRT_ASSOC] Scanning network folder for SRT: %1").arg(folder));
        // Guards the notifier during the listing. Whether the service itself still exists is
        // checked by the caller.
        QPointer<NetworkMediaNotifier> guard(network);
        const QList<NetworkFile> files = co_await network->listFilesInFolder(folder);
        if (!guard)
            co_return found;
        for (const NetworkFile &file : files) {
            // Stored as an identifier and not as a bare path, so the result still names its
            // location.
            if (!file.isDirectory && file.name.toLower().endsWith(QStringLiteral(".srt")))
                found.append(NetworkFileId{shareId, file.path}.toString());
        }
        QM_LOG(Debug, Player, "SrtAssociationService",
               QStringLiteral("[SRT_ASSOC] Found %1 SRT files in network folder").arg(found.size()));
    } catch (const std::exception &) {
        AppLogger::error(QStringLiteral("[SRT_ASSOC] Error scanning network folder for subtitles"), LogCategory::General, kTag);
        // After a failure no partial list is returned.
        found.clear();
    }
    co_return found;
}

// Yields one service per owner: the first call creates it and later calls find it again. It does
// not call load, which is left to the user of the service.
SrtAssociationService *srtAssociationServiceProvider(AppServices *services)
{
    static const QString kName = QStringLiteral("srtAssociationService");
    if (!services || !services->owner())
        return nullptr;
    // The lookup relies on the object name set below; without it each call would create another
    // service with its own list.
    if (auto *existing = services->owner()->findChild<SrtAssociationService *>(kName, Qt::FindDirectChildrenOnly))
        return existing;
    SettingsService *settings = services->settings();
    // The service may outlive the settings. The language is then empty and the ranking goes by
    // name alone.
    QPointer<SettingsService> guard(settings);
    SrtAssociationService::Dependencies deps{services->preferences(), services->networkMedia(), [guard] {
                          return guard ? guard->settings().preferredSubtitleLanguage.value_or(QString()) : QString();
                      }, {}};
    // The owner becomes the parent and deletes the service, so callers must not.
    auto *service = new SrtAssociationService(std::move(deps), services->owner());
    service->setObjectName(kName);
    return service;
}
