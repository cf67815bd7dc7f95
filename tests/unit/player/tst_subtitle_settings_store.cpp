// The stored subtitle style: the JSON cases (partial records, integers for doubles, colours,
// out-of-range enumerations and weights, wrong types), round trips, and the service's load and
// save against a real preferences file.
#include "core/preferences/preferences_store.h"
#include "core/services/player/subtitle_settings_service.h"
#include "multi_test.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

// The service under test is a process-wide singleton, so whatever one test leaves in it is still
// there for the next.
class TestSubtitleSettingsStore : public QObject {
    Q_OBJECT

    static std::optional<SubtitleSettings> read(const char *json)
    {
        // Malformed text parses to a null document whose object is empty, so a typo in a literal
        // here reads like {} and yields the defaults, not a refusal.
        return SubtitleSettingsJson::fromJson(QJsonDocument::fromJson(json).object());
    }

private slots:
    // Qt Test runs this after each test function, even one that a failed check ended early, so the
    // singleton doesn't keep a pointer to a test's local store.
    void cleanup() { SubtitleSettingsService::instance().setStore(nullptr); }

    void json()
    {
        QCOMPARE(read("{}"), SubtitleSettings{});
        const SubtitleSettings big = *read(R"({"fontSize": 1.5})");
        QCOMPARE(big.fontSize, 1.5);
        SubtitleSettings::Changes back;
        back.fontSize = 1.0;
        QCOMPARE(big.copyWith(back), SubtitleSettings{});
        QCOMPARE(read(R"({"fontSize": 1})")->fontSize, 1.0);
        // 4294901760 is 0xFFFF0000, opaque red as ARGB. It is beyond a signed 32-bit int, so the
        // reader has to take colours as 64-bit integers.
        QCOMPARE(read(R"({"textColor": 4294901760})")->textColor, QColor::fromRgba(0xFFFF0000));
        // The record holds an index, not the weight itself: 8 reads as 900, and 9 is refused
        // below.
        QCOMPARE(read(R"({"fontWeight": 8, "fontStyle": 2, "position": 1})")->fontWeight, 900);
        QCOMPARE(read(R"({"fontStyle": 2})")->fontFamily(), QStringLiteral("Georgia"));
        QCOMPARE(read(R"({"position": 1})")->position, SubtitlePosition::Top);
        // An explicit null counts as a missing field, unlike a value of the wrong type.
        QCOMPARE(read(R"({"fontSize": null})"), SubtitleSettings{});
        // One bad field refuses the whole record. Whole numbers pass for doubles, but fractions
        // don't pass for integers, nor does 1 for a bool.
        for (const char *bad : {R"({"fontWeight": 9})", R"({"position": 2})", R"({"fontStyle": -1})",
                                R"({"fontSize": "big"})", R"({"showShadow": 1})", R"({"textColor": 1.5})",
                                R"({"textColor": -1})", R"({"fontWeight": 4.5})"})
            QVERIFY2(!read(bad), bad);
        SubtitleSettings custom;
        custom.fontSize = 1.25;
        custom.textColor = QColor::fromRgba(0x80FFFF00);
        custom.backgroundOpacity = 0.7;
        custom.fontStyle = SubtitleFontStyle::Monospace;
        custom.fontWeight = 700;
        custom.showShadow = false;
        custom.position = SubtitlePosition::Top;
        custom.paddingBottom = 24;
        custom.maxWidth = 0.6;
        QCOMPARE(SubtitleSettingsJson::fromJson(SubtitleSettingsJson::toJson(custom)), custom);
        // 4294967295 is 0xFFFFFFFF, opaque white, and the background's 4278190080 is 0xFF000000,
        // opaque black; both are written unsigned.
        QCOMPARE(SubtitleSettingsJson::toJson(SubtitleSettings{}).value("textColor").toInteger(), 4294967295LL);
        QCOMPARE(SubtitleSettingsJson::toJson(SubtitleSettings{}).value("backgroundColor").toInteger(), 4278190080LL);
        QCOMPARE(SubtitleSettingsJson::toJson(SubtitleSettings{}).value("fontWeight").toInt(), 3);
        QVERIFY(custom.textShadows().isEmpty());
    }

    void serviceLoadsAndSaves()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("preferences.json");
        SubtitleSettingsService &service = SubtitleSettingsService::instance();
        SubtitleSettings bigger;
        bigger.fontSize = 1.5;
        {
            PreferencesStore store(file);
            service.setStore(&store);
            service.load(); // nothing stored: unchanged
            QCOMPARE(service.current(), SubtitleSettings{});
            service.save(bigger);
            QCOMPARE(service.current(), bigger);
            // Writes the file before this store goes, so that the second store can only get the
            // value from disk.
            store.flush();
        }
        service.save(SubtitleSettings{}); // no store: current only
        PreferencesStore store(file);
        service.setStore(&store);
        service.load();
        QCOMPARE(service.current(), bigger);
        // Valid JSON with an out-of-range value: load falls back to the defaults instead of
        // keeping the current style.
        store.setString(SubtitleSettingsService::kKey, QStringLiteral("{\"position\": 2}"));
        service.load();
        QCOMPARE(service.current(), SubtitleSettings{});
        store.setString(SubtitleSettingsService::kKey, QStringLiteral("not json"));
        // Makes the current style differ from the defaults again, so the reset checked below must
        // come from load.
        service.save(bigger);
        store.setString(SubtitleSettingsService::kKey, QStringLiteral("not json"));
        service.load();
        QCOMPARE(service.current(), SubtitleSettings{});
        store.setInt(SubtitleSettingsService::kKey, 3);
        service.save(bigger);
        QCOMPARE(service.current(), bigger);
    }
};

QM_TEST_CLASS(TestSubtitleSettingsStore)
#include "tst_subtitle_settings_store.moc"
