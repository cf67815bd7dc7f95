// Playlists read by URL from the fake provider: events, temporary files, failures, redaction.
#include "multi_test.h"

#include "core/logging/redaction.h"
#include "core/network/http_client.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "fake_provider/fake_provider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using fake::Fault;
using fake::FaultKind;

namespace {

// Reads M3U playlists through the parser and collapses each event stream into one Events value
// that the tests compare. drain() pulls a stream to its end while the event loop runs, so the
// provider, the client and the parser can all work on the test's thread. One provider serves the
// whole class; its faults and request log are cleared before each test, so request counts start at
// zero. Leftover m3u_temp_* files are looked for before and after each test, so a download that is
// not cleaned up fails a test whose body never mentions it.
struct Events {
    QList<M3uParseEvent> all;
    QList<M3uItem> items;
    // Stays nullopt until a header event arrives, which keeps "no header" apart from a header
    // without a guide address.
    std::optional<QString> header;
    QString error;
    // Set by the one kind of event that is not a header, batch or error; a stream that just stops
    // leaves this false and error empty.
    bool done = false;
};

// Collects what is still unread: events already taken from the stream with next() are missing from
// the result.
Events drain(M3uEventStream &stream)
{
    Events out;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        // Only an empty optional ends the loop, so events that followed an error or the end event
        // would be collected and counted too.
        while (auto event = co_await stream.next()) {
            if (auto *h = std::get_if<M3uHeaderEvent>(&*event))
                out.header = h->epgUrl;
            else if (auto *b = std::get_if<M3uBatchEvent>(&*event))
                out.items += b->items;
            else if (auto *e = std::get_if<M3uErrorEvent>(&*event))
                out.error = e->message;
            else
                out.done = true;
            // Moved last, because h, b and e point into the event and their fields must be copied
            // first.
            out.all << std::move(*event);
        }
    }());
    return out;
}

// Looks at the shared temporary directory, so a matching file from another process counts as well.
// Directories are left out by the filter.
QStringList temporaryPlaylists()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("m3u_temp_*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestM3uUrl : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::FakeProvider> m_provider;
    QTemporaryDir m_dir;

    // Plain concatenation: the caller supplies the leading slash and any encoding the query needs.
    QString url(const QString &pathAndQuery) const
    {
        return m_provider->baseUrl().toString() + pathAndQuery;
    }
    // Puts the credentials into the query unescaped, so they must be valid there as they stand.
    // The failure tests rely on them being in the address when they check that the error text
    // lacks them.
    QString getPhp() const
    {
        return url(QStringLiteral("/get.php?username=%1&password=%2&type=m3u_plus&output=ts")
                       .arg(m_provider->username(), m_provider->password()));
    }

private slots:
    void initTestCase()
    {
        m_provider = std::make_unique<fake::FakeProvider>();
        QVERIFY(m_provider->listen());
        m_provider->setCredentials(QStringLiteral("reader"), QStringLiteral("s3cret-Pass"));
    }

    void init()
    {
        m_provider->clearFaults();
        m_provider->clearRequests();
        // A failure here makes Qt Test skip the test function, so leftovers are not blamed on the
        // test about to run.
        QVERIFY(temporaryPlaylists().isEmpty());
    }

    // Runs once the test function has returned, also after a failed check, when its local streams
    // and parser are already destroyed.
    void cleanup() { QVERIFY(temporaryPlaylists().isEmpty()); }

    void urlAndFileGiveTheSameEvents()
    {
        HttpClient client;
        M3uParser parser(&client);
        auto stream = parser.parseFromUrlStream(getPhp());
        const Events byUrl = drain(*stream);
        QVERIFY2(byUrl.done, qPrintable(byUrl.error));
        // A lower bound, so that the comparisons below cannot pass on a nearly empty playlist.
        QVERIFY(byUrl.items.size() > 100);
        QVERIFY(byUrl.header && byUrl.header->contains(QStringLiteral("/xmltv.php")));

        // The provider's live channels, movies and episodes, classified.
        const auto &data = m_provider->data();
        QCOMPARE(byUrl.items.first().type, M3uItemType::Live);
        QCOMPARE(byUrl.items.first().name, data.liveName(1));
        const auto movies = std::count_if(byUrl.items.cbegin(), byUrl.items.cend(),
                                          [](const M3uItem &i) { return i.type == M3uItemType::Vod; });
        QCOMPARE(movies, data.options().vodCount);
        const auto live = std::count_if(byUrl.items.cbegin(), byUrl.items.cend(),
                                        [](const M3uItem &i) { return i.type == M3uItemType::Live; });
        QCOMPARE(live, data.options().liveCount);

        // The same playlist as a file.
        const QString path = m_dir.filePath(QStringLiteral("same.m3u"));
        {
            // The inner scope closes the file, which flushes its buffer, before the parser opens
            // it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data.m3u());
        }
        auto fileStream = parser.parseFromFileStream(path);
        const Events byFile = drain(*fileStream);
        QCOMPARE(byFile.items, byUrl.items);
        QCOMPARE(byFile.header, byUrl.header);
        // Equal event counts mean the items were batched alike, however the network split the
        // body.
        QCOMPARE(byFile.all.size(), byUrl.all.size());
        QVERIFY(QFile::exists(path)); // a file read never deletes its file
        // Still one request after both reads: the file read did not go to the server.
        QCOMPARE(m_provider->requests(QStringLiteral("/get.php")).size(), 1);
    }

    void downloadStartsWhenTheStreamIsRead()
    {
        HttpClient client;
        M3uParser parser(&client);
        auto stream = parser.parseFromUrlStream(url(QStringLiteral("/playlist.m3u")));
        // Runs the event loop, giving a download started too early the chance to reach the
        // provider and be logged.
        QTest::qWait(50);
        QVERIFY(m_provider->requests().isEmpty());
        const Events events = drain(*stream);
        QVERIFY(events.done);
        QCOMPARE(m_provider->requests().size(), 1);
    }

    void failuresEndWithTheirErrorAndLeaveNoFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        // Holds the whole message, since the test compares it for equality.
        QTest::addColumn<QString>("contains");
        // In words a user understands, never with the address.
        QTest::newRow("status 500") << int(FaultKind::Status) << 500
                                    << "Failed to download M3U: the server answered 500 Internal Server Error";
        QTest::newRow("status 404") << int(FaultKind::Status) << 404
                                    << "Failed to download M3U: the server answered 404 Not Found";
        QTest::newRow("status 418") << int(FaultKind::Status) << 418 << "Failed to download M3U: the server answered 418";
        QTest::newRow("reset") << int(FaultKind::Reset) << 0 << "Failed to download M3U: the connection to the server failed";
        QTest::newRow("silence") << int(FaultKind::Silence) << 0 << "Failed to download M3U: the server stopped answering";
        QTest::newRow("truncated") << int(FaultKind::TruncatedBody) << 0
                                   << "Failed to download M3U: the connection to the server failed";
    }
    void failuresEndWithTheirErrorAndLeaveNoFile()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, contains);
        Fault fault;
        fault.path = QStringLiteral("/get.php");
        fault.kind = FaultKind(kind);
        fault.status = status;
        fault.truncateAt = 4000;
        fault.keepLength = true;
        m_provider->addFault(fault);

        HttpClient client(HttpTimeouts{2000ms, 2000ms, 300ms});
        M3uParser parser(&client);
        parser.setTimeouts(2000ms, 300ms);
        auto stream = parser.parseFromUrlStream(getPhp());
        const Events events = drain(*stream);
        // The error is the only event, even for the truncated row: no header or batch from a
        // partly received body comes before it.
        QCOMPARE(events.all.size(), 1);
        QCOMPARE(events.error, contains);
        // The URL's credentials never appear in the text.
        QVERIFY2(!events.error.contains(m_provider->password()), qPrintable(events.error));
        QVERIFY(!events.error.contains(m_provider->username()));
    }

    void playlistUrlRegisteredAsSecretIsMasked()
    {
        // A playlist URL whose secret is in its path: registered with the redaction helper
        // like the active profile's playlist URL.
        const QString secretUrl = url(QStringLiteral("/private/tok3n-abcdef/list.m3u"));
        Redaction::registerSecret(secretUrl);
        HttpClient client;
        M3uParser parser(&client);
        auto stream = parser.parseFromUrlStream(secretUrl);
        const Events events = drain(*stream);
        // Comes before the checks, because a failing QVERIFY returns at once and would leave the
        // secret registered for later tests.
        Redaction::unregisterSecret(secretUrl);
        // Proves that an error was reported at all; an empty text would pass the next check.
        QVERIFY(events.error.startsWith(QStringLiteral("Failed to download M3U: ")));
        QVERIFY2(!events.error.contains(QStringLiteral("tok3n")), qPrintable(events.error));
    }

    void parseErrorAfterDownloadRemovesTheFile()
    {
        // A 200 answer that is not a playlist: downloaded, read, rejected, and deleted.
        Fault fault;
        fault.path = QStringLiteral("/playlist.m3u");
        fault.kind = FaultKind::HtmlPage;
        m_provider->addFault(fault);
        HttpClient client;
        M3uParser parser(&client);
        auto stream = parser.parseFromUrlStream(url(QStringLiteral("/playlist.m3u")));
        const Events events = drain(*stream);
        // This prefix differs from "Failed to download M3U", which shows that the parser rejected
        // the content after a successful download.
        QVERIFY2(events.error.startsWith(QStringLiteral("Invalid M3U file: Missing #EXTM3U header.")), qPrintable(events.error));
        QVERIFY(events.items.isEmpty());
    }

    void readsInTheSameMillisecondUseTheirOwnFiles()
    {
        HttpClient client;
        M3uParser parser(&client);
        std::vector<std::unique_ptr<M3uEventStream>> streams;
        for (int i = 0; i < 4; ++i)
            streams.push_back(parser.parseFromUrlStream(url(QStringLiteral("/playlist.m3u"))));
        // Start all downloads at once; each writes its own temporary file.
        std::vector<Events> results(streams.size());
        // QCoro tasks start when called, so the first loop sets all four reads going before the
        // second awaits any. Awaiting in index order keeps results[i] matched to streams[i],
        // whichever download finishes first.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            std::vector<QCoro::Task<std::optional<M3uParseEvent>>> firsts;
            for (auto &s : streams)
                firsts.push_back(s->next());
            for (size_t i = 0; i < firsts.size(); ++i) {
                auto first = co_await std::move(firsts[i]);
                if (first)
                    results[i].all << *first;
            }
        }());
        // A fifth read, drained alone, gives the reference count for the four that overlapped.
        const qsizetype expected = drain(*parser.parseFromUrlStream(url(QStringLiteral("/playlist.m3u")))).items.size();
        QVERIFY(expected > 100);
        for (size_t i = 0; i < streams.size(); ++i) {
            const Events rest = drain(*streams[i]);
            QVERIFY2(rest.done, qPrintable(rest.error));
            // Holds because the event taken earlier from each stream was its header; had it been a
            // batch, its items would be missing here.
            QCOMPARE(rest.items.size(), expected);
            QVERIFY(std::holds_alternative<M3uHeaderEvent>(results[i].all.value(0)));
        }
    }

    void droppedStreamCancelsAndCleansUp()
    {
        Fault slow;
        slow.path = QStringLiteral("/playlist.m3u");
        slow.kind = FaultKind::SlowBody;
        // 20 chunks at 50 ms each take about a second, so the reset at 150 ms falls well inside
        // the body.
        slow.chunks = 20;
        slow.chunkDelayMs = 50;
        m_provider->addFault(slow);
        HttpClient client;
        M3uParser parser(&client);
        auto stream = parser.parseFromUrlStream(url(QStringLiteral("/playlist.m3u")));
        std::optional<M3uParseEvent> first;
        bool returned = false;
        QTimer::singleShot(150ms, [&] { stream.reset(); }); // the reader gives up mid-download
        QCoro::waitFor([&]() -> QCoro::Task<> {
            first = co_await stream->next();
            returned = true;
        }());
        // first is empty from the start, so only this flag shows that the await really came back.
        QVERIFY(returned);
        QVERIFY(!first); // the pending read yields none
        // Cancelling and deleting may need further turns of the event loop. Both are waited for
        // here because cleanup() looks for files just once, without waiting.
        QTRY_COMPARE(client.activeRequestCount(), 0);
        QTRY_VERIFY(temporaryPlaylists().isEmpty());
    }
};

QM_TEST_CLASS(TestM3uUrl)
#include "tst_m3u_url.moc"
