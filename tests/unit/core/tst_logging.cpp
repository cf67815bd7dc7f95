/*
 * Checks that AppLogger writes a line only when output is switched on and the line's category is
 * enabled, and that Redaction masks credentials in text. A Qt message handler installed before
 * each test gathers whatever reaches Qt's logging into a list, which the tests then inspect. The
 * output switch, the registered secrets and the handler are shared by all tests, so init and
 * cleanup reset them; a test that expects output must switch it on itself. The later tests call
 * Redaction::redact directly and never go through the logger.
 */
#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"

#include <QNetworkReply>
#include <QtTest>

class TestLogging : public QObject {
    Q_OBJECT

private:
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    // Qt's message handler is a plain function pointer without user data, so capture finds the
    // running test object through this pointer. init sets it before installing the handler, as a
    // message may arrive at once.
    static TestLogging *s_self;

    static void capture(QtMsgType, const QMessageLogContext &context, const QString &msg)
    {
        s_self->m_lines << QString::fromLatin1(context.category) + u' ' + msg;
    }

private slots:
    void init()
    {
        s_self = this;
        m_lines.clear();
        m_previous = qInstallMessageHandler(&TestLogging::capture);
        // Without this, a secret registered by an earlier test would still be masked in the next
        // one.
        Redaction::clearSecrets();
    }
    void cleanup()
    {
        // Restores the earlier handler so that messages between tests no longer land in m_lines.
        qInstallMessageHandler(m_previous);
        AppLogger::setOutputEnabled(false);
    }

    void categoryTable()
    {
        QCOMPARE(AppLogger::categoryName(LogCategory::Navigation), QStringLiteral("LogCategory.navigation"));
        QCOMPARE(AppLogger::categoryName(LogCategory::PlayerSession), QStringLiteral("LogCategory.playerSession"));
        // Walks the enum by number, so a category placed after Input would escape the check.
        for (int i = 0; i <= int(LogCategory::Input); ++i) {
            const auto category = LogCategory(i);
            // Navigation alone is expected to be enabled, which is why the other tests use it for
            // lines that must appear and Sync for lines that must not.
            QCOMPARE(AppLogger::isCategoryEnabled(category), category == LogCategory::Navigation);
        }
    }

    void releasedOutputWritesNothing()
    {
        AppLogger::setOutputEnabled(false);
        // Even an error in the enabled category stays silent here, so the switch outranks both
        // level and category.
        AppLogger::error(QStringLiteral("[ROUTER] go"), LogCategory::Navigation, u"AppRouter");
        AppLogger::error(QStringLiteral("[SYNC] x"), LogCategory::Sync);
        QVERIFY(m_lines.isEmpty());
    }

    void developmentOutputWritesEnabledCategoriesOnly()
    {
        AppLogger::setOutputEnabled(true);
        AppLogger::info(QStringLiteral("[ROUTER] /home"), LogCategory::Navigation, u"AppRouter");
        AppLogger::info(QStringLiteral("[SYNC] hidden"), LogCategory::Sync);
        AppLogger::info(QStringLiteral("default category"));
        QCOMPARE(m_lines.size(), 1);
        QCOMPARE(m_lines.first(), QStringLiteral("quillmere.navigation AppRouter: [ROUTER] /home"));
    }

    void disabledCallDoesNotBuildTheMessage()
    {
        AppLogger::setOutputEnabled(true);
        int built = 0;
        auto expensive = [&] { ++built; return QStringLiteral("x"); };
        // The message argument may be evaluated only after the category check, which a plain
        // function call could not do. The counter stays 0 for Sync and reaches exactly 1 for
        // Navigation.
        QM_LOG(Debug, Sync, "SyncNotifier", expensive());
        QCOMPARE(built, 0);
        QM_LOG(Debug, Navigation, "AppRouter", expensive());
        QCOMPARE(built, 1);
    }

    void writtenLinesAreRedacted()
    {
        AppLogger::setOutputEnabled(true);
        // No secret is registered, so the masking has to come from the shape of the URL alone.
        AppLogger::info(QStringLiteral("[ROUTER] http://h:8080/live/bob/s3cret/42.ts"), LogCategory::Navigation);
        QCOMPARE(m_lines.size(), 1);
        QVERIFY(!m_lines.first().contains(u"s3cret"));
        QVERIFY(!m_lines.first().contains(u"bob"));
    }

    void redactsProviderUrls_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // User info is cut out together with its @ sign, whereas the query and path forms below
        // keep their place as ***.
        QTest::newRow("user info") << "http://bob:pw@host:8080/get.php" << "http://host:8080/get.php";
        QTest::newRow("query") << "http://h/player_api.php?username=bob&password=pw&action=get_live_streams"
                               << "http://h/player_api.php?username=***&password=***&action=get_live_streams";
        QTest::newRow("query case") << "http://h/xmltv.php?USERNAME=bob&Password=pw"
                                    << "http://h/xmltv.php?USERNAME=***&Password=***";
        QTest::newRow("live") << "http://h:80/live/bob/pw/123.ts" << "http://h:80/live/***/***/123.ts";
        QTest::newRow("movie") << "https://h/movie/bob/pw/77.mkv" << "https://h/movie/***/***/77.mkv";
        QTest::newRow("series") << "http://h/series/bob/pw/9.mp4 failed" << "http://h/series/***/***/9.mp4 failed";
        // With no live, movie or series segment in front, two segments before a number count as
        // credentials. The "plain path kept" row has the same shape but ends in 1.png and must
        // survive, so the ending matters too.
        QTest::newRow("short live") << "http://h:8080/bob/pw/123" << "http://h:8080/***/***/123";
        QTest::newRow("short live ext") << "(http://h:8080/bob/pw/123.m3u8)" << "(http://h:8080/***/***/123.m3u8)";
        QTest::newRow("plain path kept") << "http://h/images/logo/1.png" << "http://h/images/logo/1.png";
        QTest::newRow("no url") << "nothing to hide" << "nothing to hide";
        QTest::newRow("empty") << "" << "";
    }
    void redactsProviderUrls()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Redaction::redact(input), expected);
    }

    void redactsRegisteredSecretsRawAndEncoded()
    {
        Redaction::registerSecret(QStringLiteral("p&ss word+/#"));
        Redaction::registerSecret(QStringLiteral("http://lists.example/get.php?token=abc"));
        const QString raw = QStringLiteral("{\"user_info\":{\"password\":\"p&ss word+/#\"}}");
        QVERIFY(!Redaction::redact(raw).contains(u"p&ss"));
        // Percent-encoding turns this secret into p%26ss%20word%2B%2F%23, which shares little text
        // with the raw form, so redact has to recognise both.
        const QString encoded = QStringLiteral("GET /x?pw=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("p&ss word+/#")));
        QCOMPARE(Redaction::redact(encoded), QStringLiteral("GET /x?pw=***"));
        QCOMPARE(Redaction::redact(QStringLiteral("Failed: http://lists.example/get.php?token=abc")),
                 QStringLiteral("Failed: ***"));
        Redaction::registerSecret(QStringLiteral("a")); // too short to mask anything
        QCOMPARE(Redaction::redact(QStringLiteral("a cat")), QStringLiteral("a cat"));
        Redaction::clearSecrets();
        QCOMPARE(Redaction::redact(QStringLiteral("p&ss")), QStringLiteral("p&ss"));
    }

    void redactsQtNetworkErrorText()
    {
        // The text Qt builds for a failed reply carries the full URL.
        const QString qtError = QStringLiteral(
            "Error transferring http://bob:pw@h:8080/player_api.php?username=bob&password=pw - server replied: Forbidden");
        // Two rules meet in one URL: the user info goes and the query values are masked. The
        // password's mask must stop at the space, or the server's reply would be lost.
        const QString out = Redaction::redact(qtError);
        QCOMPARE(out, QStringLiteral("Error transferring http://h:8080/player_api.php?username=***&password=*** - server replied: Forbidden"));
    }
};

TestLogging *TestLogging::s_self = nullptr;

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
