// The stored form of local folders: what is written, byte for byte, and what reads back.
#include "core/services/local_media/folder_scanner.h"
#include "core/services/local_media/local_folder_codec.h"
#include "multi_test.h"

#include <QtTest>

using LocalFolderCodec::Entry;

// Pins the text format in which local folders are stored, along with the helpers that take
// extensions and folder names from paths. Components are percent-encoded, joined into key=value
// entries with ampersands, and entries are joined into a list with three bars. The slots check the
// exact output, a round trip, and how damaged stored text reads back. Since the strings are
// compared literally, a change of format shows up here before it makes saved folders unreadable.
class TestLocalFolderCodec : public QObject {
    Q_OBJECT

private slots:
    void componentsEncodeAsUriComponents()
    {
        QCOMPARE(LocalFolderCodec::encodeComponent(QStringLiteral("C:\\Videos\\Kids")), QStringLiteral("C%3A%5CVideos%5CKids"));
        // The characters that separate fields and entries, & = and |, must come out escaped, or a
        // path holding them would split its entry. The letter é becomes its two UTF-8 bytes, C3
        // and A9.
        QCOMPARE(LocalFolderCodec::encodeComponent(QStringLiteral("a&b=c+d%e|f g!~*'()-_.é")),
                 QStringLiteral("a%26b%3Dc%2Bd%25e%7Cf%20g!~*'()-_.%C3%A9"));
        // A plus reads as a space, although encoding writes %20 and turns a real plus into %2B. An
        // incomplete or non-hex escape fails the whole component with nullopt, and unescaped
        // non-ASCII text passes through.
        const QList<QPair<QString, std::optional<QString>>> decoded = {
            {QStringLiteral("a%20b+c"), QStringLiteral("a b c")},
            {QStringLiteral("%C3%A9%E2%82%AC"), QStringLiteral("é€")},
            {QStringLiteral("%zz"), std::nullopt},
            {QStringLiteral("50%"), std::nullopt},
            {QStringLiteral("%4"), std::nullopt},
            {QStringLiteral("%C3%28"), std::nullopt}, // not UTF-8
            {QStringLiteral("%FF"), std::nullopt},
            {QStringLiteral("Кіно"), QStringLiteral("Кіно")},
            {QString(), QString()},
        };
        for (const auto &[text, value] : decoded)
            QCOMPARE(LocalFolderCodec::decodeComponent(text), value);
    }

    void entriesWriteInTheirFixedForm()
    {
        // Fields without a value are left out of the text entirely, so neither displayName nor
        // lastScanned appears for this entry.
        Entry pinned{QStringLiteral("id-1"), QStringLiteral("C:\\Videos\\Kids"), std::nullopt, true, std::nullopt};
        QCOMPARE(LocalFolderCodec::encodeEntry(pinned), QStringLiteral("id=id-1&path=C%3A%5CVideos%5CKids&isPinned=true"));
        Entry full{QStringLiteral("id-2"), QStringLiteral("/m/x"), QStringLiteral("Films & more"), false,
                   LocalTimestamp::parse(u"2024-05-01T18:30:00.000")};
        QCOMPARE(LocalFolderCodec::encodeEntry(full),
                 QStringLiteral("id=id-2&path=%2Fm%2Fx&displayName=Films%20%26%20more&isPinned=false&lastScanned=2024-05-01T18%3A30%3A00.000"));
        QCOMPARE(LocalFolderCodec::encodeList({pinned, full}),
                 LocalFolderCodec::encodeEntry(pinned) + QStringLiteral("|||") + LocalFolderCodec::encodeEntry(full));
        QCOMPARE(LocalFolderCodec::decodeEntry(LocalFolderCodec::encodeEntry(full)), std::optional<Entry>(full));
    }

    void storedEntriesRead()
    {
        // The six bars in a row enclose an empty piece, which is dropped, leaving seven results. A
        // piece that cannot be read keeps its place as nullopt, so the indexes below follow the
        // order of the text.
        const auto list = LocalFolderCodec::decodeList(
            u"id=a&path=%2Fx&isPinned=TRUE||||||id=b&path=%2Fy%zz&isPinned=true|||id=c&isPinned=true|||path=%2Fz&isPinned=true"
            u"|||id=d&path=%2Fw&lastScanned=yesterday&isPinned=false|||id=e&path=%2Fv&displayName=%C3%28|||id=f&path=%2Fu+v");
        QCOMPARE(list.size(), 7);
        QVERIFY(list.at(0));
        QCOMPARE(list.at(0)->path, QStringLiteral("/x"));
        QVERIFY(!list.at(0)->isPinned); // only "true" pins
        QVERIFY(!list.at(1));           // a malformed escape
        QVERIFY(!list.at(2));           // no path
        QVERIFY(list.at(3));
        QVERIFY(!list.at(3)->id);       // a new id is made on load
        QVERIFY(list.at(3)->isPinned);
        // An unreadable time costs only that field, whereas a malformed escape loses the entry.
        QVERIFY(list.at(4) && !list.at(4)->lastScanned);
        QVERIFY(!list.at(5));           // not UTF-8
        QCOMPARE(list.at(6)->path, QStringLiteral("/u v"));
        QVERIFY(LocalFolderCodec::decodeList(u"").isEmpty());
    }

    void videoExtensions()
    {
        // The extension runs from the last dot and is lower-cased. A dot that opens the name does
        // not count, so .mp4 alone has none while .hidden.mp4 gives .mp4.
        const QList<QPair<QString, QString>> names = {
            {QStringLiteral("clip.MKV"), QStringLiteral(".mkv")}, {QStringLiteral(".mp4"), QString()},
            {QStringLiteral("x.mkv.part"), QStringLiteral(".part")}, {QStringLiteral("noext"), QString()},
            {QStringLiteral(".hidden.mp4"), QStringLiteral(".mp4")},
        };
        for (const auto &[name, extension] : names)
            QCOMPARE(FolderScanner::extensionOf(name), extension);
        // Pins the number of known extensions, so adding or removing one means updating this
        // count.
        QCOMPARE(FolderScanner::extensions().size(), 11);
        // A trailing separator of either kind is ignored, and a bare root keeps its slash instead
        // of giving an empty name.
        QCOMPARE(LocalFolder::nameOf(QStringLiteral("/media/films/")), QStringLiteral("films"));
        QCOMPARE(LocalFolder::nameOf(QStringLiteral("C:\\Videos\\")), QStringLiteral("Videos"));
        QCOMPARE(LocalFolder::nameOf(QStringLiteral("/")), QStringLiteral("/"));
    }
};

QM_TEST_CLASS(TestLocalFolderCodec)
#include "tst_local_folder_codec.moc"
