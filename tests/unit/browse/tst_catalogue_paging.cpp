// The paging of a catalogue list: generations, one next page at a time, short pages ending the
// list, stale replies dropped, failures.
#include "multi_test.h"

#include "presentation/widgets/browse/catalogue_paging.h"

#include <QtTest>

class TestCataloguePaging : public QObject {
    Q_OBJECT

private slots:
    // 2,500 rows in pages of 1,000: offsets 0, 1000, 2000 and no fourth request; exactly 1,000
    // rows: one empty next page.
    void pagesUntilAShortOne_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("offsets");
        QTest::newRow("2,500 rows") << 2500 << QList<int>{0, 1000, 2000};
        QTest::newRow("exactly 1,000") << 1000 << QList<int>{0, 1000};
        QTest::newRow("none") << 0 << QList<int>{0};
        QTest::newRow("999") << 999 << QList<int>{0};
    }

    void pagesUntilAShortOne()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, offsets);
        CataloguePaging paging(1000);
        QList<int> asked;
        std::optional<CataloguePaging::Ticket> ticket = paging.beginReset();
        while (ticket) {
            asked.append(ticket->offset);
            QVERIFY(!paging.beginNext()); // one load at a time
            paging.pageArrived(*ticket, std::clamp(rows - ticket->offset, 0, 1000));
            QVERIFY(!paging.isLoading() && !paging.isLoadingMore());
            ticket = paging.beginNext();
        }
        QCOMPARE(asked, offsets);
        QCOMPARE(paging.offset(), rows);
        QVERIFY(!paging.hasMore());
    }

    // A reset while a next page is in flight: the old reply is dropped, and the flag of the old
    // next page does not keep the new list from paging.
    void resetDropsOlderReplies()
    {
        CataloguePaging paging(10);
        const CataloguePaging::Ticket first = paging.beginReset();
        paging.pageArrived(first, 10);
        const std::optional<CataloguePaging::Ticket> next = paging.beginNext();
        QVERIFY(next && next->offset == 10);
        const CataloguePaging::Ticket again = paging.beginReset();
        QVERIFY(!paging.isCurrent(first));
        QVERIFY(!paging.isCurrent(*next));
        QVERIFY(paging.isCurrent(again));
        QVERIFY(!paging.isLoadingMore());
        paging.pageArrived(*next, 3); // stale: changes nothing
        QVERIFY(paging.hasMore());
        QCOMPARE(paging.offset(), 0);
        QVERIFY(paging.isLoading());
        paging.pageArrived(again, 10);
        const std::optional<CataloguePaging::Ticket> fresh = paging.beginNext();
        QVERIFY(fresh && fresh->offset == 10 && fresh->generation == again.generation);
        // An older first page arriving after a newer one changes nothing either.
        paging.pageArrived(first, 2);
        QCOMPARE(paging.offset(), 10);
    }

    void failures()
    {
        CataloguePaging paging(10);
        const CataloguePaging::Ticket first = paging.beginReset();
        paging.pageArrived(first, 10);
        // A failed next page may be asked for again.
        const std::optional<CataloguePaging::Ticket> next = paging.beginNext();
        QVERIFY(next);
        paging.failed(*next);
        QVERIFY(paging.hasMore() && !paging.isLoadingMore());
        QVERIFY(paging.beginNext());
        // A failed first page ends the list until the next reset.
        const CataloguePaging::Ticket second = paging.beginReset();
        paging.failed(second);
        QVERIFY(!paging.isLoading() && !paging.hasMore());
        QVERIFY(!paging.beginNext());
        // A stale failure changes nothing.
        const CataloguePaging::Ticket third = paging.beginReset();
        paging.failed(second);
        QVERIFY(paging.isLoading() && paging.hasMore());
        // clear(): nothing loading, everything in flight stale.
        paging.clear();
        QVERIFY(!paging.isCurrent(third));
        QVERIFY(!paging.isLoading() && paging.hasMore() && paging.offset() == 0);
    }
};

QM_TEST_CLASS(TestCataloguePaging)
#include "tst_catalogue_paging.moc"
