/*
 * Checks the rules that turn M3U header and entry lines into items, in two ways. Tables of named
 * rows pin the header address, the attributes, the classification and the video extensions, and
 * each row feeds one line or title through one call. The episode and year scanners are instead
 * compared with regular expressions that serve as the reference, over hand-picked edge cases
 * followed by thousands of random titles from a fixed seed. The tests share no state, so their
 * order does not matter, but the helpers for whitespace, patterns and number reading must stay in
 * step with the rules they stand for.
 */
#include "data/datasources/remote/m3u/m3u_entry_rules.h"
#include "data/datasources/remote/m3u/reader_text.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include "multi_test.h"

using namespace M3uEntryRules;

namespace {

using OptInt = std::optional<int>;
using OptText = std::optional<QString>;

// The title patterns written as regular expressions, with \s and \d spelt out as the reader
// defines them (ASCII digits; the pattern whitespace set) and letter case spelt out, so the
// regex engine's Unicode case folding plays no part.
const QString kSpace = QStringLiteral(
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}]");

// Builds reference pattern n, from 1 to 5, with the numbering that matchEpisodePattern uses. Any
// other n would leave the expression empty, and an empty expression is valid and matches
// everywhere, so the validity check would not notice it.
QRegularExpression pattern(int n)
{
    // One arg call fills every %1 in a pattern, so the whitespace class can appear several times.
    // Each %1 is followed by * or +; a digit straight after it would be read as part of the marker
    // number.
    const QString s = kSpace;
    QString re;
    switch (n) {
    case 1: re = QStringLiteral("[Ss]([0-9]+)[Ee]([0-9]+)"); break;
    case 2: re = QStringLiteral("[Ss]([0-9]+)%1*-%1*[Ee]([0-9]+)").arg(s); break;
    case 3: re = QStringLiteral("[Ss][Ee][Aa][Ss][Oo][Nn]%1*([0-9]+)%1*[Ee][Pp][Ii][Ss][Oo][Dd][Ee]%1*([0-9]+)").arg(s); break;
    // Unlike the letters in the other patterns, this x has no capital form: "1x2" matches and
    // "1X2" does not. The p in pattern 5 is lower case only as well, so "S01 Ep 2" matches and
    // "S01 EP 2" does not.
    case 4: re = QStringLiteral("([0-9]+)x([0-9]+)"); break;
    case 5: re = QStringLiteral("[Ss]([0-9]+)%1+[Ee]p?%1*([0-9]+)").arg(s); break;
    }
    QRegularExpression r(re);
    Q_ASSERT(r.isValid());
    return r;
}

// Joins random fragments without separators, so that markers also arise across fragment borders:
// "S", "1", "E02" gives "S1E02". The result can be empty.
QString randomTitle(QRandomGenerator &rng)
{
    // Besides pieces of real markers the list holds near misses. U+0085 is outside the pattern
    // whitespace set, and U+017F folds to s under Unicode case folding, so a scanner that is too
    // generous with either one disagrees with the reference.
    static const QStringList tokens = {
        "S", "s", "E", "e", "p", "x", "X", "0", "1", "2", "7", "9", "10", "-", ":", " ", "  ",
        QString(QChar(0x00a0)), QString(QChar(0x3000)), QString(QChar(0x0085)), QString(QChar(0xfeff)),
        "\t", "season", "Season", "SEASON", "episode", "Episode", "ep", "a", "(", ")", "(2019)",
        QString(QChar(0x017f)), "Show", "é", "S01", "s2", "E02", "e3", "Ep", "ep", " - ", "Season 2",
        "episode 4", "1x2", "3x", "x4"};
    QString title;
    // The upper bound is exclusive, so a title has 0 to 13 fragments.
    const int count = rng.bounded(0, 14);
    for (int i = 0; i < count; ++i)
        title += tokens.at(rng.bounded(qsizetype(0), tokens.size()));
    return title;
}

// Number reading of the rule: unreadable (too long) season 0, episode 1.
int number(const QString &digits, int fallback)
{
    // The captures that arrive here hold at least one ASCII digit and nothing else, so toInt can
    // fail only on a value above 2147483647. For "S99999999999E1" the season becomes the fallback
    // 0 and the episode is read as 1.
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

// Qt Test runs a slot once for each row of the _data slot with the same name. Column names and
// types must match the fetches in the test body, because they are looked up by name at run time.
// The class lives in a .cpp file, which is why the generated .moc is included at the end.
class TestM3uRules : public QObject {
    Q_OBJECT

private slots:
    void headerUrl_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<OptText>("url");
        QTest::newRow("url-tvg") << "#EXTM3U url-tvg=\"http://a/e.xml\"" << OptText("http://a/e.xml");
        // The attribute name decides, not the position: url-tvg wins here although it comes second
        // in the line.
        QTest::newRow("both, url-tvg wins") << "#EXTM3U x-tvg-url=\"http://x\" url-tvg=\"http://u\"" << OptText("http://u");
        QTest::newRow("x-tvg-url") << "#EXTM3U x-tvg-url=\"http://x/e.xml\"" << OptText("http://x/e.xml");
        QTest::newRow("list taken whole") << "#EXTM3U url-tvg=\"http://a/1.xml,http://b/2.xml\"" << OptText("http://a/1.xml,http://b/2.xml");
        // An empty value counts as present and gives an empty string, while a missing attribute
        // gives no value at all. The optional column keeps the two apart.
        QTest::newRow("empty value") << "#EXTM3U url-tvg=\"\"" << OptText(QString(""));
        QTest::newRow("none") << "#EXTM3U" << OptText();
        // A value without its closing quote counts as missing. The next row shows the consequence:
        // the unclosed url-tvg does not block the fallback to x-tvg-url.
        QTest::newRow("unclosed") << "#EXTM3U url-tvg=\"http://a" << OptText();
        QTest::newRow("unclosed url-tvg, x-tvg-url") << "#EXTM3U x-tvg-url=\"http://x\" url-tvg=\"http://a" << OptText("http://x");
    }
    void headerUrl()
    {
        QFETCH(QString, line);
        QFETCH(OptText, url);
        // The view passed on the next line does not own its bytes, so the converted text needs a
        // named variable that outlives the call.
        const QByteArray utf8 = line.toUtf8();
        QCOMPARE(headerEpgUrl(std::string_view(utf8.constData(), size_t(utf8.size()))), url);
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("group");
        QTest::addColumn<OptText>("logo");
        QTest::addColumn<OptText>("tvgId");
        QTest::addColumn<OptInt>("duration");

        QTest::newRow("full") << R"(#EXTINF:-1 tvg-id="bbc1" tvg-logo="http://l/a b.png" group-title="UK | News",BBC One)"
                              << "BBC One" << "UK | News" << OptText("http://l/a b.png") << OptText("bbc1") << OptInt(-1);
        // The title starts after the last comma, not the first, and is trimmed: of "Tom, Dick, and
        // Harry " only "and Harry" remains.
        QTest::newRow("title with commas") << R"(#EXTINF:0 group-title="A",Tom, Dick, and Harry )"
                                           << "and Harry" << "A" << OptText() << OptText() << OptInt(0);
        QTest::newRow("no comma") << R"(#EXTINF:-1 group-title="A")" << "Unknown" << "A" << OptText() << OptText() << OptInt(-1);
        // Quotes do not shield a comma when the title is looked for. The last comma lies inside
        // the group value, so the title becomes B with the closing quote, while the group itself
        // is still read whole as "A,B".
        QTest::newRow("comma inside group, no title comma") << R"(#EXTINF:-1 group-title="A,B")"
                                                            << "B\"" << "A,B" << OptText() << OptText() << OptInt(-1);
        // The space in the title costs this line its duration: -1 is not read from "-1,Some
        // Title". The one-word title of the next row leaves 120 readable.
        QTest::newRow("no attributes, title with space") << "#EXTINF:-1,Some Title"
                                                         << "Some Title" << "Uncategorized" << OptText() << OptText() << OptInt();
        QTest::newRow("no attributes, one-word title") << "#EXTINF:120,Title"
                                                       << "Title" << "Uncategorized" << OptText() << OptText() << OptInt(120);
        QTest::newRow("duration only") << "#EXTINF:42" << "Unknown" << "Uncategorized" << OptText() << OptText() << OptInt(42);
        QTest::newRow("empty duration") << "#EXTINF:" << "Unknown" << "Uncategorized" << OptText() << OptText() << OptInt();
        QTest::newRow("space after colon") << "#EXTINF: 5,x" << "x" << "Uncategorized" << OptText() << OptText() << OptInt();
        QTest::newRow("not a number") << "#EXTINF:abc tvg-id=\"x\",T" << "T" << "Uncategorized" << OptText() << OptText("x") << OptInt();
        QTest::newRow("plus sign") << "#EXTINF:+7 a=\"b\",T" << "T" << "Uncategorized" << OptText() << OptText() << OptInt(7);
        // A duration that does not fit an int gives no value; it is neither clipped nor wrapped.
        QTest::newRow("too large") << "#EXTINF:99999999999 a=\"b\",T" << "T" << "Uncategorized" << OptText() << OptText() << OptInt();
        QTest::newRow("no colon") << "#EXTINF tvg-id=\"x\",T" << "T" << "Uncategorized" << OptText() << OptText("x") << OptInt();
        // An empty group-title stays empty. "Uncategorized" is used where the attribute is
        // missing, not where it is blank.
        QTest::newRow("empty attributes") << R"(#EXTINF:-1 tvg-id="" tvg-logo="" group-title="",E)"
                                          << "E" << "" << OptText("") << OptText("") << OptInt(-1);
        QTest::newRow("case-sensitive names") << R"(#EXTINF:-1 TVG-ID="x" Group-Title="G",T)"
                                              << "T" << "Uncategorized" << OptText() << OptText() << OptInt(-1);
        // The unclosed quote loses the logo but does not swallow the rest of the line: the text
        // after the comma is still the title.
        QTest::newRow("unclosed value") << R"(#EXTINF:-1 tvg-logo="http://x,T)"
                                        << "T" << "Uncategorized" << OptText() << OptText() << OptInt(-1);
        // The name tvg-id is also found as the tail of the longer name x-tvg-id, so its value is
        // accepted as the id.
        QTest::newRow("x-tvg-id counts") << R"(#EXTINF:-1 x-tvg-id="y",T)" << "T" << "Uncategorized" << OptText() << OptText("y") << OptInt(-1);
        QTest::newRow("unicode title trimmed") << QString::fromUtf8("#EXTINF:-1 a=\"b\",\u00a0Caf\u00e9 \u3000")
                                               << QString::fromUtf8("Caf\u00e9") << "Uncategorized" << OptText() << OptText() << OptInt(-1);
    }
    void attributes()
    {
        QFETCH(QString, line);
        // Each QTEST below compares one field with the column of the given name for the current
        // row.
        const M3uAttributes a = parseAttributes(line);
        QTEST(a.title, "title");
        QTEST(a.group, "group");
        QTEST(a.logo, "logo");
        QTEST(a.tvgId, "tvgId");
        QTEST(a.duration, "duration");
    }

    void classification_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<OptText>("seriesName");
        QTest::addColumn<OptInt>("year");
        QTest::addColumn<OptInt>("season");
        QTest::addColumn<OptInt>("episode");
        QTest::addColumn<bool>("isHd");

        // The item type travels through the table as an int, so both the rows and the comparison
        // in the test body cast it.
        const int live = int(M3uItemType::Live), vod = int(M3uItemType::Vod), series = int(M3uItemType::Series);
        QTest::newRow("live") << "BBC One HD" << "UK" << "http://h/live/u/p/1.ts" << live << "BBC One HD" << OptText() << OptInt() << OptInt() << OptInt() << true;
        QTest::newRow("live, no hd") << "Channel 4" << "UK" << "http://h/1" << live << "Channel 4" << OptText() << OptInt() << OptInt() << OptInt() << false;
        // The HD test ignores letter case and word borders: the "hD" in the middle of "MythDays"
        // is enough.
        QTest::newRow("live, hd inside a word") << "MythDays" << "UK" << "http://h/1" << live << "MythDays" << OptText() << OptInt() << OptInt() << OptInt() << true;
        QTest::newRow("mkv capitals with S02E05") << "Show S02E05" << "Shows" << "http://h/x/1.MKV" << series << "Show S02E05" << OptText("Show") << OptInt() << OptInt(2) << OptInt(5) << false;
        QTest::newRow("mkv, no pattern") << "A Film" << "Films" << "http://h/x/1.mkv" << vod << "A Film" << OptText() << OptInt() << OptInt() << OptInt() << false;
        // The extension has to end the address. With a query behind it the entry is live, and the
        // S02E05 in its title is not evaluated.
        QTest::newRow("mkv then query is live") << "Show S02E05" << "Shows" << "http://h/x/1.mkv?token=1" << live << "Show S02E05" << OptText() << OptInt() << OptInt() << OptInt() << false;
        // The /series/ path makes a series even without an episode marker, and then season 0 and
        // episode 1 are filled in. The year is taken out of the series name, but the item name
        // keeps the full title.
        QTest::newRow("series path, no pattern") << "Whole Show (2011)" << "X" << "http://h/series/u/p/9" << series << "Whole Show (2011)" << OptText("Whole Show") << OptInt(2011) << OptInt(0) << OptInt(1) << false;
        QTest::newRow("series path is case-sensitive") << "Show" << "X" << "http://h/Series/u/p/9" << live << "Show" << OptText() << OptInt() << OptInt() << OptInt() << false;
        QTest::newRow("series group, video, no pattern") << "Pilot" << "My SERIES" << "http://h/1.mp4" << series << "Pilot" << OptText("Pilot") << OptInt() << OptInt(0) << OptInt(1) << false;
        // Pattern 4 puts no limit on its numbers, so a picture size reads as season 1920, episode
        // 1080 and turns the film into a series.
        QTest::newRow("picture size matches x pattern") << "Film 1920x1080" << "Films" << "http://h/1.avi" << series << "Film 1920x1080" << OptText("Film") << OptInt() << OptInt(1920) << OptInt(1080) << false;
        QTest::newRow("movie year") << "Heat (1995)" << "Films" << "http://h/1.mp4" << vod << "Heat" << OptText() << OptInt(1995) << OptInt() << OptInt() << false;
        QTest::newRow("movie year, trailing space") << "Heat (1995)  " << "Films" << "http://h/1.mp4" << vod << "Heat" << OptText() << OptInt(1995) << OptInt() << OptInt() << false;
        QTest::newRow("year not at end") << "Heat (1995) Remastered" << "Films" << "http://h/1.mp4" << vod << "Heat (1995) Remastered" << OptText() << OptInt() << OptInt() << OptInt() << false;
        QTest::newRow("five digits") << "Film (19950)" << "Films" << "http://h/1.mp4" << vod << "Film (19950)" << OptText() << OptInt() << OptInt() << OptInt() << false;
        QTest::newRow("separator removed") << "The Show - S01E02" << "S" << "http://h/1.mkv" << series << "The Show - S01E02" << OptText("The Show") << OptInt() << OptInt(1) << OptInt(2) << false;
        // Cutting out the marker leaves the text on both sides joined, with its inner separators
        // and double space. The row before this one shows that a separator is dropped once it ends
        // the name.
        QTest::newRow("separators both sides") << "The Show: S01E02 - Pilot" << "S" << "http://h/1.mkv" << series << "The Show: S01E02 - Pilot" << OptText("The Show:  - Pilot") << OptInt() << OptInt(1) << OptInt(2) << false;
        QTest::newRow("series year") << "Show (2020) S01E01" << "S" << "http://h/1.mkv" << series << "Show (2020) S01E01" << OptText("Show") << OptInt(2020) << OptInt(1) << OptInt(1) << false;
        // Removing the marker would leave nothing, so the series name falls back to the whole
        // title.
        QTest::newRow("only the marker") << "S01E02" << "S" << "http://h/1.mkv" << series << "S01E02" << OptText("S01E02") << OptInt() << OptInt(1) << OptInt(2) << false;
        QTest::newRow("season words") << "Show Season 3 Episode 12" << "S" << "http://h/1.flv" << series << "Show Season 3 Episode 12" << OptText("Show") << OptInt() << OptInt(3) << OptInt(12) << false;
        QTest::newRow("S01 - E02") << "Show S01 - E02" << "S" << "http://h/1.wmv" << series << "Show S01 - E02" << OptText("Show") << OptInt() << OptInt(1) << OptInt(2) << false;
        QTest::newRow("S01 Ep 2") << "Show S01 Ep 2" << "S" << "http://h/1.mov" << series << "Show S01 Ep 2" << OptText("Show") << OptInt() << OptInt(1) << OptInt(2) << false;
        QTest::newRow("movie hd is not flagged") << "Film HD" << "Films" << "http://h/1.mp4" << vod << "Film HD" << OptText() << OptInt() << OptInt() << OptInt() << false;
        // Neither the group "Series" nor the marker S01E01 is enough without a video extension or
        // a /series/ path.
        QTest::newRow("no extension") << "Show S01E01" << "Series" << "http://h/stream" << live << "Show S01E01" << OptText() << OptInt() << OptInt() << OptInt() << false;
        QTest::newRow("dot in host only") << "Film" << "Films" << "http://host.example/stream" << live << "Film" << OptText() << OptInt() << OptInt() << OptInt() << false;
    }
    void classification()
    {
        QFETCH(QString, title);
        QFETCH(QString, group);
        QFETCH(QString, url);
        QFETCH(int, type);
        // The attributes are filled by hand, so a failure here points to parseItem and not to the
        // line parser. Logo, id and duration are set for every row, which makes it visible when a
        // type drops one of them.
        M3uAttributes a;
        a.title = title;
        a.group = group;
        a.logo = QStringLiteral("http://logo");
        a.tvgId = QStringLiteral("id.1");
        a.duration = 90;
        const M3uItem item = parseItem(a, url);
        QCOMPARE(int(item.type), type);
        QTEST(item.name, "name");
        QTEST(item.seriesName, "seriesName");
        QTEST(item.year, "year");
        QTEST(item.season, "season");
        QTEST(item.episode, "episode");
        QTEST(item.isHd, "isHd");
        QCOMPARE(item.url, url);
        QCOMPARE(item.group, group);
        QCOMPARE(item.logo, OptText("http://logo"));
        // The guide id survives for live items only, and the duration on the next line for films
        // only.
        QCOMPARE(item.tvgId, type == int(M3uItemType::Live) ? OptText("id.1") : OptText());
        QCOMPARE(item.duration, type == int(M3uItemType::Vod) ? OptInt(90) : OptInt());
    }

    void itemTypeText()
    {
        QCOMPARE(m3uItemTypeText(M3uItemType::Live), QStringLiteral("M3uItemType.live"));
        QCOMPARE(m3uItemTypeText(M3uItemType::Vod), QStringLiteral("M3uItemType.vod"));
        QCOMPARE(m3uItemTypeText(M3uItemType::Series), QStringLiteral("M3uItemType.series"));
    }

    // The hand-written scanners give exactly the leftmost match of each regular expression.
    void matchersAgreeWithPatterns()
    {
        // The fixed seed gives the same titles on every run, so a reported failure can be
        // repeated.
        QRandomGenerator rng(20261214);
        QList<QRegularExpression> patterns;
        for (int n = 1; n <= 5; ++n)
            patterns << pattern(n);
        QStringList titles = {"", "S01E02", "s1e2", "SS01E02", "S01 - E02", "S1-e2", "S01 E02",
                              "S01 Ep 2", "S01 Ep2", "S01 Ep", "S01\u3000E\u30002", "Season 1 Episode 2",
                              "SEASON1EPISODE2", "1x02", "12 3x4", "a1x", "x1", "S01E", "\u017feason 1 episode 2",
                              "S99999999999E1", "9999999999x1", "S01\u0085E02"};
        for (int i = 0; i < 30000; ++i)
            titles << randomTitle(rng);
        // Counts pairs of title and pattern, so a title that fits two patterns counts twice.
        // Without the check on it at the end, titles that never match would let the whole
        // comparison pass.
        int matched = 0;
        for (const QString &title : std::as_const(titles)) {
            for (int n = 1; n <= 5; ++n) {
                const QRegularExpressionMatch re = patterns[n - 1].match(title);
                const auto ours = matchEpisodePattern(n, title);
                // Once both sides agree on whether there is a match, testing our side alone is
                // enough to skip the captures below.
                QVERIFY2(re.hasMatch() == ours.has_value(),
                         qPrintable(QStringLiteral("pattern %1 on \"%2\"").arg(n).arg(title)));
                if (!ours)
                    continue;
                ++matched;
                QCOMPARE(ours->start, re.capturedStart(0));
                QCOMPARE(ours->length, re.capturedLength(0));
                QCOMPARE(ours->season, number(re.captured(1), 0));
                QCOMPARE(ours->episode, number(re.captured(2), 1));
            }
            // The first pattern that matches wins.
            std::optional<int> first;
            // Pattern order beats position in the title: in "1x2 S01E02" pattern 4 matches at the
            // very start, yet pattern 1 is the expected winner.
            for (int n = 1; n <= 5 && !first; ++n) {
                if (patterns[n - 1].match(title).hasMatch())
                    first = n;
            }
            const auto combined = matchEpisode(title);
            QCOMPARE(combined ? std::optional<int>(combined->pattern) : std::nullopt, first);
        }
        QVERIFY2(matched > 3000, qPrintable(QString::number(matched))); // the generator does produce matches
    }

    void yearRuleAgreesWithPattern()
    {
        QRandomGenerator rng(7);
        // The year has to be followed by nothing but pattern whitespace up to the end. In "(1995)
        // (1999)" the first bracket therefore cannot match, and only the last one is taken off.
        const QRegularExpression re(QStringLiteral("\\(([0-9]{4})\\)%1*\\z").arg(kSpace));
        QStringList texts = {"Heat (1995)", "Heat (1995) ", "(1995)", "Heat(1995)\u3000", "Heat (995)",
                             "Heat (19955)", "Heat [1995]", "Heat (1995)\u0085", ""};
        // Built from single characters, a bracketed year needs six tokens in the right order. The
        // ready-made "(1999)" makes matches far more frequent.
        static const QStringList tokens = {"(", ")", "1", "9", "2", "0", " ", "a", "\u00a0", "(1999)", "\u0085"};
        for (int i = 0; i < 20000; ++i) {
            QString t;
            const int count = rng.bounded(0, 10);
            for (int k = 0; k < count; ++k)
                t += tokens.at(rng.bounded(qsizetype(0), tokens.size()));
            texts << t;
        }
        for (const QString &text : std::as_const(texts)) {
            const QRegularExpressionMatch m = re.match(text);
            const YearSplit split = applyYearRule(text);
            if (!m.hasMatch()) {
                // Without a year the text comes back unchanged, trailing whitespace included. It
                // is trimmed only when a year has been cut off.
                QCOMPARE(split.year, OptInt());
                QCOMPARE(split.text, text);
            } else {
                QCOMPARE(split.year, OptInt(m.captured(1).toInt()));
                QCOMPARE(split.text, ReaderText::trimmed(QStringView(text).first(m.capturedStart(0))).toString());
            }
        }
    }

    void videoExtensions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("video");
        for (const char *ext : {".mp4", ".mkv", ".avi", ".mov", ".wmv", ".flv", ".MP4", ".Mkv"})
            QTest::newRow(ext) << QStringLiteral("http://h/a/b") + QLatin1String(ext) << true;
        QTest::newRow("ts") << "http://h/a/1.ts" << false;
        QTest::newRow("m3u8") << "http://h/a/1.m3u8" << false;
        QTest::newRow("query after") << "http://h/a/1.mp4?x=1" << false;
        QTest::newRow("no dot") << "rtmp://h/live" << false;
        // U+212A becomes a plain k when lowered, so this address ends in ".mkv" after lowering
        // although it holds no ASCII k.
        QTest::newRow("kelvin sign lowers to k") << QString::fromUtf8("http://h/1.m\u212Av") << true;
    }
    void videoExtensions()
    {
        QFETCH(QString, url);
        QTEST(isVideoFileUrl(url), "video");
    }

    void trimming()
    {
        // U+0085 is trimmed here although the episode and year patterns do not treat it as
        // whitespace, so the two whitespace sets are not interchangeable. The space between x and
        // y must survive.
        const QString text = QString::fromUtf8("\ufeff\u00a0 x y\u2028\u0085\t");
        QCOMPARE(ReaderText::trimmed(text).toString(), QStringLiteral("x y"));
        const QByteArray utf8 = text.toUtf8();
        // The view points into the middle of the buffer and has no terminator of its own, so the
        // length 3 bounds the read.
        QCOMPARE(QString::fromUtf8(ReaderText::trimmedUtf8(std::string_view(utf8.constData(), size_t(utf8.size()))).data(), 3),
                 QStringLiteral("x y"));
        // Sizes are in bytes: the two that remain are the encoding of one character. The next line
        // trims a lone byte order mark down to nothing.
        QCOMPARE(ReaderText::trimmedUtf8(" \xc3\xa9 ").size(), size_t(2)); // é is not whitespace
        QCOMPARE(ReaderText::trimmedUtf8("\xef\xbb\xbf").size(), size_t(0));
    }
};

QM_TEST_CLASS(TestM3uRules)
#include "tst_m3u_rules.moc"
