/*
 * Checks how player media details are turned into the text the viewer reads. The label tests fill
 * a MediaInfo by hand and compare its formatted strings, with the limits between one label and the
 * next listed as data rows. The end-to-end test follows the whole path: text from the player core
 * is parsed by MediaInfo::fromPlayer, given to a MediaInfoPanelController, and read back from the
 * nested section and row maps the panel returns. One panel is reused through that test, so its
 * live flag, title and media info carry over from step to step.
 */
#include "multi_test.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"

#include <QtTest>

namespace {

// Walks the panel's list of sections, each a map with a title and a list of rows, and returns the
// first row whose label matches. A missing section or row gives "<absent>" rather than an empty
// string, so a row that was left out cannot be confused with one that is there but blank or
// "Unknown".
QString value(const QVariantList &sections, const QString &section, const QString &label)
{
    for (const QVariant &s : sections) {
        const QVariantMap map = s.toMap();
        if (map.value(QStringLiteral("title")).toString() != section)
            continue;
        for (const QVariant &r : map.value(QStringLiteral("rows")).toList()) {
            const QVariantMap row = r.toMap();
            if (row.value(QStringLiteral("label")).toString() == label)
                return row.value(QStringLiteral("value")).toString();
        }
    }
    return QStringLiteral("<absent>");
}

} // namespace

class TestMediaInfo : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both sides of several limits, because a label holds from its own height
    // upwards: 2160 is "4K" while 2159 is already "2K", and 720 is "HD" while 719 is "SD". Below
    // 480 there is no named class and the height itself is printed, so 479 gives "479p" and 0
    // gives "0p".
    void quality_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("label");
        QTest::newRow("2160") << 2160 << "4K";
        QTest::newRow("2159") << 2159 << "2K";
        QTest::newRow("1440") << 1440 << "2K";
        QTest::newRow("1080") << 1080 << "FHD";
        QTest::newRow("720") << 720 << "HD";
        QTest::newRow("719") << 719 << "SD";
        QTest::newRow("480") << 480 << "SD";
        QTest::newRow("479") << 479 << "479p";
        QTest::newRow("0") << 0 << "0p";
    }

    void quality()
    {
        QFETCH(int, height);
        QFETCH(QString, label);
        MediaInfo info;
        info.height = height;
        QCOMPARE(info.videoQualityLabel(), label);
    }

    void labels_data()
    {
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<QString>("bitrateLabel");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("channelsLabel");
        // The unit is chosen from the raw bitrate before rounding: 999,999 is below one million,
        // so it stays in Kbps, and 999.999 then rounds up to "1000 Kbps" instead of becoming "1.00
        // Mbps".
        QTest::newRow("999,999 / mono") << qint64(999999) << "1000 Kbps" << 1 << "Mono";
        QTest::newRow("1,000,000 / stereo") << qint64(1000000) << "1.00 Mbps" << 2 << "Stereo";
        QTest::newRow("5,000,000 / 5.1") << qint64(5000000) << "5.00 Mbps" << 6 << "5.1 Surround";
        // Kbps values carry no decimals, so 128.4 becomes "128 Kbps", while Mbps values carry two.
        QTest::newRow("128,400 / 7.1") << qint64(128400) << "128 Kbps" << 8 << "7.1 Surround";
        QTest::newRow("0 / 0") << qint64(0) << "0 Kbps" << 0 << "0 channels";
        // 2.345678 rounds to 2.35. Three channels have no layout name here, so the plain count is
        // shown, as it is for zero.
        QTest::newRow("2,345,678 / 3") << qint64(2345678) << "2.35 Mbps" << 3 << "3 channels";
    }

    void labels()
    {
        QFETCH(qint64, bitrate);
        QFETCH(QString, bitrateLabel);
        QFETCH(int, channels);
        QFETCH(QString, channelsLabel);
        MediaInfo info;
        info.bitrate = bitrate;
        info.channels = channels;
        QCOMPARE(info.bitrateLabel(), bitrateLabel);
        QCOMPARE(info.channelsLabel(), channelsLabel);
    }

    void otherLabels()
    {
        MediaInfo info;
        info.frameRate = 23.976;
        info.sampleRate = 44100;
        info.width = 1920;
        info.height = 1080;
        QCOMPARE(info.frameRateLabel(), QStringLiteral("23.98 fps"));
        QCOMPARE(info.sampleRateLabel(), QStringLiteral("44.1 kHz"));
        QCOMPARE(info.resolutionLabel(), QStringLiteral("1920x1080"));
        // A rate of zero is a known value and is formatted as a number; it must not turn into
        // "Unknown", which is kept for values that are not set.
        info.sampleRate = 0;
        QCOMPARE(info.sampleRateLabel(), QStringLiteral("0.0 kHz"));
    }

    // What the player core reports as text: numbers, or "Unknown" where libmpv had nothing.
    void fromPlayer()
    {
        PlayerMediaInfo core;
        core.width = QStringLiteral("320");
        core.height = QStringLiteral("240");
        core.videoCodec = QStringLiteral("H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10");
        core.videoBitrate = QStringLiteral("Unknown");
        core.frameRate = QStringLiteral("25.00");
        core.audioCodec = QStringLiteral("aac");
        core.sampleRate = QStringLiteral("48000");
        core.channelCount = QStringLiteral("Unknown");
        const MediaInfo info = MediaInfo::fromPlayer(core);
        QCOMPARE(info.width, std::optional<int>(320));
        // Text that is not a number leaves the optional empty. Storing 0 instead would make the
        // panel show "0 Kbps" as if it had been measured.
        QCOMPARE(info.bitrate, std::nullopt);
        // The MIME type is not among the texts set above; it is derived from the audio codec
        // "aac".
        QCOMPARE(info.mimeType, QStringLiteral("audio/mp4a-latm"));

        MediaInfoPanelController panel;
        panel.setMediaInfo(info);
        const QVariantList s = panel.sections();
        QCOMPARE(s.size(), 2);
        // The height of 240 is under the lowest named class, so the label falls back to the
        // number.
        QCOMPARE(value(s, "Video", "Quality"), QStringLiteral("240p"));
        QCOMPARE(value(s, "Video", "Resolution"), QStringLiteral("320x240"));
        QCOMPARE(value(s, "Video", "Codec"), core.videoCodec);
        QCOMPARE(value(s, "Video", "Bitrate"), QStringLiteral("Unknown"));
        QCOMPARE(value(s, "Video", "Frame Rate"), QStringLiteral("25.00 fps"));
        QCOMPARE(value(s, "Audio", "Codec"), QStringLiteral("aac"));
        QCOMPARE(value(s, "Audio", "Channels"), QStringLiteral("Unknown"));
        QCOMPARE(value(s, "Audio", "Sample Rate"), QStringLiteral("48.0 kHz"));
        QCOMPARE(value(s, "Audio", "MIME"), QStringLiteral("audio/mp4a-latm"));
        // No title has been set yet, so this is the panel's default; the live part below replaces
        // it.
        QCOMPARE(panel.title(), QStringLiteral("Media Information"));

        // Live: no bitrate and frame rate rows.
        panel.setLive(true);
        panel.setTitle(QStringLiteral("News 24"));
        QCOMPARE(value(panel.sections(), "Video", "Bitrate"), QStringLiteral("<absent>"));
        QCOMPARE(value(panel.sections(), "Video", "Frame Rate"), QStringLiteral("<absent>"));
        QCOMPARE(panel.title(), QStringLiteral("News 24"));

        // Nothing known: every row says "Unknown", nothing is made up.
        PlayerMediaInfo empty;
        empty.width = empty.height = empty.videoCodec = empty.videoBitrate = empty.frameRate = empty.audioCodec
            = empty.sampleRate = empty.channelCount = QStringLiteral("Unknown");
        // The live flag is still set from the step above. Left on, it would drop the Bitrate and
        // Frame Rate rows and the loop would read "<absent>" for them.
        panel.setLive(false);
        panel.setMediaInfo(MediaInfo::fromPlayer(empty));
        for (const char *label : {"Quality", "Resolution", "Codec", "Bitrate", "Frame Rate"})
            QCOMPARE(value(panel.sections(), "Video", QString::fromLatin1(label)), QStringLiteral("Unknown"));
        for (const char *label : {"Codec", "Channels", "Sample Rate", "MIME"})
            QCOMPARE(value(panel.sections(), "Audio", QString::fromLatin1(label)), QStringLiteral("Unknown"));
    }

    void mimeTypes()
    {
        QCOMPARE(MediaInfo::audioMimeType(QStringLiteral("aac")), QStringLiteral("audio/mp4a-latm"));
        // An upper-case codec name still finds its type, and a codec without an entry, like an
        // empty name, gives an empty string instead of a guess.
        QCOMPARE(MediaInfo::audioMimeType(QStringLiteral("MP3")), QStringLiteral("audio/mpeg"));
        QCOMPARE(MediaInfo::audioMimeType(QStringLiteral("pcm_s16le")), QStringLiteral("audio/raw"));
        QCOMPARE(MediaInfo::audioMimeType(QStringLiteral("wmav2")), QString());
        QCOMPARE(MediaInfo::audioMimeType(QString()), QString());
    }
};

QM_TEST_CLASS(TestMediaInfo)
#include "tst_media_info.moc"
