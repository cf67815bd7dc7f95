// The category loader over a real catalogue file: categories by position, counts from the
// stored rows, the two special categories.
#include "multi_test.h"

#include "data/database/app_database.h"
#include "data/database/queries/category_loader.h"
#include "fake_provider/await_result.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Waits for the coroutine and moves its value out. A failed task ends the whole run through
// qFatal, so this suits only loads that must succeed; a test that expects an error calls
// fake::awaitResult itself.
template <typename T>
T awaited(QCoro::Task<T> task)
{
    auto result = fake::awaitResult(std::move(task));
    if (!result.ok())
        qFatal("task failed");
    return std::move(*result.value);
}

} // namespace

// QtTest runs init before and cleanup after each test slot, so every test has its own database,
// while the directory is shared by all of them.
class TestCategoryLoader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_db;

private slots:
    void init()
    {
        // The file of the previous test is still in the shared directory. Without the removal,
        // user "u" would be inserted a second time and old rows would enter the counts.
        QFile::remove(m_dir.filePath(QStringLiteral("c.sqlite")));
        db::ConnectionOptions options;
        options.filePath = m_dir.filePath(QStringLiteral("c.sqlite"));
        m_db = std::make_unique<AppDatabase>(AppDatabase::openConnection(options));
        fake::awaitResult(m_db->insertUser(UsersCompanion::insert(QStringLiteral("u"), QStringLiteral("U"), 0)));
    }
    // The database object must be gone before the next init removes its file.
    void cleanup() { m_db.reset(); }

    void liveCategoriesWithCounts()
    {
        auto write = m_db->transaction([](db::Session &s) {
            // The ids are not in alphabetical order: "b" gets position 0 and "a" position 1, so
            // the order checked below cannot come from sorting by id or name.
            const QStringList ids{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("never")};
            for (int i = 0; i < ids.size(); ++i) {
                LiveCategoriesCompanion c = LiveCategoriesCompanion::insert(QStringLiteral("u_live_") + ids[i],
                                                                            QStringLiteral("u"), ids[i], ids[i].toUpper());
                c.orderIndex = i;
                c.isLoaded = false;
                // Only "never" has a stored count, 9, and no channel below uses it. The other two
                // start at 0, so their later counts must come from channel rows.
                c.itemCount = i == 2 ? 9 : 0;
                s.insert(c);
            }
            // "uncategorized" has channels but no category row. It still counts in the total: 2
            // for "a", 1 for "b" and 1 for "uncategorized" make 4.
            const QStringList cats{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("uncategorized")};
            for (int i = 0; i < cats.size(); ++i) {
                ChannelsCompanion ch = ChannelsCompanion::insert(QStringLiteral("u_ch_%1").arg(i), QStringLiteral("u"), i,
                                                                 QStringLiteral("C%1").arg(i), cats[i]);
                ch.isFavorite = i == 0;
                s.insert(ch);
            }
        });
        QVERIFY(fake::awaitResult(std::move(write)).ok());

        const CategoryLoadResult<LiveCategory> result = awaited(CategoryLoader::loadLiveCategories(m_db.get(), QStringLiteral("u")));
        QCOMPARE(result.categories.size(), 3);
        QCOMPARE(result.categories[0].categoryId, QStringLiteral("b"));
        QCOMPARE(result.categories[1].categoryId, QStringLiteral("a"));
        QCOMPARE(result.totalCount, 4);
        QCOMPARE(result.favoriteCount, 1);
        QCOMPARE(result.categoryCounts.value(QStringLiteral("a")), 2);
        QCOMPARE(result.categoryCounts.value(QStringLiteral("uncategorized")), 1);

        // Counts replace the stored values only where there are rows: "b" goes from 0 to 1 and
        // becomes loaded. The count for "uncategorized" adds no fourth category.
        const QList<LiveCategory> enriched =
            CategoryLoader::enrichCategoriesWithCounts(result.categoryCounts, result.categories);
        QCOMPARE(enriched.size(), 3);
        QCOMPARE(enriched[0].itemCount, 1);
        QVERIFY(enriched[0].isLoaded);
        QCOMPARE(enriched[1].itemCount, 2);
        QVERIFY(enriched[1].isLoaded);
        // No rows: the stored count and flag stay, so a browser knows it was never loaded.
        QCOMPARE(enriched[2].itemCount, 9);
        QVERIFY(!enriched[2].isLoaded);

        const QList<SpecialCategory> specials =
            CategoryLoader::createSpecialCategories(ContentType::Live, result.favoriteCount, result.totalCount);
        QCOMPARE(specials[0].categoryId, QStringLiteral("favourites"));
        QCOMPARE(specials[0].itemCount, 1);
        QCOMPARE(specials[1].name, QStringLiteral("All Channels"));
        QCOMPARE(specials[1].itemCount, 4);
    }

    void emptySectionsGiveZeroCounts()
    {
        // Only the user exists here. Empty tables must give a successful, empty result, since
        // awaited would abort on an error.
        const auto vod = awaited(CategoryLoader::loadVodCategories(m_db.get(), QStringLiteral("u")));
        QVERIFY(vod.categories.isEmpty());
        QCOMPARE(vod.totalCount, 0);
        QCOMPARE(vod.favoriteCount, 0);
        const auto series = awaited(CategoryLoader::loadSeriesCategories(m_db.get(), QStringLiteral("u")));
        QVERIFY(series.categoryCounts.isEmpty());
        QCOMPARE(CategoryLoader::createSpecialCategories(ContentType::Series, 0, 0)[1].itemCount, 0);
    }

    void aFailedQueryFailsTheLoad()
    {
        // With the connection closed the query cannot run. The error has to reach the caller as a
        // DatabaseError, not as an empty list that looks like a section without content.
        m_db->close();
        const auto result = fake::awaitResult(CategoryLoader::loadLiveCategories(m_db.get(), QStringLiteral("u")));
        QVERIFY(!result.ok());
        QVERIFY(result.errorAs<DatabaseError>().has_value());
    }
};

QM_TEST_CLASS(TestCategoryLoader)
#include "tst_category_loader.moc"
