#include "presentation/providers/media/local_media_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/preferences/preferences_store.h"
#include "core/services/local_media/folder_scanner.h"
#include "core/utils/concurrency/serial_worker.h"

#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <stdexcept>

namespace {

constexpr auto kTag = u"LocalMedia";

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isFolder(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

LocalFolder folderOf(const LocalFolderCodec::Entry &entry)
{
    LocalFolder folder;
    folder.id = entry.id.value_or(newId());
    folder.path = entry.path;
    folder.name = LocalFolder::nameOf(entry.path);
    folder.displayName = entry.displayName;
    folder.isPinned = entry.isPinned;
    folder.lastScanned = entry.lastScanned;
    return folder;
}

} // namespace

LocalMediaNotifier::LocalMediaNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.scan)
        m_deps.scan = &FolderScanner::scan;
    QPointer<LocalMediaNotifier> self(this);
    m_metadata = new MetadataService(
        [self](const QString &videoId, std::optional<qint64> duration, std::optional<QString> thumbnail) {
            if (self)
                self->updateVideoMetadata(videoId, duration, std::move(thumbnail));
        },
        m_deps.metadata, this);
    loadPersistedFolders();
}

LocalMediaNotifier::~LocalMediaNotifier() = default;

int LocalMediaNotifier::indexOf(const QString &folderId) const
{
    for (qsizetype i = 0; i < m_state.folders.size(); ++i) {
        if (m_state.folders.at(i).id == folderId)
            return int(i);
    }
    return -1;
}

void LocalMediaNotifier::setState(LocalMediaState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<void> LocalMediaNotifier::loadPersistedFolders()
{
    LocalMediaState state;
    state.isLoading = false;
    try {
        PreferencesStore *prefs = m_deps.preferences;
        const std::optional<QString> stored = prefs ? prefs->getString(kFoldersKey) : std::nullopt;
        if (stored) {
            for (const auto &entry : LocalFolderCodec::decodeList(*stored)) {
                if (!entry) {
                    AppLogger::warning(QStringLiteral("A stored local folder cannot be read; it is dropped"),
                                       LogCategory::General, kTag);
                    continue;
                }
                if (isFolder(entry->path))
                    state.folders.append(folderOf(*entry));
                else
                    m_kept.append(*entry);
            }
            setState(std::move(state));
            scanAllFolders();
            co_return;
        }
        const QStringList legacy = prefs ? prefs->getStringList(kLegacyKey).value_or(QStringList()) : QStringList();
        if (legacy.isEmpty()) {
            setState(std::move(state));
            co_return;
        }
        for (const QString &path : legacy) {
            LocalFolderCodec::Entry entry;
            entry.id = newId();
            entry.path = path;
            if (isFolder(path))
                state.folders.append(folderOf(entry));
            else
                m_kept.append(entry);
        }
        setState(std::move(state));
        persistFolders();
        scanAllFolders();
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to load local folders: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
        LocalMediaState failed;
        failed.isLoading = false;
        failed.error = QStringLiteral("Failed to load folders");
        setState(std::move(failed));
    }
}

void LocalMediaNotifier::persistFolders()
{
    if (!m_deps.preferences)
        return;
    try {
        QList<LocalFolderCodec::Entry> entries;
        QStringList paths;
        for (const LocalFolder &folder : std::as_const(m_state.folders))
            entries.append(LocalFolderCodec::Entry::of(folder));
        entries.append(m_kept);
        for (const auto &entry : std::as_const(entries))
            paths << entry.path;
        m_deps.preferences->setString(kFoldersKey, LocalFolderCodec::encodeList(entries));
        m_deps.preferences->setStringList(kLegacyKey, paths);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to persist local folders: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
}

QCoro::Task<void> LocalMediaNotifier::addFolder(QString path)
{
    for (const LocalFolder &folder : std::as_const(m_state.folders)) {
        if (folder.path == path) {
            LocalMediaState state = m_state;
            state.error = QStringLiteral("Folder already added");
            setState(std::move(state));
            co_return;
        }
    }
    if (!isFolder(path)) {
        LocalMediaState state = m_state;
        state.error = QStringLiteral("Directory does not exist");
        setState(std::move(state));
        co_return;
    }
    LocalFolder folder;
    // A kept entry of that path comes back with its id, name and pin.
    const qsizetype kept = std::find_if(m_kept.cbegin(), m_kept.cend(), [&](const auto &e) { return e.path == path; }) -
                           m_kept.cbegin();
    if (kept < m_kept.size()) {
        folder = folderOf(m_kept.takeAt(kept));
    } else {
        folder.id = newId();
        folder.path = path;
        folder.name = LocalFolder::nameOf(path);
    }
    LocalMediaState state = m_state;
    state.folders.append(folder);
    state.error.reset();
    setState(std::move(state));
    persistFolders();
    scanFolder(folder);
}

QCoro::Task<void> LocalMediaNotifier::removeFolder(QString folderId)
{
    LocalMediaState state = m_state;
    state.folders.removeIf([&](const LocalFolder &folder) { return folder.id == folderId; });
    state.error.reset();
    setState(std::move(state));
    persistFolders();
    co_return;
}

QCoro::Task<void> LocalMediaNotifier::togglePin(QString folderId)
{
    LocalMediaState state = m_state;
    const int index = indexOf(folderId);
    if (index >= 0)
        state.folders[index].isPinned = !state.folders.at(index).isPinned;
    state.error.reset();
    setState(std::move(state));
    persistFolders();
    co_return;
}

QCoro::Task<void> LocalMediaNotifier::renameFolder(QString folderId, QString newName)
{
    LocalMediaState state = m_state;
    const int index = indexOf(folderId);
    const QString trimmed = newName.trimmed();
    if (index >= 0 && !trimmed.isEmpty())
        state.folders[index].displayName = trimmed;
    state.error.reset();
    setState(std::move(state));
    persistFolders();
    co_return;
}

QCoro::Task<void> LocalMediaNotifier::refreshFolder(QString folderId)
{
    const int index = indexOf(folderId);
    if (index < 0)
        throw std::runtime_error("Folder not found");
    QCoro::Task<void> scanning = scanFolder(m_state.folders.at(index));
    co_await scanning;
}

void LocalMediaNotifier::scanAllFolders()
{
    for (const LocalFolder &folder : std::as_const(m_state.folders))
        scanFolder(folder);
}

QCoro::Task<void> LocalMediaNotifier::scanFolder(LocalFolder folder)
{
    const quint64 number = ++m_scanStarted[folder.id];
    ++m_scansRunning;
    QPointer<LocalMediaNotifier> self(this);
    const QString path = folder.path;
    // A thread per scan: two scans of one folder may overlap and end in either order.
    auto worker = std::make_unique<SerialWorker>(QStringLiteral("folder-scan"));
    QCoro::Task<FolderScanner::Result> scanning = worker->run([path, scan = m_deps.scan] { return scan(path); });
    FolderScanner::Result result;
    try {
        result = co_await scanning;
    } catch (...) {
        result.error = exceptionText(std::current_exception());
    }
    if (!self)
        co_return;
    --m_scansRunning;
    for (const QString &skipped : std::as_const(result.skipped))
        AppLogger::warning(QStringLiteral("Skipped an unreadable folder: ") + skipped, LogCategory::General, kTag);
    if (!result.ok) {
        AppLogger::warning(QStringLiteral("Failed to scan folder: %1: %2").arg(path, result.error), LogCategory::General, kTag);
        emit scanFinished(folder.id);
        co_return;
    }
    // A scan that started before one that has already landed is older news.
    const int index = indexOf(folder.id);
    if (index >= 0 && number > m_scanLanded.value(folder.id)) {
        m_scanLanded[folder.id] = number;
        LocalMediaState state = m_state;
        state.folders[index].videos = result.videos;
        state.folders[index].videoCount = int(result.videos.size());
        state.error.reset();
        setState(std::move(state));
        if (!result.videos.isEmpty())
            m_metadata->process(result.videos);
    }
    emit scanFinished(folder.id);
}

void LocalMediaNotifier::updateVideoMetadata(const QString &videoId, std::optional<qint64> durationMs,
                                             std::optional<QString> thumbnailPath)
{
    LocalMediaState state = m_state;
    QList<QPair<int, int>> changed;
    for (qsizetype f = 0; f < state.folders.size(); ++f) {
        QList<LocalVideo> &videos = state.folders[f].videos;
        for (qsizetype v = 0; v < videos.size(); ++v) {
            LocalVideo &video = videos[v];
            if (video.id != videoId)
                continue;
            if (video.durationMs == durationMs && video.thumbnailPath == thumbnailPath)
                break;
            const LocalVideo before = video;
            if (durationMs)
                video.durationMs = durationMs;
            if (thumbnailPath)
                video.thumbnailPath = thumbnailPath;
            if (!(video == before))
                changed.append({int(f), int(v)});
            break;
        }
    }
    if (changed.isEmpty())
        return;
    state.error.reset();
    setState(std::move(state));
    for (const auto &[folder, video] : changed)
        emit videoChanged(folder, video);
}
