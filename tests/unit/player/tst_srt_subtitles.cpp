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

#include <QCoroTask>

using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

const QString kSample = QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nHello\n\n"
                                       "2\n00:00:03,000 --> 00:00:04,000\nCafé “quoted” – €\nsecond line\n");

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

QList<SrtCue> cuesOf(const QString &text)
{
    const std::optional<SrtSubtitleData> data = SrtParserService::parse(text, QStringLiteral("test"), QStringLiteral("utf-8"));
    return data ? data->cues() : QList<SrtCue>{};
}

SrtCue cue(qint64 index, qint64 startMs, qint64 endMs, const QString &text)
{
    return SrtCue{index, microseconds(startMs * 1000), microseconds(endMs * 1000), text};
}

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
        QTest::newRow("utf-16 be, odd last byte") << utf16(kSample, false) + QByteArray("\x41") << "utf-16-be";
        QTest::newRow("windows-1252") << windows1252(kSample) << "windows-1252";
        // Not UTF-8 after its mark: the mark does not end up in front of the first cue.
        QTest::newRow("windows-1252 behind a utf-8 mark") << QByteArray("\xEF\xBB\xBF") + windows1252(kSample)
                                                          << "windows-1252";
        QTest::newRow("crlf") << kSample.toUtf8().replace("\n", "\r\n") << "utf-8";
        QTest::newRow("cr") << kSample.toUtf8().replace("\n", "\r") << "utf-8";
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, label);
        const SrtParserService::Decoded decoded = SrtParserService::decode(bytes);
        QCOMPARE(decoded.label, label);
        const QList<SrtCue> cues = cuesOf(decoded.text);
        QCOMPARE(cues, cuesOf(kSample));
        QCOMPARE(cues.size(), 2);
        QCOMPARE(cues.at(1).text, QStringLiteral("Café “quoted” – €\nsecond line"));
    }

    void windows1252KeepsEveryByte()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = LegacyEncoding::decodeWindows1252(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.at(0x80), QChar(0x20AC));
        QCOMPARE(text.at(0x93), QChar(0x201C));
        QCOMPARE(text.at(0x96), QChar(0x2013));
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            QCOMPARE(text.at(b), QChar(b));
        QCOMPARE(text.at(0xE9), QChar(0xE9));
    }

    // The grammar's cases: which blocks become cues, with which index, times and text.
    void blocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<SrtCue>>("expected");
        QTest::newRow("index and timecode without text: dropped, its index goes to the next")
            << "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\n\n"
               "00:00:05,000 --> 00:00:06,000\nC\n"
            << QList<SrtCue>{cue(1, 1000, 2000, "A"), cue(2, 5000, 6000, "C")};
        QTest::newRow("no index line: position among accepted cues")
            << "00:00:01,000 --> 00:00:02,000\nA\n\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(1, 1000, 2000, "A"), cue(2, 3000, 4000, "B")};
        QTest::newRow("one-digit milliseconds: dropped")
            << "1\n00:00:01,0 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(2, 3000, 4000, "B")};
        QTest::newRow("short arrow: dropped")
            << "1\n00:00:01,000 -> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(2, 3000, 4000, "B")};
        QTest::newRow("position hints after the end time")
            << "1\n00:00:01,000 --> 00:00:02,000 X1:100 X2:600 Y1:50 Y2:80\nA"
            << QList<SrtCue>{cue(1, 1000, 2000, "A")};
        QTest::newRow("one-digit hours, minutes above 59, dot separator")
            << "1\n1:02:03,004 --> 00:75:00.000\nA"
            << QList<SrtCue>{SrtCue{1, microseconds(3723004000LL), microseconds(4500000000LL), "A"}};
        QTest::newRow("a line holding a space joins two cues")
            << "1\n00:00:01,000 --> 00:00:02,000\nA\n \n2\n00:00:03,000 --> 00:00:04,000\nB"
            << QList<SrtCue>{cue(1, 1000, 2000, "A\n \n2\n00:00:03,000 --> 00:00:04,000\nB")};
        QTest::newRow("index number too large for 64 bits: the default")
            << "99999999999999999999999\n00:00:01,000 --> 00:00:02,000\nA"
            << QList<SrtCue>{cue(1, 1000, 2000, "A")};
        QTest::newRow("repeated index numbers are kept")
            << "7\n00:00:01,000 --> 00:00:02,000\nA\n\n7\n00:00:02,000 --> 00:00:03,000\nB"
            << QList<SrtCue>{cue(7, 1000, 2000, "A"), cue(7, 2000, 3000, "B")};
        QTest::newRow("absurd hours and seconds add up")
            << "1\n99:99:99,999 --> 99:99:99,999\nA"
            << QList<SrtCue>{SrtCue{1, microseconds(362439999000LL), microseconds(362439999000LL), "A"}};
        QTest::newRow("end before start: kept, never shown")
            << "1\n00:00:05,000 --> 00:00:01,000\nA" << QList<SrtCue>{cue(1, 5000, 1000, "A")};
        QTest::newRow("sorted by start")
            << "1\n00:00:05,000 --> 00:00:06,000\nB\n\n2\n00:00:01,000 --> 00:00:02,000\nA"
            << QList<SrtCue>{cue(2, 1000, 2000, "A"), cue(1, 5000, 6000, "B")};
        QTest::newRow("truncated in the timecode") << "1\n00:00:01,000 --> 00:00:0" << QList<SrtCue>{};
        QTest::newRow("truncated after the timecode") << "1\n00:00:01,000 --> 00:00:02,000\n" << QList<SrtCue>{};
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
        QTest::newRow("escaped tag stays visible") << "&amp;lt;" << "&lt;";
        QTest::newRow("entities") << "&lt;b&gt; &quot;x&quot; &apos;y&#39;&nbsp;z" << "<b> \"x\" 'y' z";
        QTest::newRow("spaces and tabs") << "a  \tb\nc" << "a b\nc";
        QTest::newRow("upper-case tags and span") << "<B>x</B><SPAN style=\"a\">y</span>" << "xy";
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
        const auto reference = [](QString text) {
            text.remove(QRegularExpression(QStringLiteral("</?[biusBIUS]>")));
            text.remove(QRegularExpression(QStringLiteral("</?font[^>]*>"), QRegularExpression::CaseInsensitiveOption));
            text.remove(QRegularExpression(QStringLiteral("</?span[^>]*>"), QRegularExpression::CaseInsensitiveOption));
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
        QCOMPARE(SrtParserService::parseBytes(QByteArray("\xFF\xFE", 2), "mark only"), std::nullopt);
        QByteArray garbage;
        QRandomGenerator random(7);
        for (int i = 0; i < 100000; ++i)
            garbage.append(char(random.bounded(256)));
        QCOMPARE(SrtParserService::parseBytes(garbage, "garbage"), std::nullopt);
    }

    void filesAreReadOffTheCallingThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("film.srt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(utf16(kSample, true));
        f.close();
        SrtParserService parser;
        const std::optional<SrtSubtitleData> data = await(parser.parseFile(path));
        QVERIFY(data);
        QCOMPARE(data->cues(), cuesOf(kSample));
        QCOMPARE(await(parser.parseFile(dir.filePath("missing.srt"))), std::nullopt);
    }

    // Exact starts and ends; overlapping cues all found, in start order.
    void lookup()
    {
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
        QCOMPARE(at(10000), QStringList{});
        QCOMPARE(at(12000), QStringList{"a"});
        QCOMPARE(at(13000), QStringList{"b"}); // the end of one is the start of the next
        QCOMPARE(at(14000), QStringList{});
        QCOMPARE(at(-1), QStringList{});
        QCOMPARE(data.getCueAt(2500ms)->text, QStringLiteral("long"));
        QCOMPARE(data.segmentCue(data.segmentAt(2500ms))->text, QStringLiteral("long\ntwo"));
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
        QRandomGenerator random(count);
        QList<SrtCue> cues;
        qint64 t = 0;
        for (int i = 0; i < count; ++i) {
            t += random.bounded(overlapping ? 1500 : 3000);
            const qint64 length = overlapping ? random.bounded(1, 8000) : random.bounded(1, 2500);
            cues.append(cue(i + 1, t, t + length, QString::number(i)));
        }
        const SrtSubtitleData data = SrtSubtitleData::fromCues(cues);
        for (int probe = 0; probe < 20000; ++probe) {
            const qint64 us = random.bounded(qint64(t + 10000) * 1000);
            QList<SrtCue> expected;
            for (const SrtCue &c : std::as_const(data.cues())) {
                if (c.isActiveAt(microseconds(us)))
                    expected.append(c);
            }
            if (expected.size() > SrtSubtitleData::kMaxCuesPerSegment)
                expected.resize(SrtSubtitleData::kMaxCuesPerSegment);
            QCOMPARE(data.getCuesAt(microseconds(us)), expected);
        }
    }

    void cueTextForm()
    {
        QCOMPARE(cue(3, 1500, 2000, "x").toString(), QStringLiteral("SrtCue(3: 1500ms - 2000ms)"));
        QCOMPARE(cue(3, 1500, 2000, "x").duration(), 500ms);
    }
};

QM_TEST_CLASS(TestSrtSubtitles)
#include "tst_srt_subtitles.moc"
