// What a synchronisation must never lose: a section is not emptied by an odd reply, a guide
// is not replaced by a broken one, and a refresh keeps the user's progress. Each case compares
// full dumps of the tables before and after.
#include "multi_test.h"

#include "sync_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using fake::FaultKind;

namespace {

fake::ProviderOptions provider()
{
    fake::ProviderOptions options;
    options.liveCount = 30;
    options.vodCount = 40;
    options.seriesCount = 12;
    options.categoriesPerSection = 4;
    options.programmesPerChannel = 8;
    // Every programme still to come: pruning keeps them all.
    options.guideStart = QDateTime::currentDateTime().addSecs(3600);
    options.password = QStringLiteral("p@ss word+/");
    return options;
}

const QStringList kCatalogueTables{QStringLiteral("channels"),        QStringLiteral("live_categories"),
                                   QStringLiteral("vods"),            QStringLiteral("vod_categories"),
                                   QStringLiteral("series"),          QStringLiteral("series_categories"),
                                   QStringLiteral("episodes"),        QStringLiteral("epg_programs"),
                                   QStringLiteral("users")};

// Every row of the tables, every column, in id order: byte for byte what is stored.
QStringList dump(SyncFixture &f, const QStringList &tables = kCatalogueTables)
{
    QStringList out;
    for (const QString &table : tables) {
        for (const db::SqlRow &row : awaited(f.database->select(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table)))) {
            QStringList values;
            for (int i = 0; i < row.size(); ++i)
                values << row.at(i).debugText();
            out << table + u':' + values.join(u'|');
        }
    }
    return out;
}

QString stepsText(const SyncState &state)
{
    QStringList out;
    for (const SyncStepResult &r : state.steps)
        out << syncStepName(r.step) + (r.error ? QStringLiteral(" failed: ") + *r.error : QStringLiteral(" ok"));
    return out.join(QStringLiteral("; "));
}

const SyncStepResult *stepOf(const SyncState &state, SyncStep step)
{
    for (const SyncStepResult &r : state.steps) {
        if (r.step == step)
            return &r;
    }
    return nullptr;
}

QByteArray time(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMddhhmmss")).toUtf8() + " +0000";
}

// `count` programmes of channel "new.tv", a minute each, from an hour from now.
QByteArray programmes(int count, int offset = 0)
{
    QByteArray xml;
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(3600);
    for (int i = offset; i < offset + count; ++i) {
        const QDateTime start = base.addSecs(i * 60);
        xml += "<programme channel=\"new.tv\" start=\"" + time(start) + "\" stop=\"" + time(start.addSecs(60))
            + "\"><title>P" + QByteArray::number(i) + "</title></programme>";
    }
    return xml;
}

// A gzip file of "[", `spaces` spaces and "]": a valid, empty JSON list that inflates far
// beyond its size.
QString gzipBomb(const QString &folder, qint64 spaces, const QByteArray &open = "[", const QByteArray &close = "]")
{
    const QString path = folder + QStringLiteral("/bomb.gz");
    QProcess gzip;
    gzip.setStandardOutputFile(path);
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-1")});
    if (!gzip.waitForStarted())
        qFatal("gzip did not start");
    gzip.write(open);
    const QByteArray block(1 << 20, ' ');
    for (qint64 left = spaces; left > 0; left -= block.size()) {
        gzip.write(block.left(qsizetype(qMin<qint64>(left, block.size()))));
        gzip.waitForBytesWritten(-1);
    }
    gzip.write(close);
    gzip.closeWriteChannel();
    if (!gzip.waitForFinished(-1) || gzip.exitCode() != 0)
        qFatal("gzip failed");
    return path;
}

} // namespace

class TestSyncLanded : public QObject {
    Q_OBJECT

    SyncFixture f;

    void answer(const QString &action, FaultKind kind, const QByteArray &body = {}, const QString &path = QStringLiteral("/player_api.php"))
    {
        f.provider->clearFaults();
        fake::Fault fault;
        fault.path = path;
        fault.action = action;
        fault.kind = kind;
        fault.body = body;
        fault.contentType = path == QStringLiteral("/xmltv.php") ? "application/xml" : "application/json";
        f.provider->addFault(fault);
    }

    void fullSyncOfASmallProvider()
    {
        f.start(provider());
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        QVERIFY(f.rows(QStringLiteral("epg_programs")) > 0);
    }

private slots:
    void cleanup() { f.stop(); }

    // A list reply that is well-formed JSON but no list fails its step with a clear error; the
    // section keeps every row and category as they were, and no stamp is written.
    void anOddReplyKeepsTheSection_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("section");
        QTest::newRow("live categories") << QStringLiteral("get_live_categories") << int(SyncStep::Live);
        QTest::newRow("live streams") << QStringLiteral("get_live_streams") << int(SyncStep::Live);
        QTest::newRow("movie categories") << QStringLiteral("get_vod_categories") << int(SyncStep::Vod);
        QTest::newRow("movies") << QStringLiteral("get_vod_streams") << int(SyncStep::Vod);
        QTest::newRow("series categories") << QStringLiteral("get_series_categories") << int(SyncStep::Series);
        QTest::newRow("series") << QStringLiteral("get_series") << int(SyncStep::Series);
    }
    void anOddReplyKeepsTheSection()
    {
        QFETCH(QString, action);
        QFETCH(int, section);
        const SyncStep step = SyncStep(section);
        fullSyncOfASmallProvider();
        const QStringList before = dump(f);

        struct Shape {
            const char *name;
            FaultKind kind;
            QByteArray body;
        };
        const QList<Shape> shapes{{"refused account", FaultKind::Body, R"({"user_info":{"auth":0}})"},
                                  {"null", FaultKind::Body, "null"},
                                  {"string", FaultKind::Body, R"("maintenance")"},
                                  {"number", FaultKind::Body, "0"},
                                  {"html", FaultKind::HtmlPage, {}}};
        for (const Shape &shape : shapes) {
            answer(action, shape.kind, shape.body);
            f.states.clear();
            const bool ok = step == SyncStep::Live ? awaited(f.sync->syncLiveTv())
                : step == SyncStep::Vod            ? awaited(f.sync->syncMovies())
                                                   : awaited(f.sync->syncSeries());
            QVERIFY2(!ok, shape.name);
            const SyncState &state = f.sync->state();
            QCOMPARE(state.stage, SyncStage::Error);
            QVERIFY2(state.error && state.error->contains(QStringLiteral("Invalid response")), shape.name);
            const SyncStepResult *result = stepOf(state, step);
            QVERIFY2(result && result->error && result->error->contains(QStringLiteral("Invalid response")),
                     qPrintable(stepsText(state)));
            QCOMPARE(dump(f), before);
        }

        // A full synchronisation names the step that failed; the sections before it completed.
        answer(action, FaultKind::Body, "null");
        QVERIFY(!awaited(f.sync->fullSync()));
        const SyncState &state = f.sync->state();
        QCOMPARE(state.stage, SyncStage::Error);
        QCOMPARE(state.message, QStringLiteral("Sync failed"));
        QVERIFY2(stepOf(state, step) && stepOf(state, step)->error, qPrintable(stepsText(state)));
        if (step != SyncStep::Live) {
            QVERIFY2(stepOf(state, SyncStep::Live) && stepOf(state, SyncStep::Live)->succeeded(),
                     qPrintable(stepsText(state)));
        }
        QVERIFY(state.steps.size() >= 1);

        // A genuine empty list still empties what it lists.
        answer(action, FaultKind::Body, "[]");
        QVERIFY(step == SyncStep::Live ? awaited(f.sync->syncLiveTv())
                : step == SyncStep::Vod ? awaited(f.sync->syncMovies())
                                        : awaited(f.sync->syncSeries()));
        const bool categories = action.endsWith(QStringLiteral("categories"));
        const QString table = step == SyncStep::Live ? QStringLiteral("channels")
            : step == SyncStep::Vod                  ? QStringLiteral("vods")
                                                     : QStringLiteral("series");
        const QString categoryTable = step == SyncStep::Live ? QStringLiteral("live_categories")
            : step == SyncStep::Vod                          ? QStringLiteral("vod_categories")
                                                             : QStringLiteral("series_categories");
        QCOMPARE(f.rows(categories ? categoryTable : table), 0);
        QVERIFY(f.rows(categories ? table : categoryTable) > 0);
    }

    // A guide that is broken in any way leaves the current guide exactly as it was (also when
    // the new one wrote programmes of the same slots before it broke), the section completes,
    // and the step's result names the guide's failure.
    void aBrokenGuideKeepsTheCurrentOne_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("rowsPerWrite");
        QTest::newRow("no programmes") << int(FaultKind::Body)
                                       << QByteArray("<?xml version=\"1.0\"?><tv><channel id=\"a\"/></tv>")
                                       << QStringLiteral("no programmes") << 50;
        // The current guide's own programmes, cut half-way: the new versions of the same slots
        // written before the cut make way for the current ones again.
        QTest::newRow("cut in the middle") << int(FaultKind::TruncatedBody) << QByteArray() << QStringLiteral("Invalid XML")
                                           << 50;
        QTest::newRow("html page") << int(FaultKind::HtmlPage) << QByteArray() << QStringLiteral("Invalid XML") << 50;
        QTest::newRow("null") << int(FaultKind::Body) << QByteArray("null") << QStringLiteral("Invalid XML") << 50;
        QTest::newRow("server error") << int(FaultKind::Status) << QByteArray() << QStringLiteral("500") << 50;
        QTest::newRow("redirect loop") << int(FaultKind::RedirectLoop) << QByteArray() << QStringLiteral("redirect") << 50;
        QTest::newRow("parse error after 60000 programmes")
            << int(FaultKind::Body) << QByteArray("<?xml version=\"1.0\"?><tv>" + programmes(60000) + "<programme <<<")
            << QStringLiteral("Invalid XML") << 20000;
    }
    void aBrokenGuideKeepsTheCurrentOne()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        QFETCH(int, rowsPerWrite);
        f.guideRowsPerWrite = rowsPerWrite; // several writes before a late failure
        fullSyncOfASmallProvider();
        const QStringList guide = dump(f, {QStringLiteral("epg_programs")});
        QVERIFY(!guide.isEmpty());

        answer(QString(), FaultKind(kind), body, QStringLiteral("/xmltv.php"));
        f.states.clear();
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.sync->state().message, QStringLiteral("Live TV refreshed, but the EPG failed to load."));
        const SyncStepResult *result = stepOf(f.sync->state(), SyncStep::Guide);
        QVERIFY2(result && result->error && result->error->contains(reason), qPrintable(stepsText(f.sync->state())));
        const SyncStepResult *live = stepOf(f.sync->state(), SyncStep::Live);
        QVERIFY2(live && live->succeeded(), qPrintable(stepsText(f.sync->state())));
        QCOMPARE(dump(f, {QStringLiteral("epg_programs")}), guide);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE user_id <> 'p1'")), 0);

        // A good guide afterwards replaces it whole.
        answer(QString(), FaultKind::Body, "<?xml version=\"1.0\"?><tv>" + programmes(3) + "</tv>",
               QStringLiteral("/xmltv.php"));
        QVERIFY(awaited(f.sync->syncLiveTv()));
        const SyncStepResult *guideStep = stepOf(f.sync->state(), SyncStep::Guide);
        QVERIFY2(guideStep && guideStep->succeeded(), qPrintable(stepsText(f.sync->state())));
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), 3);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE channel_epg_id = 'new.tv'")), 3);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE user_id <> 'p1'")), 0);
    }

    // While a new guide is written beside the current one, the screens see one programme per
    // slot; once it is complete, exactly the new guide is stored.
    void aNewGuideReplacesTheCurrentOneSlotBySlot()
    {
        f.guideRowsPerWrite = 2;
        f.start(provider());
        f.addXtreamProfile();
        answer(QString(), FaultKind::Body, "<?xml version=\"1.0\"?><tv>" + programmes(6) + "</tv>", QStringLiteral("/xmltv.php"));
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), 6);
        // The next guide: slots 3..8 (3, 4, 5 again with new titles), slots 0..2 gone.
        QByteArray next = programmes(6, 3);
        next.replace("<title>P", "<title>Q");
        answer(QString(), FaultKind::Body, "<?xml version=\"1.0\"?><tv>" + next + "</tv>", QStringLiteral("/xmltv.php"));
        // During the writes, each visible slot is there once.
        QList<qint64> visible;
        QMetaObject::Connection watch = QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, f.sync.get(), [this, &visible] {
            if (f.sync->state().message.startsWith(QStringLiteral("Saving EPG (")))
                visible << f.count(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT start_time) FROM epg_programs WHERE user_id = 'p1'"));
        });
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QObject::disconnect(watch);
        QVERIFY(!visible.isEmpty());
        for (qint64 duplicates : std::as_const(visible))
            QCOMPARE(duplicates, 0);
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), 6);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE title LIKE 'Q%'")), 6);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE user_id <> 'p1'")), 0);
    }

    // Refreshes of a guide reuse the space of the guide each replaced: the file keeps its size
    // from the second refresh on (no growth by a guide's worth per refresh), and stays whole.
    void guideRefreshesKeepTheFileSize()
    {
        fake::ProviderOptions options = provider();
        options.programmesPerChannel = 200;
        f.start(options);
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->syncLiveTv()));
        const qint64 programmes = f.rows(QStringLiteral("epg_programs"));
        QVERIFY(programmes > 1000);
        QList<qint64> pages;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(awaited(f.sync->syncLiveTv()));
            QCOMPARE(f.rows(QStringLiteral("epg_programs")), programmes);
            pages << f.count(QStringLiteral("PRAGMA page_count"));
        }
        // A guide here takes hundreds of pages; a few move with the channel rows.
        QVERIFY2(pages.at(2) <= pages.at(1) + 16 && pages.at(1) <= pages.at(0) + 16,
                 qPrintable(QStringLiteral("pages after each refresh: %1, %2, %3").arg(pages.at(0)).arg(pages.at(1)).arg(pages.at(2))));
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'")), 0);
    }

    // A refresh replaces a section's rows; every movie, channel and series that is still
    // listed keeps its favourite mark, watch progress and last-watched time, and episodes of
    // series that are still listed keep theirs. What the provider no longer lists goes.
    void aRefreshKeepsTheUsersMarks_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("survives");
        QTest::newRow("movie") << QStringLiteral("vods") << QStringLiteral("p1_vod_3") << true;
        QTest::newRow("movie no longer listed") << QStringLiteral("vods") << QStringLiteral("p1_vod_40") << false;
        QTest::newRow("episode") << QStringLiteral("episodes") << QStringLiteral("p1_ep_2101") << true;
        QTest::newRow("episode of a series no longer listed") << QStringLiteral("episodes") << QStringLiteral("p1_ep_12101")
                                                               << false;
        QTest::newRow("series") << QStringLiteral("series") << QStringLiteral("p1_series_2") << true;
        QTest::newRow("channel") << QStringLiteral("channels") << QStringLiteral("p1_ch_5") << true;
    }
    void aRefreshKeepsTheUsersMarks()
    {
        QFETCH(QString, table);
        QFETCH(QString, id);
        QFETCH(bool, survives);
        fullSyncOfASmallProvider();
        // Episodes of series 2 and 12, watched half-way (the details screen writes them).
        for (const auto &[episode, series] : {std::pair{2101, 2}, std::pair{12101, 12}}) {
            awaited(f.database->execute(
                QStringLiteral("INSERT INTO episodes (id, user_id, series_id, episode_id, season_number, episode_number, "
                               "name) VALUES (?, 'p1', ?, ?, 1, 1, 'Episode')"),
                {QStringLiteral("p1_ep_%1").arg(episode), qint64(series), qint64(episode)}));
        }
        const QDateTime watched = QDateTime::fromSecsSinceEpoch(1700000000);
        const bool hasProgress = table == QStringLiteral("vods") || table == QStringLiteral("episodes");
        awaited(f.database->execute(
            QStringLiteral("UPDATE %1 SET last_watched_at = ?%2 WHERE id = ?").arg(table, hasProgress ? QStringLiteral(", watch_progress = 0.42") : QString()),
            {watched, id}));
        const int kind = table == QStringLiteral("channels") ? 0 : table == QStringLiteral("vods") ? 1 : 2;
        const bool favourable = table != QStringLiteral("episodes");
        if (favourable) {
            awaited(f.database->execute(
                QStringLiteral("INSERT INTO favorites (id, user_id, content_type, content_id, added_at) VALUES (?, 'p1', ?, ?, ?)"),
                {QStringLiteral("p1_fav_%1_%2").arg(kind).arg(id), qint64(kind), id, watched}));
            awaited(f.database->execute(QStringLiteral("UPDATE %1 SET is_favorite = 1 WHERE id = ?").arg(table), {id}));
        }

        // The provider's next lists lack the last movie and the last series.
        const auto without = [](const QByteArray &list, const char *key, int id) {
            QJsonArray items = QJsonDocument::fromJson(list).array();
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (items[i].toObject().value(QLatin1String(key)).toVariant().toInt() == id)
                    items.removeAt(i--);
            }
            return QJsonDocument(items).toJson(QJsonDocument::Compact);
        };
        f.provider->clearFaults();
        fake::Fault vods;
        vods.path = QStringLiteral("/player_api.php");
        vods.action = QStringLiteral("get_vod_streams");
        vods.kind = FaultKind::Body;
        vods.body = without(f.provider->data().vodStreams(), "stream_id", 40);
        f.provider->addFault(vods);
        fake::Fault series = vods;
        series.action = QStringLiteral("get_series");
        series.body = without(f.provider->data().series(), "series_id", 12);
        f.provider->addFault(series);

        QVERIFY(awaited(f.sync->syncLiveTv()));
        QVERIFY(awaited(f.sync->syncMovies()));
        QVERIFY(awaited(f.sync->syncSeries()));
        const QList<db::SqlRow> rows = awaited(f.database->select(
            QStringLiteral("SELECT last_watched_at%1%2 FROM %3 WHERE id = ?")
                .arg(hasProgress ? QStringLiteral(", watch_progress") : QStringLiteral(", 0"),
                     favourable ? QStringLiteral(", is_favorite") : QStringLiteral(", 1"), table),
            {id}));
        if (!survives) {
            QVERIFY(rows.isEmpty());
            return;
        }
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].at(0).toInteger(), watched.toSecsSinceEpoch());
        if (hasProgress)
            QCOMPARE(rows[0].at(1).toReal(), 0.42);
        QCOMPARE(rows[0].at(2).toInteger(), 1);
        // Nothing else came along: only this row has a last-watched time.
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE last_watched_at IS NOT NULL").arg(table)), 1);
    }

    // Hostile list replies. Entries whose id cannot be read (too large, null, absent, text,
    // real) or that hold a text over the limit are skipped, never stored under a made-up id; a
    // list with entries of which none is usable (nulls, empty objects, every field null) fails
    // the step like a reply that is no list; a reply over the size limit, also a small one that
    // only inflates past it, fails the step with "Reply too large". A failed step keeps every
    // row of the section.
    void hostileListReplies_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("gzipSpaces");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("names");
        const QString live = QStringLiteral("get_live_streams");
        QTest::newRow("ids that cannot be read")
            << live
            << QByteArray(R"([{"stream_id":99999999999999999999,"name":"Overflow","category_id":"1"},)"
                          R"({"stream_id":null,"name":"Null","category_id":"1"},{"name":"Absent","category_id":"1"},)"
                          R"({"stream_id":"x1","name":"Text","category_id":"1"},{"stream_id":1.5,"name":"Real","category_id":"1"},)"
                          R"({"stream_id":"7","name":"Kept","category_id":"1"},{"stream_id":8,"name":"Also kept","category_id":"1"}])")
            << qint64(0) << QString() << QStringList{QStringLiteral("Also kept"), QStringLiteral("Kept")};
        QTest::newRow("a 1.5 MiB name")
            << live
            << (R"([{"stream_id":1,"category_id":"1","name":")" + QByteArray(3 << 19, 'n')
                + R"("},{"stream_id":2,"name":"Kept","category_id":"1"}])")
            << qint64(0) << QString() << QStringList{QStringLiteral("Kept")};
        QTest::newRow("over the size limit")
            << live << (R"([{"stream_id":1,"category_id":"1","name":")" + QByteArray(3 << 20, 'n') + R"("}])")
            << qint64(0) << QStringLiteral("Reply too large") << QStringList();
        QTest::newRow("gzip bomb") << live << QByteArray() << (qint64(256) << 20) << QStringLiteral("Reply too large")
                                   << QStringList();
        QTest::newRow("channels: nothing usable")
            << live
            << QByteArray(R"([null,{},{"stream_id":null,"name":null,"category_id":null,"stream_icon":null,)"
                          R"("epg_channel_id":null,"is_hd":null,"added":null}])")
            << qint64(0) << QStringLiteral("holds no usable entry") << QStringList();
        QTest::newRow("movies: nothing usable")
            << QStringLiteral("get_vod_streams")
            << QByteArray(R"([null,{},{"stream_id":null,"name":null,"category_id":null,"stream_icon":null,)"
                          R"("rating":null,"added":null,"container_extension":null}])")
            << qint64(0) << QStringLiteral("holds no usable entry") << QStringList();
        QTest::newRow("series: nothing usable")
            << QStringLiteral("get_series") << QByteArray(R"([null,{},{"series_id":null,"name":null,"category_id":null}])")
            << qint64(0) << QStringLiteral("holds no usable entry") << QStringList();
        QTest::newRow("movie categories: nothing usable")
            << QStringLiteral("get_vod_categories")
            << QByteArray(R"([null,{},{"category_id":null,"category_name":null,"parent_id":null}])") << qint64(0)
            << QStringLiteral("holds no usable entry") << QStringList();
    }
    void hostileListReplies()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, body);
        QFETCH(qint64, gzipSpaces);
        QFETCH(QString, error);
        QFETCH(QStringList, names);
        fullSyncOfASmallProvider();
        f.api->setMaxReplyBytes(qint64(2) << 20);
        const QStringList before = dump(f);

        QTemporaryDir folder;
        f.provider->clearFaults();
        fake::Fault fault;
        fault.path = QStringLiteral("/player_api.php");
        fault.action = action;
        fault.kind = FaultKind::Body;
        fault.body = body;
        if (gzipSpaces > 0) {
            fault.bodyFile = gzipBomb(folder.path(), gzipSpaces);
            fault.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
        }
        f.provider->addFault(fault);
        const SyncStep step = action.contains(QStringLiteral("vod")) ? SyncStep::Vod
            : action.contains(QStringLiteral("series"))              ? SyncStep::Series
                                                                     : SyncStep::Live;
        const bool ok = step == SyncStep::Live ? awaited(f.sync->syncLiveTv())
            : step == SyncStep::Vod            ? awaited(f.sync->syncMovies())
                                               : awaited(f.sync->syncSeries());
        const SyncStepResult *section = stepOf(f.sync->state(), step);
        QVERIFY2(section, qPrintable(stepsText(f.sync->state())));
        if (!error.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(section->error && section->error->contains(error), qPrintable(stepsText(f.sync->state())));
            QCOMPARE(f.sync->state().stage, SyncStage::Error);
            QCOMPARE(dump(f), before);

            // In a full synchronisation too: it fails, naming the step, and keeps the section.
            QVERIFY(!awaited(f.sync->fullSync()));
            const SyncStepResult *failed = stepOf(f.sync->state(), step);
            QVERIFY2(failed && failed->error && failed->error->contains(error), qPrintable(stepsText(f.sync->state())));
            QCOMPARE(f.sync->state().message, QStringLiteral("Sync failed"));
            const QStringList after = dump(f);
            const QString table = step == SyncStep::Live ? QStringLiteral("channels:")
                : step == SyncStep::Vod                  ? QStringLiteral("vods:")
                                                         : QStringLiteral("series:");
            QCOMPARE(after.filter(QRegularExpression(u'^' + table)), before.filter(QRegularExpression(u'^' + table)));
            return;
        }
        QVERIFY2(ok, qPrintable(stepsText(f.sync->state())));
        QStringList stored;
        for (const db::SqlRow &row : awaited(f.database->select(QStringLiteral("SELECT name FROM channels ORDER BY name"))))
            stored << row.at(0).toText();
        QCOMPARE(stored, names);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM channels WHERE stream_id = 0")), 0);
    }

    // A compressed guide bomb (512 MiB of XML sent gzipped as 2.3 MB) fails the guide step as
    // soon as the inflated bytes pass the limit (not at the receive time-out); the sections
    // complete, the synchronisation says the guide failed, and the stored guide stays, less
    // the programmes that have ended (pruned as before every guide download).
    void aGuideBombKeepsTheCurrentGuide()
    {
        // Eight half-hour programmes per channel, the first four over, none ending within a
        // quarter of an hour of now.
        fake::ProviderOptions options = provider();
        options.guideStart = QDateTime::currentDateTime().addSecs(-(2 * 3600 + 15 * 60));
        f.start(options);
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.sync->state().message, QStringLiteral("Full sync complete!"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 ended = f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE end_time < ?"), {now});
        QVERIFY(ended > 0);
        QVERIFY(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE end_time >= ?"), {now}) > 0);
        const auto guideSince = [this](qint64 at) {
            QStringList out;
            for (const db::SqlRow &row : awaited(f.database->select(
                     QStringLiteral("SELECT * FROM epg_programs WHERE end_time >= ? ORDER BY id"), {at}))) {
                QStringList values;
                for (int i = 0; i < row.size(); ++i)
                    values << row.at(i).debugText();
                out << values.join(u'|');
            }
            return out;
        };
        const QStringList current = guideSince(now);

        f.epg->setMaxReplyBytes(qint64(4) << 20);
        QTemporaryDir folder;
        f.provider->clearFaults();
        fake::Fault fault;
        fault.path = QStringLiteral("/xmltv.php");
        fault.kind = FaultKind::Body;
        fault.contentType = "application/xml";
        fault.bodyFile = gzipBomb(folder.path(), qint64(512) << 20, "<?xml version=\"1.0\"?><tv>", "</tv>");
        fault.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
        f.provider->addFault(fault);

        // A full synchronisation, then a refresh of the live section.
        for (bool full : {true, false}) {
            QVERIFY(full ? awaited(f.sync->fullSync()) : awaited(f.sync->syncLiveTv()));
            QCOMPARE(f.sync->state().stage, SyncStage::Complete);
            QCOMPARE(f.sync->state().message, full ? QStringLiteral("Full sync complete, but the EPG failed to load.")
                                                   : QStringLiteral("Live TV refreshed, but the EPG failed to load."));
            const SyncStepResult *result = stepOf(f.sync->state(), SyncStep::Guide);
            QVERIFY2(result && result->error && result->error->contains(QStringLiteral("Reply too large")),
                     qPrintable(stepsText(f.sync->state())));
            const SyncStepResult *live = stepOf(f.sync->state(), SyncStep::Live);
            QVERIFY2(live && live->succeeded(), qPrintable(stepsText(f.sync->state())));
            QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE end_time < ?"), {now}), 0);
            QCOMPARE(guideSince(0), current);
        }
    }
};

QM_TEST_CLASS(TestSyncLanded)
#include "tst_sync_landed.moc"
