#pragma once

#include "data/database/connection/database_connection.h"
#include "data/database/schema/column_def.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AppDatabase;

// A select that runs again after every write through the database to one of its tables:
// it delivers its first result as soon as it has run, then a new one after each change notice
// (one per statement, transaction or batch). Notices that arrive while it runs coalesce into
// one more run. Results and failures arrive on the thread that owns the object.
class WatchedQueryBase : public QObject {
    Q_OBJECT
public:
    ~WatchedQueryBase() override;

    db::TableSet tables() const { return m_tables; }
    // How many results have been delivered.
    int deliveries() const { return m_deliveries; }

signals:
    void updated();
    void failed(const QString &message);

protected:
    WatchedQueryBase(AppDatabase *database, db::TableSet tables, QObject *parent);
    db::DatabaseConnection &connection() const;
    void start();
    // Submits the query; the subclass calls finished() when its future is done.
    virtual void submitQuery() = 0;
    // Delivers the new result (no error) or the failure.
    void finished(const std::optional<QString> &error);

private:
    void onTablesChanged(db::TableSet tables);

    QPointer<AppDatabase> m_database;
    db::TableSet m_tables;
    bool m_running = false;
    bool m_dirty = false;
    int m_deliveries = 0;
};

template<typename T>
class WatchedQuery final : public WatchedQueryBase {
public:
    using Query = std::function<T(db::Session &)>;

    WatchedQuery(AppDatabase *database, db::TableSet tables, Query query, QObject *parent = nullptr)
        : WatchedQueryBase(database, tables, parent), m_query(std::move(query))
    {
        start();
    }

    bool hasValue() const { return m_value.has_value(); }
    // The latest result; only valid when hasValue().
    const T &value() const { return *m_value; }

protected:
    void submitQuery() override
    {
        auto *watcher = new QFutureWatcher<T>(this);
        QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            std::optional<QString> error;
            try {
                m_value = watcher->result();
            } catch (const DatabaseError &e) {
                error = e.safeMessage();
            } catch (...) {
                error = QStringLiteral("The query failed.");
            }
            finished(error);
        });
        watcher->setFuture(connection().submit(m_query));
    }

private:
    Query m_query;
    std::optional<T> m_value;
};
