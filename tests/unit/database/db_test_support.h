#pragma once

// Helpers shared by the catalogue database tests: awaiting QCoro tasks from a test function,
// catching the database error they fail with, and a database over a temporary file.

#include "data/database/app_database.h"

#include <SQLiteCpp/Database.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>
#include <stdexcept>
#include <variant>

namespace dbtest {

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template<typename T>
struct Outcome {
    std::optional<Stored<T>> value;
    std::optional<DatabaseError> error;
    bool done = false;
};

template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, Outcome<T> *out, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value.emplace();
        } else {
            out->value.emplace(co_await task);
        }
    } catch (const DatabaseError &e) {
        out->error.emplace(e);
    } catch (const std::exception &e) {
        out->error.emplace(DatabaseError::Kind::Internal, QString::fromUtf8(e.what()));
    }
    out->done = true;
    loop->quit();
}

template<typename T>
Outcome<T> settle(QCoro::Task<T> task, int timeoutMs = 30000)
{
    Outcome<T> out;
    QEventLoop loop;
    auto driver = drive(std::move(task), &out, &loop);
    if (!out.done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!out.done) {
        // The driver still points at this frame: waiting longer is the only safe course.
        QTest::qFail("timed out waiting for the database", __FILE__, __LINE__);
        while (!out.done)
            loop.exec();
    }
    return out;
}

// Awaits a task; a database failure fails the running test (and a default value is returned,
// since QtTest does not let exceptions leave a test function).
template<typename T>
Stored<T> wait(QCoro::Task<T> task)
{
    Outcome<T> out = settle(std::move(task));
    if (out.error) {
        QTest::qFail(qPrintable(QStringLiteral("database error: ") + out.error->message()), __FILE__, __LINE__);
        return Stored<T>{};
    }
    return std::move(*out.value);
}

// Awaits a task that must fail; returns its error.
template<typename T>
DatabaseError failure(QCoro::Task<T> task)
{
    Outcome<T> out = settle(std::move(task));
    if (!out.error) {
        QTest::qFail("the statement succeeded but was expected to fail", __FILE__, __LINE__);
        return DatabaseError(DatabaseError::Kind::Internal, QStringLiteral("(no failure)"));
    }
    return *out.error;
}

// A database over "quillmere.sqlite" in a fresh temporary folder.
struct TempDatabase {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;

    explicit TempDatabase(db::ConnectionOptions options = {})
    {
        if (options.filePath.isEmpty())
            options.filePath = path();
        db = std::make_unique<AppDatabase>(AppDatabase::openConnection(std::move(options)));
    }
    QString path() const { return dir.filePath(QStringLiteral("quillmere.sqlite")); }
    AppDatabase &operator*() { return *db; }
    AppDatabase *operator->() { return db.get(); }
};

inline std::string utf8(const QString &s)
{
    return s.toStdString();
}

// All rows of a raw select as text, for compact comparisons.
inline QStringList column(AppDatabase &db, const QString &sql, const db::SqlArgs &args = {})
{
    QStringList out;
    for (const db::SqlRow &row : wait(db.select(sql, args)))
        out << row.at(0).toText();
    return out;
}

// The same for a statement that reads one profile's programme guide (its own file).
inline QStringList guideColumn(AppDatabase &db, const QString &userId, const QString &sql, const db::SqlArgs &args = {})
{
    QStringList out;
    const QList<db::SqlRow> rows = wait(db.read([userId, sql, args](db::Session &s) {
        s.useGuideOf(userId);
        return s.select(sql, args);
    }));
    for (const db::SqlRow &row : rows)
        out << row.at(0).toText();
    return out;
}

} // namespace dbtest
