// The channel guide line: its forms from the cache, the request it makes when the cache knows
// nothing, and the QML control (no space without a guide id, "Loading EPG..." only while
// loading, the compact rows).
#include "epg_fixture.h"
#include "multi_test.h"
#include "quick_harness/quick_harness.h"

#include "presentation/widgets/epg/channel_epg_info_controller.h"

#include <QElapsedTimer>
#include <QQmlContext>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <qcoro/qcorotimer.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)

class TestGuideLine : public QObject {
    Q_OBJECT

private slots:
    void formsFollowTheCache()
    {
        EpgFixture f;
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QString::fromLatin1(QByteArray("Evening News").toBase64()),
                       -15, 60);
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("Late Movie"), 45, 90);
        EpgNotifier cache(f.dependencies());
        QSignalSpy finished(&cache, &EpgNotifier::singleLoadFinished);
        ChannelEpgInfoController line;
        line.setClock([&f] { return f.now; });
        line.setNotifier(&cache);

        // No guide id: nothing, and no request.
        QCOMPARE(line.form(), QStringLiteral("none"));
        QTest::qWait(30);
        QCOMPARE(line.requestsMade(), 0);

        // No entry: the loading form, and one single load asked for after the frame.
        line.setStreamId(41);
        line.setGuideId(QStringLiteral("g1"));
        QCOMPARE(line.form(), QStringLiteral("loading"));
        QCOMPARE(line.loadingText(), QStringLiteral("Loading EPG..."));
        QVERIFY(spinUntil([&] { return finished.size() == 1; }));
        QCOMPARE(line.requestsMade(), 1);

        // Loaded: now with progress and time left, then next.
        QCOMPARE(line.form(), QStringLiteral("compact"));
        QCOMPARE(line.nowTitle(), QStringLiteral("Evening News"));
        QCOMPARE(line.progress(), 0.25);
        QCOMPARE(line.timeLeftText(), QStringLiteral("45m left"));
        QVERIFY(line.hasNext());
        QCOMPARE(line.nextTitle(), QStringLiteral("Late Movie"));
        QCOMPARE(line.nowLabel(), QStringLiteral("Now: "));
        QCOMPARE(line.nextLabel(), QStringLiteral("Next: "));
        QCOMPARE(line.accentColor(), QColor(0xF5, 0x9E, 0x0B));

        // Progress moves on when the line builds again.
        f.now = f.now.addSecs(30 * 60);
        line.rebuild();
        QCOMPARE(line.progress(), 0.75);
        QCOMPARE(line.timeLeftText(), QStringLiteral("15m left"));

        // A channel the guide knows nothing of: loaded without programmes, shows nothing and
        // asks for nothing more.
        awaited(cache.loadEpgForChannels({QStringLiteral("empty")}));
        line.setGuideId(QStringLiteral("empty"));
        QCOMPARE(line.form(), QStringLiteral("none"));
        QTest::qWait(30);
        QCOMPARE(line.requestsMade(), 1);
    }

    // The time left follows the clock without any change of the cache: a whole minute later
    // the line reads one minute less, and the progress has moved on.
    void timeLeftFollowsTheClock()
    {
        EpgFixture f;
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("Evening News"), -15, 60);
        EpgNotifier cache(f.dependencies());
        awaited(cache.loadEpgForChannels({QStringLiteral("g1")}));
        // 15 minutes and 300 ms left, then the clock runs.
        const QDateTime anchor = f.now.addMSecs(-300);
        QElapsedTimer running;
        running.start();
        ChannelEpgInfoController line;
        line.setClock([&] { return anchor.addMSecs(running.elapsed()); });
        line.setNotifier(&cache);
        line.setGuideId(QStringLiteral("g1"));
        QCOMPARE(line.form(), QStringLiteral("compact"));
        QCOMPARE(line.timeLeftText(), QStringLiteral("45m left"));
        const qreal before = line.progress();
        QSignalSpy changes(&line, &ChannelEpgInfoController::changed);
        QTRY_COMPARE_WITH_TIMEOUT(line.timeLeftText(), QStringLiteral("44m left"), 3000);
        QVERIFY(line.progress() > before);
        QVERIFY(changes.size() >= 1);
    }

    void theControlInAWindow()
    {
        EpgFixture f;
        f.active = profile(QStringLiteral("p1"), AccountType::XtreamCodes);
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("Evening News"), -15, 60);
        EpgNotifier::Dependencies deps = f.dependencies();
        // The short guide of "slow" is fetched while the test holds it.
        bool release = false;
        deps.fetchShortGuide = [&release](User, qint64, QString) -> QCoro::Task<void> {
            return [](bool *go) -> QCoro::Task<void> {
                while (!*go) {
                    QTimer timer;
                    timer.start(10);
                    co_await qCoro(&timer).waitForTimeout();
                }
            }(&release);
        };
        EpgNotifier cache(deps);
        QuickHarness h;
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testCache"), &cache);
        QVERIFY2(h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Epg
            Column {
                width: 300
                ChannelEpgInfoWidget { objectName: "none"; width: 300; notifier: testCache; guideId: "" }
                ChannelEpgInfoWidget { objectName: "slow"; width: 300; notifier: testCache; guideId: "slow"; streamId: 9 }
                ChannelEpgInfoWidget { objectName: "g1"; width: 300; notifier: testCache; guideId: "g1"; streamId: 1 }
            }
        )qml"),
                 qPrintable(h.errors()));
        QQuickItem *none = h.item(QStringLiteral("none"));
        QQuickItem *slow = h.item(QStringLiteral("slow"));
        QQuickItem *g1 = h.item(QStringLiteral("g1"));
        QVERIFY(none && slow && g1);
        QCOMPARE(none->height(), 0.0);
        QVERIFY(!none->isVisible());

        // While its load runs the line says so; the loaded one shows its programme.
        QTRY_VERIFY(cache.state().getForChannel(QStringLiteral("slow")).has_value());
        QTRY_VERIFY(cache.state().getForChannel(QStringLiteral("g1")) && cache.state().getForChannel(QStringLiteral("g1"))->now);
        const auto loadingText = [&](QQuickItem *line) {
            auto *text = line->findChild<QQuickItem *>(QStringLiteral("epgLoadingText"));
            return text && text->isVisible() ? text->property("text").toString() : QString();
        };
        QCOMPARE(loadingText(slow), QStringLiteral("Loading EPG..."));
        QCOMPARE(loadingText(g1), QString());
        auto *nowTitle = g1->findChild<QQuickItem *>(QStringLiteral("epgNowTitle"));
        QVERIFY(nowTitle && nowTitle->isVisible());
        QCOMPARE(nowTitle->property("text").toString(), QStringLiteral("Evening News"));
        auto *left = g1->findChild<QQuickItem *>(QStringLiteral("epgTimeLeft"));
        QVERIFY(left->property("text").toString().endsWith(QStringLiteral("m left")));
        QVERIFY(g1->height() > 0);

        // Its load ends with nothing on air: the line goes away.
        release = true;
        QTRY_VERIFY(!cache.state().getForChannel(QStringLiteral("slow"))->isLoading);
        QTRY_COMPARE(slow->height(), 0.0);
        QCOMPARE(loadingText(slow), QString());
    }
};

QM_TEST_CLASS(TestGuideLine)
#include "tst_guide_line.moc"
