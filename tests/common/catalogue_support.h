#pragma once

// A real catalogue file for a fixture, and faults of the fake provider in one call.
#include "data/database/app_database.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"

#include <QStringList>

#include <memory>

namespace testsupport {

// The eleven tables whose rows belong to one profile.
inline const QStringList &profileTables()
{
    static const QStringList tables{QStringLiteral("live_categories"), QStringLiteral("vod_categories"),
                                    QStringLiteral("series_categories"), QStringLiteral("channels"),
                                    QStringLiteral("vods"),            QStringLiteral("series"),
                                    QStringLiteral("episodes"),        QStringLiteral("epg_programs"),
                                    QStringLiteral("favorites"),       QStringLiteral("watch_history"),
                                    QStringLiteral("sync_status")};
    return tables;
}

// Adds `rows` rows of the profile to each of the eleven tables: every NOT NULL column filled
// (integers 1, reals 0.5, texts naming the row),
// ids "<userId>_<table>_<n>". Runs on the database thread in one transaction (the guide's rows
// in the profile's own guide file).
inline void fillEveryProfileTable(AppDatabase &database, const QString &userId, int rows = 2)
{
    QCoro::Task<void> filling = database.transaction([userId, rows](db::Session &catalogue) {
        for (const QString &table : profileTables()) {
            db::Session &s = table == QLatin1String("epg_programs") ? catalogue.guide(userId) : catalogue;
            const QList<db::SqlRow> columns = s.select(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
            for (int n = 1; n <= rows; ++n) {
                QStringList names;
                QStringList marks;
                db::SqlArgs args;
                for (const db::SqlRow &column : columns) {
                    const QString name = column.value(u"name").toText();
                    const QString type = column.value(u"type").toText().toUpper();
                    const bool required = column.value(u"notnull").toInteger() != 0;
                    if (name == QLatin1String("id"))
                        args.emplace_back(QStringLiteral("%1_%2_%3").arg(userId, table).arg(n));
                    else if (name == QLatin1String("user_id"))
                        args.emplace_back(userId);
                    else if (!required)
                        continue;
                    else if (type.contains(QLatin1String("INT")))
                        args.emplace_back(qint64(1)); // also a valid truth value
                    else if (type.contains(QLatin1String("REAL")))
                        args.emplace_back(0.5);
                    else
                        args.emplace_back(QStringLiteral("%1 %2").arg(table).arg(n));
                    names << u'"' + name + u'"';
                    marks << QStringLiteral("?");
                }
                s.execute(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)").arg(table, names.join(u','), marks.join(u',')),
                          args);
            }
        }
    });
    const auto filled = fake::awaitResult(std::move(filling));
    if (!filled.ok()) {
        try {
            std::rethrow_exception(filled.error);
        } catch (const std::exception &e) {
            qFatal("profile rows not written: %s", e.what());
        }
    }
}

// Every row of the profile in the eleven tables and its users row, as text in a fixed order:
// equal dumps mean identical rows.
inline QString dumpProfile(AppDatabase &database, const QString &userId)
{
    // On the reading connection, which reads the profile's own guide (or none).
    QCoro::Task<QString> dumping = database.read([userId](db::Session &s) {
        s.useGuideOf(userId);
        QString text;
        const auto dumpRows = [&text](const QString &title, const QList<db::SqlRow> &rows) {
            text += QStringLiteral("## ") + title + u'\n';
            for (const db::SqlRow &row : rows) {
                QStringList cells;
                const QStringList names = row.columnNames();
                for (int i = 0; i < row.size(); ++i)
                    cells << names.value(i) + u'=' + row.at(i).debugText();
                text += cells.join(u'|') + u'\n';
            }
        };
        dumpRows(QStringLiteral("users"), s.select(QStringLiteral("SELECT * FROM users WHERE id = ?"), {userId}));
        for (const QString &table : profileTables())
            dumpRows(table, s.select(QStringLiteral("SELECT * FROM \"%1\" WHERE user_id = ? ORDER BY id").arg(table),
                                     {userId}));
        return text;
    });
    auto result = fake::awaitResult(std::move(dumping));
    if (!result.ok())
        qFatal("profile not readable");
    return *result.value;
}

// Rows of the profile across the eleven tables.
inline qint64 profileRowCount(AppDatabase &database, const QString &userId)
{
    QCoro::Task<qint64> counting = database.read([userId](db::Session &s) {
        s.useGuideOf(userId);
        qint64 n = 0;
        for (const QString &table : profileTables())
            n += s.selectValue(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE user_id = ?").arg(table), {userId})
                     ->toInteger();
        return n;
    });
    auto result = fake::awaitResult(std::move(counting));
    if (!result.ok())
        qFatal("profile rows not countable");
    return *result.value;
}

inline std::unique_ptr<AppDatabase> openCatalogue(const QString &filePath)
{
    db::ConnectionOptions connection;
    connection.filePath = filePath;
    return std::make_unique<AppDatabase>(AppDatabase::openConnection(connection));
}

inline void addFault(fake::FakeProvider &provider, const QString &path, const QString &action, fake::FaultKind kind,
                     int status = 0, int times = -1)
{
    fake::Fault fault;
    fault.path = path;
    fault.action = action;
    fault.kind = kind;
    fault.status = status;
    fault.times = times;
    provider.addFault(fault);
}

} // namespace testsupport
