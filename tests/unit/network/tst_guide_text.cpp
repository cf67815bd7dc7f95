// The guide-text base64 rule.
#include "multi_test.h"

#include "data/datasources/remote/common/guide_text.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtTest>

namespace {

// The rule written out with Qt's strict UTF-8 decoder, as reference.
QString referenceDecode(const QString &text, qsizetype minLength)
{
    // An empty literal is not a null string, which is the distinction emptyGivesEmptyNotNull holds
    // the rule to.
    if (text.isEmpty())
        return QStringLiteral("");
    // Length, alphabet and padding are left to the rule's own check, so this reference is
    // independent only in what follows: the bytes, the UTF-8 and the control characters. The first
    // group is covered by the table and by strictBase64Check.
    if (!GuideText::isStrictBase64(text, minLength))
        return text;
    // With the abort flag a character outside the alphabet makes the whole decoding fail; by
    // default Qt would skip it.
    const auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return text;
    // Stateless makes a sequence cut off at the end an error at once, with nothing kept for a next
    // call. ConvertInitialBom keeps a leading byte order mark as a character, where the decoder
    // would otherwise drop it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = utf8.decode(*bytes);
    // The decoder puts replacement characters for bad bytes and goes on, so the error flag has to
    // be asked, and only after decoding.
    if (utf8.hasError())
        return text;
    for (const QChar ch : decoded) {
        // Below 0x20 only tab, line feed and carriage return pass. 0x7F and the range above it are
        // let through, which the random pieces also cover.
        if (ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r')
            return text;
    }
    return decoded;
}

} // namespace

// The rule is checked twice: against fixed rows and against referenceDecode on random bytes. The
// QString and the UTF-8 entry point get the same input each time and must agree.
class TestGuideText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("minLength");
        QTest::addColumn<QString>("expected");

        // The two thresholds differ for a text of 8 characters: the provider one leaves it alone
        // and the guide line one decodes it, as the rows on lengths show.
        const int provider = int(GuideText::kProviderMinLength);
        const int line = int(GuideText::kGuideLineMinLength);
        const auto b64 = [](const char *text) { return QString::fromLatin1(QByteArray(text).toBase64()); };

        QTest::newRow("empty") << QString() << provider << QString();
        QTest::newRow("plain sentence") << QStringLiteral("News at Ten") << provider << QStringLiteral("News at Ten");
        QTest::newRow("base64 of a title") << b64("Evening News") << provider << QStringLiteral("Evening News");
        QTest::newRow("base64 of UTF-8") << QString::fromLatin1(QStringLiteral("Ünïcödé Nachrichten").toUtf8().toBase64())
                                         << provider << QStringLiteral("Ünïcödé Nachrichten");
        // Eight bytes are two groups of three and two bytes over, which gives 12 characters ending
        // in one "=".
        QTest::newRow("one padding") << b64("Weather1") << provider << QStringLiteral("Weather1");
        QTest::newRow("two paddings") << b64("Weather12") << provider << QStringLiteral("Weather12");
        QTest::newRow("tab and newlines kept") << b64("Line one\n\tLine two\r\n") << provider
                                               << QStringLiteral("Line one\n\tLine two\r\n");
        // Lengths.
        QTest::newRow("8 chars below the provider rule") << b64("Sport!") << provider << b64("Sport!");
        // The same six bytes, 8 characters in base64, as in the row above; only the lower
        // threshold lets them be decoded.
        QTest::newRow("8 chars at the guide line rule") << b64("Sport!") << line << QStringLiteral("Sport!");
        // Four letters of the alphabet make a well-formed base64 block, yet the word must stay
        // even under the lower threshold.
        QTest::newRow("four-letter word") << QStringLiteral("News") << line << QStringLiteral("News");
        QTest::newRow("12 chars decoded") << b64("Cartoon!!") << provider << QStringLiteral("Cartoon!!");
        // Strictness.
        QTest::newRow("length not a multiple of 4") << QStringLiteral("QWJjZGVmZ2hpa") << provider
                                                    << QStringLiteral("QWJjZGVmZ2hpa");
        // The length is a multiple of 4 and "QQ==" is a complete block, but padding is allowed
        // only at the very end.
        QTest::newRow("padding in the middle") << QStringLiteral("QQ==QUJDREVG") << provider << QStringLiteral("QQ==QUJDREVG");
        // One character before three "=" carries 6 bits, too few for a byte, so no encoder can
        // produce this.
        QTest::newRow("three paddings") << QStringLiteral("QUJDREVGR===") << provider << QStringLiteral("QUJDREVGR===");
        // With one "=" the last block has 18 bits for two bytes, so the lowest two must be zero. N
        // is 13, binary 001101, and ends in 01.
        QTest::newRow("non-zero trailing bits") << QStringLiteral("RXZlbmluZ3N=") << provider
                                                << QStringLiteral("RXZlbmluZ3N=");
        QTest::newRow("space inside") << QStringLiteral("RXZlbmlu ZyBOZXdz") << provider
                                      << QStringLiteral("RXZlbmlu ZyBOZXdz");
        QTest::newRow("url-safe alphabet") << QStringLiteral("RXZlbmluZy_OZXdz") << provider
                                           << QStringLiteral("RXZlbmluZy_OZXdz");
        QTest::newRow("bytes not UTF-8") << QString::fromLatin1(QByteArray("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7").toBase64())
                                         << provider
                                         << QString::fromLatin1(QByteArray("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7").toBase64());
        // The literal is split because c, d, e and f are hex digits and would otherwise be read as
        // part of the \x02 escape.
        QTest::newRow("decodes to control characters") << b64("ab\x01\x02" "cdefgh") << provider << b64("ab\x01\x02" "cdefgh");
        QTest::newRow("decodes to NUL") << b64(QByteArray("abc\0defgh", 9).constData()) << provider
                                        << b64(QByteArray("abc\0defgh", 9).constData());
        // Real words that happen to be valid base64 of valid UTF-8 must stay words.
        QTest::newRow("Finalist") << QStringLiteral("Finalist") << line << QStringLiteral("Finalist");
        // This decodes to the bytes 42, E8 B3 B2, 1A and 30, which is valid UTF-8. Only the
        // control character 1A keeps the word as it is, so dropping that check would turn it into
        // other text.
        QTest::newRow("Quizshow") << QStringLiteral("Quizshow") << line << QStringLiteral("Quizshow");
        // F is 5 and o is 40 in the alphabet, so the first byte is 0x16, again a control
        // character.
        QTest::newRow("Football") << QStringLiteral("Football") << line << QStringLiteral("Football");
        QTest::newRow("Abcdefgh12") << QStringLiteral("Abcdefgh1234") << provider << QStringLiteral("Abcdefgh1234");
    }

    void decode()
    {
        QFETCH(QString, input);
        QFETCH(int, minLength);
        QFETCH(QString, expected);
        QCOMPARE(GuideText::decodeIfBase64(input, minLength), expected);
        const QByteArray utf8 = input.toUtf8();
        QCOMPARE(GuideText::decodeUtf8IfBase64(std::string_view(utf8.constData(), size_t(utf8.size())), minLength),
                 expected);
    }

    // isEmpty() is also true for a null string, so isNull() has to be asked separately. The empty
    // string_view has a null data pointer, which the UTF-8 entry point must cope with.
    void emptyGivesEmptyNotNull()
    {
        QVERIFY(!GuideText::decodeIfBase64(QString()).isNull());
        QVERIFY(GuideText::decodeIfBase64(QString()).isEmpty());
        QVERIFY(!GuideText::decodeUtf8IfBase64({}).isNull());
        QVERIFY(GuideText::decodeUtf8IfBase64({}).isEmpty());
    }

    // Decoded bytes of every kind (plain and accented text, BOM, noncharacters, surrogates,
    // overlong and cut sequences, code points past U+10FFFF, control characters): the rule
    // gives what Qt's strict decoder gives.
    void decodingMatchesTheStrictDecoder()
    {
        // Pieces can also join into something new: a lone C3 followed by 80 makes a valid
        // character. The NUL is built by count because a string literal would end at it.
        const QList<QByteArray> pieces = {
            "Evening News", " ", "Caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xef\xbb\xbf", "\xef\xbf\xbe",
            "\xef\xbf\xbf", "\xef\xb7\x90", "\xf4\x8f\xbf\xbf", "\xf0\x9f\xbf\xbe", "\xed\xa0\x80",
            "\xed\x9f\xbf", "\xc0\xaf", "\xe0\x80\xaf", "\xe0\xa0\x80", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80",
            "\xf5\x80\x80\x80", "\xc3", "\xe2\x82", "\x80", "\xff", "\t", "\n", "\r", QByteArray(1, '\0'), "\x01",
            "\x1f", "\x7f", "\xc2\x85", "\xc2\xa0"};
        // A fixed seed gives the same 4000 inputs on each run, so a failure can be repeated.
        QRandomGenerator rng(7);
        for (int round = 0; round < 4000; ++round) {
            QByteArray bytes;
            const int count = 1 + int(rng.bounded(5));
            for (int i = 0; i < count; ++i)
                bytes += pieces[qsizetype(rng.bounded(int(pieces.size())))];
            const QString text = QString::fromLatin1(bytes.toBase64());
            // Length 0 sends even the shortest texts on to the decoding steps; with the provider
            // length the short ones must come back unchanged.
            for (const qsizetype minLength : {qsizetype(0), GuideText::kProviderMinLength}) {
                const QString expected = referenceDecode(text, minLength);
                QCOMPARE(GuideText::decodeIfBase64(text, minLength), expected);
                const QByteArray utf8 = text.toUtf8();
                QCOMPARE(GuideText::decodeUtf8IfBase64(std::string_view(utf8.constData(), size_t(utf8.size())), minLength),
                         expected);
            }
        }
    }

    void strictBase64Check()
    {
        // The text has 12 characters and stands for 8 bytes. It passes a minimum of 9 and fails
        // 13, so the minimum counts encoded characters and not decoded bytes.
        QVERIFY(GuideText::isStrictBase64(u"QUJDREVGR0g=", 9));
        QVERIFY(!GuideText::isStrictBase64(u"QUJDREVGR0g=", 13));
        // A multiple of 4 in length, but padding with no data before it; like the empty text
        // below, it fails even with a minimum of 0.
        QVERIFY(!GuideText::isStrictBase64(u"====", 0));
        QVERIFY(!GuideText::isStrictBase64(u"", 0));
    }
};

QM_TEST_CLASS(TestGuideText)
#include "tst_guide_text.moc"
