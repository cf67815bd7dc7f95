// The settings page's controller without a window, on the running application's services
// (catalogue file, preferences, accounts made by real sign-ins against the fake provider):
// texts, rows with and without a profile, the choice dialog, every row's write, keys, refresh,
// parental switch and PIN change, storage figures and Clear Cache, logout, update check.
#include "../user/user_fixture.h"

#include "core/services/animation/animation_service.h"
#include "core/services/theme/theme_service.h"
#include "presentation/screens/settings/settings_screen_state.h"
#include "presentation/screens/settings/settings_storage.h"
#include "presentation/screens/settings/settings_texts.h"
#include "presentation/widgets/parental/pin_dialog_controller.h"
#include "presentation/widgets/parental/pin_hash.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "multi_test.h"

using namespace UserTest;
using Page = SettingsScreenState;

namespace {

// Walks tile numbers rather than layout: for each index it searches every cell of every section
// and takes the key of the cell carrying that index. The result is therefore in focus order,
// whatever columns the current view size produces.
QStringList tileKeys(const Page &page)
{
    QStringList keys;
    // The loop below looks only inside sections, and the account block is not a row of one, so its
    // key is put in front by hand.
    if (page.hasAccount())
        keys << QStringLiteral("account");
    for (int i = 0; i < page.tileCount(); ++i) {
        for (const QVariant &section : page.sections()) {
            for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList()) {
                for (const QVariant &cell : row.toList()) {
                    // The null check matters for tile 0. An empty cell turns into an empty map,
                    // whose missing "index" reads as 0, so without the check the gap beside the
                    // last row of a pair would match i == 0 and add an empty key.
                    if (cell.toMap().value(QStringLiteral("index")).toInt() == i && !cell.isNull())
                        keys << cell.toMap().value(QStringLiteral("key")).toString();
                }
            }
        }
    }
    return keys;
}

// The rows of a section: each a list of keys ("" for an empty cell).
QList<QStringList> sectionRows(const Page &page, const QString &title)
{
    QList<QStringList> rows;
    for (const QVariant &section : page.sections()) {
        const QVariantMap map = section.toMap();
        // Titles are compared exactly and a section that is absent yields an empty list, so a
        // misspelt title in a test shows up as a wrong row count, not as an error here.
        if (map.value(QStringLiteral("title")).toString() != title)
            continue;
        for (const QVariant &row : map.value(QStringLiteral("rows")).toList()) {
            QStringList keys;
            for (const QVariant &cell : row.toList())
                keys << (cell.isNull() ? QString() : cell.toMap().value(QStringLiteral("key")).toString());
            rows << keys;
        }
    }
    return rows;
}

// Adds up the database's bytes independently of SettingsStorage, so the two can be compared.
// SQLite in write-ahead mode keeps data in "-wal" and "-shm" beside the main file;
// QFileInfo::size() gives 0 for a file that does not exist, so absent ones add nothing.
qint64 fileSum(const QString &path)
{
    qint64 sum = 0;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        sum += QFileInfo(path + suffix).size();
    return sum;
}

} // namespace

// Each test prepares its account and database in the scene first, then calls makePage() and drives
// the page through taps and keys. Results are read back from the page's texts, the services or the
// database itself. Work that runs as a coroutine is awaited through waitFor() or
// fake::awaitResult(), which keep the event loop turning.
class TestSettingsLogic : public QObject {
    Q_OBJECT

    UserScene s;
    // Held by pointer because some tests destroy the page halfway or replace it by one with other
    // dependencies. It works on the services owned by s, so it has to be gone before s.stop().
    std::unique_ptr<Page> page;
    // One folder for the whole test object, unlike the scene, which starts anew each time; init()
    // has to empty it.
    QTemporaryDir cacheDir;
    // The PIN dialog's answers, taken in order (none: cancelled).
    QList<std::optional<QString>> pinAnswers;
    // Mode and stored hash of each PIN request, oldest first. Tests also wait on its size to learn
    // that the page has reached the point of asking.
    QList<QPair<int, QString>> pinAsked;

    // Runs the event loop until the condition holds, so timers, replies and coroutines go on
    // meanwhile. It returns false after 15 seconds, which is why callers wrap it in QVERIFY.
    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 15000); }

    // Starts from the real services and replaces just what a test must control: time, the cache
    // folders, the PIN dialog and the focus registration. The lambdas capture this, so a page made
    // from them must not outlive the test object.
    Page::Dependencies deps()
    {
        Page::Dependencies d = Page::fromServices(s.services.get());
        d.clock = [this] { return s.clock->now(); };
        // The page gets its timers from the same clock it reads the time from, so the two cannot
        // drift apart. Converting to shared_ptr<void> hides the timer's type but keeps its
        // deleter, so dropping the handle still destroys a HomeTimer properly.
        d.oneShot = [this](int ms, std::function<void()> fire) -> std::shared_ptr<void> {
            return std::shared_ptr<HomeTimer>(s.clock->singleShot(ms, std::move(fire)));
        };
        d.cacheDir = cacheDir.path();
        d.imageCacheDir = cacheDir.filePath(QStringLiteral("images"));
        // Stands in for the PIN dialog. It takes its arguments by value, so they are copied into
        // the coroutine frame, and it records the request before answering, so a test that sees
        // the entry knows what was asked.
        d.askPin = [this](int mode, QString hash) -> QCoro::Task<std::optional<QString>> {
            pinAsked.append({mode, hash});
            // Three kinds of answer are used: nullopt for a dialog that was cancelled or not
            // passed, an empty string for a PIN that was verified, and a hash for a PIN newly set
            // or changed. An answer is used up once given, so a second request with nothing queued
            // counts as cancelled.
            co_return pinAnswers.isEmpty() ? std::nullopt : pinAnswers.takeFirst();
        };
        // Keys are handed to the page directly by these tests, so it need not take part in focus
        // handling.
        d.registerFocusScope = false;
        return d;
    }
    // The size is set before start() because it decides the layout: 1920 x 1080 gives the paired
    // columns that most row checks expect. Tests that need an account sign in before calling this,
    // so the first layout already includes it.
    void makePage()
    {
        page = std::make_unique<Page>(deps());
        page->setViewSize(1920, 1080);
        page->start();
    }
    // A full keystroke, neither half an auto-repeat. Both halves are needed because the page acts
    // on some keys at the press and on others at the release: moving focus happens at the press,
    // leaving by Escape at the release.
    void click(int key)
    {
        page->keyPressed(key, false);
        page->keyReleased(key, false);
    }
    void focus(const QString &key)
    {
        const int index = page->indexOf(key);
        QVERIFY2(index >= 0, qPrintable(key));
        page->tapTile(index); // a tap focuses and selects; used here only on rows whose select is wanted
    }
    // Gives an empty string while the bar is hidden, so "no message" and a message's text can be
    // checked the same way. A test expecting a second message has to hide the bar first, or the
    // wait for a non-empty text ends at once on the old one.
    QString snack() const { return page->snackBar()->isVisible() ? page->snackBar()->text() : QString(); }
    QVariantMap tile(const QString &key) const { return page->tile(key); }

private slots:
    // QtTest calls this before each test function and, for texts(), before each data row. Answers
    // left unused by one test would otherwise be handed to the next one's PIN requests.
    void init()
    {
        s.start();
        pinAnswers.clear();
        pinAsked.clear();
        // Files left by one test would be counted in another's cache figures. Folders and files
        // are told apart because QFile::remove() does not delete a directory.
        for (const QString &name : QDir(cacheDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFileInfo(cacheDir.filePath(name)).isDir() ? (void)QDir(cacheDir.filePath(name)).removeRecursively()
                                                       : (void)QFile::remove(cacheDir.filePath(name));
    }
    // QtTest calls this after a failed test as well, so a page left over by an early return is
    // also destroyed here, before the services it uses are stopped.
    void cleanup()
    {
        page.reset();
        s.stop();
    }

    // The functions under test are called while the table is built; texts() then only compares two
    // strings. Each row is named after its input, so a failure points at the value.
    void texts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        using namespace SettingsTexts;
        QTest::newRow("999") << formatBytes(999) << QStringLiteral("999 B");
        // Units step by 1000, not 1024, and KB has no decimals: 1536 / 1000 = 1.536, which is
        // rounded to 2.
        QTest::newRow("1536") << formatBytes(1536) << QStringLiteral("2 KB");
        // From MB upwards there are two decimals: 1234567 / 1000000 = 1.23. Steps of 1024 would
        // give 1.18 here.
        QTest::newRow("1234567") << formatBytes(1234567) << QStringLiteral("1.23 MB");
        QTest::newRow("5e9") << formatBytes(5000000000LL) << QStringLiteral("5.00 GB");
        // TB is the largest unit, so 10^15 bytes stay 1000.00 TB instead of moving on to another
        // one.
        QTest::newRow("1e15") << formatBytes(1000000000000000LL) << QStringLiteral("1000.00 TB");
        QTest::newRow("0") << formatBytes(0) << QStringLiteral("0 B");
        QTest::newRow("+30") << formatTimeOffset(30) << QStringLiteral("+30m");
        QTest::newRow("-30") << formatTimeOffset(-30) << QStringLiteral("-30m");
        // The sign is written once, in front of the hours, and the rest is split without it: 90 =
        // 1 h + 30 min. A plain division and remainder of -90 would put a minus on both parts.
        QTest::newRow("-90") << formatTimeOffset(-90) << QStringLiteral("-1h 30m");
        QTest::newRow("+90") << formatTimeOffset(90) << QStringLiteral("+1h 30m");
        // A remainder of zero drops the minutes, so 120 gives "+2h" and not "+2h 0m".
        QTest::newRow("+120") << formatTimeOffset(120) << QStringLiteral("+2h");
        QTest::newRow("-60") << formatTimeOffset(-60) << QStringLiteral("-1h");
        QTest::newRow("0 offset") << formatTimeOffset(0) << QStringLiteral("No offset");
        QTest::newRow("45") << formatTimeOffset(45) << QStringLiteral("+45m");
        // The subtitle keeps plain minutes and always carries a sign, zero included, while
        // formatTimeOffset() has words of its own for zero.
        QTest::newRow("subtitle 0") << timeOffsetSubtitle(0) << QStringLiteral("Adjust EPG times (+0 min)");
        QTest::newRow("subtitle -30") << timeOffsetSubtitle(-30) << QStringLiteral("Adjust EPG times (-30 min)");
        QTest::newRow("eng") << languageDisplayName(QStringLiteral("eng")) << QStringLiteral("English");
        // A code without a known name comes back unchanged, so a stored language outside the table
        // still shows something.
        QTest::newRow("unknown") << languageDisplayName(QStringLiteral("xyz")) << QStringLiteral("xyz");
        // Day before month and no leading zeros: the date is 5 March 2025.
        QTest::newRow("date") << formatDate(QDate(2025, 3, 5)) << QStringLiteral("5/3/2025");
        QTest::newRow("version") << versionWithoutBuild(QStringLiteral("1.2.2+16")) << QStringLiteral("1.2.2");
    }
    void texts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The page has to work with nobody signed in: rows that need a profile are left out of the
    // layout altogether, not shown disabled.
    void withoutAProfile()
    {
        makePage();
        QVERIFY(!page->hasAccount());
        // indexOf() answers -1 for a key that is not on the page, which is how the tests check
        // that a row is absent.
        QCOMPARE(page->indexOf(QStringLiteral("diagnose")), -1);
        // With the diagnosis row missing, two tiles remain and fill one pair. With a profile there
        // is a second row; theAccountBlock() checks that.
        QCOMPARE(sectionRows(*page, QStringLiteral("Network")),
                 (QList<QStringList>{{QStringLiteral("streamFormat"), QStringLiteral("reconnect")}}));
        // Written through the service, not by a tap, and read from the tile in the next line
        // without waiting: the page follows outside changes at once. The switch being on is not
        // enough for "Change PIN", which also needs a profile.
        s.services->settings()->setParentalControlEnabled(true);
        QCOMPARE(tile(QStringLiteral("parental")).value(QStringLiteral("checked")).toBool(), true);
        QCOMPARE(page->indexOf(QStringLiteral("changePin")), -1);
        // Paired sections: nine playback rows end with the on-demand engine beside an empty cell.
        const QList<QStringList> playback = sectionRows(*page, QStringLiteral("Video Playback"));
        // Nine tiles in pairs make five rows, the fifth with one tile and one gap.
        QCOMPARE(playback.size(), 5);
        QCOMPARE(playback.last(), (QStringList{QStringLiteral("vodEngine"), QString()}));
        // This section is laid out singly even in the wide view: its rows hold one key and no
        // empty cell, unlike the last playback row above.
        QCOMPARE(sectionRows(*page, QStringLiteral("System")),
                 (QList<QStringList>{{QStringLiteral("clearCache")}, {QStringLiteral("about")}}));
        QCOMPARE(tile(QStringLiteral("refresh")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Sync your content"));
        QCOMPARE(tile(QStringLiteral("about")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Version 1.2.2"));
        // Portrait: one column.
        page->setViewSize(800, 1280);
        // The same nine tiles now take one row each, and no gap is added. The page lays itself out
        // again on setViewSize() alone, without another start().
        QCOMPARE(sectionRows(*page, QStringLiteral("Video Playback")).size(), 9);
        QCOMPARE(sectionRows(*page, QStringLiteral("Video Playback")).first().size(), 1);
        QCOMPARE(page->sections().first().toMap().value(QStringLiteral("header")).toString(), QStringLiteral("PLAYLIST & SYNC"));
    }

    // Checks what a signed-in profile adds to the page, then switches to a playlist account while
    // the page is open.
    void theAccountBlock()
    {
        // Midday leaves room on both sides: a shift of a few hours on the way through the provider
        // and the database would not change the day that is shown.
        const QDateTime expiry(QDate(2027, 12, 31), QTime(12, 0));
        s.setAccount(QStringLiteral("Active"), expiry);
        QVERIFY(!s.signInXtream(QStringLiteral("Main")).isEmpty());
        makePage();
        QVERIFY(page->hasAccount());
        QCOMPARE(page->account().value(QStringLiteral("typeText")).toString(), QStringLiteral("XtreamCodes Account"));
        QCOMPARE(page->account().value(QStringLiteral("expiryText")).toString(), QStringLiteral("Expires: 31/12/2027"));
        QCOMPARE(page->focusedKey(), QStringLiteral("account"));
        // Greater than 0, not just found: the account block in front takes the first place.
        QVERIFY(page->indexOf(QStringLiteral("diagnose")) > 0);
        // Three tiles in pairs: one full row, and one holding a single tile and a gap.
        QCOMPARE(sectionRows(*page, QStringLiteral("Network")).size(), 2);
        // Diagnose opens the connection diagnosis of the profile (its internet step kept on
        // loopback).
        s.services->preferences()->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        // The preferences are handed over before the tap, because the tap opens the diagnosis
        // immediately and the loopback host has to be in place by then.
        page->diagnosis()->setPreferences(s.services->preferences());
        page->tapTile(page->indexOf(QStringLiteral("diagnose")));
        QVERIFY(page->diagnosis()->isOpen());
        QCOMPARE(page->diagnosis()->target().serverUrl, s.base());
        QVERIFY(page->diagnosis()->target().isXtream);
        page->diagnosis()->close();

        QVERIFY(!s.signInPlaylist(QStringLiteral("List")).isEmpty());
        // The page built for the first account has to follow the change by itself. The new account
        // reaches it through the event loop, hence the repeated comparison; once the type has
        // changed, the expiry text must already be empty as well.
        QTRY_COMPARE(page->account().value(QStringLiteral("typeText")).toString(), QStringLiteral("M3U Playlist"));
        QCOMPARE(page->account().value(QStringLiteral("expiryText")).toString(), QString());
    }

    void diagnosisOfAPlaylistFileChecksOnlyTheInternet()
    {
        // A playlist read from a file has no server: the internet is checked, and the last step
        // says there is no server (no public page is probed in its place).
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.m3u"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n#EXTINF:-1,One\nhttp://tv.example/1.ts\n");
        file.close();
        QVERIFY(*fake::awaitResult(s.users()->loginWithM3u(QStringLiteral("File"), std::nullopt, std::nullopt, path)).value);
        makePage();
        s.services->preferences()->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        // Were the fallback page probed, it would be this loopback address (nothing listens).
        s.services->preferences()->setString(DiagnosisSettings::kFallbackUrlKey, QStringLiteral("http://127.0.0.1:9/"));
        page->diagnosis()->setPreferences(s.services->preferences());
        page->tapTile(page->indexOf(QStringLiteral("diagnose")));
        QVERIFY(page->diagnosis()->isOpen());
        QCOMPARE(page->diagnosis()->headerText(), QStringLiteral("Diagnosing Internet..."));
        QVERIFY(!page->diagnosis()->target().hasServer);
        QCOMPARE(page->diagnosis()->target().serverUrl, QString());
        // The steps run one after the other in the event loop. The limit is raised to 20 seconds
        // from QTRY_VERIFY's usual five to leave room for the internet step.
        QTRY_VERIFY_WITH_TIMEOUT(page->diagnosis()->isCompleted(), 20000);
        const DiagnosisSteps &steps = page->diagnosis()->stepList();
        QCOMPARE(steps.size(), 2);
        QCOMPARE(steps.at(0).id, QStringLiteral("internet"));
        QCOMPARE(steps.at(0).status, DiagnosisStatus::Success);
        QCOMPARE(steps.at(1).id, QStringLiteral("server"));
        // Having no server is not counted as a failure: the step ends in success and its message
        // carries the explanation, so the header can be a success too.
        QCOMPARE(steps.at(1).status, DiagnosisStatus::Success);
        QCOMPARE(steps.at(1).resultMessage, std::optional<QString>(DiagnosisService::kNoServerMessage));
        QCOMPARE(page->diagnosis()->headerKind(), QStringLiteral("success"));
        page->diagnosis()->close();
    }

    void choicesLabelsAndWrites()
    {
        makePage();
        SettingsService *settings = s.services->settings();
        // Seek: every label, focus on the ticked entry, no wrap, select writes, back changes nothing.
        page->tapTile(page->indexOf(QStringLiteral("seek")));
        QVERIFY(page->isChoiceOpen());
        QCOMPARE(page->choiceTitle(), QStringLiteral("Seek Duration"));
        QCOMPARE(page->choiceLabels(), (QStringList{"5 seconds", "10 seconds", "15 seconds", "30 seconds"}));
        // Entry 1, "10 seconds", is the default in a fresh preferences file, and the focus starts
        // on the ticked entry, not at the top.
        QCOMPARE(page->choiceTicked(), 1);
        QCOMPARE(page->choiceFocused(), 1);
        // The first Up goes from entry 1 to 0, the second has nowhere to go and must not jump to
        // entry 3.
        click(Qt::Key_Up);
        click(Qt::Key_Up);
        QCOMPARE(page->choiceFocused(), 0);
        // Closed with the focus on "5 seconds": moving the focus alone must not write anything, so
        // 10 seconds stay stored.
        click(Qt::Key_Escape);
        QVERIFY(!page->isChoiceOpen());
        QCOMPARE(settings->settings().seekDuration, Settings::SeekDuration::Seconds10);
        page->tapTile(page->indexOf(QStringLiteral("seek")));
        // From entry 1 the first two presses reach entry 3, the last; the other three must leave
        // it there and not wrap to the top.
        for (int i = 0; i < 5; ++i)
            click(Qt::Key_Down);
        QCOMPARE(page->choiceFocused(), 3);
        click(Qt::Key_Return);
        QVERIFY(!page->isChoiceOpen());
        QCOMPARE(settings->settings().seekDuration, Settings::SeekDuration::Seconds30);
        QCOMPARE(tile(QStringLiteral("seek")).value(QStringLiteral("value")).toString(), QStringLiteral("30 seconds"));

        // The labels of the other enumerations.
        const QList<QPair<QString, QStringList>> lists{
            {QStringLiteral("preBuffer"), {"2 seconds", "5 seconds", "10 seconds"}},
            {QStringLiteral("playbackBuffer"), {"30 seconds", "60 seconds", "2 minutes"}},
            {QStringLiteral("aspectRatio"), {"Auto", "Fit", "Fill"}},
            {QStringLiteral("streamFormat"), {"TS", "HLS"}},
            {QStringLiteral("epgRefresh"), {"Never", "Daily", "Weekly"}},
            {QStringLiteral("interfaceScale"), {"XXS", "Extra Small", "Small", "Normal", "Large", "Extra Large", "XXL"}},
            {QStringLiteral("theme"), {"Midnight", "Obsidian", "Aurora", "Arctic", "Ember", "Forest", "Ocean", "Royal"}},
            {QStringLiteral("animationSpeed"), {"Disabled", "Fast", "Normal", "Slow"}},
            {QStringLiteral("liveEngine"), {"MPV"}},
            {QStringLiteral("vodEngine"), {"MPV"}},
            {QStringLiteral("epgOffset"), {"-2h", "-1h", "-30m", "No offset", "+30m", "+1h", "+2h"}},
        };
        // Every list is opened, compared and closed without choosing, so the stored defaults stay
        // as they are. A ticked entry of 0 or more shows that the default is one of the values
        // offered.
        for (const auto &[key, labels] : lists) {
            page->tapTile(page->indexOf(key));
            QVERIFY2(page->isChoiceOpen(), qPrintable(key));
            QCOMPARE(page->choiceLabels(), labels);
            QVERIFY2(page->choiceTicked() >= 0, qPrintable(key));
            page->closeChoice();
        }

        // Guide offset: a stored value outside the list shows by its label, nothing ticked.
        settings->setEpgTimeOffset(45);
        QCOMPARE(tile(QStringLiteral("epgOffset")).value(QStringLiteral("value")).toString(), QStringLiteral("+45m"));
        QCOMPARE(tile(QStringLiteral("epgOffset")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Adjust EPG times (+45 min)"));
        page->tapTile(page->indexOf(QStringLiteral("epgOffset")));
        // 45 minutes is not among the seven offsets offered, so no entry is ticked, and the focus
        // falls back to the first one to keep the dialog usable by keys.
        QCOMPARE(page->choiceTicked(), -1);
        QCOMPARE(page->choiceFocused(), 0);
        // Entry 1 of the offsets is "-1h", stored as -60 minutes.
        page->chooseOption(1);
        QCOMPARE(settings->settings().epgTimeOffsetMinutes, -60);

        // Languages: none stored, then "eng", then back to the system default (the key goes).
        QCOMPARE(tile(QStringLiteral("subtitleLanguage")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Off"));
        // With nothing stored the two texts of the subtitle row differ: the subtitle says "Off",
        // the value "System default". Once a language is chosen, the subtitle shows the stored
        // code and the value its name.
        QCOMPARE(tile(QStringLiteral("subtitleLanguage")).value(QStringLiteral("value")).toString(), QStringLiteral("System default"));
        QCOMPARE(tile(QStringLiteral("audioLanguage")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("System default"));
        page->tapTile(page->indexOf(QStringLiteral("subtitleLanguage")));
        QCOMPARE(page->choiceLabels().size(), 14);
        // Entry 0 is the system default and is ticked because nothing is stored; entry 1 is "eng".
        QCOMPARE(page->choiceTicked(), 0);
        page->chooseOption(1);
        QCOMPARE(tile(QStringLiteral("subtitleLanguage")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("eng"));
        QCOMPARE(tile(QStringLiteral("subtitleLanguage")).value(QStringLiteral("value")).toString(), QStringLiteral("English"));
        QVERIFY(s.services->preferences()->contains(QStringLiteral("settings_preferred_subtitle_lang")));
        page->tapTile(page->indexOf(QStringLiteral("subtitleLanguage")));
        page->chooseOption(0);
        QVERIFY(!s.services->preferences()->contains(QStringLiteral("settings_preferred_subtitle_lang")));
        QVERIFY(!settings->settings().preferredSubtitleLanguage);
    }

    // Changes the rows through the page, then reads the preferences file with newly made services,
    // so a value that had only reached memory would be noticed.
    void everyRowIsStoredAndSurvivesARestart()
    {
        makePage();
        // The option is a position in the dialog's list, not a value: seek with 0 means "5
        // seconds", guide offset with 6 means "+2h". Reordering a list changes what these calls
        // store.
        auto choose = [this](const QString &key, int option) {
            page->tapTile(page->indexOf(key));
            page->chooseOption(option);
        };
        choose(QStringLiteral("preBuffer"), 2);
        choose(QStringLiteral("playbackBuffer"), 2);
        choose(QStringLiteral("aspectRatio"), 2);
        choose(QStringLiteral("audioLanguage"), 3);
        choose(QStringLiteral("subtitleLanguage"), 4);
        choose(QStringLiteral("seek"), 0);
        choose(QStringLiteral("streamFormat"), 1);
        choose(QStringLiteral("epgRefresh"), 2);
        choose(QStringLiteral("epgOffset"), 6);
        choose(QStringLiteral("interfaceScale"), 5);
        choose(QStringLiteral("theme"), 3);
        choose(QStringLiteral("animationSpeed"), 3);
        choose(QStringLiteral("liveEngine"), 0);
        // Toggles: selecting a row that is on calls the setter with off.
        const QStringList toggles{QStringLiteral("hardwareAcceleration"), QStringLiteral("reconnect"), QStringLiteral("hideAdult"),
                                  QStringLiteral("startOnLastChannel"), QStringLiteral("highQualityImages"),
                                  QStringLiteral("pageTransitions"), QStringLiteral("listAnimations"), QStringLiteral("reduceMotion")};
        // Remembers how each toggle stood, so the checks further down expect the opposite without
        // repeating the defaults.
        QHash<QString, bool> before;
        for (const QString &key : toggles) {
            before[key] = tile(key).value(QStringLiteral("checked")).toBool();
            page->tapTile(page->indexOf(key));
            // The tile has to show the new state right after the tap; there is no wait in between.
            QCOMPARE(tile(key).value(QStringLiteral("checked")).toBool(), !before[key]);
        }
        QVERIFY(!s.services->settings()->settings().hardwareAcceleration); // it was on

        // A new start reads the same values from the preferences file.
        const QVariantList sectionsBefore = page->sections();
        page.reset();
        // Makes sure the changes are in the file before a second store opens it. The running store
        // keeps its own copy in memory, which the new one cannot see.
        s.services->preferences()->flush();
        PreferencesStore reread(s.dir.filePath(QStringLiteral("preferences.json")));
        SettingsService settings(reread);
        QCOMPARE(settings.settings().preBufferDuration, Settings::PreBufferDuration::Seconds10);
        QCOMPARE(settings.settings().playbackBufferDuration, Settings::PlaybackBufferDuration::Seconds120);
        QCOMPARE(settings.settings().aspectRatio, Settings::AspectRatioMode::Fill);
        // Options 3 and 4 chosen above. The system default takes place 0, so these are the third
        // and fourth languages, stored by code and not by name.
        QCOMPARE(settings.settings().preferredAudioLanguage, std::optional<QString>(QStringLiteral("fra")));
        QCOMPARE(settings.settings().preferredSubtitleLanguage, std::optional<QString>(QStringLiteral("deu")));
        QCOMPARE(settings.settings().seekDuration, Settings::SeekDuration::Seconds5);
        QCOMPARE(settings.settings().streamFormat, Settings::StreamFormat::Hls);
        QCOMPARE(settings.settings().epgRefreshInterval, Settings::EpgRefreshInterval::Weekly);
        QCOMPARE(settings.settings().epgTimeOffsetMinutes, 120);
        QCOMPARE(settings.settings().livePlayerEngine, Settings::PlayerEngine::Mpv);
        QCOMPARE(settings.settings().hardwareAcceleration, !before[QStringLiteral("hardwareAcceleration")]);
        QCOMPARE(settings.settings().reconnectOnFailure, !before[QStringLiteral("reconnect")]);
        QCOMPARE(settings.settings().hideAdultChannels, !before[QStringLiteral("hideAdult")]);
        QCOMPARE(settings.settings().startOnLastChannel, !before[QStringLiteral("startOnLastChannel")]);
        QCOMPARE(settings.settings().highQualityImages, !before[QStringLiteral("highQualityImages")]);
        // Theme, scale and animation rows are kept by services of their own, but in the same
        // preferences file, so each is built anew on the reread store.
        ThemeService theme(reread);
        QCOMPARE(theme.currentInterfaceScale(), AppInterfaceScale::ExtraLarge);
        QCOMPARE(theme.currentTheme(), AppTheme::Arctic);
        AnimationService animation(reread);
        QCOMPARE(animation.speed(), AnimationSpeed::Slow);
        QCOMPARE(animation.enablePageTransitions(), !before[QStringLiteral("pageTransitions")]);
        QCOMPARE(animation.enableListAnimations(), !before[QStringLiteral("listAnimations")]);
        QCOMPARE(animation.reduceMotion(), !before[QStringLiteral("reduceMotion")]);
        Q_UNUSED(sectionsBefore);
    }

    // Covers focus movement, leaving by Escape or Back, and keys that arrive before start(). The
    // account is needed because its block is the top end of the walk.
    void keysWalkTheTiles()
    {
        s.setAccount(QStringLiteral("Active"), std::nullopt);
        QVERIFY(!s.signInXtream(QStringLiteral("Main")).isEmpty());
        // Gives the router one page to return to, so leaving the settings later shows as depth 2
        // going to 1.
        s.router()->go(QStringLiteral("/home"));
        makePage();
        const QStringList order = tileKeys(*page);
        QCOMPARE(order.first(), QStringLiteral("account"));
        QCOMPARE(order.last(), QStringLiteral("about"));
        // Down from the first tile reaches "About"; every step lands on a tile below.
        QStringList visited{page->focusedKey()};
        // The limit of 40 turns a focus that is stuck or going round in circles into a failed
        // comparison below, not an endless loop.
        for (int i = 0; i < 40 && page->focusedKey() != QStringLiteral("about"); ++i) {
            QVERIFY(page->keyPressed(Qt::Key_Down, false));
            page->keyReleased(Qt::Key_Down, false);
            visited << page->focusedKey();
        }
        QCOMPARE(page->focusedKey(), QStringLiteral("about"));
        // Down at the end stays; left and right there are handled and stay.
        for (int key : {Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
            // The return value says whether the key was handled. At the edges it must still be
            // true although nothing moves; an unhandled key would be left for others to act on.
            QVERIFY(page->keyPressed(key, false));
            QCOMPARE(page->focusedKey(), QStringLiteral("about"));
        }
        // Up walks back to the account block, never leaving the list.
        for (int i = 0; i < 40 && page->focusedKey() != QStringLiteral("account"); ++i)
            click(Qt::Key_Up);
        QCOMPARE(page->focusedKey(), QStringLiteral("account"));
        QVERIFY(page->keyPressed(Qt::Key_Up, false));
        QCOMPARE(page->focusedKey(), QStringLiteral("account"));
        // Down into a pair, then left and right within it only.
        click(Qt::Key_Down);
        // The first pair below the account block is "refresh" on the left and "logout" on the
        // right; Down enters it on the left.
        QCOMPARE(page->focusedKey(), QStringLiteral("refresh"));
        QVERIFY(page->keyPressed(Qt::Key_Left, false));
        QCOMPARE(page->focusedKey(), QStringLiteral("refresh"));
        QVERIFY(page->keyPressed(Qt::Key_Right, false));
        QCOMPARE(page->focusedKey(), QStringLiteral("logout"));
        // A second Right neither wraps to the left tile nor goes on to the next row.
        QVERIFY(page->keyPressed(Qt::Key_Right, false));
        QCOMPARE(page->focusedKey(), QStringLiteral("logout"));
        // Down from the right tile of a pair stays in the right column.
        click(Qt::Key_Down);
        // "playbackBuffer" is the right tile of the next pair. Coming from the left tile, Down
        // reaches "preBuffer" instead, as the last part of this test shows.
        QCOMPARE(page->focusedKey(), QStringLiteral("playbackBuffer"));

        // Escape: the press does nothing, a held key's repeats nothing, the release goes home once.
        s.router()->push(QStringLiteral("/settings"));
        QCOMPARE(s.router()->depth(), 2);
        // Leaving is armed by a real press and carried out by a real release. The repeats in
        // between, including a release marked as a repeat, have to leave the depth at 2, or
        // holding the key would leave the page early or more than once.
        QVERIFY(page->keyPressed(Qt::Key_Escape, false));
        QVERIFY(page->keyPressed(Qt::Key_Escape, true));
        QVERIFY(page->keyReleased(Qt::Key_Escape, true)); // X11 auto-repeat pair
        QVERIFY(page->keyPressed(Qt::Key_Escape, true));
        QCOMPARE(s.router()->depth(), 2);
        QVERIFY(page->keyReleased(Qt::Key_Escape, false));
        QCOMPARE(s.router()->location(), QStringLiteral("/home"));
        QCOMPARE(s.router()->depth(), 1);
        // A stray release (its press went elsewhere) does nothing.
        s.router()->push(QStringLiteral("/settings"));
        // Whether a lone release counts as handled is left open here; what must hold is the depth.
        // The earlier press was used up by its own release, so this one has none to complete.
        QVERIFY(page->keyReleased(Qt::Key_Back, false) == false || s.router()->depth() == 2);
        QCOMPARE(s.router()->depth(), 2);
        // The same release now has its own press, so Back leaves the page just as Escape does.
        page->keyPressed(Qt::Key_Back, false);
        page->keyReleased(Qt::Key_Back, false);
        QCOMPARE(s.router()->depth(), 1);

        // Keys pressed before the page's first frame keep their tile when it starts, and the
        // start brings that tile into view.
        page = std::make_unique<Page>(deps());
        // The page has its size but has not been started, so it already has tiles to move between.
        // From the account block the two presses go to "refresh" and then "preBuffer".
        page->setViewSize(1920, 1080);
        click(Qt::Key_Down);
        click(Qt::Key_Down);
        QCOMPARE(page->focusedKey(), QStringLiteral("preBuffer"));
        // Created after the key presses, so their scrolling is not counted, and before start(), so
        // a signal sent from inside start() is caught.
        QSignalSpy scrolled(page.get(), &Page::scrollToTile);
        page->start();
        QCOMPARE(page->focusedKey(), QStringLiteral("preBuffer"));
        // Exactly one: start() asks for the focused tile once and does not first scroll to the
        // top.
        QCOMPARE(scrolled.size(), 1);
        QCOMPARE(scrolled.first().first().toInt(), page->indexOf(QStringLiteral("preBuffer")));
    }

    void refreshAndItsFailures()
    {
        s.setAccount(QStringLiteral("Active"), std::nullopt);
        QVERIFY(!s.signInXtream(QStringLiteral("Main")).isEmpty());
        makePage();
        page->tapTile(page->indexOf(QStringLiteral("refresh")));
        // Checked without waiting, because the row has to be busy as soon as tapTile() returns;
        // otherwise a quick second tap could start another sync.
        QVERIFY(tile(QStringLiteral("refresh")).value(QStringLiteral("busy")).toBool());
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QCOMPARE(snack(), QStringLiteral("Playlist refreshed successfully"));
        QVERIFY(!tile(QStringLiteral("refresh")).value(QStringLiteral("busy")).toBool());
        QCOMPARE(tile(QStringLiteral("refresh")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Last synced just now"));

        // A sync that ends in failure without throwing.
        page->snackBar()->hide();
        fake::Fault failing;
        failing.path = QStringLiteral("/player_api.php");
        // Limits the fault to one action: other requests to the same path are still answered, so
        // the sync gets under way and fails in the middle.
        failing.action = QStringLiteral("get_live_streams");
        failing.kind = fake::FaultKind::Status;
        failing.status = 500;
        s.provider->addFault(failing);
        page->tapTile(page->indexOf(QStringLiteral("refresh")));
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QVERIFY2(snack().startsWith(QStringLiteral("Refresh failed: ")), qPrintable(snack()));
        // Something must follow the prefix, so the user gets a reason and not just the bare words.
        QVERIFY(snack().size() > QStringLiteral("Refresh failed: ").size());
        QVERIFY(!tile(QStringLiteral("refresh")).value(QStringLiteral("busy")).toBool());
        s.provider->clearFaults();

        // A sync started elsewhere: the row is busy and ignores select.
        page->snackBar()->hide();
        fake::Fault slow;
        slow.path = QStringLiteral("/player_api.php");
        slow.action = QStringLiteral("get_live_streams");
        slow.times = 1;
        // Holds back one reply for 1.5 seconds, which keeps the sync running long enough for the
        // test to see the busy row and tap it.
        slow.delayMs = 1500;
        s.provider->addFault(slow);
        // Started on the service, past the page. The task is kept in a variable so that it can be
        // awaited further down, after the checks made while it runs.
        QCoro::Task<bool> syncing = s.services->sync()->fullSync();
        QVERIFY(waitFor([this] { return tile(QStringLiteral("refresh")).value(QStringLiteral("busy")).toBool(); }));
        page->tapTile(page->indexOf(QStringLiteral("refresh")));
        // isRefreshing() covers the refresh the page started itself, while the tile's busy flag
        // also covers syncs from elsewhere. Here the flag is set and isRefreshing() stays false,
        // which shows that the tap was ignored.
        QVERIFY(!page->isRefreshing());
        QVERIFY(fake::awaitResult(std::move(syncing)).ok());
        QVERIFY(waitFor([this] { return !tile(QStringLiteral("refresh")).value(QStringLiteral("busy")).toBool(); }));
        QCOMPARE(tile(QStringLiteral("refresh")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Last synced just now"));
        // The page did not start this sync, so it reports no result for it, although the row's
        // subtitle is brought up to date.
        QCOMPARE(snack(), QString());
    }

    // Follows one profile through the whole cycle: no PIN, failed write, PIN set, switch off
    // refused and allowed, PIN changed. Each part relies on the hash and switch state the one
    // before it left behind.
    void parentalSwitchAndPin()
    {
        s.setAccount(QStringLiteral("Active"), std::nullopt);
        const QString id = s.signInXtream(QStringLiteral("Main"));
        QVERIFY(!id.isEmpty());
        makePage();
        SettingsService *settings = s.services->settings();
        auto storedHash = [this, id] {
            const auto rows = fake::awaitResult(s.services->database()->select(
                QStringLiteral("SELECT pin_hash FROM users WHERE id = ?"), {id}));
            return rows.ok() && !rows.value->isEmpty() ? rows.value->first().at(0).toText() : QStringLiteral("<none>");
        };
        const int parental = page->indexOf(QStringLiteral("parental"));

        // On without a PIN: the set dialog; cancelled, nothing is stored and it stays off.
        page->tapTile(parental);
        QVERIFY(waitFor([this] { return !pinAsked.isEmpty(); }));
        // No hash is stored yet, so switching on asks for a new PIN instead of checking one. No
        // answer is queued, so the dialog counts as cancelled.
        QCOMPARE(pinAsked.last().first, int(PinDialogController::Set));
        QVERIFY(!settings->settings().parentalControlEnabled);
        QCOMPARE(storedHash(), QString());
        // The key must be absent altogether: a cancelled dialog writes nothing, not even an "off".
        QVERIFY(!s.services->preferences()->contains(QStringLiteral("settings_parental_control")));

        // A PIN that cannot be written turns nothing on and says why.
        s.execute(QStringLiteral("CREATE TRIGGER no_pin BEFORE UPDATE OF pin_hash ON users BEGIN SELECT RAISE(ABORT, 'pin refused'); END"));
        // The dialog hands back a hash, not the digits. The trigger then aborts the update of that
        // column, which shows that the switch goes on only after the hash has been stored; the
        // other order would leave it on with no PIN.
        pinAnswers = {PinHash::hashPin(QStringLiteral("1234"))};
        page->tapTile(parental);
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QVERIFY(!snack().contains(QStringLiteral("PIN changed successfully")));
        QVERIFY2(snack().contains(QStringLiteral("pin refused")), qPrintable(snack()));
        QVERIFY(!settings->settings().parentalControlEnabled);
        QCOMPARE(page->indexOf(QStringLiteral("changePin")), -1);
        // Removed so that the same tap with the same PIN succeeds next time.
        s.execute(QStringLiteral("DROP TRIGGER no_pin"));
        page->snackBar()->hide();

        // Completed: the hash is stored and it is on; "Change PIN" appears.
        pinAnswers = {PinHash::hashPin(QStringLiteral("1234"))};
        page->tapTile(parental);
        QVERIFY(waitFor([settings] { return settings->settings().parentalControlEnabled; }));
        QCOMPARE(storedHash(), PinHash::hashPin(QStringLiteral("1234")));
        QVERIFY(waitFor([this] { return page->indexOf(QStringLiteral("changePin")) > 0; }));

        // Off with a wrong PIN (the dialog reports no success) stays on; with the right one, off.
        const int asked = int(pinAsked.size());
        // The queue is empty again, since the last answer was used up, so this request ends
        // without success. Waiting for the list to grow past its earlier size is needed because it
        // already has entries.
        page->tapTile(page->indexOf(QStringLiteral("parental")));
        QVERIFY(waitFor([this, asked] { return pinAsked.size() > asked; }));
        QCOMPARE(pinAsked.last(), qMakePair(int(PinDialogController::Verify), PinHash::hashPin(QStringLiteral("1234"))));
        QVERIFY(settings->settings().parentalControlEnabled);
        // An empty string is a passed check: there is a result, but no new hash to store.
        pinAnswers = {QString()};
        page->tapTile(page->indexOf(QStringLiteral("parental")));
        QVERIFY(waitFor([settings] { return !settings->settings().parentalControlEnabled; }));
        QCOMPARE(page->indexOf(QStringLiteral("changePin")), -1);

        // Change PIN with the PIN set and the switch on.
        pinAnswers = {QString()};
        settings->setParentalControlEnabled(true);
        // Switched on through the service, so no dialog is asked for. The hash of 1234 outlived
        // the switch being turned off, so the row is back at once.
        QVERIFY(page->indexOf(QStringLiteral("changePin")) > 0);
        pinAnswers = {PinHash::hashPin(QStringLiteral("9876"))};
        page->tapTile(page->indexOf(QStringLiteral("changePin")));
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QCOMPARE(snack(), QStringLiteral("PIN changed successfully"));
        // The dialog was given the current hash, 1234, to check the old PIN against; the one it
        // returned, for 9876, is what ends up stored.
        QCOMPARE(pinAsked.last(), qMakePair(int(PinDialogController::Change), PinHash::hashPin(QStringLiteral("1234"))));
        QCOMPARE(storedHash(), PinHash::hashPin(QStringLiteral("9876")));
    }

    void storageFigures()
    {
        makePage();
        // Until the first measurement, begun by start(), has finished, the text is a placeholder
        // that begins with "Calc".
        QVERIFY(waitFor([this] { return !page->databaseSizeText().startsWith(QStringLiteral("Calc")); }));
        QCOMPARE(page->cacheSizeText(), QStringLiteral("0 B"));
        const QString dbPath = s.services->database()->connection().filePath();
        QVERIFY(dbPath.startsWith(s.dir.path()));
        // Measured again once the catalogue file is open and quiet.
        QVERIFY(fake::awaitResult(s.services->database()->execute(QStringLiteral("SELECT 1"))).ok());
        QVERIFY(fake::awaitResult(page->calculateStorageUsage()).ok());
        // The same size is obtained three ways: by the measuring function, by fileSum() and as the
        // page's text. The comparison is exact, so the database must not be written to in between.
        const StorageFigures figures = SettingsStorage::measure(dbPath, cacheDir.path());
        QCOMPARE(figures.database, fileSum(dbPath));
        QCOMPARE(page->databaseSizeText(), SettingsTexts::formatBytes(fileSum(dbPath)));
        QCOMPARE(tile(QStringLiteral("clearCache")).value(QStringLiteral("subtitle")).toString(),
                 QStringLiteral("DB: ") + page->databaseSizeText() + QStringLiteral(" | Cache: 0 B"));

        // Files in nested folders count; a link does not.
        QDir(cacheDir.path()).mkpath(QStringLiteral("a/b"));
        QFile one(cacheDir.filePath(QStringLiteral("a/b/one.bin")));
        QVERIFY(one.open(QIODevice::WriteOnly));
        one.write(QByteArray(1500, 'x'));
        one.close();
        QFile two(cacheDir.filePath(QStringLiteral("two.bin")));
        QVERIFY(two.open(QIODevice::WriteOnly));
        two.write(QByteArray(36, 'y'));
        two.close();
        QVERIFY(QFile::link(dbPath, cacheDir.filePath(QStringLiteral("link.sqlite"))));
        // 1500 bytes two folders down plus 36 at the top make 1536. Following the link would add
        // the size of the whole database file.
        QCOMPARE(SettingsStorage::measure(dbPath, cacheDir.path()).cache, qint64(1536));

        // A failing measurement shows a dash for both.
        Page::Dependencies d = deps();
        // The co_return after the throw is not reached, but it makes the lambda a coroutine. The
        // exception is thus kept in the task and appears when the page awaits it, as a real
        // failure would, instead of leaving the call itself.
        d.measure = [](QString, QString) -> QCoro::Task<StorageFigures> {
            throw std::runtime_error("disk gone");
            co_return StorageFigures();
        };
        page = std::make_unique<Page>(d);
        page->start();
        QVERIFY(waitFor([this] { return page->databaseSizeText() == QStringLiteral("\u2014"); }));
        QCOMPARE(page->cacheSizeText(), QStringLiteral("\u2014"));
    }

    // Clearing has to remove the ended guide rows of the current profile, empty the image folder
    // and shrink the database, and leave other profiles alone.
    void clearCacheOnAProfile()
    {
        s.setAccount(QStringLiteral("Active"), std::nullopt);
        // The order of the sign-ins counts: the last one, "Main", is the current profile when the
        // page is made, and so the one whose guide is cleaned.
        const QString other = s.signInXtream(QStringLiteral("Other"));
        const QString id = s.signInXtream(QStringLiteral("Main"));
        QVERIFY(!other.isEmpty() && !id.isEmpty());
        // Old and current guide rows for both profiles, and enough rows that VACUUM frees pages.
        const QDateTime now = s.clock->now();
        // (Each profile's guide is a file of its own.)
        QVERIFY(fake::awaitResult(s.services->database()->transaction([id, other, now](db::Session &catalogue) {
            for (const QString &user : {id, other}) {
                db::Session &session = catalogue.guide(user);
                for (int i = 0; i < 4000; ++i) {
                    // The first 3000 rows start a day ago or earlier, one minute apart, and last
                    // half an hour, so they have ended. The other 1000 start between 3000 x 60 s =
                    // 50 hours and about 66.6 hours ahead.
                    const QDateTime start = now.addSecs(i < 3000 ? -86400 - i * 60 : i * 60);
                    session.execute(QStringLiteral("INSERT INTO epg_programs (id, user_id, channel_epg_id, title, start_time, end_time, description) "
                                                   "VALUES (?, ?, 'c', 'Programme', ?, ?, ?)"),
                                    {user + QStringLiteral("_p") + QString::number(i), user, start, start.addSecs(1800),
                                     QString(400, u'd')});
                }
            }
        })).ok());
        // Counts a user's rows that ended before the scene's current time, or those that end after
        // it. A failed read gives -1, which no expected count matches, so the comparison fails and
        // the reason is in the log.
        auto count = [this](const QString &user, bool old) {
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE user_id = ? AND end_time %1 ?")
                                    .arg(old ? QStringLiteral("<") : QStringLiteral(">"));
            const QDateTime now = s.clock->now();
            const auto rows = fake::awaitResult(s.services->database()->read([user, sql, now](db::Session &session) {
                // The statement names the table without saying whose it is, so the session has to
                // be pointed at this user's guide first.
                session.useGuideOf(user);
                return session.select(sql, {user, now});
            }));
            if (!rows.ok()) {
                try {
                    std::rethrow_exception(rows.error);
                } catch (const std::exception &e) {
                    qWarning("count failed: %s", e.what());
                } catch (...) {
                }
                return qint64(-1);
            }
            return rows.value->first().at(0).toInteger();
        };
        // Confirms the starting point, so the zero expected after clearing cannot come from rows
        // that were never there.
        QCOMPARE(count(id, true), 3000);
        QDir(cacheDir.path()).mkpath(QStringLiteral("images/ab"));
        QFile picture(cacheDir.filePath(QStringLiteral("images/ab/picture")));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray(2048, 'p'));
        picture.close();
        makePage();
        QVERIFY(waitFor([this] { return !page->databaseSizeText().startsWith(QStringLiteral("Calc")); }));
        const QString dbPath = s.services->database()->connection().filePath();
        // Moves the write-ahead log into the database and cuts the log to zero length. Left as it
        // was after 8000 inserts, the log would swell the size before clearing and make the later
        // comparison meaningless.
        QVERIFY(fake::awaitResult(s.services->database()->run([](db::Session &session) {
            session.select(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        })).ok());
        const auto stored = [&dbPath] { return SettingsStorage::measure(dbPath, QString()).database; };
        const qint64 sizeBefore = stored();

        page->tapTile(page->indexOf(QStringLiteral("clearCache")));
        QVERIFY(page->isClearing());
        QVERIFY(tile(QStringLiteral("clearCache")).value(QStringLiteral("busy")).toBool());
        page->tapTile(page->indexOf(QStringLiteral("clearCache"))); // ignored while busy
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QCOMPARE(snack(), QStringLiteral("Cache cleared and database optimized"));
        QVERIFY(!page->isClearing());
        // Just the ended rows of the current profile are gone: its 1000 coming ones and all 3000
        // old ones of the other profile remain.
        QCOMPARE(count(id, true), 0);
        QCOMPARE(count(id, false), 1000);
        QCOMPARE(count(other, true), 3000);
        // The folder itself must survive, with nothing in it.
        QVERIFY(QDir(cacheDir.filePath(QStringLiteral("images"))).exists());
        QVERIFY(QDir(cacheDir.filePath(QStringLiteral("images"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        const qint64 sizeAfter = stored();
        QVERIFY2(sizeAfter < sizeBefore, qPrintable(QStringLiteral("%1 -> %2").arg(sizeBefore).arg(sizeAfter)));
        // There is no wait after the message, so the page must have measured again before showing
        // it.
        QCOMPARE(page->databaseSizeText(), SettingsTexts::formatBytes(sizeAfter));
        QCOMPARE(page->cacheSizeText(), QStringLiteral("0 B"));

        // A clean-up the database refuses: the reason, and the row is free again.
        page->snackBar()->hide();
        QVERIFY(fake::awaitResult(s.services->database()->run([id](db::Session &catalogue) {
            catalogue.guide(id).execute(QStringLiteral(
                "CREATE TRIGGER keep_guide BEFORE DELETE ON epg_programs BEGIN SELECT RAISE(ABORT, 'guide locked'); END"));
        })).ok());
        // The trigger fires once per deleted row, so something has to be due. After 60 hours the
        // rows that started up to about 59.5 hours ahead have ended, some 570 of the 1000; without
        // the step there would be nothing to delete and nothing to refuse.
        s.clock->advance(qint64(60) * 3600 * 1000); // some of the current rows have ended by then
        page->tapTile(page->indexOf(QStringLiteral("clearCache")));
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QVERIFY2(snack().startsWith(QStringLiteral("Failed to clear cache: ")), qPrintable(snack()));
        QVERIFY2(snack().contains(QStringLiteral("guide locked")), qPrintable(snack()));
        // A failure must also reset the busy state, or the row would ignore taps for as long as
        // the page lives.
        QVERIFY(!page->isClearing());
        QVERIFY(!tile(QStringLiteral("clearCache")).value(QStringLiteral("busy")).toBool());
    }

    void clearCacheWithoutAProfile()
    {
        QDir(cacheDir.path()).mkpath(QStringLiteral("images"));
        QFile picture(cacheDir.filePath(QStringLiteral("images/picture")));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("x");
        picture.close();
        makePage();
        // Counts how often the page asks for graphics to be released: once for one clearing.
        int released = 0;
        connect(page.get(), &Page::graphicsReleaseRequested, this, [&released] { ++released; });
        page->tapTile(page->indexOf(QStringLiteral("clearCache")));
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QCOMPARE(snack(), QStringLiteral("Cache cleared and database optimized"));
        QVERIFY(!QFile::exists(cacheDir.filePath(QStringLiteral("images/picture"))));
        QCOMPARE(released, 1);

        // The cache is emptied off the UI thread; a page closed meanwhile is not touched when
        // the worker finishes (a use after free here shows under scripts/sanitize.sh), and the
        // folder is still emptied.
        // Enough files that the worker is still at them when the page closes, also when the UI
        // thread loses its processor right after starting it.
        for (int i = 0; i < 3000; ++i) {
            QFile file(cacheDir.filePath(QStringLiteral("images/p%1").arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        page->snackBar()->hide();
        page->tapTile(page->indexOf(QStringLiteral("clearCache")));
        QVERIFY(page->isClearing());
        // Destroys the page while its clearing is still under way, as isClearing() has just
        // confirmed.
        page.reset();
        QVERIFY(waitFor([this] {
            return QDir(cacheDir.filePath(QStringLiteral("images"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot);
        }));
        QTest::qWait(50); // the coroutine resumes after the worker and must stop at once
    }

    void logoutUpdateAndAbout()
    {
        s.setAccount(QStringLiteral("Active"), std::nullopt);
        const QString id = s.signInXtream(QStringLiteral("Main"));
        QVERIFY(!id.isEmpty());
        makePage();
        // Update check: "Checking..." while it runs, then the answer: this build has no update
        // source, so it says so instead of claiming the latest version.
        page->tapTile(page->indexOf(QStringLiteral("updates")));
        QVERIFY(waitFor([this] { return !snack().isEmpty(); }));
        QCOMPARE(snack(), QStringLiteral("This build does not check for updates."));
        QCOMPARE(page->snackBar()->kind(), SnackBarState::kInfo);
        // The busy state has ended by the time the message is up, and the row is back to its usual
        // subtitle.
        QVERIFY(!page->isCheckingUpdates());
        QCOMPARE(tile(QStringLiteral("updates")).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Tap to check for new versions"));
        // About.
        page->tapTile(page->indexOf(QStringLiteral("about")));
        QVERIFY(page->isAboutOpen());
        QCOMPARE(page->versionText(), QStringLiteral("1.2.2"));
        QCOMPARE(page->texts().value(QStringLiteral("aboutText")).toString(),
                 QStringLiteral("Premium streaming client with support for XtreamCodes and M3U playlists."));
        click(Qt::Key_Escape);
        QVERIFY(!page->isAboutOpen());
        QCOMPARE(s.router()->depth(), 1); // the dialog's back did not leave the page
        // Logout: the question, Cancel by default, Right and select logs out.
        page->tapTile(page->indexOf(QStringLiteral("logout")));
        QVERIFY(page->isLogoutOpen());
        // It says what logging out does: the account and what was made in it leave this device.
        QCOMPARE(page->texts().value(QStringLiteral("logoutText")).toString(),
                 QStringLiteral("Are you sure you want to logout? This account, its favourites and its watch progress "
                                "will be removed from this device."));
        // Entry 0 is Cancel, so pressing Return straight away keeps the account.
        QCOMPARE(page->logoutFocused(), 0);
        click(Qt::Key_Return);
        QVERIFY(!page->isLogoutOpen());
        QVERIFY(s.users()->hasUser());
        page->tapTile(page->indexOf(QStringLiteral("logout")));
        // The reopened question starts on Cancel again, so one Right is needed to reach the entry
        // that logs out.
        click(Qt::Key_Right);
        click(Qt::Key_Return);
        // Logging out goes on after the key press; arriving at the login page marks its end, and
        // by then the user must be gone.
        QVERIFY(waitFor([this] { return s.router()->location() == QStringLiteral("/login"); }));
        QVERIFY(!s.users()->hasUser());
        const auto stored = fake::awaitResult(s.credentials->getXtreamCredentials(id));
        // Two separate questions: the lookup itself worked, and it found nothing. Without the
        // first check a failed read could pass for deleted credentials.
        QVERIFY(stored.ok());
        QVERIFY(!stored.value->has_value());
    }
};

QM_TEST_CLASS(TestSettingsLogic)
#include "tst_settings_logic.moc"
