// The poster grid's model: rows from movie and series records, later pages as inserted rows, a
// favourite change as one changed row.
#include "multi_test.h"

#include "presentation/widgets/browse/title_grid_model.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Ids follow the number, so titles(1000, 1000) gives t1000 to t1999. Pages appended in order
// therefore put title tN in row N, which the row checks rely on.
QList<GridTitle> titles(int from, int count)
{
    QList<GridTitle> out;
    for (int i = from; i < from + count; ++i) {
        GridTitle t;
        t.id = QStringLiteral("t%1").arg(i);
        t.name = QStringLiteral("Title %1").arg(i);
        out.append(t);
    }
    return out;
}

} // namespace

class TestTitleGridModel : public QObject {
    Q_OBJECT

private slots:
    // The movie has every field under test filled in, the series only id and name, so row 1 shows
    // how missing values come out.
    void rowsFromRecords()
    {
        Vod movie;
        movie.id = QStringLiteral("m1");
        movie.name = QStringLiteral("<b>x</b>");
        movie.coverUrl = QStringLiteral("http://127.0.0.1/p.jpg");
        movie.rating = 7.5;
        movie.releaseDate = QStringLiteral("2019-05-01");
        movie.addedAt = QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
        movie.isFavorite = true;
        SeriesTableData show;
        show.id = QStringLiteral("s1");
        show.name = QStringLiteral("Show");
        TitleGridModel model;
        model.replaceAll({GridTitle::of(movie), GridTitle::of(show)});
        const auto value = [&](int row, int role) { return model.data(model.index(row), role); };
        QCOMPARE(value(0, TitleGridModel::NameRole).toString(), QStringLiteral("<b>x</b>"));
        QCOMPARE(value(0, TitleGridModel::RatingRole).toDouble(), 7.5);
        QCOMPARE(value(0, TitleGridModel::ReleaseDateRole).toString(), QStringLiteral("2019-05-01"));
        // The record's date is optional, hence the dereference; it was set above.
        QCOMPARE(value(0, TitleGridModel::AddedAtRole).toDateTime(), *movie.addedAt);
        QVERIFY(value(0, TitleGridModel::IsFavoriteRole).toBool());
        // Absent values: no rating, no date, no cover.
        QVERIFY(!value(1, TitleGridModel::RatingRole).isValid());
        QVERIFY(!value(1, TitleGridModel::AddedAtRole).isValid());
        // An invalid variant also converts to an empty string, so this check does not tell "no
        // value" from "empty cover".
        QCOMPARE(value(1, TitleGridModel::CoverUrlRole).toString(), QString());
        // With two rows, row 2 is past the end and must give an invalid value instead of reading
        // outside the list.
        QVERIFY(!value(2, TitleGridModel::NameRole).isValid());
    }

    void pagesAreInsertedAndFavouritesChangeOneRow()
    {
        TitleGridModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.replaceAll(titles(0, 1000));
        model.append(titles(1000, 1000));
        // An empty page must not announce an insertion; the count of one below would catch it.
        model.append({});
        QCOMPARE(model.count(), 2000);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(inserts.at(0).at(1).toInt(), 1000);
        // rowsInserted gives the last row inclusively: 1000 rows from row 1000 end at 1999.
        QCOMPARE(inserts.at(0).at(2).toInt(), 1999);
        QVERIFY(model.setFavorite(QStringLiteral("t1500"), true));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 1500);
        QVERIFY(model.at(1500)->isFavorite);
        // The result says whether the id was found, not whether anything changed: true here, false
        // for the unknown id below.
        QVERIFY(model.setFavorite(QStringLiteral("t1500"), true)); // no change: no signal
        QCOMPARE(changes.size(), 1);
        QVERIFY(!model.setFavorite(QStringLiteral("nope"), true));
        QCOMPARE(resets.size(), 1);
    }
};

QM_TEST_CLASS(TestTitleGridModel)
#include "tst_title_grid_model.moc"
