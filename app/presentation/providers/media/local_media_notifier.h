#pragma once

#include "core/models/local_media.h"
#include "core/services/local_media/folder_scanner.h"
#include "core/services/local_media/local_folder_codec.h"
#include "core/services/local_media/metadata_service.h"

#include <QHash>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class PreferencesStore;

struct LocalMediaState {
    QList<LocalFolder> folders; // in the order they were added
    bool isLoading = true;      // until the stored folders have been read
    std::optional<QString> error;
    bool operator==(const LocalMediaState &) const = default;
};

// The local video folders the user added ("local_media_folders_v2", and the plain path list
// "local_media_folders" beside it), the videos of their last scans, and the durations and
// thumbnails MetadataService delivers. Each scan runs on a thread of its own (never waited for);
// a scan's result lands only when no newer scan of that folder has landed. Whether a folder
// exists is asked off the UI thread too (a dead network mount can hang that question): the
// stored list is shown once every folder answered or after `startupWait`, and a folder that
// answers later takes its stored place then. UI thread only.
class LocalMediaNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)

public:
    static inline const QString kFoldersKey = QStringLiteral("local_media_folders_v2");
    static inline const QString kLegacyKey = QStringLiteral("local_media_folders");

    struct Dependencies {
        PreferencesStore *preferences = nullptr;
        MetadataService::Options metadata;
        // The folder scan (default FolderScanner::scan); runs on a thread of its own per scan.
        std::function<FolderScanner::Result(const QString &folder)> scan;
        // How long the stored list waits for its folders to answer before it is shown.
        std::chrono::milliseconds startupWait{1000};
        // How long adding a folder waits for it to answer ("The folder does not respond").
        std::chrono::milliseconds addWait{10000};
    };

    static inline const QString kNotResponding = QStringLiteral("The folder does not respond");

    explicit LocalMediaNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~LocalMediaNotifier() override;

    const LocalMediaState &state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading; }
    QString errorText() const { return m_state.error.value_or(QString()); }
    MetadataService *metadata() const { return m_metadata; }

    QCoro::Task<void> addFolder(QString path);
    QCoro::Task<void> removeFolder(QString folderId);
    QCoro::Task<void> togglePin(QString folderId);
    QCoro::Task<void> renameFolder(QString folderId, QString newName);
    // Waits for a new scan; throws std::runtime_error "Folder not found" for an unknown id.
    QCoro::Task<void> refreshFolder(QString folderId);
    // A duration or thumbnail for one video (none keeps what it has).
    void updateVideoMetadata(const QString &videoId, std::optional<qint64> durationMs, std::optional<QString> thumbnailPath);

    // Scans still running (tests and benchmarks wait for none).
    int scansRunning() const { return m_scansRunning; }
    // Stored folders that have not answered yet (not shown, kept in storage).
    int foldersUnanswered() const { return int(m_unanswered.size()); }

signals:
    void stateChanged();
    // Every stored folder has answered (internal: ends the start-up wait early).
    void storedFoldersAnswered();
    // One video's duration or thumbnail changed (views update that entry, not the list).
    void videoChanged(int folderIndex, int videoIndex);
    // A scan of the folder landed (or was dropped as older than one that landed first).
    void scanFinished(const QString &folderId);

private:
    struct Stored {
        LocalFolderCodec::Entry entry;
        int order = 0;
    };

    void setState(LocalMediaState state);
    QCoro::Task<void> loadPersistedFolders();
    // Asks whether the stored folder exists; shows it (at its place) or keeps it aside.
    QCoro::Task<void> checkStored(Stored stored);
    void showStored(const Stored &stored);
    void persistFolders();
    QCoro::Task<void> scanFolder(LocalFolder folder);
    void scanAllFolders();
    int indexOf(const QString &folderId) const;

    Dependencies m_deps;
    LocalMediaState m_state;
    // Stored entries whose folder is missing now (an unmounted disk): kept, not shown.
    QList<LocalFolderCodec::Entry> m_kept;
    // Stored entries whose folder has not answered yet: kept, not shown.
    QList<Stored> m_unanswered;
    // The stored place of each folder loaded at start (added ones go after them).
    QHash<QString, int> m_order;
    bool m_published = false;
    MetadataService *m_metadata = nullptr;
    // Per folder: the number of the latest scan started and of the latest that landed.
    QHash<QString, quint64> m_scanStarted;
    QHash<QString, quint64> m_scanLanded;
    int m_scansRunning = 0;
};
