/*
 * Checks the themes, text styles and interface scales, and how the chosen ones are stored, against
 * tables typed by hand, so that a changed value in the product fails here. A test that needs a
 * service opens a PreferencesStore on the current path and builds a ThemeService over it. The
 * store is declared first because the service works on it and must be destroyed before it.
 * Persistence is tested by ending one store and service pair and opening a second on the same
 * path. init() moves to a new file name before each test function, so no stored choice leaks from
 * one to the next.
 */
#include "core/preferences/preferences_store.h"
#include "core/services/theme/theme_service.h"

#include <QFontInfo>
#include <QFontDatabase>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "multi_test.h"

namespace {

// The colour table, typed from the design: background, surface, surfaceVariant, primary,
// secondary, tertiary, textSecondary, textPrimary, border.
struct ExpectedColors {
    // The stored name, in lower case; colourTable() turns it into the enumerator.
    const char *theme;
    // The position gives the role. The order has to match the `actual` array in colourTable(), so
    // change both together.
    const char *hex[9];
};

// Rows are looked up by name, so their order is free, but a new theme is checked only once it has
// a row here.
const ExpectedColors kExpectedColors[] = {
    {"midnight", {"#000000", "#0A0A0A", "#141414", "#00D9FF", "#00B8D4", "#4FFFFF", "#B0B0B0", "#E0E0E0", "#1A1A1A"}},
    {"obsidian", {"#000000", "#0A0A0A", "#141414", "#BB86FC", "#9D6FE8", "#D4AAFF", "#B3B3B3", "#E0E0E0", "#1F1F1F"}},
    {"aurora", {"#0F0A1E", "#1A1429", "#251E38", "#E040FB", "#7C4DFF", "#00E5FF", "#CCC2DC", "#E8DEF8", "#352D48"}},
    {"arctic", {"#F8FAFC", "#FFFFFF", "#F1F5F9", "#0EA5E9", "#0284C7", "#06B6D4", "#334155", "#1E293B", "#E2E8F0"}},
    {"ember", {"#1A0F0F", "#261717", "#332020", "#FF6B35", "#E85D2C", "#FFB347", "#D4C5C5", "#F0E6E6", "#442929"}},
    {"forest", {"#0D1512", "#141F1A", "#1C2A24", "#22C55E", "#16A34A", "#4ADE80", "#B8D4C4", "#D4EAE0", "#263B31"}},
    {"ocean", {"#0A1628", "#0F1F35", "#152843", "#3B82F6", "#2563EB", "#60A5FA", "#B8C9E0", "#D4E2F4", "#1E3A5F"}},
    {"royal", {"#120D1C", "#1A1428", "#231B35", "#8B5CF6", "#7C3AED", "#FBBF24", "#CAC4D4", "#E6E0F0", "#332848"}},
};

// The name has to be the property name in TypeScale, since the style is read through the
// meta-object. secondaryColour selects the theme's textSecondary instead of its textPrimary.
struct ExpectedStyle {
    const char *name;
    qreal size;
    int weight;
    qreal spacing;
    qreal height;
    bool secondaryColour;
};

const ExpectedStyle kExpectedStyles[] = {
    {"displayLarge", 32, 700, -0.5, 1.2, false},
    {"displayMedium", 24, 600, -0.3, 1.3, false},
    {"displaySmall", 20, 600, -0.2, 1.3, false},
    {"headlineLarge", 24, 600, -0.3, 1.3, false},
    {"headlineMedium", 20, 600, -0.2, 1.3, false},
    {"headlineSmall", 16, 600, 0, 1.4, false},
    {"titleLarge", 20, 600, -0.2, 1.3, false},
    {"titleMedium", 16, 600, 0, 1.4, false},
    {"titleSmall", 14, 500, 0.1, 1.4, false},
    {"bodyLarge", 16, 400, 0, 1.5, true},
    {"bodyMedium", 14, 400, 0, 1.5, true},
    {"bodySmall", 12, 400, 0.1, 1.4, true},
    {"labelLarge", 14, 500, 0.1, 1.4, false},
    {"labelMedium", 12, 500, 0.2, 1.3, false},
    {"labelSmall", 10, 500, 0.3, 1.2, true},
};

// Six-digit texts carry no alpha, so the result is fully opaque; comparing with it also checks
// that a colour is not translucent.
QColor hex(const char *text) { return QColor(QLatin1String(text)); }

// Puts alpha first, as in #8000D9FF, so one text comparison covers opacity and colour. Upper case
// matches the way the expected values are typed.
QString rgb(const QColor &c) { return c.name(QColor::HexArgb).toUpper(); }

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts across the whole class, as one test object runs all the functions.
    int m_case = 0;
    QString m_path;

    // Puts the bytes on disk without going through a store, which allows content that the setters
    // would not write. Call it before the store is created on the same path; the file is closed on
    // return.
    void writeRaw(const QByteArray &json)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

private slots:
    // Only picks the name: the first function gets theme-1.json, the next theme-2.json. The file
    // does not exist until something writes it, which is what the tests of the defaults start
    // from.
    void init() { m_path = m_dir.filePath(QStringLiteral("theme-%1.json").arg(++m_case)); }

    void enumerationTables()
    {
        const QStringList names{"midnight", "obsidian", "aurora", "arctic", "ember", "forest", "ocean", "royal"};
        const QStringList labels{"Midnight", "Obsidian", "Aurora", "Arctic", "Ember", "Forest", "Ocean", "Royal"};
        const QStringList descriptions{"Deep dark theme with blue accents", "Pure black AMOLED theme",
                                       "Vibrant gradients with purple tones", "Clean light theme with cool tones",
                                       "Warm dark theme with orange accents", "Nature-inspired green tones",
                                       "Deep blue calming theme", "Luxurious purple and gold"};
        // Checked before the loop because the loop casts 0 to 7 to the enumeration. The lists are
        // indexed by that number, so they also fix the order of the enumerators.
        QCOMPARE(int(appThemes().size()), 8);
        for (int i = 0; i < 8; ++i) {
            const auto theme = AppTheme(i);
            QCOMPARE(storedName(theme), names[i]);
            QCOMPARE(label(theme), labels[i]);
            QCOMPARE(description(theme), descriptions[i]);
            // Closes the circle: the stored name has to lead back to the same enumerator, or a
            // saved choice would be lost at the next start.
            QCOMPARE(appThemeFromName(names[i]), std::optional<AppTheme>(theme));
        }
        // This form carries the type name in front, unlike storedName(), and so cannot be read
        // back as a stored value.
        QCOMPARE(textForm(AppTheme::Midnight), QStringLiteral("AppTheme.midnight"));

        const QStringList scaleNames{"extraExtraSmall", "extraSmall", "small", "normal", "large", "extraLarge", "extraExtraLarge"};
        const QStringList scaleLabels{"XXS", "Extra Small", "Small", "Normal", "Large", "Extra Large", "XXL"};
        const double factors[] = {0.7, 0.8, 0.9, 1.0, 1.15, 1.3, 1.45};
        QCOMPARE(int(appInterfaceScales().size()), 7);
        for (int i = 0; i < 7; ++i) {
            const auto scale = AppInterfaceScale(i);
            QCOMPARE(storedName(scale), scaleNames[i]);
            QCOMPARE(label(scale), scaleLabels[i]);
            QCOMPARE(factor(scale), factors[i]);
            QCOMPARE(appInterfaceScaleFromName(scaleNames[i]), std::optional<AppInterfaceScale>(scale));
        }
        QCOMPARE(textForm(AppInterfaceScale::ExtraLarge), QStringLiteral("AppInterfaceScale.extraLarge"));

        // Lookup is case-sensitive: "royal" is a theme, "Royal" is not.
        QVERIFY(!appThemeFromName(u"Royal"));
        QVERIFY(!appInterfaceScaleFromName(u"medium"));
        // The last theme is 7, so 8 is the first value out of range. Such values can be built with
        // a cast, and storedName() answers them with an empty text.
        QVERIFY(!isValid(AppTheme(8)));
        QVERIFY(storedName(AppTheme(42)).isEmpty());
    }

    void colourTable()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        for (const auto &row : kExpectedColors) {
            const auto theme = appThemeFromName(QString::fromLatin1(row.theme));
            // The lookup gives an optional; a mistyped name in the table stops here, before it is
            // dereferenced.
            QVERIFY2(theme, row.theme);
            const ThemeData *data = service.themeDataFor(*theme);
            QCOMPARE(data->theme(), *theme);
            const QColor actual[] = {data->background(), data->surface(), data->surfaceVariant(),
                                     data->primary(), data->secondary(), data->tertiary(),
                                     data->textSecondary(), data->textPrimary(), data->border()};
            for (int i = 0; i < 9; ++i) {
                QCOMPARE(actual[i], hex(row.hex[i]));
                QCOMPARE(actual[i].alpha(), 255);
            }
            // Arctic is the one light theme. Its colour for content on top of the accent is black,
            // where the other seven use white.
            const bool light = QLatin1String(row.theme) == QLatin1String("arctic");
            QCOMPARE(data->isDark(), !light);
            QCOMPARE(data->onColor(), light ? hex("#000000") : hex("#FFFFFF"));
            // The error pair is the same in each theme, which is why it has no column in the
            // table.
            QCOMPARE(data->error(), hex("#EF4444"));
            QCOMPARE(data->onError(), hex("#FFFFFF"));
            // The grouped colours and the single getters have to agree; primary stands for the
            // group here.
            QCOMPARE(data->colors().primary, data->primary());
        }
    }

    void typeScaleTable()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        const ThemeData *data = service.themeDataFor(AppTheme::Ocean);
        const TypeScale scale = data->textTheme();
        QCOMPARE(int(std::size(kExpectedStyles)), 15);
        for (const auto &e : kExpectedStyles) {
            // An unknown name gives index -1 and from that an invalid property, which the next
            // check reports with the name.
            const QMetaProperty prop = TypeScale::staticMetaObject.property(TypeScale::staticMetaObject.indexOfProperty(e.name));
            QVERIFY2(prop.isValid(), e.name);
            // TypeScale is a gadget, not a QObject, so the value is read from its address.
            const auto style = prop.readOnGadget(&scale).value<TextStyle>();
            QCOMPARE(style.size, e.size);
            QCOMPARE(style.weight, e.weight);
            QCOMPARE(style.letterSpacing, e.spacing);
            QCOMPARE(style.height, e.height);
            // Ocean's textSecondary and textPrimary from the colour table. They differ, so a style
            // that takes the wrong one is caught.
            QCOMPARE(style.color, e.secondaryColour ? hex("#B8C9E0") : hex("#D4E2F4"));
            QCOMPARE(style.family, data->fontFamily());
        }
    }

    void fontFamilyIsInterWhenInstalled()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        const QString family = service.themeData()->fontFamily();
        // The expected family depends on the machine: without Inter the theme uses the system's
        // general font, and both outcomes are accepted.
        if (QFontDatabase::hasFamily(QStringLiteral("Inter")))
            QCOMPARE(family, QStringLiteral("Inter"));
        else
            QCOMPARE(family, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        // The argument multiplies the size: bodyMedium is 14, and 14 * 1.5 = 21 pixels.
        const QFont font = service.themeData()->textTheme().bodyMedium.font(1.5);
        QCOMPARE(font.pixelSize(), 21);
        QCOMPARE(font.weight(), QFont::Normal);
        // QFontInfo reports the font that was really matched, so a family that is merely asked for
        // and silently replaced would fail.
        QCOMPARE(QFontInfo(font).family(), family);
    }

    void componentLooks()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        // Midnight's roles have distinct colours, which shows where each component takes its own
        // from: #0A0A0A is surface, #141414 surfaceVariant, #1A1A1A border and #00D9FF primary.
        const ThemeData *d = service.themeDataFor(AppTheme::Midnight);
        QCOMPARE(d->card().color, hex("#0A0A0A"));
        QCOMPARE(d->card().borderColor, hex("#1A1A1A"));
        QCOMPARE(d->card().borderWidth, 1.0);
        QCOMPARE(d->card().radius, 0.0);
        QCOMPARE(d->appBar().background, hex("#0A0A0A"));
        QCOMPARE(d->appBar().foreground, hex("#E0E0E0"));
        QVERIFY(!d->appBar().centerTitle);
        QCOMPARE(d->appBar().titleStyle.size, 20.0);
        QCOMPARE(d->icon().size, 24.0);
        QCOMPARE(d->icon().color, hex("#B0B0B0"));
        QCOMPARE(d->divider().thickness, 1.0);
        QCOMPARE(d->divider().space, 0.0);
        QCOMPARE(d->input().fillColor, hex("#141414"));
        QCOMPARE(d->input().focusedBorderColor, hex("#00D9FF"));
        QCOMPARE(d->input().focusedBorderWidth, 2.0);
        QCOMPARE(d->input().errorBorderColor, hex("#EF4444"));
        // Half of 255 is 127.5, which is rounded up to 128.
        QCOMPARE(d->input().hintStyle.color.alpha(), 128);  // 50 %
        // The mask drops the top byte, which holds alpha, so only the colour part is compared.
        QCOMPARE(d->input().hintStyle.color.rgb() & 0xFFFFFF, 0xB0B0B0u);
        QCOMPARE(d->input().paddingHorizontal, 16.0);
        QCOMPARE(d->input().paddingVertical, 12.0);
        QCOMPARE(d->filledButton().background, hex("#00D9FF"));
        QCOMPARE(d->filledButton().foreground, hex("#FFFFFF"));
        QCOMPARE(d->filledButton().paddingVertical, 12.0);
        QCOMPARE(d->filledButton().labelStyle.weight, 500);
        QCOMPARE(d->textButton().foreground, hex("#00D9FF"));
        QCOMPARE(d->textButton().paddingVertical, 8.0);
        QCOMPARE(d->dialog().background, hex("#0A0A0A"));
        QCOMPARE(d->dialog().contentStyle.color, hex("#B0B0B0"));
        QCOMPARE(d->snackBar().background, hex("#141414"));
        QCOMPARE(d->snackBar().contentStyle.color, hex("#E0E0E0"));
        QCOMPARE(d->progress().trackColor, hex("#141414"));
        // 0.2 * 255 = 51 exactly.
        QCOMPARE(d->slider().overlayColor.alpha(), 51);  // 20 %
        QCOMPARE(d->switchLook().thumbOffColor, hex("#B0B0B0"));
        QCOMPARE(d->switchLook().trackOnColor.alpha(), 128);
        QCOMPARE(d->tooltip().background, hex("#00D9FF"));
        QCOMPARE(d->tooltip().textStyle.size, 12.0);
        QCOMPARE(d->scrollBar().thickness, 6.0);
        // 0x80 is 128, the same half opacity as above, over the primary colour.
        QCOMPARE(rgb(d->scrollBar().thumbColor), QStringLiteral("#8000D9FF"));

        const ThemeData *arctic = service.themeDataFor(AppTheme::Arctic);
        // The text on the accent follows the theme's onColor: black for Arctic where Midnight has
        // white.
        QCOMPARE(arctic->filledButton().foreground, hex("#000000"));
        QCOMPARE(arctic->tooltip().textStyle.color, hex("#000000"));
    }

    void noStoredKeysGiveDefaults()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        QCOMPARE(service.currentTheme(), AppTheme::Midnight);
        QCOMPARE(service.currentInterfaceScale(), AppInterfaceScale::Normal);
        QCOMPARE(service.interfaceScaleFactor(), 1.0);
        QVERIFY(service.themeData()->isDark());
        QCOMPARE(service.themeData()->background(), hex("#000000"));
        QCOMPARE(service.themeData()->primary(), hex("#00D9FF"));
    }

    void roundTripEveryThemeAndScale()
    {
        for (int i = 0; i < 8; ++i) {
            const auto theme = AppTheme(i);
            // There are eight themes but seven scales, so the last theme, i = 7, is paired with
            // scale 0 again.
            const auto scale = AppInterfaceScale(i % 7);
            {
                // Both objects end with this block, so the values read below can come only from
                // the file. Each round overwrites the choices of the one before in the same file.
                PreferencesStore store(m_path);
                ThemeService service(store);
                service.setTheme(theme);
                service.setInterfaceScale(scale);
                QVERIFY(store.flush());
            }
            PreferencesStore store(m_path);
            QCOMPARE(store.getString(ThemeService::kThemeKey), std::optional<QString>(storedName(theme)));
            QCOMPARE(store.getString(ThemeService::kInterfaceScaleKey), std::optional<QString>(storedName(scale)));
            ThemeService service(store);
            QCOMPARE(service.currentTheme(), theme);
            QCOMPARE(service.currentInterfaceScale(), scale);
            // Compares pointers: the current theme data is the very object that themeDataFor()
            // hands out, not an equal copy.
            QCOMPARE(service.themeData(), service.themeDataFor(theme));
        }
    }

    void unknownNamesReadAsDefaults()
    {
        {
            PreferencesStore store(m_path);
            // A near miss on purpose: only the capital letter separates this from a valid name.
            store.setString(ThemeService::kThemeKey, QStringLiteral("Royal"));
            store.setString(ThemeService::kInterfaceScaleKey, QStringLiteral("medium"));
            QVERIFY(store.flush());
        }
        PreferencesStore store(m_path);
        ThemeService service(store);
        QCOMPARE(service.currentTheme(), AppTheme::Midnight);
        QCOMPARE(service.currentInterfaceScale(), AppInterfaceScale::Normal);
    }

    void oneUnknownNameDoesNotAffectTheOther()
    {
        PreferencesStore store(m_path);
        store.setString(ThemeService::kThemeKey, QStringLiteral("forest"));
        store.setString(ThemeService::kInterfaceScaleKey, QStringLiteral("huge"));
        // The service reads from the same open store, so no flush or second store is needed. Each
        // name is judged by itself: "huge" falls back to Normal while "forest" is kept.
        ThemeService service(store);
        QCOMPARE(service.currentTheme(), AppTheme::Forest);
        QCOMPARE(service.currentInterfaceScale(), AppInterfaceScale::Normal);
    }

    void valueOfAnotherKindFallsBackWhole()
    {
        // font_size is the key of the interface scale, as the kindOf() check below shows. An
        // integer there is a value of the wrong kind, not just an unknown name, and that is what
        // makes the service drop the theme as well.
        writeRaw(R"({"version":1,"values":{
            "current_theme":{"type":"string","value":"ember"},
            "font_size":{"type":"int","value":3}}})");
        PreferencesStore store(m_path);
        // The file is well formed for the store, so the defaults below are the service's decision
        // and not the result of a failed read.
        QVERIFY(store.loadError().isEmpty());
        ThemeService service(store);
        // The valid theme is not taken either: the whole load is abandoned.
        QCOMPARE(service.currentTheme(), AppTheme::Midnight);
        QCOMPARE(service.currentInterfaceScale(), AppInterfaceScale::Normal);
        // Nothing was written by the failed load.
        QCOMPARE(store.kindOf(ThemeService::kInterfaceScaleKey), std::optional(PreferencesStore::Kind::Int));
        // Setters still store.
        service.setInterfaceScale(AppInterfaceScale::Large);
        // The setter replaces the integer by a text, so the next load finds the right kind.
        QCOMPARE(store.getString(ThemeService::kInterfaceScaleKey), std::optional<QString>(QStringLiteral("large")));
    }

    void malformedFileGivesDefaults()
    {
        // Here the file cannot be parsed at all, yet the service still has to start, with both
        // defaults.
        writeRaw("{ not json");
        PreferencesStore store(m_path);
        ThemeService service(store);
        QCOMPARE(service.currentTheme(), AppTheme::Midnight);
        QCOMPARE(service.currentInterfaceScale(), AppInterfaceScale::Normal);
    }

    void arcticIsLight()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        // Created after the service, so anything emitted while loading is not counted.
        QSignalSpy spy(&service, &ThemeService::stateChanged);
        service.setTheme(AppTheme::Arctic);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!service.themeData()->isDark());
        QCOMPARE(service.themeData()->onColor(), hex("#000000"));
        QCOMPARE(service.themeData()->textPrimary(), hex("#1E293B"));
        QCOMPARE(store.getString(ThemeService::kThemeKey), std::optional<QString>(QStringLiteral("arctic")));
        // Setting one choice leaves the other as it was.
        QCOMPARE(service.currentInterfaceScale(), AppInterfaceScale::Normal);
    }

    void themeSetRightAfterStartIsStored()
    {
        {
            PreferencesStore store(m_path);
            ThemeService service(store);
            // flush() is left out deliberately. The value has to reach the file by the time the
            // store is gone, or the second store would give Midnight.
            service.setTheme(AppTheme::Royal);
            // No wait: the store is destroyed at once, as on a quick exit.
        }
        PreferencesStore store(m_path);
        ThemeService service(store);
        QCOMPARE(service.currentTheme(), AppTheme::Royal);
    }

    void settersReplaceTheStateOnce()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        QSignalSpy spy(&service, &ThemeService::stateChanged);
        // Kept to compare identity: a scale change must not swap the theme data object, which
        // users of the pointer may still hold.
        const ThemeData *before = service.themeData();
        service.setInterfaceScale(AppInterfaceScale::ExtraExtraLarge);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(service.themeData(), before);  // the scale leaves the theme data alone
        QCOMPARE(service.interfaceScaleFactor(), 1.45);
        QCOMPARE(store.getString(ThemeService::kInterfaceScaleKey), std::optional<QString>(QStringLiteral("extraExtraLarge")));
        service.setTheme(AppTheme::Midnight);  // the theme already shown: still a new state
        // Setting the current value is not filtered out. Code that listens to stateChanged has to
        // expect it with nothing visibly different.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(service.currentInterfaceScale(), AppInterfaceScale::ExtraExtraLarge);
    }

    void unknownValuesFromTheViewAreIgnored()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        QSignalSpy spy(&service, &ThemeService::stateChanged);
        // 99 and -1 lie outside the enumerations on either side. They are refused before the
        // state, the signal or the store is touched.
        service.setTheme(AppTheme(99));
        service.setInterfaceScale(AppInterfaceScale(-1));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(service.currentTheme(), AppTheme::Midnight);
        QVERIFY(!store.contains(ThemeService::kThemeKey));
    }

    void stateCopyWith()
    {
        const ThemeState a;
        // Only the named field is replaced and the theme is carried over from `a`. The result is a
        // new state; `a` itself still has Normal.
        const ThemeState b = a.copyWith({.currentInterfaceScale = AppInterfaceScale::Small});
        QCOMPARE(b.currentTheme, AppTheme::Midnight);
        QCOMPARE(b.currentInterfaceScale, AppInterfaceScale::Small);
        QCOMPARE(a.currentInterfaceScale, AppInterfaceScale::Normal);
        // With no field set, the copy equals its source.
        QVERIFY(a.copyWith({}) == a);
    }

    void qmlFacingProperties()
    {
        PreferencesStore store(m_path);
        ThemeService service(store);
        // setProperty() is true only if the property is declared, writable and accepts the value,
        // so this checks the path by name that a view uses.
        QVERIFY(service.setProperty("currentTheme", QVariant::fromValue(AppTheme::Ocean)));
        QCOMPARE(service.currentTheme(), AppTheme::Ocean);
        // The check on the next line catches a property that is absent or of another type, as both
        // convert to a null pointer.
        auto *data = service.property("themeData").value<ThemeData *>();
        QVERIFY(data);
        QCOMPARE(data->property("primary").value<QColor>(), hex("#3B82F6"));
        const auto typeScale = data->property("textTheme").value<TypeScale>();
        QCOMPARE(typeScale.displayLarge.size, 32.0);
        const QVariantList themes = service.property("themeChoices").toList();
        QCOMPARE(themes.size(), 8);
        // The choices come in enumerator order: index 3 is Arctic here, and index 0 of the scales
        // is XXS.
        QCOMPARE(themes[3].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Arctic"));
        const QVariantList scales = service.property("interfaceScaleChoices").toList();
        QCOMPARE(scales.size(), 7);
        QCOMPARE(scales[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("XXS"));
    }
};

QM_TEST_CLASS(TestTheme)
#include "tst_theme.moc"
