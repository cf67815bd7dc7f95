/*
 * Converts playback times into a stored fraction of the whole and moves that fraction in and out
 * of the movie or episode row. Callers filter ids with tracksProgress(), get a value from
 * fraction() and hand it to write() or submitWrite(), which queue the same job from writeJob(). On
 * the next opening read() returns the value, isResumable() judges it and resumeSeconds() turns it
 * back into a position. Reads and writes share the database's record of replaced rows.
 */
#include "presentation/screens/player/vod_watch_progress.h"

#include "data/database/app_database.h"

#include <algorithm>
#include <functional>
#include <cmath>

namespace VodWatchProgress {

namespace {

db::TableId tableIdOf(VodPlayerType type)
{
    return type == VodPlayerType::Episodes ? db::TableId::Episodes : db::TableId::Vods;
}

db::TableSet tableOf(VodPlayerType type)
{
    return db::TableSet(tableIdOf(type));
}

QString updateSql(VodPlayerType type)
{
    // The table name is pasted in because SQL placeholders bind values, not identifiers; it comes
    // from two fixed literals.
    return QStringLiteral("UPDATE %1 SET watch_progress = ?, last_watched_at = ? WHERE id = ?").arg(tableName(type));
}

// The write as a job of the user's connection: a row the playlist sync replaced meanwhile gets it
// through its successor.
std::function<qint64(db::Session &)> writeJob(AppDatabase &db, VodPlayerType type, QString contentId, double fraction,
                                              QDateTime at)
{
    std::shared_ptr<db::ReplacedRows> replaced = db.replacedRows();
    // Registered before the job is queued, so a replacement that happens while the job waits can
    // still be traced.
    replaced->keep(tableIdOf(type), contentId);
    return [sql = updateSql(type), type, contentId = std::move(contentId), fraction, at = std::move(at),
            replaced = std::move(replaced)](db::Session &s) {
        const qint64 rows = s.execute(sql, {fraction, at, contentId}, tableOf(type));
        if (rows > 0)
            return rows;
        const std::optional<QString> successor = replaced->successor(tableIdOf(type), contentId);
        return successor ? s.execute(sql, {fraction, at, *successor}, tableOf(type)) : rows;
    };
}

} // namespace

bool tracksProgress(const std::optional<QString> &contentId)
{
    if (!contentId || contentId->isEmpty())
        return false;
    return !contentId->startsWith(QLatin1String("local_")) && !contentId->startsWith(QLatin1String("network_"));
}

std::optional<double> fraction(qint64 positionMs, qint64 durationMs)
{
    // Integer division drops the milliseconds on both sides. A position of 30500 ms in 3000000 ms
    // gives 30 / 3000 = 0.01, which is stored because the test below is strict, yet isResumable()
    // refuses it.
    const qint64 duration = durationMs / 1000;
    if (duration < 1)
        return std::nullopt;
    const qint64 position = std::max<qint64>(0, positionMs / 1000);
    const double value = std::min(1.0, double(position) / double(duration));
    if (value < kMinFraction)
        return std::nullopt;
    return value;
}

bool isResumable(double fraction)
{
    return fraction > kMinFraction && fraction < kResumeLimit;
}

qint64 resumeSeconds(qint64 durationMs, double fraction)
{
    // For 5400000 ms and 0.5 this is 5400 x 0.5 = 2700 seconds.
    return qint64(std::llround(double(durationMs / 1000) * fraction));
}

QString tableName(VodPlayerType type)
{
    return type == VodPlayerType::Episodes ? QStringLiteral("episodes") : QStringLiteral("vods");
}

QCoro::Task<std::optional<double>> read(AppDatabase &db, VodPlayerType type, QString contentId)
{
    // The title's later writes find it should a sync replace its row.
    db.replacedRows()->keep(tableIdOf(type), contentId);
    db::SqlArgs args{db::SqlValue(contentId)};
    QCoro::Task<QList<db::SqlRow>> reading =
        db.select(QStringLiteral("SELECT watch_progress FROM %1 WHERE id = ?").arg(tableName(type)), std::move(args));
    const QList<db::SqlRow> rows = co_await reading;
    if (rows.isEmpty())
        co_return std::nullopt;
    const db::SqlValue value = rows.first().value(u"watch_progress");
    if (value.isNull())
        co_return std::nullopt;
    co_return value.toReal();
}

QCoro::Task<qint64> write(AppDatabase &db, VodPlayerType type, QString contentId, double fraction, QDateTime at)
{
    return db.run(writeJob(db, type, std::move(contentId), fraction, std::move(at)));
}

QFuture<qint64> submitWrite(AppDatabase &db, VodPlayerType type, QString contentId, double fraction, QDateTime at)
{
    return db.submit(writeJob(db, type, std::move(contentId), fraction, std::move(at)), db::JobMode::Plain);
}

} // namespace VodWatchProgress
