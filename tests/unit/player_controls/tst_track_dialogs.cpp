/*
 * Checks the track dialogs first as plain data and then in use. A build function turns a track
 * list, a selection and callbacks into a TrackDialogSpec, whose entries the tests flatten to
 * strings and compare. A TrackDialogController then opens such a spec, and the tests activate rows
 * or send keys and log the callbacks and the closed signal to see what ran. Rows are addressed by
 * position with dividers counted, so a change in a dialog's layout shifts the numbers passed to
 * activate().
 */
#include "multi_test.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/dialogs/track_dialogs.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// The rows as "title|subtitle|selected|autofocus" for tiles and "-" for dividers.
QStringList rows(const TrackDialogSpec &spec)
{
    QStringList out;
    for (const TrackDialogEntry &e : spec.entries) {
        if (!e.isTile()) {
            out << QStringLiteral("-");
            continue;
        }
        // The arg() call with several arguments fills all places in one pass, so a percent sign in
        // a title is not expanded again. An unselected track with no subtitle reads "English|||".
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(e.title, e.subtitle, e.isSelected ? QStringLiteral("sel") : QString(),
                        e.autofocus ? QStringLiteral("focus") : QString());
    }
    return out;
}

} // namespace

class TestTrackDialogs : public QObject {
    Q_OBJECT

private slots:
    // The name falls back from title to language to a number counted from 1, so audio index 2 with
    // neither reads "Track 3". Video tracks go straight to the number.
    void displayNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("audio title wins") << "audio" << 0 << "eng" << "Director's commentary" << "Director's commentary";
        QTest::newRow("audio empty title") << "audio" << 0 << "eng" << "" << "English";
        QTest::newRow("audio nothing") << "audio" << 2 << "" << "" << "Track 3";
        QTest::newRow("subtitle FRE") << "subtitle" << 0 << "FRE" << "" << "French";
        QTest::newRow("subtitle unknown code") << "subtitle" << 0 << "xyz" << "" << "XYZ";
        QTest::newRow("subtitle nothing") << "subtitle" << 0 << "" << "" << "Subtitle 1";
        // "und" counts as a language, so the name is "Unknown" and not "Subtitle 5".
        QTest::newRow("subtitle und") << "subtitle" << 4 << "und" << "" << "Unknown";
        QTest::newRow("subtitle bibliographic ger") << "subtitle" << 0 << "ger" << "" << "German";
        QTest::newRow("video ignores everything") << "video" << 1 << "eng" << "HD" << "Track 2";
    }

    void displayNames()
    {
        QFETCH(QString, kind);
        QFETCH(int, index);
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, name);
        const auto lang = language.isEmpty() ? std::nullopt : std::optional<QString>(language);
        // An empty column means no language at all, but a title that is set and empty. The rows
        // with an empty title thus check that a blank title is passed over like a missing one.
        const auto ttl = title.isEmpty() ? std::optional<QString>(QString()) : std::optional<QString>(title);
        // The extra parentheses keep the commas inside the braces from being read as further
        // QCOMPARE arguments.
        if (kind == QLatin1String("audio"))
            QCOMPARE((AudioTrackInfo{index, lang, ttl}.displayName()), name);
        else if (kind == QLatin1String("subtitle"))
            QCOMPARE((SubtitleTrackInfo{index, lang, ttl, false, false}.displayName()), name);
        else
            QCOMPARE(VideoTrackInfo{index}.displayName(), name);
    }

    // Pairs such as chi and zho, may and msa, gre and ell or rum and ron are two codes for one
    // language and must give the same name. The last case is in capitals and must still match.
    void languageTable()
    {
        const QList<QPair<QString, QString>> cases{
            {"en", "English"}, {"spa", "Spanish"}, {"fra", "French"}, {"deu", "German"}, {"ita", "Italian"},
            {"por", "Portuguese"}, {"rus", "Russian"}, {"jpn", "Japanese"}, {"kor", "Korean"}, {"chi", "Chinese"},
            {"zho", "Chinese"}, {"ara", "Arabic"}, {"hin", "Hindi"}, {"tur", "Turkish"}, {"pol", "Polish"},
            {"dut", "Dutch"}, {"swe", "Swedish"}, {"nor", "Norwegian"}, {"dan", "Danish"}, {"fin", "Finnish"},
            {"tha", "Thai"}, {"vie", "Vietnamese"}, {"ind", "Indonesian"}, {"may", "Malay"}, {"msa", "Malay"},
            {"heb", "Hebrew"}, {"gre", "Greek"}, {"ell", "Greek"}, {"cze", "Czech"}, {"hun", "Hungarian"},
            {"rum", "Romanian"}, {"ron", "Romanian"}, {"ukr", "Ukrainian"}, {"UND", "Unknown"}};
        for (const auto &[code, name] : cases)
            QCOMPARE(TrackInfo::languageToDisplayName(code), name);
    }

    // The audio list has no dividers, so a row number equals the position in the track list. The
    // selected track gets both the mark and the focus.
    void audioDialog()
    {
        QList<qint64> chosen;
        const QList<AudioTrackInfo> tracks{{0, opt("eng"), std::nullopt}, {1, opt("fre"), opt("VF")}};
        const TrackDialogSpec spec = AudioTrackDialog::build(tracks, 1, [&](qint64 i) { chosen << i; });
        QCOMPARE(spec.title, QStringLiteral("Audio Track"));
        QCOMPARE(spec.icon, QStringLiteral("audiotrack"));
        QCOMPARE(rows(spec), (QStringList{"English|||", "VF||sel|focus"}));
        // -1 (no selected track) marks and focuses nothing.
        QCOMPARE(rows(AudioTrackDialog::build(tracks, -1, {})), (QStringList{"English|||", "VF|||"}));
        // A number past the list marks nothing either.
        QCOMPARE(rows(AudioTrackDialog::build(tracks, 7, {})), (QStringList{"English|||", "VF|||"}));
        QVERIFY(AudioTrackDialog::build({}, 0, {}).entries.isEmpty());

        TrackDialogController dialog;
        QSignalSpy closed(&dialog, &TrackDialogController::closed);
        QStringList order;
        // The spy only counts the signal. This connection writes to the same list as the track
        // callback, which makes their order visible.
        connect(&dialog, &TrackDialogController::closed, this, [&] { order << QStringLiteral("closed"); });
        dialog.open(AudioTrackDialog::build(tracks, 0, [&](qint64 i) { order << QString::number(i); }));
        QVERIFY(dialog.shown());
        QCOMPARE(dialog.autofocusRow(), 0);
        dialog.activate(1);
        QCOMPARE(order, (QStringList{"1", "closed"})); // the callback first, then the close
        QVERIFY(!dialog.shown());
        QCOMPARE(closed.size(), 1);
    }

    // Expected rows for the two tracks built in subtitleDialog(). The tracks start after the last
    // divider: at row 6 without an external file and at row 7 with one, because the single Load
    // row becomes two rows.
    void subtitleDialog_data()
    {
        QTest::addColumn<qint64>("selected");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        const QString adjust = QStringLiteral("Adjust Size & Position|Customize subtitle appearance||");
        const QString load = QStringLiteral("Load External SRT|Load subtitles from file||");
        QTest::newRow("off") << qint64(-1) << false << QString()
                             << QStringList{adjust, "-", load, "-", "Off|Disable subtitles|sel|focus", "-",
                                            "English|||", "Forced|||"};
        QTest::newRow("second track") << qint64(1) << false << QString()
                                      << QStringList{adjust, "-", load, "-", "Off|Disable subtitles||", "-",
                                                     "English|||", "Forced||sel|focus"};
        // An external file takes the mark from the tracks: track 0 is passed as selected, yet its
        // row stays bare. The external row is marked without getting the focus.
        QTest::newRow("external, named") << qint64(0) << true << "movie.en.srt"
                                         << QStringList{adjust, "-", "External SRT|movie.en.srt|sel|",
                                                        "Remove External SRT|Stop using external subtitles||",
                                                        "-", "Off|Disable subtitles||", "-", "English|||",
                                                        "Forced|||"};
        // Without a name the second text is "Loaded". Off stays unmarked although no track is
        // selected, since the external file is in use.
        QTest::newRow("external, unnamed, off") << qint64(-1) << true << QString()
                                                << QStringList{adjust, "-", "External SRT|Loaded|sel|",
                                                               "Remove External SRT|Stop using external subtitles||",
                                                               "-", "Off|Disable subtitles||", "-", "English|||",
                                                               "Forced|||"};
    }

    void subtitleDialog()
    {
        QFETCH(qint64, selected);
        QFETCH(bool, external);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        SubtitleTrackDialog::Params p;
        p.tracks = {{0, opt("eng"), std::nullopt, false, false}, {1, opt("eng"), opt("Forced"), false, false}};
        p.selectedIndex = selected;
        p.hasExternalSrt = external;
        // An empty name leaves the field untouched, so the unnamed case tests a name that was not
        // given rather than an empty one.
        if (!name.isEmpty())
            p.externalSrtName = name;
        const TrackDialogSpec spec = SubtitleTrackDialog::build(p);
        QCOMPARE(spec.title, QStringLiteral("Subtitles"));
        QCOMPARE(spec.icon, QStringLiteral("closed_caption"));
        QCOMPARE(rows(spec), expected);
    }

    // Rows with one track and no external file: 0 adjust, 2 load, 4 off, 6 the track, with
    // dividers at 1, 3 and 5. Callbacks and the closed signal share one list, so a comparison
    // checks both what ran and in which order.
    void subtitleEntriesAct()
    {
        QStringList calls;
        SubtitleTrackDialog::Params p;
        p.tracks = {{0, opt("eng"), std::nullopt, false, false}};
        // Off arrives as nullopt and the first track as 0, so a receiver can tell the two apart.
        // The log writes them as "off" and "0".
        p.onTrackSelected = [&](std::optional<qint64> i) { calls << (i ? QString::number(*i) : QStringLiteral("off")); };
        p.onAdjustSubtitles = [&] { calls << QStringLiteral("adjust"); };
        p.onLoadExternalSrt = [&] { calls << QStringLiteral("load"); };
        p.onRemoveExternalSrt = [&] { calls << QStringLiteral("remove"); };
        TrackDialogController dialog;
        connect(&dialog, &TrackDialogController::closed, this, [&] { calls << QStringLiteral("closed"); });

        // Adjust only runs its callback (the screen closes the dialog itself).
        dialog.open(SubtitleTrackDialog::build(p));
        dialog.activate(0);
        QCOMPARE(calls, QStringList{"adjust"});
        QVERIFY(dialog.shown());
        // Load closes first, then calls.
        calls.clear();
        dialog.activate(2);
        QCOMPARE(calls, (QStringList{"closed", "load"}));
        // Off and a track call first, then close.
        calls.clear();
        dialog.open(SubtitleTrackDialog::build(p));
        dialog.activate(4);
        QCOMPARE(calls, (QStringList{"off", "closed"}));
        calls.clear();
        dialog.open(SubtitleTrackDialog::build(p));
        dialog.activate(6);
        QCOMPARE(calls, (QStringList{"0", "closed"}));
        // Dividers do nothing.
        calls.clear();
        dialog.open(SubtitleTrackDialog::build(p));
        dialog.activate(1);
        QVERIFY(calls.isEmpty());
        // External: the "External SRT" entry does nothing, remove closes then calls.
        p.hasExternalSrt = true;
        // This replaces the spec of a dialog that is still up, since the divider did not close it.
        // The log stays empty up to the next check, so opening over a shown dialog sends no closed
        // signal.
        dialog.open(SubtitleTrackDialog::build(p));
        QCOMPARE(dialog.autofocusRow(), -1); // shown selected, not focused
        dialog.activate(2);
        QVERIFY(calls.isEmpty());
        QVERIFY(dialog.shown());
        dialog.activate(3);
        QCOMPARE(calls, (QStringList{"closed", "remove"}));
    }

    // Row 0 is Auto, row 1 a divider, and track n sits in row n + 2. While Auto is on it takes the
    // mark, whatever track number is passed as selected.
    void qualityDialog()
    {
        QList<QPair<qint64, bool>> chosen;
        const QList<VideoTrackInfo> tracks{{0}, {1}};
        const auto select = [&](qint64 i, bool isAuto) { chosen.append({i, isAuto}); };
        TrackDialogSpec spec = VideoQualityDialog::build(tracks, 1, select, true);
        QCOMPARE(spec.title, QStringLiteral("Video Quality"));
        QCOMPARE(spec.icon, QStringLiteral("high_quality"));
        QCOMPARE(rows(spec), (QStringList{"Auto|Adjust based on network|sel|focus", "-", "Track 1|||", "Track 2|||"}));
        spec = VideoQualityDialog::build(tracks, 1, select, false);
        QCOMPARE(rows(spec), (QStringList{"Auto|Adjust based on network||", "-", "Track 1|||", "Track 2||sel|focus"}));
        QCOMPARE(rows(VideoQualityDialog::build({}, -1, select, false)), (QStringList{"Auto|Adjust based on network||", "-"}));
        // onTap is called straight from the spec, without a controller. This spec was built with
        // Auto off; row 0 reports -1 with true, and row 3 reports track 1 with false.
        spec.entries.at(0).onTap();
        spec.entries.at(3).onTap();
        QCOMPARE(chosen, (QList<QPair<qint64, bool>>{{-1, true}, {1, false}}));
    }

    // prepareTraps() returns the entries with flags that hold Up at the first tile and Down at the
    // last. Dividers keep their places in the result but do not count as first or last.
    void traps()
    {
        const auto tile = [](const char *t) {
            TrackDialogEntry e;
            e.title = QString::fromLatin1(t);
            return e;
        };
        // One entry: both traps.
        auto one = TrackDialogFrame::prepareTraps({TrackDialogEntry::divider(), tile("a"), TrackDialogEntry::divider()});
        QVERIFY(one.at(1).trapUp && one.at(1).trapDown);
        QVERIFY(!one.at(0).trapUp && !one.at(2).trapDown); // dividers never trapped
        // Several: first up, last down; what callers passed is replaced at the ends only.
        TrackDialogEntry preset = tile("b");
        preset.trapDown = true;
        TrackDialogEntry lastPreset = tile("d");
        lastPreset.trapUp = true;
        auto many = TrackDialogFrame::prepareTraps({tile("a"), TrackDialogEntry::divider(), preset, tile("c"), lastPreset});
        QVERIFY(many.at(0).trapUp && !many.at(0).trapDown);
        QVERIFY(many.at(2).trapDown); // kept
        QVERIFY(!many.at(3).trapUp && !many.at(3).trapDown);
        // The trapUp set by the caller is gone: at the last tile both flags are set anew, while
        // the tile in the middle kept its own.
        QVERIFY(many.at(4).trapDown && !many.at(4).trapUp);
        QVERIFY(TrackDialogFrame::prepareTraps({}).isEmpty());
        QCOMPARE(TrackDialogFrame::prepareTraps({TrackDialogEntry::divider()}).size(), 1);
    }

    // The return value tells whether the dialog used up the key; false lets it go on to normal
    // focus movement. The entries below set no trap flags, so the traps met at rows 0 and 2 come
    // from the controller.
    void entryKeys()
    {
        TrackDialogController dialog;
        int taps = 0;
        TrackDialogSpec spec;
        for (int i = 0; i < 3; ++i) {
            TrackDialogEntry e;
            e.title = QString::number(i);
            e.onTap = [&taps] { ++taps; };
            e.close = TrackDialogEntry::Close::After;
            spec.entries << e;
        }
        dialog.open(spec);
        QVERIFY(dialog.handleEntryKey(0, Qt::Key_Up, false, false));     // trapped
        QVERIFY(!dialog.handleEntryKey(0, Qt::Key_Down, false, false));  // passes on (directional move)
        QVERIFY(!dialog.handleEntryKey(1, Qt::Key_Up, false, false));
        QVERIFY(dialog.handleEntryKey(2, Qt::Key_Down, false, false));   // trapped
        QVERIFY(dialog.handleEntryKey(1, Qt::Key_Space, false, true));   // a held key acts once
        // The call above returned true, yet no tap ran: a repeat is swallowed instead of being
        // passed on.
        QCOMPARE(taps, 0);
        QVERIFY(dialog.handleEntryKey(1, Qt::Key_Return, false, false));
        QCOMPARE(taps, 1);
        QVERIFY(!dialog.shown()); // the entry closes after its callback
        // Back closes without a callback.
        dialog.open(spec);
        // Escape goes to the frame handler, which takes no row, so no entry's callback is
        // involved.
        QVERIFY(dialog.handleFrameKey(Qt::Key_Escape, false, false));
        QVERIFY(!dialog.shown());
        QCOMPARE(taps, 1);
        QVERIFY(!dialog.handleFrameKey(Qt::Key_Escape, false, false)); // nothing shown
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included below it for
// the class to link.
QM_TEST_CLASS(TestTrackDialogs)
#include "tst_track_dialogs.moc"
