// JSON list decoding (whole-document checking) and the background worker utilities.
#include "multi_test.h"

#include "data/datasources/remote/common/json_list_decoder.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "fake_provider/await_result.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <simdjson.h>

namespace {

struct Item {
    QString name;
    qint64 id = 0;
};

// The fields handed to the reader. Others in the test bodies, such as "other", are skipped but
// must still be valid JSON.
constexpr std::array<QLatin1StringView, 2> kItemKeys = {QLatin1StringView("name"), QLatin1StringView("id")};

// Thread of the latest readItem call. It is atomic because a worker may write it while the test
// thread reads it.
std::atomic<QThread *> g_readerThread{nullptr};
// Id at which readItem throws, so that a test can place a converter failure inside a list; it is
// read on whichever thread converts.
std::atomic<int> g_throwAt{-1};

// Runs on whichever thread parses the list, so apart from its own item it touches only the two
// atomics.
Item readItem(const JsonFields &fields)
{
    g_readerThread = QThread::currentThread();
    Item item;
    item.name = fields.value(QLatin1StringView("name")).textForm().value_or(QStringLiteral("?"));
    const JsonValue id = fields.value(QLatin1StringView("id"));
    // Only a JSON integer counts: an id written as "7" or 12.5 becomes -1.
    item.id = id.type == JsonValue::Type::Integer ? id.integer : -1;
    if (item.id == g_throwAt)
        throw std::runtime_error("converter failed");
    return item;
}

const WorkerUtils::JsonObjectReader<Item> kReader{kItemKeys, &readItem};

// Ids run from 0 to n-1 and match the positions. With noise, four elements that are not objects
// follow each id divisible by 3, so 10 objects come with 16 others, after 0, 3, 6 and 9.
QByteArray listOf(int n, bool withNoise = false)
{
    QByteArray out = "[";
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        out += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item " + QByteArray::number(i) + "\"}";
        if (withNoise && i % 3 == 0)
            out += ",42,\"text\",[1,2],null";
    }
    out += "]";
    return out;
}

// The yardstick for the comparison test: simdjson's DOM parser validates the whole document. The
// padded copy is needed because that parser may read past the end of its input.
bool domAccepts(const QByteArray &body)
{
    simdjson::dom::parser parser;
    simdjson::padded_string padded(body.constData(), size_t(body.size()));
    simdjson::dom::element root;
    return parser.parse(padded).get(root) == simdjson::SUCCESS;
}

// Only JsonFormatError counts as a refusal; another exception would leave the helper and fail the
// test.
bool treeAccepts(const QByteArray &body)
{
    try {
        JsonNode::parse(body);
        return true;
    } catch (const JsonFormatError &) {
        return false;
    }
}

// True when forEachObject accepted the body (list or other shape).
bool decoderAccepts(const QByteArray &body)
{
    try {
        // The callback does nothing, as all that matters is whether the walk through the whole
        // body ends without an exception.
        JsonListDecoder::forEachObject(body, kItemKeys, [](const FlatJsonFields &) {});
        return true;
    } catch (const JsonFormatError &) {
        return false;
    }
}

} // namespace

class TestJsonLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and each data row, so neither a recorded thread
    // nor a planned failure carries over.
    void init()
    {
        g_readerThread = nullptr;
        g_throwAt = -1;
    }

    void readsObjectsInOrderAndDropsOthers()
    {
        const auto result = WorkerUtils::readJsonList(listOf(10, true), kReader);
        QVERIFY(result.isList);
        QCOMPARE(result.items.size(), 10);
        for (int i = 0; i < 10; ++i) {
            // Dropped elements leave no gaps, so position and id still agree.
            QCOMPARE(result.items[i].id, i);
            QCOMPARE(result.items[i].name, QStringLiteral("item %1").arg(i));
        }
    }

    void valuesKeepTheirTypes()
    {
        const QByteArray body = "[{\"id\":\"7\",\"name\":12.0},{\"id\":12.5,\"name\":true},{\"name\":null},\n"
            "            {\"id\":123456789012345678901234567890,\"name\":[\"first\",2]},{\"name\":{\"a\":1}},\n"
            "            {\"id\":-9223372036854775808,\"name\":\"\\u00e9\\ud83d\\ude00 \\\"q\\\"\"}]";
        QList<JsonValue> ids;
        QList<JsonValue> names;
        // One value is appended per object even when the key is missing, so the same index means
        // the same object in both lists.
        JsonListDecoder::forEachObject(body, kItemKeys, [&](const FlatJsonFields &f) {
            ids.append(f.value(QLatin1StringView("id")));
            names.append(f.value(QLatin1StringView("name")));
        });
        QCOMPARE(ids.size(), 6);
        QCOMPARE(ids[0].type, JsonValue::Type::String);
        // A real number keeps its spelling: "12.0" and not "12".
        QCOMPARE(names[0].textForm(), std::optional<QString>(QStringLiteral("12.0")));
        QCOMPARE(ids[1].type, JsonValue::Type::Real);
        QCOMPARE(names[1].textForm(), std::optional<QString>(QStringLiteral("true")));
        QCOMPARE(names[2].type, JsonValue::Type::Null);
        // isAbsent() is true for null as well, so only the type tells a null from a missing key,
        // as the next check shows.
        QVERIFY(names[2].isAbsent());
        QCOMPARE(ids[2].type, JsonValue::Type::Absent);
        QCOMPARE(ids[3].type, JsonValue::Type::Real); // beyond 64 bits
        QCOMPARE(names[3].type, JsonValue::Type::List);
        QVERIFY(names[3].firstItem);
        // A list carries the text of its first item, so a name given as ["first",2] can still be
        // read.
        QCOMPARE(names[3].text, QStringLiteral("first"));
        QCOMPARE(names[4].type, JsonValue::Type::Object);
        QCOMPARE(names[4].textForm(), std::nullopt);
        // The smallest 64-bit value is an edge of its own: its digits without the sign do not fit
        // a qint64.
        QCOMPARE(ids[5].integer, std::numeric_limits<qint64>::min());
        QCOMPARE(names[5].text, QStringLiteral("é\U0001F600 \"q\""));
    }

    void repeatedKeyTakesTheLast()
    {
        const auto result = WorkerUtils::readJsonList(QByteArray(R"([{"id":1,"id":2,"name":"a"}])"), kReader);
        // value(0) gives a default item with id 0 when the list is empty, so a failure shows as a
        // plain mismatch.
        QCOMPARE(result.items.value(0).id, 2);
    }

    void otherShapesAreNoList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("object") << QByteArray(R"({"user_info":{"auth":0}})");
        QTest::newRow("string") << QByteArray(R"("nothing")");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("empty list") << QByteArray("[]");
    }

    void otherShapesAreNoList()
    {
        QFETCH(QByteArray, body);
        const auto result = WorkerUtils::readJsonList(body, kReader);
        QCOMPARE(result.items.size(), 0);
        // None of these bodies yields an item and none throws; isList is what tells an empty list
        // from valid JSON of another shape.
        QCOMPARE(result.isList, body == "[]");
    }

    void malformedBodiesThrow_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("   ");
        QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>");
        // Twenty objects of at least 24 characters each make well over 200, so the cut falls
        // inside the list.
        QTest::newRow("truncated list") << listOf(20).left(200);
        QTest::newRow("truncated string") << QByteArray("[{\"id\":1,\"name\":\"cut");
        // The list itself is complete here and in the next two rows. The decoder must look past
        // the closing bracket and not stop once it has its items.
        QTest::newRow("trailing garbage") << listOf(3) + "xyz";
        QTest::newRow("second document") << listOf(3) + "[]";
        QTest::newRow("extra bracket") << listOf(3) + "]";
        // The reader never asks for "other", so these rows make sure that a skipped field is
        // checked as strictly as a wanted one.
        QTest::newRow("bad atom in a skipped field") << QByteArray(R"([{"id":1,"other":tru,"name":"a"}])");
        QTest::newRow("bad number in a skipped field") << QByteArray(R"([{"id":1,"other":01,"name":"a"}])");
        QTest::newRow("bad escape in a skipped field") << QByteArray("[{\"id\":1,\"other\":\"\\x\",\"name\":\"a\"}]");
        QTest::newRow("bad value in a nested skipped list") << QByteArray(R"([{"id":1,"o":[1,[nul]],"name":"a"}])");
        QTest::newRow("missing comma") << QByteArray(R"([{"id":1} {"id":2}])");
        QTest::newRow("trailing comma") << QByteArray(R"([{"id":1},])");
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"id\":1,\"name\":\"\xff\xfe\"}]");
        // A body that is no list is checked to its end as well: a broken object must throw and not
        // come back as "no list".
        QTest::newRow("object cut") << QByteArray(R"({"a":[1,2)");
    }

    void malformedBodiesThrow()
    {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, WorkerUtils::readJsonList(body, kReader));
    }

    // Every cut and many byte changes of a valid document: the decoder agrees with a full
    // validating parser.
    void agreesWithAFullParser()
    {
        const QByteArray valid = "[{\"id\":1,\"name\":\"a\\\"b\",\"x\":[1,2.5e3,{\"y\":null}],\"z\":true},17,\"s\","
                                 R"({"id":"2","name":null,"deep":{"a":{"b":[false,-0.5]}}}])";
        QVERIFY(decoderAccepts(valid));
        QVERIFY(treeAccepts(valid));
        // The last character closes the outer list, so each shorter prefix, the empty one
        // included, is an incomplete document.
        for (qsizetype cut = 0; cut < valid.size(); ++cut) {
            QVERIFY2(!decoderAccepts(valid.left(cut)), qPrintable(QString::number(cut)));
            QVERIFY2(!treeAccepts(valid.left(cut)), qPrintable(QString::number(cut)));
        }
        QRandomGenerator rng(1234);
        // Mostly JSON's own punctuation, digits and letters of its literals, so that changes often
        // hit the grammar and some leave the document valid.
        const QByteArray alphabet = "{}[],:\"\\ntfu0123456789.-eE x";
        int disagreements = 0;
        int stillValid = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray mutated = valid;
            const int changes = 1 + int(rng.bounded(3));
            for (int c = 0; c < changes; ++c)
                mutated[qsizetype(rng.bounded(int(mutated.size())))] = alphabet[qsizetype(rng.bounded(int(alphabet.size())))];
            const bool expected = domAccepts(mutated);
            stillValid += expected ? 1 : 0;
            // Counted and logged so that one run lists all disagreements, where stopping at the
            // first would hide the rest.
            if (decoderAccepts(mutated) != expected || treeAccepts(mutated) != expected) {
                ++disagreements;
                qWarning("disagreement on %s", mutated.constData());
            }
        }
        QCOMPARE(disagreements, 0);
        // Both outcomes were exercised.
        QVERIFY(stillValid > 50);
        QVERIFY(stillValid < 2950);
    }

    void countsElements()
    {
        QCOMPARE(JsonListDecoder::countElements(listOf(49)), 49);
        // -1 means that there is nothing to count, which keeps another shape apart from an empty
        // list.
        QCOMPARE(JsonListDecoder::countElements(QByteArray("{}")), -1);
        QCOMPARE(JsonListDecoder::countElements(QByteArray("<html>")), -1);
    }

    void documentTreeKeepsOrderAndNumberKinds()
    {
        const JsonNode node = JsonNode::parse(R"({"b":[1,12.0,"x",null,true],"a":{"z":1,"y":2},"b":7})");
        QVERIFY(node.isObject());
        // Both entries of the repeated "b" are kept, so there are three members: members[0] is the
        // first "b", while member("b") looks up the last.
        QCOMPARE(node.members.size(), size_t(3));
        QCOMPARE(node.members[0].first, QStringLiteral("b"));
        QCOMPARE(node.members[1].first, QStringLiteral("a"));
        QCOMPARE(node.member(QLatin1StringView("b")).integer, 7); // the last of a repeated key
        const JsonNode &list = node.members[0].second;
        QCOMPARE(list.items.size(), size_t(5));
        QCOMPARE(list.items[0].type, JsonValue::Type::Integer);
        QCOMPARE(list.items[1].type, JsonValue::Type::Real);
        // Turned into a plain value, the list gives the text of its first item, the integer 1.
        QCOMPARE(list.value().text, QStringLiteral("1"));
        QCOMPARE(node.member(QLatin1StringView("a")).members[0].first, QStringLiteral("z"));
        // A missing key gives an absent node and no exception, so lookups need no check
        // beforehand.
        QVERIFY(node.member(QLatin1StringView("none")).isAbsent());
        QCOMPARE(JsonNode::parse("\"text\"").text, QStringLiteral("text"));
        QCOMPARE(JsonNode::parse(" 12 ").integer, 12);
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, JsonNode::parse("{\"a\":1} x"));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, JsonNode::parse("12 13"));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, JsonNode::parse("[1,2"));
    }

    void kernelsAreNamed()
    {
        QVERIFY(!JsonListDecoder::activeKernel().isEmpty());
        QVERIFY(!JsonListDecoder::builtinKernel().isEmpty());
    }

    // WorkerUtils

    void fortyNineItemsOnTheCallingThread()
    {
        // 49 objects still stay on the calling thread and the next test's 50 do not; together the
        // two tests pin the limit from both sides.
        auto result = fake::awaitResult(WorkerUtils::parseJsonListInWorker(kReader, listOf(49), QStringLiteral("t")));
        QVERIFY(result.ok());
        QCOMPARE(result.value->items.size(), 49);
        QCOMPARE(g_readerThread.load(), QThread::currentThread());
    }

    void fiftyItemsInAWorker()
    {
        auto result = fake::awaitResult(WorkerUtils::parseJsonListInWorker(kReader, listOf(50), QStringLiteral("t")));
        QVERIFY(result.ok());
        QCOMPARE(result.value->items.size(), 50);
        // Needed before the comparison below: a null pointer also differs from the current thread,
        // so that check alone would pass if the reader had never run.
        QVERIFY(g_readerThread.load() != nullptr);
        QVERIFY(g_readerThread.load() != QThread::currentThread());
    }

    void largeBodiesGoToAWorkerUncounted()
    {
        // A single object, far below 50, but its name alone is as long as the limit, so the body
        // exceeds it. Size must be enough to choose the worker.
        QByteArray body = "[{\"id\":1,\"name\":\"" + QByteArray(WorkerUtils::kInlineCountLimit, 'x') + "\"}]";
        QVERIFY(WorkerUtils::runsInWorker(body));
        auto result = fake::awaitResult(WorkerUtils::parseJsonListInWorker(kReader, body, QStringLiteral("t")));
        QVERIFY(result.ok());
        QCOMPARE(result.value->items.size(), 1);
        QVERIFY(g_readerThread.load() != QThread::currentThread());
    }

    void nonObjectsAreDroppedInTheWorker()
    {
        auto result = fake::awaitResult(
            WorkerUtils::parseJsonListInWorker(kReader, listOf(60, true), QStringLiteral("t")));
        QVERIFY(result.ok());
        // The list has 80 other elements besides the 60 objects, and the worker must drop them as
        // the direct path does.
        QCOMPARE(result.value->items.size(), 60);
    }

    void converterFailureReachesTheCaller_data()
    {
        QTest::addColumn<int>("count");
        // 10 objects stay below the limit of 50 and 80 go above it, so the same failure is taken
        // along both paths.
        QTest::newRow("calling thread") << 10;
        QTest::newRow("worker") << 80;
    }

    void converterFailureReachesTheCaller()
    {
        QFETCH(int, count);
        // Id 5 occurs in both lists, so the reader throws at the sixth object, after some items
        // have already been converted.
        g_throwAt = 5;
        auto result = fake::awaitResult(WorkerUtils::parseJsonListInWorker(kReader, listOf(count), QStringLiteral("t")));
        QVERIFY(!result.ok());
        // The exception must arrive with its own type and message even when it was thrown on
        // another thread.
        const auto error = result.errorAs<std::runtime_error>();
        QVERIFY(error);
        QCOMPARE(QByteArray(error->what()), QByteArray("converter failed"));
    }

    void malformedJsonInTheWorker()
    {
        // Only the closing bracket is removed: all 200 objects are complete and the fault shows at
        // the very end.
        auto result = fake::awaitResult(
            WorkerUtils::parseJsonListInWorker(kReader, listOf(200).chopped(1), QStringLiteral("t")));
        QVERIFY(result.errorAs<JsonFormatError>());
    }

    void computeWithLoggingRunsElsewhere()
    {
        auto task = WorkerUtils::computeWithLogging(
            [](QList<int> numbers) {
                qint64 sum = 0;
                for (int n : numbers)
                    sum += n;
                // The thread is returned along with the sum to prove where the function ran; the
                // pointer is only compared, never followed.
                return std::make_pair(sum, QThread::currentThread());
            },
            QList<int>{1, 2, 3, 4}, QStringLiteral("sum"), 4);
        auto result = fake::awaitResult(std::move(task));
        QVERIFY(result.ok());
        QCOMPARE(result.value->first, 10);
        QVERIFY(result.value->second != QThread::currentThread());
    }

    void computeWithLoggingPassesExceptions()
    {
        // The return type is spelled out because a body that only throws would otherwise be
        // deduced as void.
        auto task = WorkerUtils::computeWithLogging(
            [](int) -> int { throw std::invalid_argument("bad message"); }, 1, QStringLiteral("x"));
        auto result = fake::awaitResult(std::move(task));
        const auto error = result.errorAs<std::invalid_argument>();
        QVERIFY(error);
        QCOMPARE(QByteArray(error->what()), QByteArray("bad message"));
    }
};

QM_TEST_CLASS(TestJsonLists)
#include "tst_json_lists.moc"
