/*
 * Exercises PreferencesStore on real files in a temporary folder: typed values must survive a
 * reload, and a damaged or unwritable file must cost no more than it has to. Most tests write
 * through one store and then open another on the same path, so the compared values come from the
 * disk and not from memory. Changes reach the file only after a flush or waitForWrites, so one of
 * them precedes each reread. The tests share one folder and one file path, which cleanup clears
 * after each run.
 */
#include "core/preferences/preferences_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "log_capture.h"
#include "multi_test.h"

using testsupport::LogCapture;

class TestPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Nothing creates the config folder in advance, so the round trip passes only if the store
    // makes it when writing.
    QString path() const { return m_dir.filePath(QStringLiteral("config/preferences.json")); }

    static void writeFile(const QString &file, const QByteArray &content)
    {
        // Opening a file for writing does not create its parent folders.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private slots:
    // Runs after each data row too. A .bad copy left behind would break the check that none exists
    // yet, and would push the next copy on to a numbered name.
    void cleanup() { QDir(m_dir.filePath(QStringLiteral("config"))).removeRecursively(); }

    void roundTripKeepsEachKind()
    {
        {
            // The inner block destroys the writing store before the second one opens the same
            // file.
            PreferencesStore store(path());
            QVERIFY(store.loadError().isEmpty());
            store.setBool(QStringLiteral("b"), true);
            store.setInt(QStringLiteral("i"), 42);
            // This is 2^53 - 1, near the limit up to which a double, the usual carrier of JSON
            // numbers, still tells neighbouring integers apart.
            store.setInt(QStringLiteral("big"), 9007199254740991LL);
            // 1.0 has no fraction, so the JSON number alone could not tell it from an int; the
            // type recorded beside each value makes it come back as Double.
            store.setDouble(QStringLiteral("d"), 1.0);
            store.setString(QStringLiteral("s"), QStringLiteral("ünïcode \"quoted\""));
            store.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QString(), QStringLiteral("c")});
            QVERIFY(store.flush());
        }
        PreferencesStore store(path());
        QCOMPARE(store.getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(store.getInt(QStringLiteral("i")), std::optional<qint64>(42));
        QCOMPARE(store.getInt(QStringLiteral("big")), std::optional<qint64>(9007199254740991LL));
        QCOMPARE(store.getDouble(QStringLiteral("d")), std::optional<double>(1.0));
        QCOMPARE(store.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("ünïcode \"quoted\"")));
        QCOMPARE(store.getStringList(QStringLiteral("l")),
                 std::optional<QStringList>({QStringLiteral("a"), QString(), QStringLiteral("c")}));
        // A missing key gives an empty optional, while a key that exists with another kind throws
        // KindError, as the checks below show. Callers have to expect both outcomes.
        QCOMPARE(store.getBool(QStringLiteral("missing")), std::optional<bool>());
        // An int never reads back as a double, nor a double as an int.
        QCOMPARE(store.kindOf(QStringLiteral("i")), std::optional(PreferencesStore::Kind::Int));
        QCOMPARE(store.kindOf(QStringLiteral("d")), std::optional(PreferencesStore::Kind::Double));
        QVERIFY_THROWS_EXCEPTION(PreferencesStore::KindError, store.getDouble(QStringLiteral("i")));
        QVERIFY_THROWS_EXCEPTION(PreferencesStore::KindError, store.getInt(QStringLiteral("d")));
        QVERIFY_THROWS_EXCEPTION(PreferencesStore::KindError, store.getBool(QStringLiteral("s")));
    }

    void removeDeletesTheKeyFromTheFile()
    {
        {
            PreferencesStore store(path());
            store.setString(QStringLiteral("k"), QStringLiteral("v"));
            // Puts the key on disk first, so that the second flush must take it out of an existing
            // file.
            store.flush();
            store.remove(QStringLiteral("k"));
            QVERIFY(!store.contains(QStringLiteral("k")));
            store.flush();
        }
        PreferencesStore store(path());
        QVERIFY(!store.contains(QStringLiteral("k")));
    }

    void latestOfManyQuickWritesReachesTheDisk()
    {
        PreferencesStore store(path());
        for (int i = 0; i < 500; ++i)
            store.setInt(QStringLiteral("n"), i);
        // How many writes the 500 changes cause does not matter. What counts is that 499 is the
        // final state on disk, so an older snapshot must never land after a newer one.
        store.waitForWrites();
        PreferencesStore reread(path());
        QCOMPARE(reread.getInt(QStringLiteral("n")), std::optional<qint64>(499));
    }

    // The rows cover text that does not parse, a top level that is no object, and a single entry
    // with an unknown type or an unfit value. In the last two the only entry is dropped, so the
    // store ends up as empty as with unreadable text. The value 1.5 under int is refused, not cut
    // to 1.
    void malformedFileIsKeptAsideBeforeTheFirstWrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{ this is not json");
        QTest::newRow("truncated") << QByteArray("{\"version\":1,\"values\":{\"a\":{\"type\":\"bool\",\"val");
        QTest::newRow("wrong shape") << QByteArray("[1,2,3]");
        QTest::newRow("bad kind") << QByteArray("{\"version\":1,\"values\":{\"a\":{\"type\":\"blob\",\"value\":1}}}");
        QTest::newRow("int with fraction") << QByteArray("{\"version\":1,\"values\":{\"a\":{\"type\":\"int\",\"value\":1.5}}}");
    }
    void malformedFileIsKeptAsideBeforeTheFirstWrite()
    {
        QFETCH(QByteArray, content);
        writeFile(path(), content);
        {
            PreferencesStore store(path());
            QVERIFY(!store.loadError().isEmpty());
            QVERIFY(store.keys().isEmpty());
            store.flush(); // nothing changed: the malformed file stays untouched
            QVERIFY(!QFile::exists(path() + QStringLiteral(".bad")));
            // The first real change makes the store rewrite the file, so the malformed content has
            // to be set aside as .bad before it is replaced.
            store.setBool(QStringLiteral("x"), true);
            QVERIFY(store.flush());
        }
        QFile bad(path() + QStringLiteral(".bad"));
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), content);
        PreferencesStore store(path());
        QVERIFY(store.loadError().isEmpty());
        QCOMPARE(store.getBool(QStringLiteral("x")), std::optional<bool>(true));
    }

    void failedWriteIsReportedAndMemoryKeepsTheValue()
    {
        // A regular file where the config folder should be (the tests run as root, for whom a
        // read-only folder is writable).
        const QString blocker = m_dir.filePath(QStringLiteral("config"));
        writeFile(blocker, "x");
        PreferencesStore store(blocker + QStringLiteral("/preferences.json"));
        QSignalSpy failed(&store, &PreferencesStore::writeFailed);
        // Set as k, then b, but the failure is expected to list b, k, so the names arrive sorted.
        // The last failure is the one examined, since an earlier write may have carried k alone.
        store.setString(QStringLiteral("k"), QStringLiteral("v"));
        store.setBool(QStringLiteral("b"), true);
        QVERIFY(!store.flush());
        // The signal may be delivered through the event loop after flush has returned, hence the
        // wait.
        QTRY_VERIFY(failed.count() >= 1);
        // The failure names the keys whose changes it carried; they stay to be written.
        QCOMPARE(failed.last().at(1).toStringList(), (QStringList{QStringLiteral("b"), QStringLiteral("k")}));
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
        QFile::remove(blocker);
        // No setter runs between the two flushes, so the values reach the disk only if the store
        // kept the failed changes pending.
        QVERIFY(store.flush());
        PreferencesStore reread(blocker + QStringLiteral("/preferences.json"));
        QCOMPARE(reread.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
        QDir(blocker).removeRecursively();
    }

    // One entry whose value contradicts its recorded type costs that entry only; it is logged
    // once, and the file as found is kept (numbered copies, none ever deleted).
    void aBadEntryIsDroppedAloneAndTheFileKept()
    {
        // Entries b, d and e are bad in different ways: text under int, an unknown type, and a
        // number inside a stringList. The stray 2 costs the whole list, not just that element.
        const QByteArray content = R"({"version":1,"values":{
            "a":{"type":"bool","value":true},
            "b":{"type":"int","value":"twelve"},
            "c":{"type":"string","value":"kept"},
            "d":{"type":"blob","value":1},
            "e":{"type":"stringList","value":["x",2]}}})";
        writeFile(path(), content);
        // Created before the store, because the line about dropped entries is logged when the file
        // is loaded.
        LogCapture logs({LogCategory::Utility});
        {
            PreferencesStore store(path());
            QCOMPARE(store.getBool(QStringLiteral("a")), std::optional<bool>(true));
            QCOMPARE(store.getString(QStringLiteral("c")), std::optional<QString>(QStringLiteral("kept")));
            // Dropped entries read as absent, of any kind.
            QCOMPARE(store.getInt(QStringLiteral("b")), std::optional<qint64>());
            QCOMPARE(store.getString(QStringLiteral("b")), std::optional<QString>());
            QVERIFY(!store.contains(QStringLiteral("d")) && !store.contains(QStringLiteral("e")));
            QVERIFY(store.loadError().contains(QStringLiteral("b, d, e")));
            int lines = 0;
            for (const QString &line : logs.captured())
                lines += line.contains(QStringLiteral("[PREFS]")) ? 1 : 0;
            QCOMPARE(lines, 1);
            store.setInt(QStringLiteral("n"), 1);
            QVERIFY(store.flush());
        }
        QFile bad(path() + QStringLiteral(".bad"));
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), content);
        // A second damaged file: its copy goes beside the first one.
        writeFile(path(), "{ broken");
        {
            // The name ending in .bad is already taken, so this copy becomes .bad.1 and the first
            // one keeps its bytes.
            PreferencesStore store(path());
            store.setInt(QStringLiteral("n"), 2);
            QVERIFY(store.flush());
        }
        QFile second(path() + QStringLiteral(".bad.1"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("{ broken"));
        // The earlier readAll left the position at the end; without the seek this read would
        // return nothing.
        QVERIFY(bad.seek(0));
        QCOMPARE(bad.readAll(), content);
        // Written owner-only, like every file that holds the user's data.
        QCOMPARE(QFile::permissions(path()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
};

QM_TEST_CLASS(TestPreferences)
#include "tst_preferences.moc"
