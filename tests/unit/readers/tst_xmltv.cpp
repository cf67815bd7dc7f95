/*
 * Checks the XMLTV guide reader from its date and text rules up to whole files read by a worker.
 * Guides come from fixtures or are built in memory, go through XmltvReader either whole, in pieces
 * or from a file, and come back as chunks of programmes and channels or as an EpgError whose
 * message is compared. Several tests are about limits: nested programmes, oversized fields,
 * endless tags and entity expansion must neither exhaust memory nor hang the read. The worker
 * tests drive coroutines to their end with QCoro::waitFor, so each test finishes before the next
 * one starts.
 */
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xmltv/xmltv_date.h"
#include "data/datasources/remote/xmltv/xmltv_reader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "multi_test.h"

namespace {

// The macro has to expand to a string literal, because it is joined with "/fixtures/" at compile
// time.
const QString kFixtures = QStringLiteral(QUILLMERE_TEST_DATA_DIR "/fixtures/");

QByteArray fixture(const QString &name)
{
    QFile f(kFixtures + name);
    // Ends the whole run instead of returning empty bytes. Empty input is a case of its own in
    // badDocuments, so a missing file could otherwise look like a parser result.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return f.readAll();
}

// Takes real calendar values only. Rows that test carrying over give the date after the carry,
// since QDate does not accept a month 13.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Returns the message of the EpgError, or a null string if the parse succeeds. Callers compare it
// with a text that is not empty, so an unexpected success fails their test. Other exceptions pass
// through.
QString parseError(const QByteArray &xml)
{
    try {
        XmltvReader::parse(xml);
    } catch (const EpgError &e) {
        return e.message();
    }
    return {};
}

// Builds a guide with one channel and programmes titled P0, P1 and so on, one minute apart, each
// with stop equal to start. It must end in a line break, "</tv>" and another line break, because
// failureAfterChunksIsThrown chops a fixed number of characters off that tail.
QByteArray guide(int programmes)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<tv>\n<channel id=\"c\"/>\n";
    for (int i = 0; i < programmes; ++i) {
        // The LL suffix makes the sum 64 bits wide. Programme 0 starts at midnight UTC, and
        // programme 61 starts at 01:01 on the same day.
        const QByteArray start = QDateTime::fromSecsSinceEpoch(1765670400LL + i * 60, Qt::UTC)
                                     .toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        xml += "<programme channel=\"c\" start=\"" + start + " +0000\" stop=\"" + start
            + " +0000\"><title>P" + QByteArray::number(i) + "</title></programme>\n";
    }
    return xml + "</tv>\n";
}

// QCoro::waitFor never returns when the task throws: catch inside the awaited coroutine.
template <typename T>
std::variant<T, QString> waitCatching(QCoro::Task<T> task)
{
    // Moving the task into the parameter lets the coroutine frame own it while it is awaited.
    // Success fills the first alternative and an EpgError fills the second with its message. T
    // must not be QString itself, or the two could not be told apart by type.
    return QCoro::waitFor([](QCoro::Task<T> t) -> QCoro::Task<std::variant<T, QString>> {
        try {
            co_return co_await std::move(t);
        } catch (const EpgError &e) {
            co_return e.message();
        }
    }(std::move(task)));
}

} // namespace

using OptDate = std::optional<QDateTime>;

// The temporary directory is shared by the tests that need files and is deleted with the object.
// Each of those tests uses a file name of its own, so they do not disturb one another.
class TestXmltv : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void dateRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptDate>("expected");
        // The offset says how far local time is ahead of UTC, so it is subtracted: 12:00 at +0100
        // is 11:00 UTC, and at -0500 it is 17:00.
        QTest::newRow("plus one hour") << "20261214120000 +0100" << OptDate(utc(2026, 12, 14, 11, 0));
        QTest::newRow("minus five hours") << "20261214120000 -0500" << OptDate(utc(2026, 12, 14, 17, 0));
        QTest::newRow("no offset") << "20261214120000" << OptDate(utc(2026, 12, 14, 12, 0));
        QTest::newRow("twelve digits") << "202612141230" << OptDate(utc(2026, 12, 14, 12, 30));
        // Missing trailing parts are read as zero, so ten digits give the full hour.
        QTest::newRow("ten digits") << "2026121412" << OptDate(utc(2026, 12, 14, 12, 0));
        // An offset without minutes is ignored and the time is taken as UTC. That differs from the
        // bad offset digits further down, which reject the whole date.
        QTest::newRow("two-digit offset ignored") << "20261214120000 +01" << OptDate(utc(2026, 12, 14, 12, 0));
        QTest::newRow("offset with minutes") << "20261214120000 +0530" << OptDate(utc(2026, 12, 14, 6, 30));
        // Values out of range are carried over, not refused: month 13 of 2026 is January 2027. The
        // next rows do the same with day 0, which is the day before the first, and with 24:00:60,
        // which is 00:01 on the next day.
        QTest::newRow("month 13") << "20261301000000" << OptDate(utc(2027, 1, 1, 0, 0));
        QTest::newRow("day 0") << "20270100000000" << OptDate(utc(2026, 12, 31, 0, 0));
        QTest::newRow("hour 24, second 60") << "20261214240060" << OptDate(utc(2026, 12, 15, 0, 1));
        QTest::newRow("leap day") << "20280229120000 +0000" << OptDate(utc(2028, 2, 29, 12, 0));
        QTest::newRow("Feb 29 in a common year") << "20270229000000" << OptDate(utc(2027, 3, 1, 0, 0));
        QTest::newRow("over midnight") << "20261214233000 -0130" << OptDate(utc(2026, 12, 15, 1, 0));
        QTest::newRow("surrounding whitespace") << "  20261214120000   +0100 " << OptDate(utc(2026, 12, 14, 11, 0));
        // Without a space before it the offset is not seen, so the result stays at 12:00, whereas
        // the first row, with the space, gives 11:00.
        QTest::newRow("offset glued on") << "20261214120000+0100" << OptDate(utc(2026, 12, 14, 12, 0));
        QTest::newRow("extra characters ignored") << "20261214120000123 +0000" << OptDate(utc(2026, 12, 14, 12, 0));
        QTest::newRow("dashes and colons") << "2026-12-14 12:00:00" << OptDate();
        QTest::newRow("letters") << "2026121412000a" << OptDate();
        QTest::newRow("bad offset digits") << "20261214120000 +01x0" << OptDate();
        // Padding reads an empty text as 0000-00-00 00:00:00, which carries over to 30 Nov of
        // the astronomical year -1 (Qt counts no year 0, so that is its year -2).
        QTest::newRow("empty") << "" << OptDate(utc(-2, 11, 30, 0, 0));
        // U+0661 is a digit to Unicode but not to this rule, which accepts ASCII digits only.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("2026121412000\u0661") << OptDate();
    }
    void dateRule()
    {
        QFETCH(QString, text);
        QFETCH(OptDate, expected);
        const OptDate got = XmltvDate::parse(text);
        QCOMPARE(got, expected);
        const QByteArray utf8 = text.toUtf8();
        const auto ms = XmltvDate::parseMsecs(std::string_view(utf8.constData(), size_t(utf8.size())));
        // Checked first so that a value in ms guarantees one in expected, which the comparison
        // below dereferences.
        QCOMPARE(ms.has_value(), expected.has_value());
        if (ms)
            QCOMPARE(*ms, expected->toMSecsSinceEpoch());
        // The static entry of the parser is the same rule.
        QCOMPARE(EpgParser::parseXmltvDate(text), expected);
    }

    void base64Rule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("12 chars decoded") << "QUJDREVGR0g=" << "ABCDEFGH";
        // This text would decode as base64 too, but at 8 characters it is kept as a plain word.
        // Short titles would otherwise turn into garbage.
        QTest::newRow("8 chars kept") << "ABCDEFGH" << "ABCDEFGH";
        // With 13 characters the length is not a multiple of four, so it cannot be padded base64.
        QTest::newRow("plain word, not base64 length") << "Somethingelse" << "Somethingelse";
        QTest::newRow("plain word decoding to control bytes") << "Quizshow" << "Quizshow";
        // The length fits here, but the decoded bytes are not valid UTF-8, so the original text is
        // kept.
        QTest::newRow("not UTF-8") << "/////////w==" << "/////////w==";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("with space") << "Hello World" << "Hello World";
    }
    void base64Rule()
    {
        QFETCH(QString, text);
        QTEST(EpgParser::decodeBase64IfNeeded(text), "expected");
    }

    void datesInAGuide()
    {
        const EpgData data = XmltvReader::parse(fixture("guide_dates.xml"));
        QCOMPARE(data.channels, (QList<EpgChannel>{{"one.example"}}));
        QStringList titles;
        for (const auto &p : data.programs)
            titles << p.title;
        // Comparing the whole list also fixes the number of programmes at ten, which the indexes 0
        // to 9 below depend on. The test returns here if the lists differ.
        QCOMPARE(titles, (QStringList{"Plus one hour", "Minus five hours", "No offset", "Short times",
                                      "Short offset ignored", "Carry over", "Day zero", "Over midnight",
                                      "Stop before start is kept", "Empty channel, padded start"}));
        const auto &p = data.programs;
        QCOMPARE(p[0].start, utc(2026, 12, 14, 11, 0));
        QCOMPARE(p[0].stop, utc(2026, 12, 14, 12, 0));
        QCOMPARE(p[1].start, utc(2026, 12, 14, 17, 0));
        QCOMPARE(p[2].start, utc(2026, 12, 14, 12, 0));
        QCOMPARE(p[3].start, utc(2026, 12, 14, 12, 0));
        QCOMPARE(p[3].stop, utc(2026, 12, 14, 13, 0));
        QCOMPARE(p[4].start, utc(2026, 12, 14, 12, 0));
        QCOMPARE(p[5].start, utc(2027, 1, 1, 0, 0));
        QCOMPARE(p[5].stop, utc(2027, 1, 2, 1, 0));
        QCOMPARE(p[6].start, utc(2026, 12, 31, 0, 0));
        QCOMPARE(p[6].stop, utc(2027, 1, 1, 0, 1));
        QCOMPARE(p[7].start, utc(2026, 12, 15, 1, 0));
        QCOMPARE(p[7].stop, utc(2026, 12, 15, 2, 0));
        // A programme that stops before it starts is passed on as it is, neither dropped nor
        // swapped, so users of the data must cope with a negative length.
        QVERIFY(p[8].stop < p[8].start);
        QCOMPARE(p[9].channel, QString(""));
        QCOMPARE(p[9].start, utc(2026, 12, 14, 16, 0));
        QCOMPARE(p[9].stop, utc(2026, 12, 14, 17, 0));
        // The local date-time is the same instant.
        QCOMPARE(p[0].start.toLocalTime(), utc(2026, 12, 14, 11, 0));
    }

    void treeRules()
    {
        const EpgData data = XmltvReader::parse(fixture("guide_titles.xml"));
        // The first tv element, wrapped in another element; channels at any depth below it,
        // none without an id, none from outside it.
        QCOMPARE(data.channels, (QList<EpgChannel>{{"news.example"}, {"nested.example"}}));
        // Has to pass before the indexes 0 to 4 are used; on a mismatch the test returns here.
        QCOMPARE(data.programs.size(), 5);

        const EpgProgramData &first = data.programs[0];
        QCOMPARE(first.title, QStringLiteral("Morning News"));          // base64, first of two titles
        QCOMPARE(first.description, std::optional<QString>("Headlines, weather & sport."));
        QCOMPARE(first.category, std::optional<QString>("News"));
        QCOMPARE(first.icon, std::optional<QString>("http://img.example/p1.jpg")); // <icon ...></icon>
        QCOMPARE(first.rating, std::optional<QString>("TV-G"));

        QCOMPARE(data.programs[1].title, QStringLiteral("ABCDEFGH"));    // 12 base64 characters
        // Descriptions follow the same base64 rule as titles, including the limit that leaves 8
        // characters alone.
        QCOMPARE(data.programs[1].description, std::optional<QString>("Finalist")); // 8: kept
        QCOMPARE(data.programs[1].category, std::nullopt);
        QCOMPARE(data.programs[1].icon, std::nullopt);
        QCOMPARE(data.programs[1].rating, std::nullopt);

        QCOMPARE(data.programs[2].title, QStringLiteral("ABCDEFGH"));    // 8 characters: plain
        QCOMPARE(data.programs[2].description, std::optional<QString>("Somethingelse"));

        const EpgProgramData &untitled = data.programs[3];
        // A missing title is replaced by "Unknown", whereas a missing icon or rating stays without
        // a value.
        QCOMPARE(untitled.title, QStringLiteral("Unknown"));
        QCOMPARE(untitled.icon, std::nullopt);   // the first icon has no src
        QCOMPARE(untitled.rating, std::nullopt); // the first rating has no value

        const EpgProgramData &mixed = data.programs[4];
        QCOMPARE(mixed.title, QString::fromUtf8("Part one & <two> & three \u00e9"));
        QCOMPARE(mixed.description, std::nullopt);
        QCOMPARE(mixed.category, std::optional<QString>("Deep category"));
        QCOMPARE(mixed.rating, std::optional<QString>("12"));
    }

    // Programmes do not nest: one inside another is skipped whole (its title is not the outer
    // one's), and only one programme is read at a time, whatever the nesting.
    void aProgrammeInsideAProgrammeIsSkipped()
    {
        const QByteArray xml =
            "<tv><programme channel=\"outer\" start=\"20260101000000\" stop=\"20260101010000\">"
            "<programme channel=\"inner\" start=\"20260101000000\" stop=\"20260101003000\"><title>Inner</title>"
            "<programme channel=\"deeper\" start=\"20260101000000\" stop=\"20260101003000\"/></programme>"
            "<title>Outer</title><desc>Outer desc</desc></programme>"
            "<programme channel=\"next\" start=\"20260101010000\" stop=\"20260101020000\"><title>Next</title></programme></tv>";
        EpgData data;
        // The callback may run more than once, so it appends and does not assign. The collected
        // programmes are looked at after finish().
        XmltvReader reader([&data](EpgChunk &&chunk) {
            data.programs.append(chunk.programs);
            return true;
        });
        reader.feed(xml.data(), xml.size());
        reader.finish();
        QCOMPARE(data.programs.size(), 2);
        QCOMPARE(data.programs[0].channel, QStringLiteral("outer"));
        QCOMPARE(data.programs[0].title, QStringLiteral("Outer"));
        QCOMPARE(data.programs[0].description, std::optional<QString>("Outer desc"));
        QCOMPARE(data.programs[1].channel, QStringLiteral("next"));
        // Two programmes lie inside the outer one, but "deeper" is part of the skipped "inner" and
        // is not counted again.
        QCOMPARE(reader.nestedSkipped(), 1);
    }

    // Hostile guides: deep nesting around one huge text, one huge field. Nested programmes are
    // skipped, and a kept text is cut at the field limit on a character boundary.
    void hostileGuidesStayBounded_data()
    {
        QTest::addColumn<int>("nested");
        QTest::addColumn<int>("descBytes");
        QTest::addColumn<int>("programmes");
        // The large text sits in the innermost programme, so it is skipped along with the nesting
        // and no description reaches the callback. Only the last row, without nesting, puts the
        // text into a programme that is kept.
        QTest::newRow("300 nested around a 5 MB desc") << 300 << (5 << 20) << 1;
        QTest::newRow("100k nested") << 100000 << 10 << 1;
        QTest::newRow("one 20 MB desc") << 0 << (20 << 20) << 1;
    }
    void hostileGuidesStayBounded()
    {
        QFETCH(int, nested);
        QFETCH(int, descBytes);
        QFETCH(int, programmes);
        const QByteArray open = "<programme channel=\"c\" start=\"20260101000000\" stop=\"20260101010000\">";
        QByteArray xml = "<tv>" + open;
        // Each row builds one outer programme, then the nested ones, then a description of
        // descBytes / 2 characters with two bytes each. The closing tags are added in the same
        // number, so the document stays well formed at any depth.
        for (int i = 0; i < nested; ++i)
            xml += open;
        // Two-byte characters: a cut must not split one.
        xml += "<desc>" + QByteArray(descBytes / 2, 'x').replace("x", "\xc3\xa9") + "</desc>";
        for (int i = 0; i < nested; ++i)
            xml += "</programme>";
        xml += "</programme></tv>";

        qsizetype longest = 0;
        qint64 count = 0;
        XmltvReader reader([&](EpgChunk &&chunk) {
            // QString sizes count UTF-16 units. The character used takes one unit but two bytes in
            // UTF-8, hence the limit of kMaxFieldBytes / 2 further down.
            for (const EpgProgramData &p : std::as_const(chunk.programs))
                longest = qMax(longest, p.description.value_or(QString()).size());
            count += chunk.programs.size();
            return true;
        });
        // The pieces of 1 MiB end wherever they fall, even inside a tag or between the two bytes
        // of a character, so the reader has to carry its state from one feed to the next. The last
        // piece is shorter.
        for (qsizetype at = 0; at < xml.size(); at += 1 << 20)
            reader.feed(xml.data() + at, qMin<qsizetype>(1 << 20, xml.size() - at));
        reader.finish();
        QCOMPARE(count, qint64(programmes));
        // With 300 or 100000 levels the count is still 1, because everything below the first
        // nested programme belongs to that one skip.
        QCOMPARE(reader.nestedSkipped(), qint64(nested > 0 ? 1 : 0));
        QVERIFY(longest <= XmltvReader::kMaxFieldBytes / 2);
        if (nested == 0 && descBytes > XmltvReader::kMaxFieldBytes) {
            QCOMPARE(longest, XmltvReader::kMaxFieldBytes / 2); // whole two-byte characters
            QCOMPARE(reader.textsCut(), 1);
        }
    }

    // Expat holds a tag (or a comment) whole until it ends: one that never seems to end stops
    // the read once it passes the bound, long before the whole of it is held.
    void hugeMarkupEndsTheRead_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("fails");
        const QByteArray programme = "<programme channel=\"c\" start=\"20260101000000\" stop=\"20260101010000\">";
        // Each row is assembled as before, then that many letters a, then after. The oversized
        // part thus lies inside an attribute, a comment or plain text, depending on where before
        // leaves off.
        QTest::newRow("20 MB channel attribute") << QByteArray("<programme channel=\"")
                                                 << QByteArray("\" start=\"20260101000000\" stop=\"20260101010000\"><title>T</title></programme>")
                                                 << (20 << 20) << true;
        QTest::newRow("64 MB icon address") << programme + "<icon src=\"" << QByteArray("\"/></programme>") << (64 << 20) << true;
        QTest::newRow("20 MB comment") << QByteArray("<!--") << QByteArray("-->") << (20 << 20) << true;
        QTest::newRow("20 MB attribute of an unknown element") << QByteArray("<x a=\"") << QByteArray("\"/>") << (20 << 20) << true;
        // Below the bound, a long attribute is still read as usual.
        QTest::newRow("3 MB icon address is read") << programme + "<icon src=\"" << QByteArray("\"/></programme>") << (3 << 20) << false;
        // Text between tags is no markup: Expat passes it on in pieces and does not hold it until
        // the end, so 20 MB are no reason to stop.
        QTest::newRow("20 MB text outside any field is read") << QByteArray("<channel id=\"d\"><display-name>")
                                                              << QByteArray("</display-name></channel>") << (20 << 20) << false;
    }
    void hugeMarkupEndsTheRead()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, bytes);
        QFETCH(bool, fails);
        const QByteArray head = "<tv>\n<channel id=\"c\"/>\n"
                                "<programme channel=\"c\" start=\"20260101000000\" stop=\"20260101010000\"><title>First</title></programme>\n";
        const QByteArray tail = "\n<programme channel=\"c\" start=\"20260101010000\" stop=\"20260101020000\"><title>Last</title></programme></tv>";
        const QByteArray xml = head + before + QByteArray(bytes, 'a') + after + tail;
        // The column is the 1-based position of the last tag opened in before, not the place where
        // the reader gave up. For the icon rows the programme tag takes 68 characters, so the icon
        // tag starts in column 69.
        const QString expected = QStringLiteral("Invalid XML: markup longer than %1 bytes at line 4, column %2")
                                     .arg(XmltvReader::kMaxMarkupBytes)
                                     .arg(before.lastIndexOf('<') + 1);

        // Fed in pieces, as a download arrives.
        QStringList titles;
        // Declared outside the loop because it is needed after an exception. A throw in feed skips
        // the increment, so it then holds the offset at which the failing piece begins.
        qint64 fed = 0;
        QString error;
        // With 1 as the second argument, "First" has already been handed over when the oversized
        // markup stops the read, and the comparison of titles below relies on that.
        XmltvReader reader([&](EpgChunk &&chunk) {
            for (const EpgProgramData &p : std::as_const(chunk.programs))
                titles << p.title;
            return true;
        }, 1);
        try {
            for (; fed < xml.size(); fed += 1 << 20)
                reader.feed(xml.data() + fed, qMin<qsizetype>(1 << 20, xml.size() - fed));
            reader.finish();
        } catch (const EpgError &e) {
            error = e.message();
        }
        if (!fails) {
            QCOMPARE(error, QString());
            // Only the two ends are compared, since the icon row brings a programme of its own
            // between them.
            QCOMPARE(titles.first(), QStringLiteral("First"));
            QCOMPARE(titles.last(), QStringLiteral("Last"));
            return;
        }
        QCOMPARE(error, expected);
        QCOMPARE(titles, QStringList{QStringLiteral("First")});
        // Stopped within one piece of the bound, not at the end of the markup.
        QVERIFY2(fed <= head.size() + before.size() + XmltvReader::kMaxMarkupBytes + (1 << 20), qPrintable(QString::number(fed)));

        // The same from a file, and handed over whole.
        const QString path = m_dir.filePath(QStringLiteral("huge-markup.xml"));
        // Rows reuse the same name, so the file is truncated when it is opened. It has to be
        // closed before the parse so that the buffered bytes are on disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(xml), xml.size());
        file.close();
        try {
            XmltvReader::parseFile(path, [](EpgChunk &&) { return true; });
            QFAIL("the file was read");
        } catch (const EpgError &e) {
            QCOMPARE(e.message(), expected);
        }
        // Handing over everything in one call gives the same message with the same position, so
        // the size of the pieces does not show in the error.
        QCOMPARE(parseError(xml), expected);
        // Each failing row writes at least 20 MB, so the file is removed at once and not left for
        // the directory to clean up.
        QFile::remove(path);
    }

    void badDocuments_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("unescaped ampersand") << fixture("guide_ampersand.xml") << "Invalid XML: not well-formed (invalid token) at line 4, column";
        QTest::newRow("truncated") << QByteArray("<tv><programme channel=\"a\" start=\"2026") << "Invalid XML: unclosed token at line 1";
        // Expat reports the position of the name in the closing tag: "<tv><title>" takes 11
        // characters, then come "<" and "/", and the t of "tv" is in column 14.
        QTest::newRow("mismatched tag") << QByteArray("<tv><title></tv>") << "Invalid XML: mismatched tag at line 1, column 14";
        QTest::newRow("empty") << QByteArray() << "Invalid XML: no element found";
        QTest::newRow("not XML") << QByteArray("{\"user_info\":{}}") << "Invalid XML: not well-formed (invalid token) at line 1, column 1";
        // This document is well-formed XML but not a guide, which is why the prefix says XMLTV and
        // not XML.
        QTest::newRow("no tv element") << fixture("guide_no_tv.xml") << "Invalid XMLTV: missing <tv> element";
        // Expat stops by itself once entities expand to far more than the input they came from.
        // The reader passes that on as an ordinary error.
        QTest::newRow("entity bomb") << fixture("guide_bomb.xml") << "Invalid XML: limit on input amplification factor";
        QTest::newRow("unknown encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"x-unknown\"?><tv/>") << "Invalid XML: unknown encoding";
    }
    void badDocuments()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, prefix);
        QElapsedTimer timer;
        timer.start();
        const QString error = parseError(xml);
        QVERIFY2(error.startsWith(prefix), qPrintable(error));
        // The time limit holds for each row but matters most for the entity bomb, which must be
        // cut off early and not expanded first.
        QVERIFY(timer.elapsed() < 2000);
    }

    void externalEntitiesAreNeverRead()
    {
        const QString marker = m_dir.filePath("marker.txt");
        {
            // The inner scope closes the file, so its content is on disk before the parse.
            QFile f(marker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("SECRET-MARKER");
        }
        // The file is referenced in two ways: as a general entity used in the title, and as a
        // parameter entity expanded inside the document type itself.
        const QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY ext SYSTEM \"file://"
            + marker.toUtf8() + "\">\n<!ENTITY % pe SYSTEM \"file://" + marker.toUtf8() + "\">\n%pe;\n]>\n"
            "<tv><programme channel=\"a\" start=\"20260101000000\" stop=\"20260101010000\">"
            "<title>Before &ext; after</title></programme></tv>";
        const EpgData data = XmltvReader::parse(xml);
        QCOMPARE(data.programs.size(), 1);
        QVERIFY(!data.programs[0].title.contains(QStringLiteral("SECRET")));
        // The reference is replaced by nothing and the document is still accepted. The two spaces
        // are the ones that stood on either side of it.
        QCOMPARE(data.programs[0].title, QStringLiteral("Before  after"));
    }

    void declaredEncodingIsHonoured()
    {
        const EpgData data = XmltvReader::parse(fixture("guide_cp1252.xml"));
        // value(0) returns a default programme if the list is empty, so a failed read shows up as
        // a text mismatch and not as an index out of range.
        QCOMPARE(data.programs.value(0).title, QString::fromUtf8("Caf\u00e9 \u20ac 5"));
    }

    void chunksOf2000()
    {
        const QString path = m_dir.filePath("4500.xml");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(guide(4500));
        }
        QCOMPARE(XmltvReader::countProgrammes(path), 4500);
        QList<qsizetype> sizes;
        qint64 channels = 0;
        QList<qint64> expected;
        // The 4500 at the end of this call is the expected total, and it comes back unchanged in
        // each chunk, where a receiver can use it to show progress.
        const EpgParseSummary summary = XmltvReader::parseFile(path, [&](EpgChunk &&c) {
            sizes << c.programs.size();
            channels += c.channels.size();
            expected << c.expectedPrograms;
            return true;
        }, 4500);
        // 4500 programmes make two full chunks of 2000 and a remainder of 500. The single channel
        // is delivered once over all chunks, not repeated in each.
        QCOMPARE(sizes, (QList<qsizetype>{2000, 2000, 500}));
        QCOMPARE(channels, 1);
        QCOMPARE(expected, (QList<qint64>{4500, 4500, 4500}));
        QCOMPARE(summary.programs, 4500);

        // Read by a worker, chunk by chunk, on this thread's event loop.
        QList<QString> lastTitles;
        // The callback is a coroutine that refers to local variables. That works because waitFor
        // does not return before the read is done, so they outlive each call.
        const EpgParseSummary fromWorker = QCoro::waitFor(EpgParser::parseFileInWorker(
            path, [&](EpgChunk c) -> QCoro::Task<> {
                lastTitles << c.programs.last().title;
                co_return;
            }));
        // Titles count from 0, so the first 2000 programmes end with P1999. No total is passed
        // here, yet the summary below reports 4500, so the worker finds it out itself.
        QCOMPARE(lastTitles, (QList<QString>{"P1999", "P3999", "P4499"}));
        QCOMPARE(fromWorker.expectedPrograms, 4500);
        QVERIFY(QFile::exists(path)); // not removed unless asked
    }

    void failureAfterChunksIsThrown()
    {
        const QString path = m_dir.filePath("broken.xml");
        QByteArray xml = guide(2500);
        // The seventh character is the line break before the end tag, so the broken tag appended
        // next follows directly on the last programme.
        xml.chop(7); // cut "</tv>\n" and one more character
        xml += "<oops & </tv>";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(xml);
        }
        int chunks = 0;
        // The true at the end asks for the file to be deleted after the read, which has to happen
        // on failure too.
        const auto outcome = waitCatching(EpgParser::parseFileInWorker(path, [&](EpgChunk) -> QCoro::Task<> {
            ++chunks;
            co_return;
        }, true));
        // Tested before std::get, which would throw if the read had succeeded and the variant held
        // the summary.
        QVERIFY(std::holds_alternative<QString>(outcome));
        const QString error = std::get<QString>(outcome);
        // The other 500 programmes were read before the broken tag but are not delivered. A
        // receiver therefore has to expect an error after it has already stored some chunks.
        QCOMPARE(chunks, 1); // the first 2000 were delivered before the failure
        QVERIFY2(error.startsWith(QStringLiteral("Invalid XML: ")), qPrintable(error));
        // Waits for the deletion for a while and does not insist that it is done at the moment the
        // error arrives.
        QTRY_VERIFY(!QFile::exists(path)); // removeAfter
    }

    void parseInWorker()
    {
        // The same fixture gives ten programmes in datesInAGuide, so the worker must return as
        // many as the direct call.
        const EpgData data = QCoro::waitFor(EpgParser::parseInWorker(fixture("guide_dates.xml")));
        QCOMPARE(data.programs.size(), 10);
        // An error raised in the worker has to reach the awaiting side as an EpgError, with the
        // same message start that badDocuments expects of a direct parse.
        const auto outcome = waitCatching(EpgParser::parseInWorker(fixture("guide_ampersand.xml")));
        QVERIFY(std::holds_alternative<QString>(outcome));
        QVERIFY(std::get<QString>(outcome).startsWith(QStringLiteral("Invalid XML: not well-formed")));
    }
};

QM_TEST_CLASS(TestXmltv)
#include "tst_xmltv.moc"
