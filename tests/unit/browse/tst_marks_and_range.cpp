// The marks of tiles and detail pages (rating texts, badges, the metadata row, the heart's
// layers, the info card's lists, the progress strip), the range filter dialog's rules and the
// tile's action sheet keys, without a window.
#include "multi_test.h"

#include "presentation/widgets/browse/catalogue_marks.h"
#include "presentation/widgets/browse/grid_item_sheet_controller.h"
#include "presentation/widgets/browse/range_filter_dialog_controller.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

namespace M = CatalogueMarks;
using R = RangeFilterDialogController;

namespace {

// "none" or the number, for comparing results.
QString side(const std::optional<double> &v)
{
    // QString::number without a format drops trailing zeros, so 3.0 reads "3" and 7.5 reads "7.5";
    // the expected results are written that way.
    return v ? QString::number(*v) : QStringLiteral("none");
}

// Keeps two outcomes apart: no result at all is "dismissed", while a result without bounds, as
// Clear gives, is "none/none".
QString resultText(const std::optional<RangeFilterResult> &r)
{
    return r ? side(r->min) + u'/' + side(r->max) : QStringLiteral("dismissed");
}

} // namespace

// Most tests are tables: a _data function fills typed columns, and the function of the same name
// runs once per row. The mark functions are called directly and compared with texts or flags; the
// dialog and the action sheet are built anew in the test, opened, sent keys and then asked for
// their state. In handleKey the second argument is the auto-repeat flag and the third the key-up
// flag.
class TestMarksAndRange : public QObject {
    Q_OBJECT

private slots:
    // --- numbers and texts --------------------------------------------------------------------

    void halfUpOnTheDecimalValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("oneDecimal");
        // The nearest double lies just below 7.35, so rounding the binary value would give 7.3.
        // Expecting 7.4 means the decimal digits decide.
        QTest::newRow("7.35 (binary 7.3499...)") << 7.35 << "7.4";
        // 7.25 is exact in binary, so this row rules out rounding halves to the even digit, which
        // would give 7.2.
        QTest::newRow("7.25 (exact half)") << 7.25 << "7.3";
        QTest::newRow("7.45") << 7.45 << "7.5";
        // The carry runs through the whole part and adds a digit: 9.95 becomes 10.0.
        QTest::newRow("9.95 carries") << 9.95 << "10.0";
        QTest::newRow("6.04") << 6.04 << "6.0";
        QTest::newRow("0") << 0.0 << "0.0";
        QTest::newRow("10") << 10.0 << "10.0";
        QTest::newRow("0.05") << 0.05 << "0.1";
    }
    void halfUpOnTheDecimalValue()
    {
        QFETCH(double, value);
        QFETCH(QString, oneDecimal);
        // The second argument is the number of decimals kept.
        QCOMPARE(M::fixedHalfUp(value, 1), oneDecimal);
    }

    void ratingTexts_data()
    {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 7.0 << "7";
        QTest::newRow("8.0") << 8.0 << "8";
        QTest::newRow("a half") << 7.5 << "7.5";
        // Whether the decimal is dropped depends on the value before rounding: 6.04 is not whole,
        // so it shows "6.0", while 7.0 shows "7".
        QTest::newRow("6.04 keeps one decimal") << 6.04 << "6.0";
        QTest::newRow("7.35 half up") << 7.35 << "7.4";
        QTest::newRow("7.25 half up") << 7.25 << "7.3";
    }
    void ratingTexts()
    {
        QFETCH(double, rating);
        QFETCH(QString, text);
        QCOMPARE(M::ratingText(rating), text);
    }

    // The badge needs a release text or a rating above 0. The row already appears for a rating of
    // 0, as long as there is one, and the dot needs both a text and a rating.
    void badgesAndMetaRow_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<double>("rating"); // NaN: none
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("year");
        QTest::addColumn<bool>("row");
        QTest::addColumn<bool>("dot");
        // The column holds plain doubles and 0 is a real rating with its own rows, so NaN marks
        // the missing one.
        const double none = std::nan("");
        QTest::newRow("nothing") << "" << none << false << "" << false << false;
        QTest::newRow("rating 0, no text") << "" << 0.0 << false << "" << true << false;
        QTest::newRow("rating 0, 2019-05-01") << "2019-05-01" << 0.0 << true << "2019" << true << true;
        QTest::newRow("text only") << "2019" << none << true << "2019" << true << false;
        QTest::newRow("rating only") << "" << 7.5 << true << "" << true << false;
        QTest::newRow("both") << "2015-01-01" << 8.0 << true << "2015" << true << true;
        // The year is the first four characters of the text; a shorter text is shown whole.
        QTest::newRow("short text") << "99" << none << true << "99" << true << false;
    }
    void badgesAndMetaRow()
    {
        QFETCH(QString, release);
        QFETCH(double, rating);
        QFETCH(bool, badge);
        QFETCH(QString, year);
        QFETCH(bool, row);
        QFETCH(bool, dot);
        // NaN is unequal even to itself, so only isnan can recognise the marker before it becomes
        // an empty optional.
        const std::optional<double> r = std::isnan(rating) ? std::nullopt : std::optional<double>(rating);
        QCOMPARE(M::mediaBadgeShown(release, r), badge);
        QCOMPARE(M::releaseYear(release), year);
        QCOMPARE(M::metaRowShown(release, r), row);
        QCOMPARE(M::metaRowSeparator(release, r), dot);
    }

    void fullDateWhateverTheLocale()
    {
        // A default-constructed QLocale takes the current default, which is put back after the
        // loop.
        const QLocale before;
        for (const char *name : {"de_DE", "fr_FR", "ja_JP", "en_US"}) {
            // The default locale is shared by the whole process. Date text built from it would
            // bring German, French or Japanese month names into the comparison.
            QLocale::setDefault(QLocale(QLatin1String(name)));
            // The day has no leading zero and the month is the short English name, whichever
            // default is set.
            QCOMPARE(M::fullDate(QDate(2024, 3, 5)), QStringLiteral("5 Mar 2024"));
            QCOMPARE(M::fullDate(QDate(1999, 12, 31)), QStringLiteral("31 Dec 1999"));
        }
        QLocale::setDefault(before);
        // An invalid date gives an empty text.
        QVERIFY(M::fullDate(QDate()).isEmpty());
    }

    // parseList returns all the names, while castText joins at most the first five of them with a
    // comma and a space.
    void listsOfTheInfoCard_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("cast");
        QTest::newRow("blank") << "  " << QStringList{} << "";
        // Entries are trimmed first and dropped if nothing remains, so both the blank between two
        // commas and the one after the last comma disappear.
        QTest::newRow("trimmed, blanks dropped") << " Ann , ,Bo,  Cy ,"
                                                 << QStringList{"Ann", "Bo", "Cy"} << "Ann, Bo, Cy";
        QTest::newRow("seven names show five") << "A,B,C,D,E,F,G" << QStringList{"A", "B", "C", "D", "E", "F", "G"}
                                               << "A, B, C, D, E";
        // The text comes back unchanged, neither escaped nor stripped, so whoever displays it has
        // to treat it as plain text.
        QTest::newRow("markup kept as text") << "<b>x</b>" << QStringList{"<b>x</b>"} << "<b>x</b>";
    }
    void listsOfTheInfoCard()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, list);
        QFETCH(QString, cast);
        QCOMPARE(M::parseList(text), list);
        QCOMPARE(M::castText(text), cast);
        // These two checks do not use the row's data; white space alone is not content.
        QCOMPARE(M::hasContent(QStringLiteral("   ")), false);
        QCOMPARE(M::hasContent(QStringLiteral(" Nolan ")), true);
    }

    // The strip shows once there is progress, the badge only in the middle of the range, and near
    // the end the watched mark takes the badge's place. The rows fix the outcome at these four
    // values, not the exact thresholds between them.
    void progressStrip_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<bool>("watched");
        QTest::newRow("0") << 0.0 << false << false << false;
        QTest::newRow("0.05") << 0.05 << true << false << false;
        QTest::newRow("0.5") << 0.5 << true << true << false;
        QTest::newRow("0.95") << 0.95 << true << false << true;
    }
    void progressStrip()
    {
        QFETCH(double, progress);
        QFETCH(bool, shown);
        QFETCH(bool, badge);
        QFETCH(bool, watched);
        QCOMPARE(M::progressShown(progress), shown);
        QCOMPARE(M::progressBadge(progress, true), badge);
        // The second argument can switch the badge off: with false it stays hidden even at 0.5.
        QCOMPARE(M::progressBadge(progress, false), false);
        QCOMPARE(M::progressWatched(progress), watched);
    }

    // A favourite keeps its filled badge in every state. Hover or focus adds a button, filled for
    // a favourite and outlined otherwise, so a plain idle tile shows nothing.
    void heartLayers_data()
    {
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("layers"); // b = filled badge, f = filled button, o = outline button
        QTest::newRow("favourite, idle: the badge, not tappable") << true << false << false << "b";
        QTest::newRow("favourite, hovered") << true << true << false << "bf";
        QTest::newRow("favourite, focused") << true << false << true << "bf";
        QTest::newRow("plain, idle: nothing") << false << false << false << "";
        QTest::newRow("plain, hovered") << false << true << false << "o";
        QTest::newRow("plain, focused") << false << false << true << "o";
    }
    void heartLayers()
    {
        QFETCH(bool, favourite);
        QFETCH(bool, hovered);
        QFETCH(bool, focused);
        QFETCH(QString, layers);
        const M::HeartLayers l = M::heartLayers(favourite, hovered, focused);
        // The letters are added in the fixed order b, f, o, so a single text comparison covers all
        // three flags, including those that must be off.
        QString got;
        if (l.filledBadge)
            got += u'b';
        if (l.filledButton)
            got += u'f';
        if (l.outlineButton)
            got += u'o';
        QCOMPARE(got, layers);
    }

    // --- the range filter dialog ------------------------------------------------------------

    // Keys outside text mode, from each row: where the focus goes or what the bound becomes.
    void rangeKeys_data()
    {
        // Rows are 0 minimum, 1 maximum, 2 Clear and 3 Apply.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("toRow");
        QTest::addColumn<QString>("minMax");
        // Plain ints, because a test row accepts only values of the column's declared type and a
        // Qt::Key would not match the int column.
        const int down = Qt::Key_Down, up = Qt::Key_Up, left = Qt::Key_Left, right = Qt::Key_Right, tab = Qt::Key_Tab;
        QTest::newRow("min: Down") << 0 << down << 1 << "5.0/8.0";
        // Down treats the two buttons as one line and lands on Apply. Clear is reached by Left
        // from Apply or by Tab.
        QTest::newRow("max: Down skips Clear") << 1 << down << 3 << "5.0/8.0";
        QTest::newRow("Clear: Down stays") << 2 << down << 2 << "5.0/8.0";
        QTest::newRow("Apply: Down stays") << 3 << down << 3 << "5.0/8.0";
        QTest::newRow("min: Up stays") << 0 << up << 0 << "5.0/8.0";
        QTest::newRow("max: Up") << 1 << up << 0 << "5.0/8.0";
        // Up from either button returns to the maximum, the row directly above both.
        QTest::newRow("Clear: Up") << 2 << up << 1 << "5.0/8.0";
        QTest::newRow("Apply: Up") << 3 << up << 1 << "5.0/8.0";
        // A step is 0.5 for ratings and changes only the bound in focus.
        QTest::newRow("min: Right steps") << 0 << right << 0 << "5.5/8.0";
        QTest::newRow("min: Left steps") << 0 << left << 0 << "4.5/8.0";
        QTest::newRow("max: Right steps") << 1 << right << 1 << "5.0/8.5";
        QTest::newRow("max: Left steps") << 1 << left << 1 << "5.0/7.5";
        QTest::newRow("Clear: Right") << 2 << right << 3 << "5.0/8.0";
        QTest::newRow("Clear: Left stays") << 2 << left << 2 << "5.0/8.0";
        QTest::newRow("Apply: Left") << 3 << left << 2 << "5.0/8.0";
        QTest::newRow("Apply: Right stays") << 3 << right << 3 << "5.0/8.0";
        // Unlike the arrows, Tab visits all four rows in order and wraps from 3 to 0.
        QTest::newRow("Tab 0") << 0 << tab << 1 << "5.0/8.0";
        QTest::newRow("Tab 1") << 1 << tab << 2 << "5.0/8.0";
        QTest::newRow("Tab 2") << 2 << tab << 3 << "5.0/8.0";
        QTest::newRow("Tab 3 wraps") << 3 << tab << 0 << "5.0/8.0";
    }
    void rangeKeys()
    {
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(int, toRow);
        QFETCH(QString, minMax);
        R d;
        // 5.0 and 8.0 leave room on both sides, so no step in this table is stopped by a limit or
        // by the other bound.
        d.show(QStringLiteral("Rating Range"), R::Rating, 5.0, 8.0);
        d.focusRow(row);
        // Each key in the table is taken even where the focus stays, so it does not pass on to
        // what lies behind the dialog.
        QVERIFY(d.handleKey(key, false, false));
        QCOMPARE(d.focusedRow(), toRow);
        QCOMPARE(d.minText() + u'/' + d.maxText(), minMax);
        QVERIFY(d.isOpen());
        // A key the dialog has no use for is left to others.
        QVERIFY(!d.handleKey(Qt::Key_A, false, false));
        QVERIFY(!d.handleKey(key, false, true)); // key-up is ignored
    }

    void rangeSteppingGuards_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("min");
        QTest::addColumn<QVariant>("max");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("minMax");
        // Kind 0 is the rating and 1 the year. Here a step up would give 5.5, above the maximum of
        // 5.0, so it is refused.
        QTest::newRow("5.0/5.0: min up stays") << 0 << QVariant(5.0) << QVariant(5.0) << 0 << int(Qt::Key_Right) << "5.0/5.0";
        QTest::newRow("5.0/5.0: max down stays") << 0 << QVariant(5.0) << QVariant(5.0) << 1 << int(Qt::Key_Left) << "5.0/5.0";
        // A step that would overshoot is dropped whole, not cut to the limit: 9.7 + 0.5 = 10.2
        // leaves 9.7, not 10.0.
        QTest::newRow("9.7 does not step to 10.2") << 0 << QVariant(9.7) << QVariant() << 0 << int(Qt::Key_Right) << "9.7/10.0";
        QTest::newRow("0 does not step below") << 0 << QVariant() << QVariant() << 0 << int(Qt::Key_Left) << "0.0/10.0";
        QTest::newRow("10 does not step above") << 0 << QVariant() << QVariant() << 1 << int(Qt::Key_Right) << "0.0/10.0";
        // Landing exactly on the limit is allowed, and so is meeting the other bound: 9.5 + 0.5 =
        // 10.0.
        QTest::newRow("9.5 steps to 10") << 0 << QVariant(9.5) << QVariant() << 0 << int(Qt::Key_Right) << "10.0/10.0";
        // Years move by 1, so 2099 reaches the upper limit of 2100.
        QTest::newRow("year 2099 max up") << 1 << QVariant() << QVariant(2099) << 1 << int(Qt::Key_Right) << "1900/2100";
        QTest::newRow("year 1900 min down stays") << 1 << QVariant() << QVariant() << 0 << int(Qt::Key_Left) << "1900/2100";
    }
    void rangeSteppingGuards()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, min);
        QFETCH(QVariant, max);
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(QString, minMax);
        R d;
        // openWith takes the kind as an int and the bounds as QVariant, where an empty one means
        // no bound; show takes the enum and optionals.
        d.openWith(QStringLiteral("Range"), kind, min, max);
        d.focusRow(row);
        d.handleKey(key, false, false);
        QCOMPARE(d.minText() + u'/' + d.maxText(), minMax);
    }

    // Opening brings the caller's bounds into the range, lower first: no clamp ever runs with
    // its bounds crossed.
    void openingBringsBoundsIntoRange_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("min");
        QTest::addColumn<QVariant>("max");
        QTest::addColumn<QString>("minMax");
        QTest::newRow("no bounds: rating") << 0 << QVariant() << QVariant() << "0.0/10.0";
        QTest::newRow("no bounds: year") << 1 << QVariant() << QVariant() << "1900/2100";
        // The minimum is settled at 1900 first, and the maximum of 1850 is then raised to it.
        QTest::newRow("year max 1850") << 1 << QVariant() << QVariant(1850) << "1900/1900";
        QTest::newRow("year min 2200") << 1 << QVariant(2200) << QVariant() << "2100/2100";
        // With crossed bounds the minimum wins: 8.0 stays and the maximum is lifted from 3.0 to
        // 8.0.
        QTest::newRow("crossed") << 0 << QVariant(8.0) << QVariant(3.0) << "8.0/8.0";
        QTest::newRow("rating -2 and 14") << 0 << QVariant(-2.0) << QVariant(14.0) << "0.0/10.0";
        // Years are truncated, not rounded: 1999.7 becomes 1999.
        QTest::newRow("year fraction cut") << 1 << QVariant(1999.7) << QVariant() << "1999/2100";
    }
    void openingBringsBoundsIntoRange()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, min);
        QFETCH(QVariant, max);
        QFETCH(QString, minMax);
        R d;
        d.openWith(QStringLiteral("Range"), kind, min, max);
        QCOMPARE(d.minText() + u'/' + d.maxText(), minMax);
        // The numbers are compared as well, since the texts are rounded and could hide a small
        // difference between the bounds.
        QVERIFY(d.minValue() <= d.maxValue());
    }

    // Typed bounds: parsed and clamped when leaving text mode; a text that is no number reverts.
    void typedBounds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("minMax");
        // 12 is a number but too large, so it is cut to 10.0, unlike the steps by key, which are
        // refused whole.
        QTest::newRow("12 into the max") << 0 << 1 << "12" << "0.0/10.0";
        // The input pattern lets this text through, because it checks only for digits and dots.
        // The parse on leaving text mode rejects it and the old bound stays.
        QTest::newRow("5.5.5 reverts") << 0 << 1 << "5.5.5" << "0.0/10.0";
        QTest::newRow("7.25 shows 7.3") << 0 << 0 << "7.25" << "7.3/10.0";
        // Blanks around the number are ignored, and the shown text rounds the decimal value half
        // up, as in fixedHalfUp.
        QTest::newRow("7.35 shows 7.4") << 0 << 0 << " 7.35 " << "7.4/10.0";
        QTest::newRow("empty reverts") << 0 << 0 << "" << "0.0/10.0";
        QTest::newRow("year 1999") << 1 << 0 << "1999" << "1999/2100";
        QTest::newRow("year 1800 clamps") << 1 << 0 << "1800" << "1900/2100";
    }
    void typedBounds()
    {
        QFETCH(int, kind);
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, minMax);
        R d;
        // Opened without bounds, so a typed text that reverts leaves the full range, 0.0/10.0
        // here.
        d.openWith(QStringLiteral("Range"), kind, QVariant(), QVariant());
        QSignalSpy started(&d, &R::editStarted);
        QSignalSpy ended(&d, &R::editEnded);
        d.focusRow(row);
        // Return on a bound's row enters text mode, and editStarted names the row whose field
        // should take over.
        QVERIFY(d.handleKey(Qt::Key_Return, false, false));
        QVERIFY(d.textMode());
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toInt(), row);
        // Stands in for typing. The text is only held here; the bound changes when text mode ends.
        d.setEditText(row, typed);
        // In text mode the arrows, digits and Go Back are the entry field's.
        QVERIFY(!d.handleKey(Qt::Key_Left, false, false));
        QVERIFY(!d.handleKey(Qt::Key_5, false, false));
        QVERIFY(!d.handleKey(Qt::Key_Back, false, false));
        QVERIFY(d.isOpen());
        QVERIFY(d.handleKey(Qt::Key_Return, true, false)); // a repeat is consumed, no effect
        QVERIFY(d.textMode());
        // The second Return leaves text mode and takes the typed value over; editEnded is sent
        // once for the whole edit.
        QVERIFY(d.handleKey(Qt::Key_Return, false, false));
        QVERIFY(!d.textMode());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(d.minText() + u'/' + d.maxText(), minMax);
    }

    // A typed minimum is limited by the current maximum, not just by the end of the scale: 9
    // becomes 6.0, and the maximum does not move.
    void typedMinimumAboveTheMaximumClampsToIt()
    {
        R d;
        d.show(QStringLiteral("Rating Range"), R::Rating, 2.0, 6.0);
        // No focusRow is needed, since a freshly shown dialog has its focus on the minimum.
        d.handleKey(Qt::Key_Return, false, false);
        d.setEditText(R::MinRow, QStringLiteral("9"));
        // In text mode Escape ends the edit and keeps the typed value; outside it, the same key
        // dismisses the dialog.
        d.handleKey(Qt::Key_Escape, false, false); // Escape leaves text mode too
        QCOMPARE(d.minText(), QStringLiteral("6.0"));
        QVERIFY(d.isOpen());
    }

    void tabInTextMode()
    {
        R d;
        d.show(QStringLiteral("Rating Range"), R::Rating, std::nullopt, std::nullopt);
        QSignalSpy started(&d, &R::editStarted);
        d.handleKey(Qt::Key_Return, false, false);
        d.setEditText(R::MinRow, QStringLiteral("3"));
        // Tab from the minimum keeps text mode and moves to the maximum's field.
        QVERIFY(d.handleKey(Qt::Key_Tab, false, false));
        QVERIFY(d.textMode());
        QCOMPARE(d.focusedRow(), int(R::MaxRow));
        // Moving on by Tab already takes the "3" over, although text mode has not ended.
        QCOMPARE(d.minText(), QStringLiteral("3.0"));
        // One start came from Return and one from Tab, so the second field is announced like the
        // first.
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(1).at(0).toInt(), int(R::MaxRow));
        d.setEditText(R::MaxRow, QStringLiteral("7"));
        // Tab from the maximum leaves text mode on "Clear".
        QVERIFY(d.handleKey(Qt::Key_Tab, false, false));
        QVERIFY(!d.textMode());
        QCOMPARE(d.focusedRow(), int(R::ClearRow));
        QCOMPARE(d.maxText(), QStringLiteral("7.0"));
    }

    // What the dialog finishes with: Apply, Clear, and every way of dismissing.
    void rangeResults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("min");
        QTest::addColumn<QVariant>("max");
        // Names the way of finishing, which the if chain in rangeResults turns into calls or keys.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("result");
        // A bound resting on its limit filters nothing and comes back as none, so applying 0.0 and
        // 10.0 equals Clear.
        QTest::newRow("Apply at the defaults is Clear") << 0 << QVariant() << QVariant() << "apply" << "none/none";
        QTest::newRow("Clear") << 0 << QVariant(3.0) << QVariant(7.0) << "clear" << "none/none";
        QTest::newRow("Apply with bounds") << 0 << QVariant(3.0) << QVariant(7.5) << "apply" << "3/7.5";
        QTest::newRow("year 1900 and 2100 come back none") << 1 << QVariant(1900) << QVariant(2100) << "apply" << "none/none";
        // One step inside the limits is enough for both years to be reported.
        QTest::newRow("year 1901 and 2099") << 1 << QVariant(1901) << QVariant(2099) << "apply" << "1901/2099";
        QTest::newRow("Escape dismisses") << 0 << QVariant(3.0) << QVariant() << "escape" << "dismissed";
        QTest::newRow("Go Back dismisses") << 0 << QVariant(3.0) << QVariant() << "back" << "dismissed";
        QTest::newRow("the close button or the barrier") << 0 << QVariant(3.0) << QVariant() << "dismiss" << "dismissed";
        QTest::newRow("Apply by key") << 0 << QVariant(2.5) << QVariant() << "applyKey" << "2.5/none";
        QTest::newRow("Clear by key") << 0 << QVariant(2.5) << QVariant() << "clearKey" << "none/none";
    }
    void rangeResults()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, min);
        QFETCH(QVariant, max);
        QFETCH(QString, how);
        QFETCH(QString, result);
        R d;
        d.openWith(QStringLiteral("Range"), kind, min, max);
        // Attached after opening and before the action, so the count below covers just the finish.
        QSignalSpy finished(&d, &R::finished);
        if (how == u"apply") {
            d.apply();
        } else if (how == u"clear") {
            d.clear();
        } else if (how == u"escape") {
            d.handleKey(Qt::Key_Escape, false, false);
        } else if (how == u"back") {
            d.handleKey(Qt::Key_Back, true, false); // a repeat does not act
            QVERIFY(d.isOpen());
            d.handleKey(Qt::Key_Back, false, false);
        } else if (how == u"dismiss") {
            d.dismiss();
        } else if (how == u"applyKey") {
            // Down goes from the minimum to the maximum and then past Clear, so two presses reach
            // Apply.
            d.handleKey(Qt::Key_Down, false, false);
            d.handleKey(Qt::Key_Down, false, false); // Apply
            d.handleKey(Qt::Key_Return, false, false);
        } else {
            // Tab does not skip Clear, so two presses from the minimum stop there.
            d.handleKey(Qt::Key_Tab, false, false);
            d.handleKey(Qt::Key_Tab, false, false); // Clear
            d.handleKey(Qt::Key_Select, false, false);
        }
        QVERIFY(!d.isOpen());
        // Whichever way is taken, the dialog closes and reports exactly once.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(resultText(d.lastResult()), result);
        // Dismissing sends a null variant. Otherwise the signal carries a map whose "min" is null
        // exactly when the result has no minimum; lastResult() is dereferenced only in that
        // branch, where it holds a value.
        if (result == u"dismissed")
            QVERIFY(finished.at(0).at(0).isNull());
        else
            QCOMPARE(finished.at(0).at(0).toMap().value(QStringLiteral("min")).isNull(), !d.lastResult()->min.has_value());
    }

    void rangeTextsAndFilters()
    {
        R d;
        d.show(QStringLiteral("Rating Range"), R::Rating, std::nullopt, std::nullopt);
        QCOMPARE(d.icon(), QStringLiteral("star"));
        QCOMPARE(d.hint(), QStringLiteral("←→ Adjust  |  Enter to type"));
        QCOMPARE(d.inputPattern(), QStringLiteral("^[\\d.]*$"));
        // Entering text mode changes the hint, and the dialog is left in that mode on purpose for
        // the next step.
        d.handleKey(Qt::Key_Return, false, false);
        QCOMPARE(d.hint(), QStringLiteral("✏️ Type mode - Press Enter to exit"));
        // Showing the dialog again in the middle of an edit must start outside text mode, with the
        // icon and pattern of the new kind; a year pattern allows no dot.
        d.show(QStringLiteral("Release Year Range"), R::Year, std::nullopt, std::nullopt);
        QCOMPARE(d.icon(), QStringLiteral("calendar"));
        QCOMPARE(d.inputPattern(), QStringLiteral("^\\d*$"));
        QVERIFY(!d.textMode());
    }

    // --- the tile's action sheet ----------------------------------------------------------------

    void actionSheetKeys()
    {
        GridItemSheetController sheet;
        QSignalSpy toggles(&sheet, &GridItemSheetController::toggleChosen);
        QSignalSpy details(&sheet, &GridItemSheetController::detailsChosen);
        // The second argument says whether the tile is already a favourite and so selects the
        // label. Entry 0 is the favourite toggle and entry 1 the details.
        sheet.openFor(QStringLiteral("<b>x</b>"), true);
        QCOMPARE(sheet.favouriteLabel(), QStringLiteral("Remove from Favourites"));
        QCOMPARE(sheet.focusedEntry(), 0);
        QVERIFY(sheet.handleKey(Qt::Key_Down, false, false));
        QCOMPARE(sheet.focusedEntry(), 1);
        QVERIFY(sheet.handleKey(Qt::Key_Down, true, false));
        QCOMPARE(sheet.focusedEntry(), 1);
        QVERIFY(sheet.handleKey(Qt::Key_Up, false, false));
        QCOMPARE(sheet.focusedEntry(), 0);
        // The sheet is closed before the choice is reported.
        bool closedFirst = false;
        // Sender and receiver live in the same thread, so the lambda runs during the emission and
        // sees whether the sheet is closed at that very moment.
        connect(&sheet, &GridItemSheetController::toggleChosen, this, [&] { closedFirst = !sheet.isOpen(); });
        QVERIFY(sheet.handleKey(Qt::Key_Return, false, false));
        QVERIFY(closedFirst);
        QCOMPARE(toggles.size(), 1);
        QVERIFY(!sheet.handleKey(Qt::Key_Return, false, false)); // closed: nothing
        sheet.openFor(QStringLiteral("Film"), false);
        QCOMPARE(sheet.favouriteLabel(), QStringLiteral("Add to Favourites"));
        sheet.handleKey(Qt::Key_Down, false, false);
        // The repeat is taken so that it goes nowhere else, but it chooses nothing; only the fresh
        // press below opens the details.
        QVERIFY(sheet.handleKey(Qt::Key_Select, true, false)); // a held select: once per press
        QCOMPARE(details.size(), 0);
        sheet.handleKey(Qt::Key_Select, false, false);
        QCOMPARE(details.size(), 1);
        sheet.openFor(QStringLiteral("Film"), false);
        QVERIFY(sheet.handleKey(Qt::Key_Escape, false, false));
        QVERIFY(!sheet.isOpen());
        // The counts are unchanged from before, so Escape closed the sheet without reporting a
        // choice.
        QCOMPARE(toggles.size(), 1);
        QCOMPARE(details.size(), 1);
    }
};

QM_TEST_CLASS(TestMarksAndRange)
#include "tst_marks_and_range.moc"
