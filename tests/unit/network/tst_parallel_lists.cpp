// Lists read in pieces on several threads give exactly the records of a whole, single-thread
// read: on the fake provider's lists, on cuts that fall inside strings and nested values, and
// on malformed documents.
#include "multi_test.h"

#include "data/datasources/remote/common/json_list_decoder.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "fake_provider/await_result.h"
#include "fake_provider/provider_data.h"

#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <simdjson.h>

using JsonListDecoder::BatchOptions;

namespace {

// A null and an empty QString compare equal, so the text form keeps them apart: null gives <null>,
// empty gives a pair of quotes. The quotes also keep a real text "<null>" from looking like a null
// one.
QString show(const QString &s)
{
    return s.isNull() ? QStringLiteral("<null>") : u'"' + s + u'"';
}
QString show(qint64 n)
{
    return QString::number(n);
}
QString show(double d)
{
    // 17 significant digits are enough to tell two different doubles apart; 0.1 becomes
    // 0.10000000000000001, so a last-bit difference between two parsers shows.
    return QString::number(d, 'g', 17);
}
QString show(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
// QDateTime's own equality compares instants. Adding the time spec and the UTC offset makes a
// local and a UTC value for the same instant differ here.
QString show(const QDateTime &dt)
{
    return dt.toString(Qt::ISODateWithMs) + u'/' + QString::number(int(dt.timeSpec())) + u'/'
        + QString::number(dt.offsetFromUtc());
}

template <typename V>
QString show(const std::optional<V> &v)
{
    return v ? show(*v) : QStringLiteral("<none>");
}

// Every field of a record, so that two lists compare field by field.
QString describe(const XtreamCategory &c)
{
    // A field added to a record is not compared by these tests until it is also listed in its
    // describe overload.
    return QStringList{show(c.categoryId), show(c.categoryName), show(c.parentId)}.join(u'|');
}
QString describe(const XtreamLiveStream &s)
{
    return QStringList{show(s.streamId), show(s.name), show(s.categoryId), show(s.streamIcon),
                       show(s.epgChannelId), show(s.isHd), show(s.added)}
        .join(u'|');
}
QString describe(const XtreamVodStream &s)
{
    return QStringList{show(s.streamId), show(s.name),  show(s.categoryId),         show(s.streamIcon),
                       show(s.rating),   show(s.added), show(s.containerExtension)}
        .join(u'|');
}
QString describe(const XtreamSeries &s)
{
    return QStringList{show(s.seriesId), show(s.name),         show(s.categoryId), show(s.cover),
                       show(s.rating),   show(s.backdropPath), show(s.releaseDate), show(s.plot),
                       show(s.cast),     show(s.director),     show(s.genre),      show(s.episodeRunTime),
                       show(s.lastModified)}
        .join(u'|');
}

// Keeps the order of the items, so a list whose pieces were joined in the wrong order fails the
// comparison too.
template <typename T>
QStringList describeAll(const QList<T> &items)
{
    QStringList out;
    for (const T &item : items)
        out.append(describe(item));
    return out;
}

// Pairs a record's key list with its converter, so T needs a static jsonKeys() and a static
// fromFields().
template <typename T>
WorkerUtils::JsonObjectReader<T> readerOf()
{
    return {T::jsonKeys(), &T::fromFields};
}

// The reference: one object at a time, in order, on this thread.
template <typename T>
QStringList wholeRead(const QByteArray &body)
{
    QStringList out;
    JsonListDecoder::forEachObject(body, T::jsonKeys(),
                                   [&](const FlatJsonFields &fields) { out.append(describe(T::fromFields(fields))); });
    return out;
}

// The same through the document tree (Qt-JSON-like path) element by element.
template <typename T>
QStringList treeRead(const QByteArray &body)
{
    QStringList out;
    // Elements that are not objects are skipped here because the list readers deliver objects
    // only; otherwise the two results would differ in length.
    for (const JsonNode &item : JsonNode::parse(body).items) {
        if (item.isObject())
            out.append(describe(T::fromJson(item)));
    }
    return out;
}

// A pieceBytes of 0 means the body is read whole, and helpers of 0 means the calling thread does
// the work alone. perBatch limits the objects in one run.
BatchOptions options(int helpers, qsizetype pieceBytes, qsizetype perBatch = 512)
{
    BatchOptions o;
    o.helpers = helpers;
    o.pieceBytes = pieceBytes;
    o.objectsPerBatch = perBatch;
    return o;
}

// Counts what a read did, converting nothing.
class CountingConsumer final : public JsonListDecoder::BatchConsumer {
public:
    // Can run on helper threads at the same time as on the caller, so the counts are added
    // atomically.
    void convert(qsizetype index, const JsonListDecoder::ObjectBatch &batch) override
    {
        runs.fetch_add(1);
        objects.fetch_add(batch.size());
        maxIndex = std::max<qsizetype>(maxIndex.load(), index);
    }
    // Called when a read in pieces is given up. Runs and objects start again from zero, so that
    // they describe the second read alone, while discards keeps counting.
    void discard() override
    {
        discards.fetch_add(1);
        runs = 0;
        objects = 0;
    }
    std::atomic<int> runs{0};
    std::atomic<qsizetype> objects{0};
    // Starts at -1 so that no run at all differs from a single run numbered 0.
    std::atomic<qsizetype> maxIndex{-1};
    std::atomic<int> discards{0};
};

// The smallest record the reader can build. An id of -1 marks an object without an integer id.
struct Named {
    QString name;
    qint64 id = -1;
};
// Members such as "x" or "deep" in the test bodies are not asked for, yet their syntax must still
// be checked by the reader.
constexpr std::array<QLatin1StringView, 2> kNamedKeys = {QLatin1StringView("name"), QLatin1StringView("id")};

// The id at which readNamed throws, with -1 for no failure. It is atomic because converters read
// it on helper threads.
std::atomic<qint64> g_throwAt{-1};

// Never rejects an object for its content: a missing or null name becomes "?", and an id that is
// not an integer becomes -1. A mutated but valid document therefore still gives comparable
// records.
Named readNamed(const JsonFields &fields)
{
    Named n;
    n.name = fields.value(QLatin1StringView("name")).textForm().value_or(QStringLiteral("?"));
    const JsonValue id = fields.value(QLatin1StringView("id"));
    n.id = id.type == JsonValue::Type::Integer ? id.integer : -1;
    // Without the check for n.id >= 0, an object without an integer id would have -1, match the
    // "no failure" value and throw.
    if (n.id >= 0 && n.id == g_throwAt)
        throw std::runtime_error("converter failed at " + std::to_string(n.id));
    return n;
}
const WorkerUtils::JsonObjectReader<Named> kNamedReader{kNamedKeys, &readNamed};

// Gives one text per record, such as "7=item 7", so a mismatch names the object concerned.
QStringList names(const QList<Named> &items)
{
    QStringList out;
    for (const Named &n : items)
        out.append(QString::number(n.id) + u'=' + n.name);
    return out;
}

// Ids run from 0 to n-1 in order, and elements are joined by a bare comma. The search for "},{" in
// malformedLargeBodiesThrow_data relies on there being no blanks.
QByteArray namedList(int n)
{
    QByteArray out = "[";
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        out += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item " + QByteArray::number(i) + "\"}";
    }
    return out + "]";
}

// An independent judge of validity. The DOM parser checks the entire document, and padded_string
// supplies the extra bytes simdjson may read past the end of the input.
bool domAccepts(const QByteArray &body)
{
    simdjson::dom::parser parser;
    simdjson::padded_string padded(body.constData(), size_t(body.size()));
    simdjson::dom::element root;
    return parser.parse(padded).get(root) == simdjson::SUCCESS;
}

} // namespace

class TestParallelLists : public QObject {
    Q_OBJECT

private:
    // Takes the object-at-a-time read as the reference, checks the tree read against it, then each
    // way of cutting and threading. The comparisons cover content, number and order of records.
    template <typename T>
    void compareOnList(const QByteArray &body)
    {
        const QStringList whole = wholeRead<T>(body);
        // Guards against a list so short that it would be read in one run, or empty, which would
        // make the comparisons below prove nothing.
        QVERIFY(whole.size() > 100);
        QCOMPARE(treeRead<T>(body), whole);
        const std::array<BatchOptions, 5> ways = {
            BatchOptions{},                // as the application reads it
            options(3, 4096),              // many pieces, several threads
            options(1, 1),                 // a piece per element
            options(0, 2048),              // pieces on this thread only
            options(3, 0, 7),              // whole, runs converted by helpers
        };
        for (const BatchOptions &way : ways) {
            const auto result = WorkerUtils::readJsonList(body, readerOf<T>(), way);
            // Checked before the items, since an empty result alone would not tell an empty list
            // from a body that is no list.
            QVERIFY(result.isList);
            QCOMPARE(describeAll(result.items), whole);
        }
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and data row. A value left by
    // earliestConverterFailureIsReported, such as 5, would otherwise make later reads of an object
    // with id 5 throw.
    void init() { g_throwAt = -1; }

    void fakeProviderListsReadTheSameEveryWay_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("quirks");
        // Two settings times four lists give eight rows; the suffix keeps their names distinct.
        for (const bool quirks : {true, false}) {
            const QString suffix = quirks ? QStringLiteral(" (real-world shapes)") : QStringLiteral(" (plain)");
            for (const char *list : {"vod", "live", "series", "categories"})
                QTest::newRow(qPrintable(QString::fromLatin1(list) + suffix)) << QString::fromLatin1(list) << quirks;
        }
    }

    void fakeProviderListsReadTheSameEveryWay()
    {
        QFETCH(QString, list);
        QFETCH(bool, quirks);
        fake::ProviderOptions o;
        o.quirks = quirks;
        // The counts are above the 100 records that compareOnList demands, also for categories.
        o.vodCount = 2500;
        o.liveCount = 2500;
        o.seriesCount = 800;
        o.categoriesPerSection = 300;
        const fake::ProviderData data(o);
        if (list == u"vod")
            compareOnList<XtreamVodStream>(data.vodStreams());
        else if (list == u"live")
            compareOnList<XtreamLiveStream>(data.liveStreams());
        else if (list == u"series")
            compareOnList<XtreamSeries>(data.series());
        else
            compareOnList<XtreamCategory>(data.categories(QStringLiteral("vod")));
    }

    // A large list through the worker, as the client reads it: pieces on helper threads.
    void largeListInTheWorker()
    {
        fake::ProviderOptions o;
        o.vodCount = 6000; // over two default pieces
        const fake::ProviderData data(o);
        const QByteArray body = data.vodStreams();
        // Makes sure that the default options really cut this body; if the default piece grows,
        // vodCount has to grow with it.
        QVERIFY(body.size() > 2 * BatchOptions{}.pieceBytes);
        auto result = fake::awaitResult(
            WorkerUtils::parseJsonListInWorker(readerOf<XtreamVodStream>(), body, QStringLiteral("t")));
        // Must come before result.value is used, which holds a list only after success.
        QVERIFY(result.ok());
        QCOMPARE(describeAll(result.value->items), wholeRead<XtreamVodStream>(body));
    }

    // Cuts are looked for without reading strings: "},{" inside a text or between the objects
    // of a nested list is a wrong cut, found out when the piece does not read as a list, and
    // the body is then read whole.
    void wrongCutsFallBackToAWholeRead_data()
    {
        QTest::addColumn<QByteArray>("element");
        // Tells whether the element holds a "},{" that is not a boundary between list elements.
        QTest::addColumn<bool>("wrongCuts");
        QTest::newRow("plain") << QByteArray("{\"id\":%1,\"name\":\"n%1\",\"x\":[1,2]}") << false;
        // Cutting between "}" and "{" inside this name leaves a piece that ends in an open string,
        // so it cannot read as a list.
        QTest::newRow("cut in a text") << QByteArray("{\"id\":%1,\"name\":\"a},{b},  ,{c\",\"x\":1}") << true;
        QTest::newRow("cut in a nested list")
            << QByteArray("{\"id\":%1,\"name\":\"n\",\"x\":[{\"a\":1},{\"b\":2},{\"c\":[{},{}]}]}") << true;
        QTest::newRow("cut in a key") << QByteArray("{\"id\":%1,\"k},{\":1,\"name\":\"n\"}") << true;
        // Blanks between "}" and the comma belong to a proper boundary and must not cause a
        // fallback.
        QTest::newRow("blanks around") << QByteArray("{\"id\":%1 ,\"name\":\"n\" }\r\n") << false;
    }

    void wrongCutsFallBackToAWholeRead()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, wrongCuts);
        // Blanks around the brackets and two kinds of separator, "," before odd elements and " , "
        // before even ones, exercise the search for cuts.
        QByteArray body = " [ ";
        for (int i = 0; i < 300; ++i) {
            if (i)
                body += i % 2 ? "," : " , ";
            // arg() replaces both %1 marks of an element with the same number; QByteArray has no
            // such function, hence the way through QString.
            body += QString::fromLatin1(element).arg(i).toLatin1();
        }
        body += "]\n";
        // Piece size 0 and no helpers give the reference, read without cuts.
        const QStringList whole = names(WorkerUtils::readJsonList(body, kNamedReader, options(0, 0)).items);
        QCOMPARE(whole.size(), 300);
        for (const qsizetype piece : {qsizetype(1), qsizetype(5), qsizetype(64), qsizetype(1000)}) {
            for (const int helpers : {0, 2}) {
                QCOMPARE(names(WorkerUtils::readJsonList(body, kNamedReader, options(helpers, piece)).items), whole);
                CountingConsumer counting;
                JsonListDecoder::forEachObjectBatch(body, kNamedKeys, counting, options(helpers, piece));
                // Stays exactly 300 after a fallback too, because discard() drops the objects
                // counted from the abandoned pieces.
                QCOMPARE(counting.objects.load(), 300);
                // One-byte pieces cut at every candidate, so a wrong cut is certain to be hit.
                // Larger pieces may happen to miss them, so their number of discards is not fixed.
                // Several bad pieces still give a single discard.
                if (piece == 1)
                    QCOMPARE(counting.discards.load(), wrongCuts ? 1 : 0);
                // These bodies are over 7,000 bytes, so even pieces of 1000 bytes give several
                // runs.
                if (!wrongCuts)
                    QVERIFY(counting.runs.load() > 1); // read in pieces
            }
        }
    }

    // Every byte change of a small valid list, read in tiny pieces on several threads: accepted
    // exactly when a validating parser accepts it, and then with the records of a whole read.
    void piecesAgreeWithAFullParser()
    {
        // Holds an escaped quote followed by "},{" inside a text, elements that are not objects,
        // and nested values, so that single byte changes can open or close strings and brackets at
        // awkward places.
        const QByteArray valid = "[{\"id\":1,\"name\":\"a\\\"b},{\",\"x\":[1,2.5e3,{\"y\":null}],\"z\":true},17,\"s\","
                                 "{\"id\":2,\"name\":null,\"deep\":{\"a\":{\"b\":[false,-0.5]}}},{\"id\":3,\"name\":\"c\"}]";
        QVERIFY(domAccepts(valid));
        // A fixed seed repeats the same mutations in every run, so a failure can be reproduced.
        QRandomGenerator rng(99);
        const QByteArray alphabet = "{}[],:\"\\ntfu0123456789.-eE x";
        int stillValid = 0;
        for (int round = 0; round < 1500; ++round) {
            QByteArray mutated = valid;
            const int changes = 1 + int(rng.bounded(2));
            // Replaces bytes without changing the length. The new byte may equal the old one,
            // which leaves the document as it was.
            for (int c = 0; c < changes; ++c)
                mutated[qsizetype(rng.bounded(int(mutated.size())))] = alphabet[qsizetype(rng.bounded(int(alphabet.size())))];
            const bool expected = domAccepts(mutated);
            stillValid += expected ? 1 : 0;
            QStringList whole;
            bool wholeAccepted = true;
            try {
                // Catching JsonFormatError alone lets an exception of another type fail the test.
                whole = names(WorkerUtils::readJsonList(mutated, kNamedReader, options(0, 0)).items);
            } catch (const JsonFormatError &) {
                wholeAccepted = false;
            }
            // Checks the uncut reader first, so that a failure in the loop below points to the
            // cutting.
            QVERIFY2(wholeAccepted == expected, mutated.constData());
            for (const qsizetype piece : {qsizetype(1), qsizetype(9)}) {
                bool accepted = true;
                QStringList got;
                try {
                    got = names(WorkerUtils::readJsonList(mutated, kNamedReader, options(2, piece)).items);
                } catch (const JsonFormatError &) {
                    accepted = false;
                }
                QVERIFY2(accepted == expected, mutated.constData());
                // On a rejected document the assignment never happened, so both lists are empty
                // and still compare equal.
                QCOMPARE(got, whole);
            }
        }
        // Together these two limits ensure that more than 20 documents were valid and more than 20
        // were not, so neither branch goes untested.
        QVERIFY(stillValid > 20);
        QVERIFY(stillValid < 1480);
    }

    void earliestConverterFailureIsReported_data()
    {
        QTest::addColumn<int>("helpers");
        QTest::addColumn<qsizetype>("pieceBytes");
        QTest::addColumn<qsizetype>("perBatch");
        // An object takes about 28 bytes, so a piece of 200 bytes holds around seven.
        QTest::newRow("pieces, threads") << 3 << qsizetype(200) << qsizetype(512);
        QTest::newRow("pieces, this thread") << 0 << qsizetype(200) << qsizetype(512);
        // No cuts here: 2000 objects in runs of 3 make 667 runs for the helpers to convert.
        QTest::newRow("whole, threads") << 3 << qsizetype(0) << qsizetype(3);
    }

    void earliestConverterFailureIsReported()
    {
        QFETCH(int, helpers);
        QFETCH(qsizetype, pieceBytes);
        QFETCH(qsizetype, perBatch);
        const QByteArray body = namedList(2000);
        // The first, a middle and the last object, so the failure falls into the first, an inner
        // and the final run.
        for (const int at : {0, 777, 1999}) {
            g_throwAt = at;
            try {
                WorkerUtils::readJsonList(body, kNamedReader, options(helpers, pieceBytes, perBatch));
                QFAIL("no failure");
            } catch (const std::runtime_error &e) {
                // The message carries the id, which shows that the converter's own exception
                // reached the caller, even from a helper thread.
                QCOMPARE(QByteArray(e.what()), "converter failed at " + QByteArray::number(at));
            }
        }
        // Malformed JSON is reported as such even when a converter failed before it.
        g_throwAt = 5;
        // The closing bracket is replaced by "x]", so the syntax error lies at the very end, long
        // after object 5 has failed to convert.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 WorkerUtils::readJsonList(body.chopped(1) + "x]", kNamedReader,
                                                           options(helpers, pieceBytes, perBatch)));
    }

    void malformedLargeBodiesThrow_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray list = namedList(3000);
        // Points at the "{" that starts an element near the middle, so text inserted here becomes
        // an extra element, and between - 1 is the comma before it.
        const qsizetype between = list.indexOf("},{", list.size() / 2) + 2; // after a ","
        QTest::newRow("truncated") << list.left(list.size() / 2);
        QTest::newRow("trailing garbage") << list + "x";
        QTest::newRow("extra bracket") << list + "]";
        QTest::newRow("second list") << list + "[]";
        // JSON has no \q escape. The element is a text, not an object, so it must be checked
        // although it yields no record.
        QTest::newRow("bad escape in the middle") << QByteArray(list).insert(between, "\"\\q\",");
        QTest::newRow("missing comma in the middle") << QByteArray(list).replace(between - 1, 1, " ");
        QTest::newRow("no opening bracket") << list.mid(1);
        // The byte 0xFF cannot occur in UTF-8.
        QTest::newRow("invalid UTF-8 in the middle") << QByteArray(list).insert(between, "\"\xff\",");
    }

    void malformedLargeBodiesThrow()
    {
        QFETCH(QByteArray, body);
        // Read whole, in many small pieces and in a few large ones: an error must surface on each
        // path.
        for (const qsizetype piece : {qsizetype(0), qsizetype(100), qsizetype(4096)}) {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, WorkerUtils::readJsonList(body, kNamedReader, options(2, piece)));
        }
    }

    void runsAreNumberedInOrder()
    {
        const QByteArray body = namedList(1000);
        CountingConsumer counting;
        JsonListDecoder::forEachObjectBatch(body, kNamedKeys, counting, options(2, 500));
        QCOMPARE(counting.objects.load(), 1000);
        // Indexes start at 0 without gaps, so the highest is one less than the number of runs.
        QCOMPARE(counting.maxIndex.load(), qsizetype(counting.runs.load() - 1));
        // The body is about 28,800 bytes, so pieces of 500 bytes give far more than ten runs.
        QVERIFY(counting.runs.load() > 10);
    }
};

// Q_OBJECT is used in a .cpp file, so the generated .moc has to be included after the class.
QM_TEST_CLASS(TestParallelLists)
#include "tst_parallel_lists.moc"
