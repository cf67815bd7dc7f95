// Channel, programme and subtitle texts come in every script of real playlists and guides. The
// interface names one family (the theme's); each character it lacks must come from a font the
// toolkit falls back to, never be drawn as an empty box.
#include "core/services/theme/theme_data.h"

#include <QGlyphRun>

#include <algorithm>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "multi_test.h"

namespace {

// The characters of `text` that are drawn with no glyph (the missing glyph, index 0), with the
// font that was asked for them.
QStringList missingGlyphs(const QString &text, const QFont &font)
{
    QStringList missing;
    // Character by character (a cluster of a combining mark is laid out with its base), so
    // that a failure names the characters.
    for (qsizetype at = 0; at < text.size(); ++at) {
        qsizetype end = at + 1;
        while (end < text.size() && text.at(end).isMark())
            ++end;
        const QString cluster = text.mid(at, end - at);
        at = end - 1;
        if (cluster.trimmed().isEmpty())
            continue;
        QTextLayout layout(cluster, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(100000);
        layout.endLayout();
        // A glyph of its own for the cluster: not the missing glyph, from a real font (without
        // one the toolkit draws boxes of its own) that has the character.
        bool drawn = false;
        QString fonts;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            // The toolkit's own box font has no font file (and no name to ask for).
            const bool file = raw.isValid() && !raw.fontTable("cmap").isEmpty();
            fonts += (file ? raw.familyName() : QStringLiteral("boxes")) + u' ';
            const QList<quint32> glyphs = run.glyphIndexes();
            const bool real = file
                && std::none_of(glyphs.cbegin(), glyphs.cend(), [](quint32 g) { return g == 0; });
            if (real && raw.supportsCharacter(cluster.at(0)))
                drawn = true;
        }
        if (!drawn)
            missing << QStringLiteral("%1 (U+%2) in [%3]")
                           .arg(cluster)
                           .arg(cluster.at(0).unicode(), 4, 16, QChar(u'0'))
                           .arg(fonts.trimmed());
    }
    return missing;
}

} // namespace

class TestScriptGlyphs : public QObject {
    Q_OBJECT

private slots:
    void everyScriptHasGlyphs_data()
    {
        QTest::addColumn<QString>("text");
        // Names as providers and guides send them.
        QTest::newRow("Japanese") << QStringLiteral("日本テレビ ニュース24 字幕「日本語」");
        QTest::newRow("Chinese") << QStringLiteral("中央电视台 新闻频道 鳳凰衛視中文台");
        QTest::newRow("Korean") << QStringLiteral("한국방송 KBS 뉴스 드라마");
        QTest::newRow("Devanagari") << QStringLiteral("आज तक समाचार ज़ी न्यूज़");
        QTest::newRow("Bengali") << QStringLiteral("বাংলা সংবাদ চ্যানেল");
        QTest::newRow("Tamil") << QStringLiteral("சன் செய்திகள் தமிழ்");
        QTest::newRow("Thai") << QStringLiteral("ไทยรัฐทีวี ข่าวเช้า");
        QTest::newRow("Arabic") << QStringLiteral("الجزيرة الإخبارية مباشر");
        QTest::newRow("Hebrew") << QStringLiteral("כאן חדשות ערוץ 11");
        QTest::newRow("Greek") << QStringLiteral("ΕΡΤ Ειδήσεις Αθήνα");
        QTest::newRow("Cyrillic") << QStringLiteral("Первый канал Суспільне Новини");
    }
    void everyScriptHasGlyphs()
    {
        QFETCH(QString, text);
        const QString family = ThemeData::resolveFontFamily();
        // The theme's family is the one the interface names (the fallback starts from it).
        QCOMPARE(family, QStringLiteral("Inter"));
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
            QFont font(family);
            font.setPixelSize(20);
            font.setWeight(weight);
            const QStringList missing = missingGlyphs(text, font);
            QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("weight %1: %2").arg(int(weight)).arg(missing.join(u", "))));
        }
    }
};

QM_TEST_CLASS(TestScriptGlyphs)
#include "tst_script_glyphs.moc"
