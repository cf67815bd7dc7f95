#pragma once

// A catalogue file with programme rows of two profiles, and a now/next cache over it whose
// active profile and clock the test sets.
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "catalogue_support.h"
#include "task_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::awaited;

inline User profile(const QString &id, AccountType type = AccountType::M3u)
{
    User user;
    user.id = id;
    user.name = id;
    user.accountType = type;
    return user;
}

struct EpgFixture {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> database;
    std::optional<User> active = profile(QStringLiteral("p1"));
    // The test's "now": the catalogue's queries and the cache read it.
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(20, 10, 0));

    EpgFixture()
    {
        database = testsupport::openCatalogue(dir.filePath(QStringLiteral("epg.sqlite")));
        database->setClock([this] { return now; });
    }

    // A programme of `minutes` starting `offsetMinutes` from now.
    void addProgramme(const QString &userId, const QString &guideId, const QString &title, int offsetMinutes,
                      int minutes)
    {
        const QDateTime start = now.addSecs(qint64(offsetMinutes) * 60);
        EpgProgramsCompanion row = EpgProgramsCompanion::insert(
            userId + u'_' + guideId + u'_' + QString::number(offsetMinutes), userId, guideId, title, start,
            start.addSecs(qint64(minutes) * 60));
        awaited(database->upsert(row));
    }

    EpgNotifier::Dependencies dependencies()
    {
        EpgNotifier::Dependencies deps;
        deps.queries = EpgNotifier::GuideQueries::of(database.get());
        deps.activeProfile = [this] { return active; };
        deps.clock = [this] { return now; };
        return deps;
    }
};

// Events until `done` holds or the time is up.
template <typename F>
bool spinUntil(F done, int timeoutMs = 5000)
{
    return testsupport::spinUntil(std::move(done), timeoutMs);
}
