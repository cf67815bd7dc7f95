/*
 * Keeps the list of local video folders in step with the preferences, the disk and the metadata
 * service. At construction the stored entries are read and each folder is asked whether it exists;
 * its entry then moves from m_unanswered to the shown list or to m_kept, and shown folders are
 * scanned. Changes are made on a copy of m_state and go through setState, except while folders
 * gather before the first publication. A coroutine that goes on after a wait first checks a
 * QPointer to the notifier, which may be gone by then, and takes a new copy of m_state.
 */
#include "presentation/providers/media/local_media_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/preferences/preferences_store.h"
#include "core/services/local_media/folder_scanner.h"
#include "core/utils/concurrency/serial_worker.h"
#include "core/utils/concurrency/signal_gate.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QUuid>

#include <QCoroSignal>

#include <pthread.h>
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto kTag = u"LocalMedia";

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Whether `path` is a folder, asked on a thread of its own (the UI thread never touches the
// path: on a dead network mount the question can hang). None when no answer came within
// `limit`; the thread is then left to end by itself.
QCoro::Task<std::optional<bool>> askIsFolder(QString path, std::optional<std::chrono::milliseconds> limit)
{
    // An empty path needs no thread. The coroutine then ends without suspending, so a caller can
    // have its answer before control returns to the event loop.
    if (path.isEmpty())
        co_return false;
    // Shared with the thread, so the promise outlives this coroutine when the limit passes first
    // and a late answer still has somewhere to go.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    std::thread([promise, path] {
        pthread_setname_np(pthread_self(), "folder-check");
        promise->addResult(QFileInfo(path).isDir());
        promise->finish();
    }).detach();
    QFutureWatcher<bool> watcher;
    watcher.setFuture(future);
    // The answer may be there already, and then nothing is waited for. Otherwise the watcher
    // reports the end through the event loop, so it cannot slip by between this check and the
    // wait.
    if (!future.isFinished()) {
        // Named: GCC 12 may destroy temporaries of a co_await expression twice.
        if (limit) {
            auto answered = qCoro(&watcher, &QFutureWatcher<bool>::finished, *limit);
            co_await answered;
        } else {
            auto answered = qCoro(&watcher, &QFutureWatcher<bool>::finished);
            co_await answered;
        }
    }
    // Asks the future itself instead of the outcome of the wait, so an answer that arrives
    // together with the time limit still counts.
    if (!future.isFinished())
        co_return std::nullopt;
    co_return future.result();
}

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
    // Comes last: the coroutine starts running right here, up to its first wait, and the scans it
    // leads to hand their videos to m_metadata.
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

// Publishes real changes only: setting the same error a second time emits nothing.
void LocalMediaNotifier::setState(LocalMediaState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<void> LocalMediaNotifier::loadPersistedFolders()
{
    QPointer<LocalMediaNotifier> self(this);
    QList<Stored> stored;
    bool migrate = false;
    try {
        PreferencesStore *prefs = m_deps.preferences;
        const std::optional<QString> text = prefs ? prefs->getString(kFoldersKey) : std::nullopt;
        // A stored list wins even when it decodes to no folders; the plain paths are read only
        // when getString gives no text.
        if (text) {
            for (const auto &entry : LocalFolderCodec::decodeList(*text)) {
                if (!entry) {
                    AppLogger::warning(QStringLiteral("A stored local folder cannot be read; it is dropped"),
                                       LogCategory::General, kTag);
                    continue;
                }
                // The place is the count so far, so a dropped entry leaves no gap: of three
                // entries with the second unreadable, the others get 0 and 1.
                stored.append({*entry, int(stored.size())});
            }
        } else {
            const QStringList legacy = prefs ? prefs->getStringList(kLegacyKey).value_or(QStringList()) : QStringList();
            for (const QString &path : legacy) {
                LocalFolderCodec::Entry entry;
                entry.path = path;
                stored.append({entry, int(stored.size())});
            }
            migrate = !legacy.isEmpty();
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to load local folders: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
        LocalMediaState failed;
        failed.isLoading = false;
        failed.error = QStringLiteral("Failed to load folders");
        setState(std::move(failed));
        co_return;
    }
    // Missing ids are given out before the checks start, since m_order is keyed by id and
    // checkStored finds its entry in m_unanswered by it.
    for (Stored &entry : stored) {
        if (!entry.entry.id)
            entry.entry.id = newId();
        m_order.insert(*entry.entry.id, entry.order);
    }
    // Filled completely before the first check, because a check can finish at once (an empty path)
    // and erase its entry. Filling it one by one would let the first quick answer announce that
    // all had answered. The loop walks the separate list for the same reason.
    m_unanswered = stored;
    for (const Stored &entry : std::as_const(stored))
        checkStored(entry);
    // If the checks have all ended by now, their signal has already gone by and waiting for it
    // would only use up startupWait.
    if (!m_unanswered.isEmpty()) {
        QCoro::Task<bool> answered = signalWithin(this, &LocalMediaNotifier::storedFoldersAnswered, m_deps.startupWait);
        co_await answered;
        if (!self)
            co_return;
        if (!m_unanswered.isEmpty())
            AppLogger::warning(QStringLiteral("%1 local folders have not answered yet; shown when they do").arg(m_unanswered.size()),
                               LogCategory::General, kTag);
    }
    m_published = true;
    LocalMediaState state = m_state;
    // Folders added by hand during the wait have no place in m_order; INT_MAX puts them behind the
    // stored ones.
    std::sort(state.folders.begin(), state.folders.end(), [this](const LocalFolder &a, const LocalFolder &b) {
        return m_order.value(a.id, INT_MAX) < m_order.value(b.id, INT_MAX);
    });
    state.isLoading = false;
    setState(std::move(state));
    // persistFolders writes from m_state, m_kept and m_unanswered, which by now share out the
    // entries made from the plain paths, so their new ids are stored too and stay the same at the
    // next start.
    if (migrate)
        persistFolders();
    scanAllFolders();
}

// Waits without a limit: a hanging mount just leaves its entry in m_unanswered. A check that
// throws counts as a missing folder, so the entry goes to m_kept and stays in storage.
QCoro::Task<void> LocalMediaNotifier::checkStored(Stored stored)
{
    QPointer<LocalMediaNotifier> self(this);
    std::optional<bool> exists;
    try {
        const std::optional<std::chrono::milliseconds> noLimit;
        QCoro::Task<std::optional<bool>> asking = askIsFolder(stored.entry.path, noLimit);
        exists = co_await asking;
    } catch (...) {
        AppLogger::warning(QStringLiteral("A stored local folder could not be checked: ") + exceptionText(std::current_exception()),
                           LogCategory::General, kTag);
    }
    if (!self)
        co_return;
    const auto it = std::find_if(m_unanswered.begin(), m_unanswered.end(),
                                 [&](const Stored &s) { return s.entry.id == stored.entry.id; });
    if (it == m_unanswered.end())
        co_return; // added again by hand meanwhile
    m_unanswered.erase(it);
    if (exists.value_or(false))
        showStored(stored);
    else
        m_kept.append(stored.entry);
    // Emitted after showStored, so the start-up load that waits for this signal finds the last
    // folder in m_state already.
    if (m_unanswered.isEmpty())
        emit storedFoldersAnswered();
}

void LocalMediaNotifier::showStored(const Stored &stored)
{
    const LocalFolder folder = folderOf(stored.entry);
    LocalMediaState state = m_state;
    // Finds the first shown folder whose place is not lower. With places 0 and 2 shown, a folder
    // of place 1 passes the 0, stops at the 2 and is inserted at index 1.
    qsizetype at = 0;
    while (at < state.folders.size() && m_order.value(state.folders.at(at).id, INT_MAX) < stored.order)
        ++at;
    state.folders.insert(at, folder);
    // Before the list is shown the folders gather quietly; it is shown with all of them.
    if (!m_published) {
        m_state = std::move(state);
        return;
    }
    setState(std::move(state));
    scanFolder(folder);
}

// Writes the hidden entries along with the shown ones; without them, any change made while a disk
// is unmounted would erase its folders from storage. A failed write is logged and the list in
// memory stays as it is.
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
        for (const Stored &stored : std::as_const(m_unanswered))
            entries.append(stored.entry);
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
    // Paths are compared as plain text, and a folder already shown is refused without asking the
    // disk.
    for (const LocalFolder &folder : std::as_const(m_state.folders)) {
        if (folder.path == path) {
            LocalMediaState state = m_state;
            state.error = QStringLiteral("Folder already added");
            setState(std::move(state));
            co_return;
        }
    }
    QPointer<LocalMediaNotifier> self(this);
    const std::optional<std::chrono::milliseconds> limit = m_deps.addWait;
    QCoro::Task<std::optional<bool>> asking = askIsFolder(path, limit);
    const std::optional<bool> exists = co_await asking;
    if (!self)
        co_return;
    // There are three outcomes: no value means addWait ran out, false means the path is not a
    // folder, and true goes on.
    if (!exists || !*exists) {
        if (!exists)
            AppLogger::warning(QStringLiteral("A folder did not answer in time: ") + path, LogCategory::General, kTag);
        LocalMediaState state = m_state;
        state.error = exists ? QStringLiteral("Directory does not exist") : kNotResponding;
        setState(std::move(state));
        co_return;
    }
    // Added by another call while this one waited.
    if (std::any_of(m_state.folders.cbegin(), m_state.folders.cend(), [&](const LocalFolder &f) { return f.path == path; })) {
        LocalMediaState state = m_state;
        state.error = QStringLiteral("Folder already added");
        setState(std::move(state));
        co_return;
    }
    LocalFolder folder;
    // A kept entry of that path (or one that has not answered yet) comes back with its id, name
    // and pin.
    const qsizetype kept = std::find_if(m_kept.cbegin(), m_kept.cend(), [&](const auto &e) { return e.path == path; }) -
                           m_kept.cbegin();
    const qsizetype unanswered = std::find_if(m_unanswered.cbegin(), m_unanswered.cend(),
                                              [&](const Stored &e) { return e.entry.path == path; }) -
                                 m_unanswered.cbegin();
    if (kept < m_kept.size()) {
        // Taken out of the list, not copied: persistFolders writes m_kept as well and would store
        // the folder twice.
        folder = folderOf(m_kept.takeAt(kept));
    } else if (unanswered < m_unanswered.size()) {
        folder = folderOf(m_unanswered.takeAt(unanswered).entry);
        // The folder now goes to the end like a new one. With its old place still in m_order, the
        // start-up sort would move it back among the stored folders.
        m_order.remove(folder.id);
        // This may have been the last entry the start-up wait was for. Its own checkStored will
        // find it gone and return without emitting, so the signal has to come from here.
        if (m_unanswered.isEmpty())
            emit storedFoldersAnswered();
    } else {
        folder.id = newId();
        folder.path = path;
        folder.name = LocalFolder::nameOf(path);
    }
    // Copied only after the wait for the disk; an earlier copy would overwrite what other calls
    // changed meanwhile.
    LocalMediaState state = m_state;
    state.folders.append(folder);
    state.error.reset();
    setState(std::move(state));
    persistFolders();
    scanFolder(folder);
}

// A scan of the folder may still be running; its result is dropped in scanFolder, where indexOf no
// longer finds the id. An unknown id only clears the error.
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

// A name of nothing but spaces leaves the display name as it was; "  Films " is stored as "Films".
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

// A scan that fails does not throw here: scanFolder logs it and ends normally, so the caller sees
// an exception only for the unknown id.
QCoro::Task<void> LocalMediaNotifier::refreshFolder(QString folderId)
{
    const int index = indexOf(folderId);
    if (index < 0)
        throw std::runtime_error("Folder not found");
    QCoro::Task<void> scanning = scanFolder(m_state.folders.at(index));
    co_await scanning;
}

// The returned tasks are not awaited, so the scans run side by side.
void LocalMediaNotifier::scanAllFolders()
{
    for (const LocalFolder &folder : std::as_const(m_state.folders))
        scanFolder(folder);
}

QCoro::Task<void> LocalMediaNotifier::scanFolder(LocalFolder folder)
{
    // Numbers start at 1 per folder, while a folder without a landed scan reads as 0, so its first
    // good result is accepted.
    const quint64 number = ++m_scanStarted[folder.id];
    ++m_scansRunning;
    QPointer<LocalMediaNotifier> self(this);
    const QString path = folder.path;
    // A thread per scan: two scans of one folder may overlap and end in either order.
    auto worker = std::make_unique<SerialWorker>(QStringLiteral("folder-scan"));
    // The job holds copies of the path and the scan function and so never touches the notifier
    // from its thread.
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
    // A failed scan keeps the videos already shown and does not count as landed, so an older scan
    // still running may yet deliver its result.
    if (!result.ok) {
        AppLogger::warning(QStringLiteral("Failed to scan folder: %1: %2").arg(path, result.error), LogCategory::General, kTag);
        emit scanFinished(folder.id);
        co_return;
    }
    // A scan that started before one that has already landed is older news.
    const int index = indexOf(folder.id);
    // If scans 1 and 2 overlap and 2 ends first, 2 is noted as landed; 1 then fails the test 1 > 2
    // and is dropped. Should 1 end first, both land in turn.
    if (index >= 0 && number > m_scanLanded.value(folder.id)) {
        m_scanLanded[folder.id] = number;
        LocalMediaState state = m_state;
        state.folders[index].videos = result.videos;
        state.folders[index].videoCount = int(result.videos.size());
        state.error.reset();
        setState(std::move(state));
        // Called after the videos are in m_state, because updateVideoMetadata looks them up there
        // by id.
        if (!result.videos.isEmpty())
            m_metadata->process(result.videos);
    }
    emit scanFinished(folder.id);
}

// Looks through every folder, since the same video id may stand in more than one; the inner break
// ends the search of one folder only. An id found nowhere, such as that of a removed folder,
// changes nothing.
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
            // Catches what the first comparison lets through: a known duration that arrives again
            // without a thumbnail differs from the stored pair, yet changes nothing.
            if (!(video == before))
                changed.append({int(f), int(v)});
            break;
        }
    }
    if (changed.isEmpty())
        return;
    state.error.reset();
    setState(std::move(state));
    // Sent after setState, so a view that reads the entry at these indexes gets the new values.
    for (const auto &[folder, video] : changed)
        emit videoChanged(folder, video);
}
