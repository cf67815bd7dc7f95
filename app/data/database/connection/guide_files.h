#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace SQLite {
class Database;
}

namespace db {

// The programme guides of a catalogue: each profile's in a SQLite file of its own beside the
// catalogue file ("<catalogue>-guide-<key>-<n>.sqlite", table epg_programs with its indexes),
// so that a new guide is written and indexed without taking a lock the screens or the user's
// writes need, and costs the same whatever other profiles hold. A new guide is built under
// "<name>.part" and put in place by renaming it: a run that ends before that (failure, stop,
// the application killed) leaves the current guide as it was, and the next opening deletes
// the half-written file. The file it replaces is deleted once no connection uses it.
//
// One object per catalogue file, shared by its connections; every function may be called from
// any thread.
class GuideFiles {
public:
    explicit GuideFiles(QString cataloguePath);

    // Every guide file of a catalogue, current or not, with its companions (storage figures).
    static QStringList allFiles(const QString &cataloguePath);

    // Looks at the folder once (the first connection, at opening): the newest whole file of each
    // profile is its guide; older and half-written ones are deleted. `profiles`: the catalogue's
    // profiles; guides of others are deleted too. Returns how many half-written ones were
    // deleted.
    int scan(const QStringList &profiles);
    bool scanned() const { return m_scanned.load(std::memory_order_acquire); }

    // The profile's guide file, or none.
    std::optional<QString> current(const QString &profileId) const;
    // Where the profile's next guide is written (it does not exist yet).
    QString nextPartPath(const QString &profileId);
    // Makes a finished ".part" file the profile's guide: renames it and retires the one before.
    // Returns the new path.
    QString install(const QString &profileId, const QString &partPath);
    // The profile has no guide any more; its file is retired.
    void remove(const QString &profileId);
    // Changes with every install and removal.
    quint64 version() const { return m_version.load(std::memory_order_acquire); }

    // The profile whose guide a query without a profile reads (raw statements): the active one.
    void setFocus(const QString &profileId);
    QString focus() const;

    // A connection opened or attached the file / closed or detached it: a retired file is
    // deleted once no connection uses it.
    void use(const QString &path);
    void release(const QString &path);

    // Deletes a guide file and its companions; `gently` (a thread of its own) frees it slowly
    // enough that the catalogue's writes meanwhile do not wait for it.
    static void deleteFile(const QString &path, bool gently = false);

private:
    struct Entry {
        QString path;
        qint64 generation = 0;
    };
    QString keyOf(const QString &profileId) const;
    void retireLocked(const QString &path);
    static void deleteAside(const QString &path);

    QString m_folder;
    QString m_prefix; // file name prefix, "<catalogue base name>-guide-"
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_current; // by key
    QHash<QString, int> m_users;     // open connections per path
    QSet<QString> m_retired;
    QString m_focus;
    qint64 m_nextGeneration = 1;
    std::atomic<quint64> m_version{1};
    std::atomic<bool> m_scanned{false};
};

// The guide file's own schema version (PRAGMA user_version of a whole file).
inline constexpr int kGuideFileVersion = 1;

// Creates the guide table in the database or schema `schema` ("main" for a file of its own).
void createGuideTable(SQLite::Database &database, const QString &schema = QStringLiteral("main"));
// Creates its indexes (after the rows are in).
void createGuideIndexes(SQLite::Database &database, const QString &schema = QStringLiteral("main"));

// A new guide file being written, under its ".part" name, with the journal off (a file that
// is not whole is never used: the next opening deletes it). finish() adds the indexes and
// statistics, turns it into a file like the others (write-ahead log), syncs it and puts it in
// place. One thread uses it at a time.
class GuideBuild {
public:
    GuideBuild(std::shared_ptr<GuideFiles> files, QString profileId);
    // Deletes the file unless it was put in place.
    ~GuideBuild();
    GuideBuild(const GuideBuild &) = delete;
    GuideBuild &operator=(const GuideBuild &) = delete;

    const QString &profileId() const { return m_profileId; }
    SQLite::Database &database() { return *m_database; }
    // Called now and then while rows go in and while the indexes are built (the screens' reads
    // get the processors meanwhile, see ReadDemand).
    void setPause(std::function<void()> pause);
    void pause()
    {
        if (m_pause)
            m_pause();
    }
    // With `keepCurrent`, the profile's current programmes whose id the new guide lacks are
    // kept. `beforeInstall` (tests) runs last before the file takes the current one's place.
    // Returns the new file's path.
    QString finish(bool keepCurrent, const std::function<void()> &beforeInstall = {});
    void abandon();

private:
    std::shared_ptr<GuideFiles> m_files;
    QString m_profileId;
    QString m_path;
    std::unique_ptr<SQLite::Database> m_database;
    std::function<void()> m_pause;
    bool m_installed = false;
};

// An empty guide for a profile that has none, put in place; returns its path.
QString createEmptyGuide(const std::shared_ptr<GuideFiles> &files, const QString &profileId);

// A catalogue file of an earlier build keeps its guides in its own epg_programs table: each
// profile's rows go into a guide file of their own and the table is dropped. Returns the
// number of profiles whose guides moved.
int moveGuidesOut(SQLite::Database &catalogue, GuideFiles &files);

} // namespace db
