/*
 * Lets a test run the guide grid against a real database file while deciding what time it is,
 * which reads fail and in which order held reads finish. The add and set methods wait for their
 * writes, so rows are stored when they return. dependencies() then wraps the database's queries in
 * lambdas that record each call, and notifier() builds a grid on them. Profile, clock and failure
 * flag are read from the fixture at each call, so changing a field also affects a grid that
 * already exists. Those lambdas hold the fixture's address: it must stay in place and outlive its
 * notifiers.
 */
#pragma once

// A catalogue file for the guide grid: a profile with categories, channels (guide ids, favourites,
// adult names) and programmes at known times, the settings over a preferences file, and the
// grid's notifier over them with the test's clock. The window and search queries are counted
// and can be held at a gate.
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "catalogue_support.h"
#include "task_support.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace gridtest {

using testsupport::awaited;

inline User makeProfile(const QString &id)
{
    User user;
    user.id = id;
    user.name = id;
    user.accountType = AccountType::M3u;
    return user;
}

// The wall time is taken in the process's own zone, so at(2026, 3, 14, 20) is 19:00 UTC in the
// zone the grid tests require.
inline QDateTime at(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Channels and programmes are joined by this id alone, so addChannels() and addGuide() must both
// take it from here.
inline QString guideOf(int channel)
{
    return QStringLiteral("g%1.tv").arg(channel);
}

// Members are destroyed in reverse order: settings before the preferences it was built on, and the
// database before the temporary directory that holds its file.
struct GridFixture {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<SettingsService> settings;
    std::optional<User> active = makeProfile(QStringLiteral("p1"));
    QDateTime now = at(2026, 3, 14, 20, 10);

    // Counters and gates of the queries.
    int windowQueries = 0;
    // Like windowQueries, it goes up before the query reaches its gate, so a test can wait until a
    // held query has begun.
    int searchQueries = 0;
    int channelLookups = 0;
    QList<QStringList> windowIds;
    // The bounds as the query receives them: in stored time, with the guide time offset already
    // taken off.
    QList<std::pair<QDateTime, QDateTime>> windowBounds;
    QList<std::pair<QDateTime, QDateTime>> searchBounds;
    // The flag is shared so that a query keeps the one it started with. Setting it to true holds
    // queries; putting a new flag here lets later ones pass while the earlier one still waits on
    // the old.
    std::shared_ptr<bool> holdWindow = std::make_shared<bool>(false);
    std::shared_ptr<bool> holdSearch = std::make_shared<bool>(false);
    // Makes the window, search and category reads throw. The lookup by guide id ignores it.
    bool failReads = false;

    GridFixture()
    {
        database = testsupport::openCatalogue(dir.filePath(QStringLiteral("grid.sqlite")));
        database->setClock([this] { return now; });
        preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
        settings = std::make_unique<SettingsService>(*preferences);
    }

    void addCategory(const QString &user, const QString &categoryId, const QString &name, int order)
    {
        LiveCategoriesCompanion c = LiveCategoriesCompanion::insert(user + QStringLiteral("_cat_") + categoryId, user,
                                                                    categoryId, name);
        c.orderIndex = order;
        awaited(database->upsert(c));
    }

    // Channels `first` .. `first + count - 1` of a category, each with guide id g<n>.tv.
    void addChannels(const QString &user, const QString &categoryId, int first, int count,
                     std::function<QString(int)> name = {}, bool withGuide = true)
    {
        QList<ChannelsCompanion> rows;
        for (int i = first; i < first + count; ++i) {
            ChannelsCompanion c = ChannelsCompanion::insert(
                user + QStringLiteral("_ch_%1").arg(i), user, i,
                name ? name(i) : QStringLiteral("Channel %1").arg(i), categoryId);
            // The order follows the number, so with `first` 0 the row index in the grid equals the
            // channel number, which the tests rely on.
            c.orderIndex = i;
            if (withGuide)
                c.epgChannelId = guideOf(i);
            c.streamUrl = QStringLiteral("http://127.0.0.1:9/live/%1.ts").arg(i);
            rows.append(c);
        }
        db::Batch batch;
        batch.upsertAll(rows);
        awaited(database->runBatch(std::move(batch)));
    }

    void setFavourite(const QString &user, int channel)
    {
        awaited(database->execute(QStringLiteral("UPDATE channels SET is_favorite = 1 WHERE id = ?"),
                                  {user + QStringLiteral("_ch_%1").arg(channel)}));
    }

    void addProgramme(const QString &user, const QString &guideId, const QString &title, const QDateTime &start,
                      int minutes, std::optional<QString> description = std::nullopt)
    {
        // The row id is made of user, guide id and start in epoch seconds, so two programmes of
        // one guide id need different starts to be separate rows.
        EpgProgramsCompanion p = EpgProgramsCompanion::insert(
            user + u'_' + guideId + u'_' + QString::number(start.toSecsSinceEpoch()), user, guideId, title, start,
            start.addSecs(qint64(minutes) * 60));
        if (description)
            p.description = *description;
        awaited(database->upsert(p));
    }

    // Back-to-back programmes of `minutes` for channels first..first+count-1 from `from` to `to`.
    void addGuide(const QString &user, int first, int count, const QDateTime &from, const QDateTime &to, int minutes)
    {
        QList<EpgProgramsCompanion> rows;
        for (int c = first; c < first + count; ++c) {
            // Steps are elapsed minutes and `to` is exclusive: 18:00 to 02:00 in steps of 30 gives
            // 16 programmes, the last starting at 01:30. A last programme may end after `to`.
            for (QDateTime t = from; t < to; t = t.addSecs(qint64(minutes) * 60)) {
                rows.append(EpgProgramsCompanion::insert(
                    user + u'_' + guideOf(c) + u'_' + QString::number(t.toSecsSinceEpoch()), user, guideOf(c),
                    QStringLiteral("Show %1 at %2").arg(c).arg(t.toString(QStringLiteral("HH:mm"))), t,
                    t.addSecs(qint64(minutes) * 60)));
            }
        }
        db::Batch batch;
        batch.upsertAll(rows);
        awaited(database->runBatch(std::move(batch)));
    }

    EpgGridNotifier::Dependencies dependencies()
    {
        EpgGridNotifier::Dependencies deps;
        deps.queries = EpgGridNotifier::Queries::of(database.get());
        // Copied before the member is replaced; a wrapper that called deps.queries.window would
        // call itself.
        const auto realWindow = deps.queries.window;
        // Arguments come by value because the coroutine can suspend at the gate, when references
        // to the caller's values might no longer hold.
        deps.queries.window = [this, realWindow](QString user, QDateTime from, QDateTime to,
                                                 QStringList ids) -> QCoro::Task<QList<EpgProgram>> {
            ++windowQueries;
            windowIds.append(ids);
            windowBounds.append({from, to});
            const std::shared_ptr<bool> hold = holdWindow;
            // Sleeping between checks gives control back to the event loop, so the test can go on
            // and open the gate.
            while (*hold)
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            // Checked after the gate, so a read that is being held can still be made to fail.
            if (failReads)
                throw std::runtime_error("disk I/O error");
            QCoro::Task<QList<EpgProgram>> read = realWindow(user, from, to, ids);
            co_return co_await read;
        };
        const auto realSearch = deps.queries.search;
        deps.queries.search = [this, realSearch](QString user, QString text, QDateTime from,
                                                 QDateTime to) -> QCoro::Task<QList<EpgProgram>> {
            ++searchQueries;
            searchBounds.append({from, to});
            const std::shared_ptr<bool> hold = holdSearch;
            while (*hold)
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            if (failReads)
                throw std::runtime_error("disk I/O error");
            QCoro::Task<QList<EpgProgram>> read = realSearch(user, text, from, to);
            co_return co_await read;
        };
        const auto realLookup = deps.queries.channelsByGuideIds;
        deps.queries.channelsByGuideIds = [this, realLookup](QString user, QStringList ids) {
            ++channelLookups;
            return realLookup(std::move(user), std::move(ids));
        };
        const auto realCategories = deps.queries.categories;
        deps.queries.categories = [this, realCategories](QString user) -> QCoro::Task<QList<LiveCategory>> {
            if (failReads)
                throw std::runtime_error("disk I/O error");
            QCoro::Task<QList<LiveCategory>> read = realCategories(user);
            co_return co_await read;
        };
        deps.activeProfile = [this] { return active; };
        deps.settings = settings.get();
        deps.clock = [this] { return now; };
        deps.viewportDebounceMs = 10;
        return deps;
    }

    std::unique_ptr<EpgGridNotifier> notifier() { return std::make_unique<EpgGridNotifier>(dependencies()); }
};

template <typename F>
bool spinUntil(F done, int timeoutMs = 5000)
{
    return testsupport::spinUntil(std::move(done), timeoutMs);
}

} // namespace gridtest
