// The guide-text base64 rule.
#include "multi_test.h"

#include "data/datasources/remote/common/guide_text.h"

#include <QtTest>

class TestGuideText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("minLength");
        QTest::addColumn<QString>("expected");

        const int provider = int(GuideText::kProviderMinLength);
        const int line = int(GuideText::kGuideLineMinLength);
        const auto b64 = [](const char *text) { return QString::fromLatin1(QByteArray(text).toBase64()); };

        QTest::newRow("empty") << QString() << provider << QString();
        QTest::newRow("plain sentence") << QStringLiteral("News at Ten") << provider << QStringLiteral("News at Ten");
        QTest::newRow("base64 of a title") << b64("Evening News") << provider << QStringLiteral("Evening News");
        QTest::newRow("base64 of UTF-8") << QString::fromLatin1(QStringLiteral("Ünïcödé Nachrichten").toUtf8().toBase64())
                                         << provider << QStringLiteral("Ünïcödé Nachrichten");
        QTest::newRow("one padding") << b64("Weather1") << provider << QStringLiteral("Weather1");
        QTest::newRow("two paddings") << b64("Weather12") << provider << QStringLiteral("Weather12");
        QTest::newRow("tab and newlines kept") << b64("Line one\n\tLine two\r\n") << provider
                                               << QStringLiteral("Line one\n\tLine two\r\n");
        // Lengths.
        QTest::newRow("8 chars below the provider rule") << b64("Sport!") << provider << b64("Sport!");
        QTest::newRow("8 chars at the guide line rule") << b64("Sport!") << line << QStringLiteral("Sport!");
        QTest::newRow("four-letter word") << QStringLiteral("News") << line << QStringLiteral("News");
        QTest::newRow("12 chars decoded") << b64("Cartoon!!") << provider << QStringLiteral("Cartoon!!");
        // Strictness.
        QTest::newRow("length not a multiple of 4") << QStringLiteral("QWJjZGVmZ2hpa") << provider
                                                    << QStringLiteral("QWJjZGVmZ2hpa");
        QTest::newRow("padding in the middle") << QStringLiteral("QQ==QUJDREVG") << provider << QStringLiteral("QQ==QUJDREVG");
        QTest::newRow("three paddings") << QStringLiteral("QUJDREVGR===") << provider << QStringLiteral("QUJDREVGR===");
        QTest::newRow("non-zero trailing bits") << QStringLiteral("RXZlbmluZ3N=") << provider
                                                << QStringLiteral("RXZlbmluZ3N=");
        QTest::newRow("space inside") << QStringLiteral("RXZlbmlu ZyBOZXdz") << provider
                                      << QStringLiteral("RXZlbmlu ZyBOZXdz");
        QTest::newRow("url-safe alphabet") << QStringLiteral("RXZlbmluZy_OZXdz") << provider
                                           << QStringLiteral("RXZlbmluZy_OZXdz");
        QTest::newRow("bytes not UTF-8") << QString::fromLatin1(QByteArray("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7").toBase64())
                                         << provider
                                         << QString::fromLatin1(QByteArray("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7").toBase64());
        QTest::newRow("decodes to control characters") << b64("ab\x01\x02" "cdefgh") << provider << b64("ab\x01\x02" "cdefgh");
        QTest::newRow("decodes to NUL") << b64(QByteArray("abc\0defgh", 9).constData()) << provider
                                        << b64(QByteArray("abc\0defgh", 9).constData());
        // Real words that happen to be valid base64 of valid UTF-8 must stay words.
        QTest::newRow("Finalist") << QStringLiteral("Finalist") << line << QStringLiteral("Finalist");
        QTest::newRow("Quizshow") << QStringLiteral("Quizshow") << line << QStringLiteral("Quizshow");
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

    void emptyGivesEmptyNotNull()
    {
        QVERIFY(!GuideText::decodeIfBase64(QString()).isNull());
        QVERIFY(GuideText::decodeIfBase64(QString()).isEmpty());
        QVERIFY(!GuideText::decodeUtf8IfBase64({}).isNull());
        QVERIFY(GuideText::decodeUtf8IfBase64({}).isEmpty());
    }

    void strictBase64Check()
    {
        QVERIFY(GuideText::isStrictBase64(u"QUJDREVGR0g=", 9));
        QVERIFY(!GuideText::isStrictBase64(u"QUJDREVGR0g=", 13));
        QVERIFY(!GuideText::isStrictBase64(u"====", 0));
        QVERIFY(!GuideText::isStrictBase64(u"", 0));
    }
};

QM_TEST_CLASS(TestGuideText)
#include "tst_guide_text.moc"
