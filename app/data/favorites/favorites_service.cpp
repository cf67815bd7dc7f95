/*
 * Keeps the favourite ids of one profile in a memory set and follows the database behind it. Loads
 * and toggles suspend while the database works, and both carry the profile's generation along, so
 * that a result for a profile left meanwhile does not reach the set. The set is replaced in one
 * place only, which tells listeners just when its contents differ.
 */
#include "data/favorites/favorites_service.h"

#include "core/logging/app_logger.h"
#include "data/database/app_database.h"

using namespace Qt::StringLiterals;

FavoritesService::FavoritesService(AppDatabase *database, QObject *parent)
    : QObject(parent), m_database(database)
{
    if (database)
        connect(database, &AppDatabase::tablesChanged, this, &FavoritesService::onTablesChanged);
}

FavoritesService::~FavoritesService() = default;

void FavoritesService::setProfile(const QString &profileId)
{
    if (profileId == m_profileId)
        return;
    m_profileId = profileId;
    // Outdates every load and toggle still suspended: a load begun at generation 1 finds 2 when it
    // resumes and drops its ids.
    ++m_generation;
    m_initialized = false;
    replaceSet({});
    if (!m_profileId.isEmpty() && !m_disposed)
        initialize();
}

QCoro::Task<void> FavoritesService::initialize()
{
    if (m_initialized || m_profileId.isEmpty() || m_disposed)
        co_return;
    QPointer<FavoritesService> self(this);
    QCoro::Task<void> load = reload();
    co_await load;
    if (self)
        m_initialized = true;
}

QCoro::Task<void> FavoritesService::reload()
{
    if (!m_database || m_profileId.isEmpty())
        co_return;
    QPointer<FavoritesService> self(this);
    const quint64 generation = m_generation;
    try {
        // Tasks are made before co_await: GCC 12 may destroy temporaries of a co_await
        // expression twice.
        QCoro::Task<QSet<QString>> load = m_database->getFavoriteContentIds(m_profileId);
        const QSet<QString> ids = co_await load;
        // `self` is tested first, because the service may have been destroyed during the wait and
        // its members could not be read then.
        if (!self || self->m_generation != generation || self->m_disposed)
            co_return;
        replaceSet(ids);
    } catch (const DatabaseError &e) {
        // The set keeps its previous contents.
        if (self)
            QM_LOG(Warning, Database, "FavoritesService", u"Loading favourites failed: "_s + e.safeMessage());
    } catch (...) {
    }
}

QCoro::Task<bool> FavoritesService::toggleFavorite(QString contentId)
{
    if (m_profileId.isEmpty() || !m_database || m_disposed)
        co_return false;
    const bool previous = m_ids.contains(contentId);
    const QString profileId = m_profileId;
    const quint64 generation = m_generation;
    QPointer<FavoritesService> self(this);
    try {
        QCoro::Task<std::optional<bool>> toggle = m_database->toggleFavoriteByContentId(profileId, contentId);
        const std::optional<bool> state = co_await toggle;
        if (!self || !state)
            co_return previous;
        // After a profile change the set belongs to another profile, so it is left alone; the
        // caller still gets the state that was stored.
        if (self->m_generation == generation) {
            QSet<QString> ids = self->m_ids;
            if (*state)
                ids.insert(contentId);
            else
                ids.remove(contentId);
            self->replaceSet(ids);
        }
        co_return *state;
    } catch (const DatabaseError &e) {
        if (self)
            QM_LOG(Warning, Database, "FavoritesService", u"Toggling a favourite failed: "_s + e.safeMessage());
    } catch (...) {
    }
    co_return previous;
}

void FavoritesService::dispose()
{
    m_disposed = true;
    if (m_database)
        disconnect(m_database, nullptr, this, nullptr);
}

void FavoritesService::onTablesChanged(db::TableSet tables)
{
    if (m_disposed || m_profileId.isEmpty() || !tables.contains(db::TableId::Favorites))
        return;
    // A QCoro task starts at once and runs on without being awaited; reload() catches its own
    // exceptions, so dropping the task loses none.
    reload();
}

void FavoritesService::replaceSet(const QSet<QString> &ids)
{
    // A toggle also triggers a reload through the table notice; an equal set ends here, so
    // listeners hear of one change once.
    if (ids == m_ids)
        return;
    m_ids = ids;
    emit favoritesChanged(m_ids);
}
