// The SubRip reader (encodings, grammar, cleaning, malformed input) and the cue lookup over time
// segments (overlapping cues, exact starts and ends, agreement with a brute-force scan).
#include "core/models/srt_subtitle_model.h"
#include "core/services/player/srt_parser_service.h"
#include "core/utils/text/legacy_encoding.h"
#include "multi_test.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <QDir>

#include <sys/stat.h>

#include <QCoroTask>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using std::chrono::microseconds;

namespace {

// The accented letter, curly quotes, dash and euro sign all exist in Windows-1252 but have
// different bytes in each encoding tested, so a wrong guess changes the second cue.
const QString kSample = QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nHello\n\n"
                                       "2\n00:00:03,000 --> 00:00:04,000\nCafé “quoted” – €\nsecond line\n");

// Writes the byte order mark and then each code unit in the chosen order: "A" (0x0041) becomes 41
// 00 in little-endian and 00 41 in big-endian.
QByteArray utf16(const QString &text, bool little)
{
    QByteArray bytes;
    bytes.append(little ? "\xFF\xFE" : "\xFE\xFF", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        bytes.append(little ? lo : hi);
        bytes.append(little ? hi : lo);
    }
    return bytes;
}

// The inverse of the decoder for the characters used here. A character found in the table gets
// 0x80 plus its position, so the euro sign at position 0 becomes 0x80. Others are cut to their low
// byte, which is right only up to U+00FF: "é" (U+00E9) becomes 0xE9.
QByteArray windows1252(const QString &text)
{
    QByteArray bytes;
    const auto &high = LegacyEncoding::windows1252High();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const auto it = std::find(high.begin(), high.end(), u);
        bytes.append(it != high.end() ? char(0x80 + (it - high.begin())) : char(u));
    }
    return bytes;
}

// Turns the "no cues" answer, which carries no value, into an empty list, so tests can state both
// outcomes as a plain list.
QList<SrtCue> cuesOf(const QString &text)
{
    const std::optional<SrtSubtitleData> data = SrtParserService::parse(text, QStringLiteral("test"), QStringLiteral("utf-8"));
    return data ? data->cues() : QList<SrtCue>{};
}

// Lets the tables give times in milliseconds, while the cue itself stores microseconds.
SrtCue cue(qint64 index, qint64 startMs, qint64 endMs, const QString &text)
{
    return SrtCue{index, microseconds(startMs * 1000), microseconds(endMs * 1000), text};
}

// Runs an event loop until the task is done, so a slot can use the result as if the call had been
// direct.
template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

class TestSrtSubtitles : public QObject {
    Q_OBJECT

private slots:
    // Every encoding yields the same cues as the UTF-8 text; the label names what was read.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("label");
        const QByteArray utf8 = kSample.toUtf8();
        QTest::newRow("utf-8") << utf8 << "utf-8";
        QTest::newRow("utf-8 with a mark") << QByteArray("\xEF\xBB\xBF") + utf8 << "utf-8-bom";
        QTest::newRow("utf-16 le") << utf16(kSample, true) << "utf-16-le";
        QTest::newRow("utf-16 be") << utf16(kSample, false) << "utf-16-be";
        // The added byte is half a code unit. It must not change the encoding found, nor add a
        // character to the last cue.
        QTest::newRow("utf-16 be, odd last byte") << utf16(kSample, false) + QByteArray("\x41") << "utf-16-be";
        // There is no mark here, and the single byte for "é" followed by a space is not valid
        // UTF-8, so the decoder has to fall through to the code page.
        QTest::newRow("windows-1252") << windows1252(kSample) << "windows-1252";
        // Not UTF-8 after its mark: the mark does not end up in front of the first cue.
        QTest::newRow("windows-1252 behind a utf-8 mark") << QByteArray("\xEF\xBB\xBF") + windows1252(kSample)
                                                          << "windows-1252";
        QTest::newRow("crlf") << kSample.toUtf8().replace("\n", "\r\n") << "utf-8";
        // Bare carriage returns have to end lines as well; the comparison also demands that the
        // line break inside the second cue comes out as a line feed.
        QTest::newRow("cr") << kSample.toUtf8().replace("\n", "\r") << "utf-8";
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, label);
        const SrtParserService::Decoded decoded = SrtParserService::decode(bytes);
        QCOMPARE(decoded.label, label);
        const QList<SrtCue> cues = cuesOf(decoded.text);
        // Compared with the cues of the unencoded sample. The size check after it keeps two
        // equally empty lists from passing.
        QCOMPARE(cues, cuesOf(kSample));
        QCOMPARE(cues.size(), 2);
        QCOMPARE(cues.at(1).text, QStringLiteral("Café “quoted” – €\nsecond line"));
    }

    void windows1252KeepsEveryByte()
    {
        QByteArray all;
        // The loop variable is an int because a byte-sized one would wrap at 255 and never end the
        // loop.
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = LegacyEncoding::decodeWindows1252(all);
        // One character for each byte, which is what allows the byte value to serve as the
        // position in the checks below.
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.at(0x80), QChar(0x20AC));
        QCOMPARE(text.at(0x93), QChar(0x201C));
        QCOMPARE(text.at(0x96), QChar(0x2013));
        // Windows-1252 assigns no character to these five bytes. They come out as the control
        // characters with the same number, so nothing is dropped.
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            QCOMPARE(text.at(b), QChar(b));
        QCOMPARE(text.at(0xE9), QChar(0xE9));
    }

    // Subtitle files in the code pages that came before Unicode: each reads as its own text, with
    // the code page named in the label; short Western files with a few accents stay Windows-1252.
    void legacyEncodings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("lines");
        // Each row lists the cue texts in file order. They are compared in full, since a related
        // code page often gets most letters right and only a few wrong.
        QTest::newRow("russian, windows-1251")
            << "ru_windows-1251.srt" << "windows-1251"
            << QStringList{u"Привет, как дела?"_s, u"Я давно тебя не видел."_s,
                           u"Съешь же ещё этих мягких французских булок, да выпей чаю."_s};
        QTest::newRow("polish, windows-1250")
            << "pl_windows-1250.srt" << "windows-1250"
            << QStringList{u"Gdzie jest dworzec?"_s, u"Było już bardzo późno, kiedy dotarliśmy do hotelu."_s,
                           u"Zażółć gęślą jaźń."_s};
        QTest::newRow("czech, windows-1250")
            << "cs_windows-1250.srt" << "windows-1250"
            << QStringList{u"Kde je nádraží?"_s, u"Bylo už velmi pozdě, když jsme přijeli do hotelu."_s,
                           u"Příliš žluťoučký kůň úpěl ďábelské ódy."_s};
        // The detector answers ISO-8859-2; the bytes 0x80-0x9F in it are letters of Windows-1250.
        QTest::newRow("polish and czech, windows-1250 taken for iso-8859-2")
            << "pl-cs_windows-1250.srt" << "windows-1250"
            << QStringList{u"Zażółć gęślą jaźń."_s, u"Dzień dobry, jak się masz?"_s,
                           u"Příliš žluťoučký kůň úpěl ďábelské ódy."_s};
        QTest::newRow("greek, iso-8859-7")
            << "el_iso-8859-7.srt" << "iso-8859-7"
            << QStringList{u"Καλημέρα, τι κάνεις;"_s, u"Πού είναι το σπίτι σου;"_s,
                           u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία."_s};
        QTest::newRow("arabic, windows-1256")
            << "ar_windows-1256.srt" << "windows-1256"
            << QStringList{u"مرحبا، كيف حالك؟"_s, u"أين البيت؟"_s, u"صِف خَلقَ خَودِ كَمِثلِ الشَمسِ إِذ بَزَغَت"_s};
        QTest::newRow("japanese, shift_jis")
            << "ja_shift_jis.srt" << "shift_jis"
            << QStringList{u"こんにちは、元気ですか？"_s, u"今日は天気がいいですね。"_s,
                           u"いろはにほへと ちりぬるを わかよたれそ つねならむ"_s};
        QTest::newRow("simplified chinese, gb18030")
            << "zh_gb18030.srt" << "gb18030"
            << QStringList{u"你好，你今天怎么样？"_s, u"我们去看电影吧。"_s, u"天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。"_s};
        // The same sentences as in the row before, in traditional characters and another code
        // page, so the two must not be confused.
        QTest::newRow("traditional chinese, big5")
            << "zh_big5.srt" << "big5"
            << QStringList{u"你好，你今天怎麼樣？"_s, u"我們去看電影吧。"_s, u"天地玄黃，宇宙洪荒。日月盈昃，辰宿列張。"_s};
        // Read as UHC, the Windows superset of EUC-KR.
        QTest::newRow("korean, euc-kr")
            << "ko_euc-kr.srt" << "uhc"
            << QStringList{u"안녕하세요, 어떻게 지내세요?"_s, u"오늘 날씨가 좋네요."_s, u"다람쥐 헌 쳇바퀴에 타고파."_s};
        // The detector names IBM852 for this one; one accented letter is too little to go on.
        QTest::newRow("english with one accented word, windows-1252")
            << "en_windows-1252_one_accent.srt" << "windows-1252"
            << QStringList{u"The naïve man said nothing."_s, u"He left at night."_s};
        QTest::newRow("french, windows-1252")
            << "fr_windows-1252.srt" << "windows-1252"
            << QStringList{u"Où est la bibliothèque ?"_s, u"C'était déjà très tard quand nous sommes arrivés à l'hôtel."_s,
                           u"L'été dernier, nous avons mangé des crêpes au café près de la forêt. Ça coûte 5 € – “vraiment”."_s};
    }
    void legacyEncodings()
    {
        QFETCH(QString, file);
        QFETCH(QString, label);
        QFETCH(QStringList, lines);
        // The directory macro is a string literal that the compiler joins with the path after it.
        const QString path = QStringLiteral(QUILLMERE_TEST_DATA_DIR "/fixtures/subtitles/") + file;
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = f.readAll();
        const SrtParserService::Decoded decoded = SrtParserService::decode(bytes);
        // Checked before the texts, so a wrong detection shows as a wrong label and not just as
        // garbled lines.
        QCOMPARE(decoded.label, label);
        QStringList texts;
        for (const SrtCue &c : cuesOf(decoded.text))
            texts << c.text;
        QCOMPARE(texts, lines);
        // The file reader reads it the same way.
        SrtParserService parser;
        const std::optional<SrtSubtitleData> data = await(parser.parseFile(path));
        QVERIFY(data);
        QCOMPARE(data->cues(), cuesOf(decoded.text));
    }

    // Text the detector calls by a name the C library does not know, or that is not valid in
    // the code page it names, is read as Windows-1252 rather than failing.
    void undecodableDetectionsFallBack()
    {
        QCOMPARE(LegacyEncoding::decodeStrict("abc", "NO-SUCH-CHARSET"), std::nullopt);
        // The first two bytes are a valid character and only 0xFF is not. Strict decoding refuses
        // the whole text instead of putting in a replacement character.
        QCOMPARE(LegacyEncoding::decodeStrict("\x82\xA0\xFF", "SHIFT_JIS"), std::nullopt);
        QCOMPARE(LegacyEncoding::decodeStrict("\xCF\xF0\xE8", "WINDOWS-1251"), std::optional<QString>(u"При"_s));
        // Random bytes above 0x7F: whatever the detector says, the text is never lost.
        QByteArray noise;
        QRandomGenerator random(3);
        // 4,096 bytes from 0x80 to 0xFF, without a single ASCII character to guide the detection.
        for (int i = 0; i < 4096; ++i)
            noise.append(char(0x80 + random.bounded(128)));
        const LegacyEncoding::Decoded decoded = LegacyEncoding::decodeDetected(noise);
        QVERIFY(!decoded.text.isEmpty());
        QVERIFY(!decoded.label.isEmpty());
    }

    // Removing tags looks at each character a bounded number of times: cues made of nothing but
    // '<', or of tag openings that never close, cost a few passes over the text, not one search
    // to the end from every '<'.
    void tagRemovalIsLinear_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        // No '>' follows, so nothing is a tag and the text has to come back whole. Searching ahead
        // from each of the 1,048,576 characters would take hundreds of billions of steps.
        QTest::newRow("1 MB of <") << QString(1 << 20, u'<') << QString(1 << 20, u'<');
        QTest::newRow("font openings") << u"<font"_s.repeated(1 << 16) << u"<font"_s.repeated(1 << 16);
        QTest::newRow("span closings") << u"</span x"_s.repeated(1 << 15) << u"</span x"_s.repeated(1 << 15);
        // The first '<' pairs with the only '>', as a tag may contain further '<'. Everything up
        // to there goes, and just "b" is left.
        QTest::newRow("openings, then one >") << QString(1 << 20, u'<') + u"a>b"_s << u"b"_s;
        // Each piece leaves "x " behind. The expected text is trimmed because cleanText drops the
        // space at the very end.
        QTest::newRow("many short tags") << u"<i>x</i> "_s.repeated(1 << 16) << u"x "_s.repeated(1 << 16).trimmed();
    }
    void tagRemovalIsLinear()
    {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        qint64 work = 0;
        // The optional second argument receives the number of steps. Counting them keeps the check
        // independent of how fast the machine is.
        QCOMPARE(SrtParserService::cleanText(text, &work), clean);
        // A fixed number of steps for each character: about 16.8 million for the 1 MB rows.
        QVERIFY2(work <= 16 * text.size(), qPrintable(u"%1 steps for %2 characters"_s.arg(work).arg(text.size())));
    }

    // The grammar's cases: which blocks become cues, with which index, times and text.
    void blocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<SrtCue>>("expected");
        // The second block has no text and is dropped, but its index 2 is not lost: the block
        // after it has no index line and takes it over.
        QTest::newRow("index and timecode without text: dropped, its index goes to the next")
            << "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\n\n"
               "00:00:05,000 --> 00:00:06,000\nC\n"
            << QList<SrtCue>{cue(1, 1000, 2000, "A"), cue(2, 5000, 6000, "C")};
        // Without any index line the numbers come from the position: 1 for the first accepted cue,
        // 2 for the second.
        QTest::newRow("no index line: position among accepted cues")
            << "00:00:01,000 --> 00:00:02,000\nA\n\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(1, 1000, 2000, "A"), cue(2, 3000, 4000, "B")};
        // Only the broken block is lost. The next one keeps its own index 2 and is not renumbered.
        QTest::newRow("one-digit milliseconds: dropped")
            << "1\n00:00:01,0 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(2, 3000, 4000, "B")};
        QTest::newRow("short arrow: dropped")
            << "1\n00:00:01,000 -> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(2, 3000, 4000, "B")};
        QTest::newRow("position hints after the end time")
            << "1\n00:00:01,000 --> 00:00:02,000 X1:100 X2:600 Y1:50 Y2:80\nA"
            << QList<SrtCue>{cue(1, 1000, 2000, "A")};
        // 1:02:03,004 is 3,600 + 120 + 3 seconds and 4 milliseconds, or 3,723,004,000
        // microseconds. The 75 minutes are taken as they stand and give 4,500 seconds.
        QTest::newRow("one-digit hours, minutes above 59, dot separator")
            << "1\n1:02:03,004 --> 00:75:00.000\nA"
            << QList<SrtCue>{SrtCue{1, microseconds(3723004000LL), microseconds(4500000000LL), "A"}};
        QTest::newRow("a line holding a space joins two cues")
            << "1\n00:00:01,000 --> 00:00:02,000\nA\n \n2\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(1, 1000, 2000, "A\n \n2\n00:00:03,000 --> 00:00:04,000\nB")};
        // The number cannot be stored, so the cue falls back to its position, as if the index line
        // were absent.
        QTest::newRow("index number too large for 64 bits: the default")
            << "99999999999999999999999\n00:00:01,000 --> 00:00:02,000\nA"
            << QList<SrtCue>{cue(1, 1000, 2000, "A")};
        QTest::newRow("repeated index numbers are kept")
            << "7\n00:00:01,000 --> 00:00:02,000\nA\n\n7\n00:00:02,000 --> 00:00:03,000\nB"
            << QList<SrtCue>{cue(7, 1000, 2000, "A"), cue(7, 2000, 3000, "B")};
        // 99 hours, 99 minutes and 99 seconds are 356,400 + 5,940 + 99 = 362,439 seconds, plus 999
        // milliseconds. Start and end are equal, which does not get the cue dropped.
        QTest::newRow("absurd hours and seconds add up")
            << "1\n99:99:99,999 --> 99:99:99,999\nA"
            << QList<SrtCue>{SrtCue{1, microseconds(362439999000LL), microseconds(362439999000LL), "A"}};
        // The reader keeps the times as given. As the end comes before the start, no moment lies
        // inside the cue.
        QTest::newRow("end before start: kept, never shown")
            << "1\n00:00:05,000 --> 00:00:01,000\nA" << QList<SrtCue>{cue(1, 5000, 1000, "A")};
        // Sorting moves the cues but not their numbers, so the index says nothing about the
        // position in the list.
        QTest::newRow("sorted by start")
            << "1\n00:00:05,000 --> 00:00:06,000\nB\n\n2\n00:00:01,000 --> 00:00:02,000\nA"
            << QList<SrtCue>{cue(2, 1000, 2000, "A"), cue(1, 5000, 6000, "B")};
        QTest::newRow("truncated in the timecode") << "1\n00:00:01,000 --> 00:00:0" << QList<SrtCue>{};
        QTest::newRow("truncated after the timecode") << "1\n00:00:01,000 --> 00:00:02,000\n" << QList<SrtCue>{};
        // Emptiness is judged after cleaning: the line holds characters, but nothing remains once
        // the tags are gone.
        QTest::newRow("text only of tags") << "1\n00:00:01,000 --> 00:00:02,000\n<i></i>" << QList<SrtCue>{};
        QTest::newRow("empty") << "" << QList<SrtCue>{};
    }
    void blocks()
    {
        QFETCH(QString, text);
        QFETCH(QList<SrtCue>, expected);
        QCOMPARE(cuesOf(text), expected);
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("italic and font tags, ampersand")
            << "<i>Tom</i> <font color=\"#ff0000\">&amp; Jerry</font>" << "Tom & Jerry";
        // Entities are decoded once. A second round would turn the result into "<" and show
        // something the file did not say.
        QTest::newRow("escaped tag stays visible") << "&amp;lt;" << "&lt;";
        // Tags have to be removed before entities are decoded; the other way round, the escaped
        // "<b>" would be taken for a tag and vanish.
        QTest::newRow("entities") << "&lt;b&gt; &quot;x&quot; &apos;y&#39;&nbsp;z" << "<b> \"x\" 'y' z";
        // Only spaces and tabs are merged. The line break stays, as it separates the lines of a
        // cue.
        QTest::newRow("spaces and tabs") << "a  \tb\nc" << "a b\nc";
        QTest::newRow("upper-case tags and span") << "<B>x</B><SPAN style=\"a\">y</span>" << "xy";
        // Unknown tags lose their markers but keep the text between them, while style codes in
        // braces are left alone.
        QTest::newRow("other tags removed, braces kept") << "{\\an8}<ruby>z</ruby>" << "{\\an8}z";
    }
    void cleaning()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(SrtParserService::cleanText(raw), clean);
    }

    // The tag passes give what the four regular expressions of the format give, applied in the
    // same order: tricky nestings and 3,000 random strings over the characters that matter.
    void cleaningAgreesWithTheRegexRules()
    {
        // The order of the four passes matters. In "<<b>x>" the first pass takes out "<b>", which
        // leaves "<x>" for the last pass, so nothing remains. The last pattern on its own would
        // remove "<<b>" and leave "x>".
        const auto reference = [](QString text) {
            text.remove(QRegularExpression(QStringLiteral("</?[biusBIUS]>")));
            text.remove(QRegularExpression(QStringLiteral("</?font[^>]*>"), QRegularExpression::CaseInsensitiveOption));
            text.remove(QRegularExpression(QStringLiteral("</?span[^>]*>"), QRegularExpression::CaseInsensitiveOption));
            // Needs at least one character between the brackets, which is why "<>" stays in the
            // text.
            text.remove(QRegularExpression(QStringLiteral("<[^>]+>")));
            return text;
        };
        // Only the tag passes are compared: the texts hold no entity, space run or edge space.
        const auto tagsOnly = [](const QString &text) { return SrtParserService::cleanText(text); };
        QStringList cases{QStringLiteral("<<b>x>"), QStringLiteral("</b>x<i>"), QStringLiteral("<FONT color=\"r\">a</Font>"),
                          QStringLiteral("<fonts>a"), QStringLiteral("<span\nx>a</span>"), QStringLiteral("<>a<"),
                          QStringLiteral("a<b"), QStringLiteral("</>x"), QStringLiteral("<//b>x"), QStringLiteral("<sPaN>x>")};
        QRandomGenerator random(40);
        const QString alphabet = QStringLiteral("<>/biBSfontFONTspanx\n");
        for (int i = 0; i < 3000; ++i) {
            // Every random text starts and ends with "x". The first cannot lie inside a tag and
            // the last has no '>' after it, so both survive and trimming has nothing to do.
            QString text = QStringLiteral("x");
            const int length = random.bounded(1, 24);
            for (int k = 0; k < length; ++k)
                text += alphabet[random.bounded(int(alphabet.size()))];
            cases << text + QStringLiteral("x");
        }
        for (const QString &text : std::as_const(cases)) {
            QString expected = reference(text);
            // cleanText also trims the result.
            QCOMPARE(tagsOnly(text), QStringView(expected).trimmed().toString());
        }
    }

    void malformedInputEndsInNone()
    {
        QCOMPARE(SrtParserService::parseBytes(QByteArray(), "empty"), std::nullopt);
        // A mark with no text behind it counts as an empty file.
        QCOMPARE(SrtParserService::parseBytes(QByteArray("\xFF\xFE", 2), "mark only"), std::nullopt);
        QByteArray garbage;
        QRandomGenerator random(7);
        for (int i = 0; i < 100000; ++i)
            garbage.append(char(random.bounded(256)));
        // Random bytes may decode to some text, but no timecode line comes out of them, so the
        // result has no value instead of an empty set of cues.
        QCOMPARE(SrtParserService::parseBytes(garbage, "garbage"), std::nullopt);
    }

    void filesAreReadOffTheCallingThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("film.srt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written in UTF-16 so that the file path goes through the same detection of the encoding
        // as bytes in memory.
        f.write(utf16(kSample, true));
        f.close();
        SrtParserService parser;
        const std::optional<SrtSubtitleData> data = await(parser.parseFile(path));
        QVERIFY(data);
        QCOMPARE(data->cues(), cuesOf(kSample));
        // A missing file gives no value; the caller gets neither an exception nor empty data.
        QCOMPARE(await(parser.parseFile(dir.filePath("missing.srt"))), std::nullopt);
    }

    // Only regular files up to the size limit are read: anything larger is refused unread, and
    // what is not a regular file (a FIFO, a link to a device, a folder) without waiting on it.
    void boundedReads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("cues");
        QTest::newRow("exactly the limit") << "limit" << 2;
        QTest::newRow("one byte over the limit") << "over" << 0;
        QTest::newRow("3 GB") << "huge" << 0;
        QTest::newRow("link to /dev/zero") << "zero" << 0;
        QTest::newRow("FIFO named movie.srt") << "fifo" << 0;
        QTest::newRow("folder named movie.srt") << "folder" << 0;
    }
    void boundedReads()
    {
        QFETCH(QString, kind);
        QFETCH(int, cues);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("movie.srt"));
        const QByteArray sample = kSample.toUtf8();
        // Fills the file up to the wanted size with line breaks. These add no cue, so a file of
        // the full permitted size still holds the two cues of the sample.
        const auto write = [&](qint64 size) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(sample), sample.size());
            QCOMPARE(f.write(QByteArray(size - sample.size(), '\n')), size - sample.size());
        };
        if (kind == u"limit") {
            write(SrtParserService::kMaxFileBytes);
        } else if (kind == u"over") {
            write(SrtParserService::kMaxFileBytes + 1);
        } else if (kind == u"huge") {
            // Starts with valid cues on purpose: a reader that took just the beginning of an
            // oversized file would return two cues and fail the row.
            write(sample.size());
            QFile f(path);
            QVERIFY(f.resize(qint64(3) << 30)); // sparse: nothing more is written
        } else if (kind == u"zero") {
            // The link itself has a harmless name; reading its target would never reach an end.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == u"fifo") {
            // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang
            // the test.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("movie.srt")));
        }
        SrtParserService parser;
        const std::optional<SrtSubtitleData> data = await(parser.parseFile(path));
        // A refused file and a file without cues both count as 0 here.
        QCOMPARE(int(data ? data->size() : 0), cues);
    }

    // Exact starts and ends; overlapping cues all found, in start order.
    void lookup()
    {
        // The long cue spans the next two, so a search that looks only at the cue with the nearest
        // earlier start would miss it at 6,000 ms. The last two touch at 13,000 ms.
        const SrtSubtitleData data = SrtSubtitleData::fromCues(
            {cue(1, 0, 10000, "long"), cue(2, 2000, 3000, "two"), cue(3, 4000, 5000, "four"),
             cue(4, 12000, 13000, "a"), cue(5, 13000, 14000, "b")});
        const auto at = [&](qint64 ms) {
            QStringList texts;
            for (const SrtCue &c : data.getCuesAt(microseconds(ms * 1000)))
                texts << c.text;
            return texts;
        };
        QCOMPARE(at(6000), QStringList{"long"});
        QCOMPARE(at(2500), (QStringList{"long", "two"}));
        QCOMPARE(at(4000), (QStringList{"long", "four"}));
        QCOMPARE(at(5000), QStringList{"long"});
        // A cue is shown from its start up to, but not including, its end.
        QCOMPARE(at(10000), QStringList{});
        QCOMPARE(at(12000), QStringList{"a"});
        QCOMPARE(at(13000), QStringList{"b"}); // the end of one is the start of the next
        QCOMPARE(at(14000), QStringList{});
        QCOMPARE(at(-1), QStringList{});
        // With several cues active, the single lookup returns the one that starts first.
        QCOMPARE(data.getCueAt(2500ms)->text, QStringLiteral("long"));
        // A segment also offers its cues as one, with their texts joined by line breaks in start
        // order.
        QCOMPARE(data.segmentCue(data.segmentAt(2500ms))->text, QStringLiteral("long\ntwo"));
        // A default-constructed set has no cues and no segments, and a lookup in it simply finds
        // nothing.
        QCOMPARE(SrtSubtitleData().getCueAt(0ms), std::nullopt);
    }

    // At every size the segments agree with a scan of all cues.
    void lookupAgreesWithAScan_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("overlapping");
        QTest::newRow("10,000 in sequence") << 10000 << false;
        QTest::newRow("12,000 overlapping") << 12000 << true;
        QTest::newRow("500 overlapping") << 500 << true;
    }
    void lookupAgreesWithAScan()
    {
        QFETCH(int, count);
        QFETCH(bool, overlapping);
        // The row's size is the seed, so each row has its own data, the same on every run.
        QRandomGenerator random(count);
        QList<SrtCue> cues;
        qint64 t = 0;
        for (int i = 0; i < count; ++i) {
            // Starts never go back, and equal starts can occur when the step is 0. In the
            // overlapping rows a step averages about 750 ms and a length about 4,000 ms, so
            // roughly five cues are active at a time.
            t += random.bounded(overlapping ? 1500 : 3000);
            const qint64 length = overlapping ? random.bounded(1, 8000) : random.bounded(1, 2500);
            cues.append(cue(i + 1, t, t + length, QString::number(i)));
        }
        const SrtSubtitleData data = SrtSubtitleData::fromCues(cues);
        for (int probe = 0; probe < 20000; ++probe) {
            // Picks single microseconds, so moments between whole milliseconds are tried as well.
            // The range runs 10 seconds past the last start, beyond the longest cue of under 8
            // seconds, to include times when nothing is shown.
            const qint64 us = random.bounded(qint64(t + 10000) * 1000);
            QList<SrtCue> expected;
            // Scans the list held by the data, because the order of the expected cues has to be
            // that of the lookup.
            for (const SrtCue &c : std::as_const(data.cues())) {
                if (c.isActiveAt(microseconds(us)))
                    expected.append(c);
            }
            // A segment holds a limited number of cues. The scan is cut in the same way, which
            // requires the lookup to keep the earliest ones in list order.
            if (expected.size() > SrtSubtitleData::kMaxCuesPerSegment)
                expected.resize(SrtSubtitleData::kMaxCuesPerSegment);
            QCOMPARE(data.getCuesAt(microseconds(us)), expected);
        }
    }

    void cueTextForm()
    {
        // Times are printed in milliseconds although the cue stores microseconds.
        QCOMPARE(cue(3, 1500, 2000, "x").toString(), QStringLiteral("SrtCue(3: 1500ms - 2000ms)"));
        QCOMPARE(cue(3, 1500, 2000, "x").duration(), 500ms);
    }
};

QM_TEST_CLASS(TestSrtSubtitles)
#include "tst_srt_subtitles.moc"
