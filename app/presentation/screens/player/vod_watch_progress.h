#pragma once

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Which catalogue table holds the watch progress of what the movie player plays.
enum class VodPlayerType { Movie, Episodes };

// The watch progress of a movie (`vods`) or an episode (`episodes`) row: a fraction of the
// whole, position over duration in whole seconds, kept with the time it was last watched.
namespace VodWatchProgress {

inline constexpr double kMinFraction = 0.01; // below it nothing is written, at or below no resume
inline constexpr double kResumeLimit = 0.95; // from it on the title counts as watched: no resume

// Content ids of catalogue rows: not empty and neither a local file ("local_<id>") nor a file
// on a share ("network_<shareId>_<path>"), which have no row.
bool tracksProgress(const std::optional<QString> &contentId);

// The fraction to store for a position and a duration (ms): none while the duration is below
// one whole second or the fraction below 0.01; never above 1.0.
std::optional<double> fraction(qint64 positionMs, qint64 durationMs);

// A stored fraction worth resuming: above 0.01 and below 0.95.
bool isResumable(double fraction);

// Where a resume lands for a duration (ms): whole seconds x fraction, rounded half away from
// zero, in seconds.
qint64 resumeSeconds(qint64 durationMs, double fraction);

QString tableName(VodPlayerType type);

// The stored fraction of the row; none without a row or a value. The row is followed from then
// on: should the playlist sync replace it, the writes below go to its successor.
QCoro::Task<std::optional<double>> read(AppDatabase &db, VodPlayerType type, QString contentId);
// Writes fraction and time into the row (or the row that replaced it); the number of rows changed.
QCoro::Task<qint64> write(AppDatabase &db, VodPlayerType type, QString contentId, double fraction, QDateTime at);
// The same write as a future (a caller that must wait for it without an event loop).
QFuture<qint64> submitWrite(AppDatabase &db, VodPlayerType type, QString contentId, double fraction, QDateTime at);

} // namespace VodWatchProgress
