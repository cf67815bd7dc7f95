#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class AppDatabase;
namespace db {
class TableSet;
}

// The active profile's favourite content ids in memory, for the live player's quick
// isFavorite(). It reads and writes through the database's transactional toggle, so a
// toggle here sets the content row's is_favorite and its "<userId>_fav_<kind>_<rowId>" row
// together; and it reloads its set on every change notice of the favourites table, so a
// toggle made elsewhere shows here too.
class FavoritesService : public QObject {
    Q_OBJECT
public:
    explicit FavoritesService(AppDatabase *database, QObject *parent = nullptr);
    ~FavoritesService() override;

    // The profile whose favourites are held; an empty id means none. A change empties the
    // set and loads the new profile's ids.
    void setProfile(const QString &profileId);
    QString profileId() const { return m_profileId; }

    // Loads the set once (nothing without a profile). A failed load keeps the previous set
    // and still counts as initialised. Never throws.
    QCoro::Task<void> initialize();
    bool isInitialized() const { return m_initialized; }

    // Synchronous: whether the id is in the set. False for everything before the first load.
    bool isFavorite(const QString &contentId) const { return m_ids.contains(contentId); }
    QSet<QString> favorites() const { return m_ids; }

    // Flips the favourite state of a channel, movie or series row of the profile and answers
    // the state after the call; on a failure, or for an id that matches no row of the profile,
    // it answers the previous state and changes nothing. Never throws.
    QCoro::Task<bool> toggleFavorite(QString contentId);

    // Stops listening; later changes are no longer followed.
    void dispose();

signals:
    void favoritesChanged(const QSet<QString> &favorites);

private:
    QCoro::Task<void> reload();
    void onTablesChanged(db::TableSet tables);
    void replaceSet(const QSet<QString> &ids);

    QPointer<AppDatabase> m_database;
    QString m_profileId;
    QSet<QString> m_ids;
    bool m_initialized = false;
    bool m_disposed = false;
    quint64 m_generation = 0; // bumped by every profile change; stale loads are dropped
};
