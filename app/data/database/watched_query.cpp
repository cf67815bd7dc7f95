/*
 * Runs one query at a time and folds change notices into reruns with two flags. start() clears
 * m_dirty before submitting, a notice during the run sets it, and finished() then starts once
 * more.
 */
#include "data/database/watched_query.h"

#include "data/database/app_database.h"

WatchedQueryBase::WatchedQueryBase(AppDatabase *database, db::TableSet tables, QObject *parent)
    : QObject(parent), m_database(database), m_tables(tables)
{
    connect(database, &AppDatabase::tablesChanged, this, &WatchedQueryBase::onTablesChanged);
}

WatchedQueryBase::~WatchedQueryBase() = default;

db::DatabaseConnection &WatchedQueryBase::connection() const
{
    return m_database->readConnection();
}

void WatchedQueryBase::start()
{
    if (!m_database)
        return;
    m_running = true;
    m_dirty = false;
    submitQuery();
}

void WatchedQueryBase::finished(const std::optional<QString> &error)
{
    m_running = false;
    // A slot connected to either signal may delete this object, so m_dirty is read only while self
    // is still non-null.
    QPointer<WatchedQueryBase> self(this);
    if (error) {
        emit failed(*error);
    } else {
        ++m_deliveries;
        emit updated();
    }
    if (self && m_dirty)
        start();
}

void WatchedQueryBase::onTablesChanged(db::TableSet tables)
{
    if (!tables.intersects(m_tables))
        return;
    if (m_running) {
        m_dirty = true;
        return;
    }
    start();
}
