#pragma once

#include "core/models/srt_association.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class AppServices;
class NetworkMediaNotifier;
class PreferencesStore;

// Remembers, per video, the external subtitle file chosen or found for it (preferences key
// "srt_associations"), and finds the best-matching ".srt" file beside a video, in a local folder
// or on a saved network location. No credential is kept: addresses lose their user information
// and username=/password= values before they are hashed or stored. UI thread only; local folders
// are listed on a worker thread.
class SrtAssociationService : public QObject {
    Q_OBJECT

public:
    static inline const QString kKey = QStringLiteral("srt_associations");

    struct Dependencies {
        PreferencesStore *preferences = nullptr;
        NetworkMediaNotifier *network = nullptr;
        // The preferred subtitle language (three letters, e.g. "eng"), or empty.
        std::function<QString()> preferredLanguage;
        // Lists a local folder's subtitle files, on a worker thread (none: scanLocalFolder).
        std::function<QStringList(const QString &)> listLocalFolder;
    };

    explicit SrtAssociationService(Dependencies dependencies, QObject *parent = nullptr);

    // Reads the store once; later calls do nothing.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_isLoaded; }
    std::optional<SrtAssociation> getAssociation(const QString &videoPath) const;
    QCoro::Task<void> saveAssociation(SrtAssociation association);
    QCoro::Task<void> removeAssociation(QString videoPath);
    // The path or network file identifier of the best subtitle file beside the video, or none.
    QCoro::Task<std::optional<QString>> findBestSubtitleMatch(QString videoPath, std::optional<QString> contentId);

    QList<SrtAssociation> associations() const;

    // The key of a video: credentials removed, backslashes made slashes, lower-cased, MD5 hex.
    static QString hashPath(const QString &videoPath);
    // The base name the subtitle files of a video start with.
    static QString videoBaseName(const QString &videoPath);
    // Orders candidate names (lower-cased comparison): the exact "<base>.srt" first, then those
    // naming the language (".eng." or "_eng."), then the shorter.
    static bool ranksBefore(const QString &a, const QString &b, const QString &base, const QString &language);

    // Bounds of the look beside a local video.
    static constexpr int kMaxLocalEntries = 20000;
    static constexpr int kMaxLocalCandidates = 1000;
    static constexpr std::chrono::milliseconds kLocalScanTimeLimit{10000};
    // The ".srt" files of a local folder (regular files, not its subfolders), sorted by path;
    // none when it is no folder. Blocking.
    static QStringList scanLocalFolder(const QString &folder);

private:
    void persist();
    // The folder listed on a worker thread, given up after kLocalScanTimeLimit.
    QCoro::Task<QStringList> scanLocalFolderInBackground(QString folder);
    QCoro::Task<QStringList> scanNetworkFolder(QString shareId, QString folder);

    struct Entry {
        QString key;
        SrtAssociation association;
    };

    Dependencies m_deps;
    std::vector<Entry> m_associations; // insertion order
    bool m_isLoaded = false;
};

// The run's one association service (created on first use, owned by the services' owner).
SrtAssociationService *srtAssociationServiceProvider(AppServices *services);
