#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace SQLite {
class Database;
}

namespace db {

// What the open sequence did to a file.
struct MigrationReport {
    int storedVersion = 0;  // user_version found in the file (0: new)
    bool created = false;   // the creation step ran
    bool upgraded = false;  // the upgrade step ran (stored version differed from 4)
    bool analyzed = false;  // ANALYZE ran
    QString journalMode;    // as reported by PRAGMA journal_mode=WAL
    QStringList queryIndexesCreated;
    QStringList queryIndexesDropped; // retired query indexes of earlier builds
    // The file compacts in steps (auto_vacuum = INCREMENTAL): set on every new file, and on a
    // file of an earlier build when it is small enough to rebuild at once (convertedToIncremental).
    bool incrementalCompaction = false;
    bool convertedToIncremental = false;
    // A guide left half-written by a run that ended was dropped (a guide file that was never
    // put in place, or the table an earlier build wrote a guide into).
    bool droppedGuideStaging = false;
    // Profiles whose guides an earlier build kept in the catalogue file moved to files of
    // their own (GuideFiles).
    int guidesMovedOut = 0;
};

// A file of an earlier build is rebuilt for stepwise compaction while opening when it holds at
// most this many pages of data (a fraction of a second); a larger one is rebuilt by its next
// compaction (AppDatabase::runVacuum).
inline constexpr qint64 kConvertAtOpenPages = 2048;

// Test hook: called after each statement of the creation step ("table" or "index", 1-based).
using CreationHook = std::function<void(const QString &stage, int number)>;

// The open sequence of the catalogue file, run once per run before the first statement:
// - version 0: the twelve tables, the nine indexes and user_version 4 in ONE transaction, so
//   a run stopped half-way leaves a file that the next open simply creates again; indexes are
//   made with IF NOT EXISTS so a half-made file of an older build is repaired too;
// - another version than 4: the upgrade sub-steps and user_version 4, also in one transaction
//   (index statements fail the open; the three column additions and the copy of last_sync_at
//   ignore their failures);
// - then journal_mode=WAL, the query indexes (IF NOT EXISTS; retired ones are dropped), the
//   drop of a half-written guide (kGuideStagingTable), and ANALYZE after a creation or an
//   upgrade only.
// A new file compacts in steps (auto_vacuum = INCREMENTAL, set before its first table).
// Throws on failure; the file is then left at its previous version.
MigrationReport runOpenSequence(SQLite::Database &database, const CreationHook &hook = {});

} // namespace db
