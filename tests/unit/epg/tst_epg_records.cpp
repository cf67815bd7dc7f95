// The now/next record's progress and time left, the time-left text and the title rule.
#include "multi_test.h"
#include "presentation/providers/epg/channel_epg_info.h"

#include <QtTest>

namespace {

// Only the times and the title matter to these tests; the ids are fixed fillers, so two programmes
// with equal times and title hold the same values.
EpgProgram programme(const QDateTime &start, const QDateTime &end, const QString &title = QStringLiteral("News"))
{
    EpgProgram p;
    p.id = QStringLiteral("x");
    p.userId = QStringLiteral("p1");
    p.channelEpgId = QStringLiteral("g");
    p.title = title;
    p.startTime = start;
    p.endTime = end;
    return p;
}

// A fixed start time: the records are given their clock as an argument, so no result depends on
// when the test runs.
const QDateTime kStart(QDate(2026, 1, 1), QTime(20, 0, 0));

} // namespace

class TestEpgRecords : public QObject {
    Q_OBJECT

private slots:
    void progressAndTimeLeft_data()
    {
        QTest::addColumn<bool>("hasNow");
        QTest::addColumn<qint64>("lengthMs");
        QTest::addColumn<qint64>("clockMs"); // from the start
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("leftSecs");
        QTest::newRow("no programme") << false << qint64(3600000) << qint64(0) << 0.0 << qint64(0);
        // Progress is held at 0 before the start, while the time left still counts to the end:
        // 3600 + 60 = 3660 seconds.
        QTest::newRow("before the start") << true << qint64(3600000) << qint64(-60000) << 0.0 << qint64(3660);
        QTest::newRow("a quarter") << true << qint64(3600000) << qint64(900000) << 0.25 << qint64(2700);
        // Both values use whole seconds. 2999 ms counts as 2 of 10 seconds, giving 0.2, and the
        // remaining 7001 ms count as 7.
        QTest::newRow("whole seconds") << true << qint64(10000) << qint64(2999) << 0.2 << qint64(7);
        QTest::newRow("at the end") << true << qint64(3600000) << qint64(3600000) << 1.0 << qint64(0);
        // A programme can stay in the cache after its end. 4000 seconds into a 3600 second
        // programme gives full progress and zero left, never a negative time.
        QTest::newRow("ended, still stored") << true << qint64(3600000) << qint64(4000000) << 1.0 << qint64(0);
        // 800 ms is a length of zero whole seconds, which must give 0 instead of a division by
        // zero.
        QTest::newRow("under a second long") << true << qint64(800) << qint64(400) << 0.0 << qint64(0);
    }
    void progressAndTimeLeft()
    {
        QFETCH(bool, hasNow);
        QFETCH(qint64, lengthMs);
        QFETCH(qint64, clockMs);
        QFETCH(double, progress);
        QFETCH(qint64, leftSecs);
        ChannelEpgInfo info;
        if (hasNow)
            info.now = programme(kStart, kStart.addMSecs(lengthMs));
        const QDateTime clock = kStart.addMSecs(clockMs);
        QCOMPARE(info.nowProgress(clock), progress);
        QCOMPARE(info.nowTimeRemainingSecs(clock), leftSecs);
    }

    void timeLeftText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("one hour five") << qint64(3900) << QStringLiteral("1h 5m left");
        QTest::newRow("exactly an hour") << qint64(3600) << QStringLiteral("1h 0m left");
        // Minutes are cut off, not rounded: 3599 / 60 is 59, so the text does not jump to an hour
        // early.
        QTest::newRow("59:59") << qint64(3599) << QStringLiteral("59m left");
        QTest::newRow("45 minutes") << qint64(2700) << QStringLiteral("45m left");
        QTest::newRow("one minute") << qint64(60) << QStringLiteral("1m left");
        QTest::newRow("30 seconds") << qint64(30) << QStringLiteral("< 1m left");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("< 1m left");
        // 36120 seconds are 10 hours and 120 seconds, hence 2 minutes; hours are not limited to
        // one digit.
        QTest::newRow("ten hours") << qint64(36000 + 120) << QStringLiteral("10h 2m left");
    }
    void timeLeftText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(EpgText::formatTimeRemaining(seconds), text);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("base64 of a title") << QString::fromLatin1(QByteArray("Evening News").toBase64())
                                           << QStringLiteral("Evening News");
        // The accented letter takes two bytes, so this row fails if the decoded bytes are read as
        // Latin-1 instead of UTF-8.
        QTest::newRow("base64 of UTF-8") << QString::fromLatin1(QStringLiteral("Café Noir").toUtf8().toBase64())
                                         << QStringLiteral("Café Noir");
        // Seven characters are no multiple of four, so the text is not taken for padded base64 and
        // stays as it is.
        QTest::newRow("seven characters") << QStringLiteral("QWJjZA=") << QStringLiteral("QWJjZA=");
        QTest::newRow("a space") << QStringLiteral("Late Show") << QStringLiteral("Late Show");
        QTest::newRow("a hyphen") << QStringLiteral("Q-WJjZGVm") << QStringLiteral("Q-WJjZGVm");
        // Well-formed base64 by length and alphabet, so only the check of the decoded bytes can
        // keep the original text.
        QTest::newRow("not UTF-8") << QStringLiteral("//79/Pv6") << QStringLiteral("//79/Pv6");
        // Eight plain letters also pass for base64. Decoding them ends in an incomplete UTF-8
        // sequence, and so the word is kept.
        QTest::newRow("a real word") << QStringLiteral("Finalist") << QStringLiteral("Finalist");
        // Decoding this word gives valid UTF-8 with a control character in it, so a UTF-8 check
        // alone would not be enough to keep it.
        QTest::newRow("another word") << QStringLiteral("Quizshow") << QStringLiteral("Quizshow");
        QTest::newRow("empty") << QString() << QString();
    }
    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QCOMPARE(EpgText::displayTitle(title), shown);
    }

    void lookUpAndCopies()
    {
        EpgState state;
        // No id, an empty id and an id without an entry all give the same empty result, so callers
        // need no check of their own first.
        QVERIFY(!state.getForChannel(std::nullopt));
        QVERIFY(!state.getForChannel(QString()));
        QVERIFY(!state.getForChannel(QStringLiteral("g")));
        ChannelEpgInfo info;
        info.now = programme(kStart, kStart.addSecs(60));
        const EpgState next = state.copyWith({.channelEpg = QHash<QString, ChannelEpgInfo>{{QStringLiteral("g"), info}}});
        QCOMPARE(next.getForChannel(QStringLiteral("g")), info);
        QVERIFY(state.channelEpg.isEmpty()); // the old state is untouched
        const ChannelEpgInfo loading = info.copyWith({.isLoading = true});
        QVERIFY(loading.isLoading);
        QCOMPARE(loading.now, info.now);
        // A field left out of the patch means "keep", so clearing needs a patch value that is
        // present but holds an empty programme. The loading flag, which is left out here, stays
        // true.
        const ChannelEpgInfo cleared = loading.copyWith({.now = std::optional<EpgProgram>()});
        QVERIFY(!cleared.now);
        QVERIFY(cleared.isLoading);
    }
};

// The moc source follows for the same reason as in the notifier tests: the Q_OBJECT class is
// defined in the .cpp.
QM_TEST_CLASS(TestEpgRecords)
#include "tst_epg_records.moc"
