/*
 * Feeds generated playlists and fixture files to the M3U reader and checks the events that come
 * out. The events are reached in two ways: M3uFileReader::read() hands them to a callback before
 * it returns, and M3uParser gives a stream that is read with co_await while a worker fills it.
 * Both are gathered into Collected, so the checks look the same for either way. A good file gives
 * a header, batches of up to 500 items and a done event; a failing one ends with an error and
 * sends no batch.
 */
#include "data/datasources/remote/m3u/m3u_file_reader.h"
#include "data/datasources/remote/m3u/m3u_parser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "multi_test.h"

namespace {

const QString kFixtures = QStringLiteral(QUILLMERE_TEST_DATA_DIR "/fixtures/");

// Gathers a whole run: events keeps the full order, and the other fields are filled from the
// events for easy comparison. headerSeen is separate because a header line without an EPG address
// also leaves header empty.
struct Collected {
    QList<M3uParseEvent> events;
    QList<M3uItem> items;
    std::optional<QString> header;
    bool headerSeen = false;
    QString error;
    bool done = false;
    QList<int> batchSizes;

    void add(M3uParseEvent &&event)
    {
        if (auto *h = std::get_if<M3uHeaderEvent>(&event)) {
            headerSeen = true;
            header = h->epgUrl;
        } else if (auto *b = std::get_if<M3uBatchEvent>(&event)) {
            batchSizes << int(b->items.size());
            items += b->items;
        } else if (auto *e = std::get_if<M3uErrorEvent>(&event)) {
            error = e->message;
        } else {
            // Whatever is not a header, batch or error counts as done, so a new event type needs
            // its own branch above.
            done = true;
        }
        // The move has to come last, because h, b and e point into the event.
        events << std::move(event);
    }
};

// Runs the reader to its end in one call; returning true asks for the next event. Tests pass a
// small chunk to move the points where the file is cut between reads.
Collected readFile(const QString &path, qsizetype chunk = M3uFileReader::kChunkSize)
{
    Collected c;
    M3uFileReader::read(path, [&c](M3uParseEvent &&e) {
        c.add(std::move(e));
        return true;
    }, chunk);
    return c;
}

Collected readStream(M3uEventStream &stream)
{
    Collected c;
    // waitFor() blocks until the coroutine has ended, which happens when next() yields an empty
    // optional. The wait also keeps the temporary lambda alive, whose captures the coroutine uses
    // each time it resumes.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        while (auto event = co_await stream.next())
            c.add(std::move(*event));
    }());
    return c;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // A short write would make a test check the wrong input, so it ends the run. Writing to a name
    // again replaces the old content, and the file is closed when f goes out of scope.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

// Entries are numbered from 0 in id, name and address, so playlist(50) ends with c49 and Channel
// 49, and a lost or swapped line shows up in the numbers.
QByteArray playlist(int entries, const QByteArray &eol = "\n")
{
    QByteArray out = "#EXTM3U" + eol;
    for (int i = 0; i < entries; ++i) {
        out += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"G\",Channel " + QByteArray::number(i) + eol;
        out += "http://h.example/live/" + QByteArray::number(i) + ".ts" + eol;
    }
    return out;
}

} // namespace

// One temporary directory serves the tests and is removed with the object. Some file names are
// written more than once, so a file must be read to its end before its name is used again.
class TestM3uReader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void realWorldQuirks()
    {
        const Collected c = readFile(kFixtures + "quirks.m3u");
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
        QVERIFY(c.done);
        QVERIFY(c.headerSeen);
        // The BOM is whitespace; the url-tvg list is taken whole.
        QCOMPARE(c.header, std::optional<QString>("http://epg.example.net/a.xml.gz,http://epg.example.net/b.xml"));
        QCOMPARE(c.items.size(), 7);

        const M3uItem &bbc = c.items[0];
        QCOMPARE(bbc.type, M3uItemType::Live);
        QCOMPARE(bbc.name, QStringLiteral("BBC One HD"));
        QCOMPARE(bbc.group, QStringLiteral("UK | General Entertainment"));
        QCOMPARE(bbc.logo, std::optional<QString>("http://logo.example.net/bbc one.png"));
        QCOMPARE(bbc.tvgId, std::optional<QString>("bbc1.uk"));
        QVERIFY(bbc.isHd);
        QCOMPARE(bbc.url, QStringLiteral("http://provider.example.net:8080/live/user/pass/1001.ts"));

        // Commas in the title: the part after the last one; no tvg-id; #EXTGRP is skipped.
        QCOMPARE(c.items[1].name, QStringLiteral("Today"));
        QCOMPARE(c.items[1].group, QStringLiteral("News, Weather"));
        QCOMPARE(c.items[1].tvgId, std::nullopt);

        // Empty values are kept apart from missing ones: an empty group stays empty instead of
        // turning into "Uncategorized", and an empty tvgId is set, not nullopt.
        QCOMPARE(c.items[2].group, QString(""));
        QCOMPARE(c.items[2].tvgId, std::optional<QString>(""));
        QCOMPARE(c.items[2].url, QStringLiteral("http://provider.example.net:8080/live/user/pass/1003.ts"));

        QCOMPARE(c.items[3].type, M3uItemType::Vod);
        QCOMPARE(c.items[3].name, QStringLiteral("The Long Film"));
        QCOMPARE(c.items[3].year, 2019);
        QCOMPARE(c.items[3].duration, 7200);

        QCOMPARE(c.items[4].type, M3uItemType::Series);
        QCOMPARE(c.items[4].seriesName, std::optional<QString>("Detective Show"));
        QCOMPARE(c.items[4].season, 2);
        QCOMPARE(c.items[4].episode, 5);

        // Duplicates are kept as they are.
        QCOMPARE(c.items[5], c.items[0]);
        // URL lines are trimmed; no group-title gives "Uncategorized".
        QCOMPARE(c.items[6].url, QStringLiteral("http://provider.example.net:8080/live/user/pass/1004.ts"));
        QCOMPARE(c.items[6].group, QStringLiteral("Uncategorized"));
        QCOMPARE(c.items[6].name, QStringLiteral("No Group Channel"));

        // Event order: header, one batch, done.
        QCOMPARE(c.events.size(), 3);
        QVERIFY(std::holds_alternative<M3uHeaderEvent>(c.events[0]));
        QVERIFY(std::holds_alternative<M3uDoneEvent>(c.events[2]));
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CRLF") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void lineEnds()
    {
        QFETCH(QByteArray, eol);
        const QString path = writeFile(m_dir, "eol.m3u", playlist(50, eol));
        // Tiny chunks put line ends, CRLF pairs and characters across chunk borders.
        for (qsizetype chunk : {qsizetype(16), qsizetype(17), qsizetype(1 << 20)}) {
            // The first two sizes cut the file at different places. With 1 << 20 it fits in one
            // read, which must give the same result.
            const Collected c = readFile(path, chunk);
            QVERIFY2(c.done, qPrintable(c.error));
            QCOMPARE(c.items.size(), 50);
            QCOMPARE(c.items[49].name, QStringLiteral("Channel 49"));
            QCOMPARE(c.items[49].url, QStringLiteral("http://h.example/live/49.ts"));
        }
        const Collected cr = readFile(kFixtures + "lone_cr.m3u");
        QVERIFY2(cr.done, qPrintable(cr.error));
        QCOMPARE(cr.items.size(), 2);
        QCOMPARE(cr.items[1].group, QStringLiteral("B"));
    }

    void longLineLongerThanChunk()
    {
        // In chunks of 64 bytes this one line spans about 79 reads and has to be put together
        // again whole.
        const QByteArray longTitle(5000, 'a');
        const QString path = writeFile(m_dir, "long.m3u",
            "#EXTM3U\n#EXTINF:-1," + longTitle + "\nhttp://h/1.ts\n");
        const Collected c = readFile(path, 64);
        QVERIFY(c.done);
        // value(0) gives a default item when the list is empty, so a failure shows as a wrong name
        // instead of an out-of-range access.
        QCOMPARE(c.items.value(0).name, QString::fromLatin1(longTitle));
    }

    // A line too long to be a playlist line (a 200 MB file without a line end, an entry with a
    // huge name or address) is dropped up to its end and counted, its entry skipped; the other
    // entries are read, and the reader never holds more than the line limit.
    void aHugeLineIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("names");
        // Here the name line is dropped, so the address after it has no #EXTINF of its own and
        // gives no item.
        QTest::newRow("huge name") << QByteArray("#EXTINF:-1,") << QByteArray("\nhttp://h/1.ts\n")
                                   << QStringList{"Next"};
        // The name "Lost" is already read when its address is dropped. It must not be joined to
        // the next address, so it is absent from the expected names.
        QTest::newRow("huge address") << QByteArray("#EXTINF:-1,Lost\nhttp://h/") << QByteArray("\r\n")
                                      << QStringList{"Next"};
        // The long line runs to the end of the file, which has to end the skipping just as a line
        // end does.
        QTest::newRow("no line end at all") << QByteArray("#EXTINF:-1,Lost\n") << QByteArray() << QStringList{};
    }
    void aHugeLineIsSkipped()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, names);
        // Three chunks and 17 bytes over the limit, so the reader has to go on dropping through
        // several reads after it has given up on the line.
        const QByteArray huge(M3uFileReader::kMaxLineBytes + 3 * M3uFileReader::kChunkSize + 17, 'x');
        QByteArray bytes = "#EXTM3U\n#EXTINF:-1,First\nhttp://h/0.ts\n" + before + huge + after;
        // Without a line end the extra entry would become part of the huge line, so it is left out
        // and only "First" is expected.
        if (!after.isEmpty())
            bytes += "#EXTINF:-1,Next\nhttp://h/2.ts\n";
        const QString path = writeFile(m_dir, "huge.m3u", bytes);
        const Collected c = readFile(path);
        QVERIFY2(c.done, qPrintable(c.error));
        QStringList read;
        for (const M3uItem &item : c.items)
            read << item.name;
        QCOMPARE(read, QStringList{"First"} + names);
        const auto &done = std::get<M3uDoneEvent>(c.events.last());
        // The count is of lines, not of reads: the huge line spans many chunks and still adds 1.
        QCOMPARE(done.skippedLines, qint64(1));
    }

    // NUL bytes never reach a name or an address.
    void nulBytesAreRemoved()
    {
        // The NULs are added as single characters, because a plain string literal turned into a
        // QByteArray ends at its first NUL.
        const QString path = writeFile(m_dir, "nul.m3u",
            QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"G") + '\0' + "x\",Na" + '\0' + "me\nhttp://h/" + '\0'
                + "1.ts\n");
        const Collected c = readFile(path);
        QVERIFY2(c.done, qPrintable(c.error));
        QCOMPARE(c.items.size(), 1);
        QCOMPARE(c.items[0].name, QStringLiteral("Name"));
        QCOMPARE(c.items[0].url, QStringLiteral("http://h/1.ts"));
        QCOMPARE(c.items[0].group, QStringLiteral("Gx"));
    }

    void batchesOf500()
    {
        const QString path = writeFile(m_dir, "1001.m3u", playlist(1001));
        const Collected c = readFile(path);
        // 1001 entries make two full batches and a rest of 1; with the header and done events that
        // gives five in all.
        QCOMPARE(c.batchSizes, (QList<int>{500, 500, 1}));
        QVERIFY(c.done);
        QCOMPARE(c.events.size(), 5);
        QCOMPARE(c.items[1000].name, QStringLiteral("Channel 1000"));
    }

    // An empty error column means the read must succeed. Up to five lines may come before #EXTM3U,
    // blank ones included; with six the read fails.
    void headerRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("entries");
        const QByteArray entry = "#EXTINF:-1,A\nhttp://h/a.ts\n";
        const QString hls = QStringLiteral("Invalid M3U file: Missing #EXTM3U header. This URL may be an HLS stream or other media file, not an M3U playlist.");
        const QString missing = QStringLiteral("Invalid M3U file: Missing #EXTM3U header. Please ensure you are providing a valid M3U playlist URL.");
        const QString none = QStringLiteral("Invalid M3U playlist: No channels or media entries found. The file may be empty or not contain valid #EXTINF entries.");
        QTest::newRow("bom header") << QByteArray("\xef\xbb\xbf#EXTM3U\n") + entry << QString() << 1;
        QTest::newRow("five blank lines") << QByteArray("\n\n\n\n\n#EXTM3U\n") + entry << QString() << 1;
        QTest::newRow("five text lines") << QByteArray("a\nb\nc\nd\ne\n#EXTM3U\n") + entry << QString() << 1;
        // A sixth line without the header gives the text about HLS. A file that ends sooner, as in
        // "empty file" and "only text", gives the other one.
        QTest::newRow("six text lines") << QByteArray("a\nb\nc\nd\ne\nf\n#EXTM3U\n") + entry << hls << 0;
        QTest::newRow("six lines, blank first") << QByteArray("\na\nb\nc\nd\ne\n#EXTM3U\n") + entry << hls << 0;
        QTest::newRow("empty file") << QByteArray() << missing << 0;
        QTest::newRow("only text") << QByteArray("hello\n") << missing << 0;
        QTest::newRow("header only") << QByteArray("#EXTM3U\n") << none << 0;
        // An #EXTINF becomes an entry only when an address line follows it, and the next row shows
        // that an address without an #EXTINF does not count either.
        QTest::newRow("header and tags") << QByteArray("#EXTM3U\n#EXTINF:-1,A\n#EXTVLCOPT:x\n") << none << 0;
        QTest::newRow("url without extinf") << QByteArray("#EXTM3U\nhttp://h/a.ts\n") << none << 0;
        QTest::newRow("extinf replaced by next") << QByteArray("#EXTM3U\n#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://h/a.ts\n") << QString() << 1;
        QTest::newRow("no final line end") << QByteArray("#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.ts") << QString() << 1;
    }
    void headerRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(int, entries);
        const QString path = writeFile(m_dir, "header.m3u", content);
        const Collected c = readFile(path);
        QCOMPARE(c.error, error);
        QCOMPARE(c.items.size(), entries);
        // A read ends in done or in an error, not in both and not in neither.
        QCOMPARE(c.done, error.isEmpty());
        if (!error.isEmpty()) {
            // An error is the last event, and no batch came before it.
            QVERIFY(std::holds_alternative<M3uErrorEvent>(c.events.last()));
            QVERIFY(c.batchSizes.isEmpty());
        }
        // The later #EXTINF replaces the earlier one, so the address belongs to "Second". The
        // entry count alone would not show which of the two was kept.
        if (QByteArray(QTest::currentDataTag()) == "extinf replaced by next")
            QCOMPARE(c.items[0].name, QStringLiteral("Second"));
    }

    void notUtf8SendsOnlyItsError()
    {
        const Collected c = readFile(kFixtures + "latin1.m3u");
        QCOMPARE(c.events.size(), 1);
        QVERIFY(c.error.startsWith(QStringLiteral("Invalid UTF-8")));
        QVERIFY2(c.error.endsWith(QStringLiteral("at byte 36")), qPrintable(c.error));

        // The bad byte far behind the first batch: still no batch at all.
        QByteArray big = playlist(1200);
        // The 1200 entries would fill two batches before this byte. Since only the error arrives,
        // the whole file has to be checked before the first event is sent.
        big += "#EXTINF:-1,Bad \xff\nhttp://h/x.ts\n";
        const Collected late = readFile(writeFile(m_dir, "late.m3u", big), 4096);
        QCOMPARE(late.events.size(), 1);
        QVERIFY(late.error.startsWith(QStringLiteral("Invalid UTF-8")));

        // Overlong forms, surrogates and a cut character are rejected.
        for (const QByteArray &bad : {QByteArray("#EXTM3U\n\xc0\xaf\n"), QByteArray("#EXTM3U\n\xed\xa0\x80\n"),
                                      QByteArray("#EXTM3U\n\xf4\x90\x80\x80\n"), QByteArray("#EXTM3U\n\xe2\x82")}) {
            // In order: a two-byte form of a slash, the surrogate U+D800, a form that would be
            // U+110000 and so lies past the last code point, and a three-byte character cut after
            // two bytes.
            const Collected r = readFile(writeFile(m_dir, "bad.m3u", bad));
            QVERIFY2(r.error.startsWith(QStringLiteral("Invalid UTF-8")), bad.toHex().constData());
        }
        // Valid multi-byte characters split across chunk borders pass.
        const QByteArray good = "#EXTM3U\n#EXTINF:-1,\xe2\x82\xac \xf0\x9f\x93\xba \xc3\xa9\nhttp://h/a.ts\n";
        // The header line takes 8 bytes and "#EXTINF:-1," another 11, so the euro sign sits at
        // bytes 19 to 21. Chunks of 20 and 21 bytes cut it after its first and second byte.
        for (qsizetype chunk = 16; chunk < 24; ++chunk) {
            const Collected r = readFile(writeFile(m_dir, "good.m3u", good), chunk);
            QVERIFY2(r.done, qPrintable(r.error));
            QCOMPARE(r.items.value(0).name, QString::fromUtf8("\u20ac \U0001F4FA \u00e9"));
        }
    }

    void truncatedFile()
    {
        const Collected c = readFile(kFixtures + "truncated.m3u");
        QVERIFY(c.done);
        QCOMPARE(c.items.size(), 2); // the cut entry has no URL line
        QCOMPARE(c.items[1].name, QStringLiteral("Two"));
    }

    void sixLinesOfOtherText()
    {
        const Collected c = readFile(kFixtures + "not_playlist.txt");
        QVERIFY(c.error.contains(QStringLiteral("HLS stream")));
        QCOMPARE(c.events.size(), 1);
    }

    void missingFile()
    {
        const QString path = m_dir.filePath("absent.m3u");
        const Collected c = readFile(path);
        QCOMPARE(c.error, QStringLiteral("File not found: ") + path);
        // A directory gives the same text as a missing path, not a read error of its own.
        const Collected dir = readFile(m_dir.path());
        QCOMPARE(dir.error, QStringLiteral("File not found: ") + m_dir.path());
    }

    void sinkStopsTheRead()
    {
        const QString path = writeFile(m_dir, "stop.m3u", playlist(3000));
        int events = 0;
        // The sink returns true for event 1 and false for event 2. The file would give six
        // batches, so a count of 2 shows that false ends the read at once.
        M3uFileReader::read(path, [&events](M3uParseEvent &&) { return ++events < 2; });
        QCOMPARE(events, 2); // header, first batch, then nothing
    }

    // The stream: worker thread, bounded channel, events in order.
    void fileStream()
    {
        M3uParser parser(nullptr);
        const QString path = writeFile(m_dir, "stream.m3u", playlist(2345));
        auto stream = parser.parseFromFileStream(path);
        const Collected c = readStream(*stream);
        QCOMPARE(c.batchSizes, (QList<int>{500, 500, 500, 500, 345}));
        QVERIFY(c.done);
        QVERIFY(std::holds_alternative<M3uHeaderEvent>(c.events.first()));
        // An id must match its position, so batches that came out of order, twice or not at all
        // would be found.
        for (int i = 0; i < c.items.size(); ++i)
            QCOMPARE(c.items[i].tvgId, std::optional<QString>(QStringLiteral("c%1").arg(i)));

        auto missing = parser.parseFromFileStream(m_dir.filePath("nope.m3u"));
        const Collected m = readStream(*missing);
        // A missing file is reported inside the stream: the parser still returns one, and the
        // error is its only event.
        QCOMPARE(m.events.size(), 1);
        QVERIFY(m.error.startsWith(QStringLiteral("File not found: ")));
    }

    // An indexed read: the index sees every entry, and is finished, before the first batch;
    // a file that fails gives its error once and the index is never finished.
    void indexedReadShowsTheIndexEveryEntryFirst()
    {
        // Keeps what the reader hands over. The fields have no lock, so the test looks at them
        // only after a batch or the end has come through the stream.
        struct Index : M3uEntryIndex {
            QList<M3uItem> seen;
            bool finished = false;
            void add(const M3uItem &item) override { seen << item; }
            void finish() override { finished = true; }
        };
        M3uParser parser(nullptr);
        const QString path = writeFile(m_dir, "indexed.m3u", playlist(1234));
        auto index = std::make_shared<Index>();
        auto stream = parser.parseFromFileStream(path, index);
        std::optional<QPair<bool, qsizetype>> atFirstBatch; // finished, entries seen
        QList<M3uItem> batched;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            while (std::optional<M3uParseEvent> event = co_await stream->next()) {
                if (auto *batch = std::get_if<M3uBatchEvent>(&*event)) {
                    // Only the first batch takes the snapshot. That batch holds at most 500 items,
                    // so a count of 1234 at this point shows that the index was not filled batch
                    // by batch.
                    if (!atFirstBatch)
                        atFirstBatch = qMakePair(index->finished, index->seen.size());
                    batched += batch->items;
                }
            }
        }());
        QVERIFY(atFirstBatch);
        QVERIFY(atFirstBatch->first);
        QCOMPARE(atFirstBatch->second, 1234);
        QCOMPARE(batched, index->seen);

        auto broken = std::make_shared<Index>();
        // The file has a header and a tag but no entry, so the read fails with the text for an
        // empty playlist.
        auto failing = parser.parseFromFileStream(writeFile(m_dir, "broken.m3u", "#EXTM3U\n#EXTVLCOPT:x\n"), broken);
        const Collected c = readStream(*failing);
        QCOMPARE(c.events.size(), 1);
        QCOMPARE(c.error, M3uLineProcessor::noEntriesText());
        QVERIFY(!broken->finished);
        QVERIFY(broken->seen.isEmpty());
    }

    void pendingNextYieldsNoneWhenTheStreamIsDestroyed()
    {
        // A channel nobody writes to: next() waits until the reader is destroyed.
        auto [reader, producer] = WorkerChannel<int>::create(1);
        std::unique_ptr<WorkerChannel<int>::Reader> owned = std::move(reader);
        // The timer fires inside the event loop that waitFor() runs, so the reader goes away while
        // next() is waiting on it.
        QTimer::singleShot(50, [&] { owned.reset(); });
        bool returned = false;
        // The 7 is there to be overwritten: an empty value afterwards must have come from next().
        // The flag returned shows that the coroutine was resumed and ran to its end.
        std::optional<int> value = 7;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            value = co_await owned->next();
            returned = true;
        }());
        QVERIFY(returned);
        QCOMPARE(value, std::nullopt);
        QVERIFY(!producer.push(1)); // the producer sees the cancel
    }

    void streamDroppedEarlyStopsTheWorker()
    {
        M3uParser parser(nullptr);
        // 20000 entries make 40 batches, far more than the single event taken in each round, so
        // the worker still has events to send when its stream is dropped.
        const QString path = writeFile(m_dir, "drop.m3u", playlist(20000));
        for (int round = 0; round < 20; ++round) {
            auto stream = parser.parseFromFileStream(path);
            const auto first = QCoro::waitFor(stream->next());
            QVERIFY(first && std::holds_alternative<M3uHeaderEvent>(*first));
            stream.reset(); // the worker is blocked on a full channel and must end
        }
        // Several reads at once, each with its own worker.
        auto a = parser.parseFromFileStream(path);
        auto b = parser.parseFromFileStream(path);
        // b is not read until a is done, so its worker has to wait on its own channel without
        // holding up a.
        const Collected ca = readStream(*a);
        const Collected cb = readStream(*b);
        QCOMPARE(ca.items.size(), 20000);
        QCOMPARE(cb.items.size(), 20000);
    }
};

QM_TEST_CLASS(TestM3uReader)
#include "tst_m3u_reader.moc"
