// Local folders on a real tree: the stored form, loading and migration, adding, scanning (links,
// FIFOs, odd names), overlapping scans; an unreadable sub-folder as an unprivileged account.
#include "core/preferences/preferences_store.h"
#include "multi_test.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "share_servers.h"
#include "task_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::awaited;

namespace {

QString encoded(const QString &value) { return LocalFolderCodec::encodeComponent(value); }

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<LocalMediaNotifier> state;

    Fixture() { preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))); }
    // Waits for the stored list (its folders are asked off the UI thread).
    void start(std::function<FolderScanner::Result(const QString &)> scan = {},
               std::chrono::milliseconds startupWait = std::chrono::milliseconds(1000))
    {
        LocalMediaNotifier::Dependencies deps;
        deps.preferences = preferences.get();
        deps.metadata.cacheFolder = dir.filePath(QStringLiteral("thumbs"));
        deps.scan = std::move(scan);
        deps.startupWait = startupWait;
        state = std::make_unique<LocalMediaNotifier>(deps);
        QTRY_VERIFY(!state->isLoading());
    }
    QString stored() const { return preferences->getString(LocalMediaNotifier::kFoldersKey).value_or(QStringLiteral("<none>")); }
    QStringList legacy() const { return preferences->getStringList(LocalMediaNotifier::kLegacyKey).value_or(QStringList()); }
    QString folder(const QString &name)
    {
        const QString path = dir.filePath(QStringLiteral("tree/") + name);
        QDir().mkpath(path);
        return path;
    }
    bool scansDone() const { return state->scansRunning() == 0; }
    QStringList videoNames(int folder) const
    {
        QStringList names;
        for (const LocalVideo &video : state->state().folders.at(folder).videos)
            names << video.name;
        names.sort();
        return names;
    }
};

} // namespace

class TestLocalFolders : public QObject {
    Q_OBJECT

private slots:
    void storedFormByteForByte()
    {
        Fixture f;
        f.start();
        const QString path = f.folder(QStringLiteral("Films & Co=1+2% |x é"));
        awaited(f.state->addFolder(path));
        QCOMPARE(f.state->state().folders.size(), 1);
        const LocalFolder folder = f.state->state().folders.at(0);
        QCOMPARE(folder.name, QStringLiteral("Films & Co=1+2% |x é"));
        QVERIFY(!QUuid::fromString(folder.id).isNull());
        QCOMPARE(f.stored(), QStringLiteral("id=") + folder.id + QStringLiteral("&path=") + encoded(path) + QStringLiteral("&isPinned=false"));
        QVERIFY(f.stored().contains(QStringLiteral("Films%20%26%20Co%3D1%2B2%25%20%7Cx%20%C3%A9")));
        QCOMPARE(f.legacy(), QStringList{path});

        awaited(f.state->togglePin(folder.id));
        awaited(f.state->renameFolder(folder.id, QStringLiteral("  Kino|||Films  ")));
        QCOMPARE(f.stored(), QStringLiteral("id=") + folder.id + QStringLiteral("&path=") + encoded(path)
                                 + QStringLiteral("&displayName=Kino%7C%7C%7CFilms&isPinned=true"));
        awaited(f.state->renameFolder(folder.id, QStringLiteral("   ")));
        QCOMPARE(f.state->state().folders.at(0).displayName, std::optional<QString>(QStringLiteral("Kino|||Films")));

        // A second notifier reads back what the first wrote.
        Fixture g;
        g.preferences->setString(LocalMediaNotifier::kFoldersKey, f.stored());
        g.start();
        QCOMPARE(g.state->state().folders.size(), 1);
        QCOMPARE(g.state->state().folders.at(0).id, folder.id);
        QCOMPARE(g.state->state().folders.at(0).effectiveName(), QStringLiteral("Kino|||Films"));
        QVERIFY(g.state->state().folders.at(0).isPinned);
    }

    void loadingRules()
    {
        // An empty stored text: no folders, and no look at the old key.
        {
            Fixture f;
            f.preferences->setString(LocalMediaNotifier::kFoldersKey, QString());
            f.preferences->setStringList(LocalMediaNotifier::kLegacyKey, {f.folder(QStringLiteral("old"))});
            f.start();
            QVERIFY(f.state->state().folders.isEmpty());
            QVERIFY(!f.state->state().error);
        }
        // Only the old key: migrated, both keys written.
        {
            Fixture f;
            const QString a = f.folder(QStringLiteral("a"));
            const QString gone = f.dir.filePath(QStringLiteral("unmounted"));
            f.preferences->setStringList(LocalMediaNotifier::kLegacyKey, {a, gone});
            f.start();
            QCOMPARE(f.state->state().folders.size(), 1);
            QVERIFY(f.stored().startsWith(QStringLiteral("id=") + f.state->state().folders.at(0).id + QStringLiteral("&path=") + encoded(a)));
            QVERIFY(f.stored().contains(encoded(gone))); // kept, not shown
            QCOMPARE(f.legacy(), (QStringList{a, gone}));
        }
        // Malformed entries go; a missing folder is kept in the stored text, not shown, and comes
        // back with its id when its path is added again.
        {
            Fixture f;
            const QString a = f.folder(QStringLiteral("a"));
            const QString gone = f.dir.filePath(QStringLiteral("disk/Movies"));
            const QString stored = QStringLiteral("id=A&path=") + encoded(a)
                                 + QStringLiteral("&isPinned=TRUE|||id=BAD&path=%2Fx%zz&isPinned=true|||"
                                                  "id=UTF&path=%C3%28&isPinned=false|||id=GONE&path=")
                                 + encoded(gone) + QStringLiteral("&displayName=Disk&isPinned=true|||path=")
                                 + encoded(f.folder(QStringLiteral("noid"))) + QStringLiteral("&isPinned=false");
            f.preferences->setString(LocalMediaNotifier::kFoldersKey, stored);
            f.start();
            QCOMPARE(f.state->state().folders.size(), 2);
            QCOMPARE(f.state->state().folders.at(0).id, QStringLiteral("A"));
            QVERIFY(!f.state->state().folders.at(0).isPinned); // only "true" pins
            const QString madeId = f.state->state().folders.at(1).id;
            QVERIFY2(!QUuid::fromString(madeId).isNull(), qPrintable(madeId));
            QCOMPARE(f.stored(), stored); // nothing written yet

            awaited(f.state->togglePin(QStringLiteral("A")));
            QVERIFY(!f.stored().contains(QStringLiteral("BAD")));
            QVERIFY(!f.stored().contains(QStringLiteral("UTF")));
            QVERIFY(f.stored().contains(QStringLiteral("id=GONE&path=") + encoded(gone) + QStringLiteral("&displayName=Disk&isPinned=true")));
            QVERIFY(f.legacy().contains(gone));

            QDir().mkpath(gone); // the disk is back
            awaited(f.state->addFolder(gone));
            QCOMPARE(f.state->state().folders.size(), 3);
            const LocalFolder revived = f.state->state().folders.at(2);
            QCOMPARE(revived.id, QStringLiteral("GONE"));
            QCOMPARE(revived.displayName, std::optional<QString>(QStringLiteral("Disk")));
            QVERIFY(revived.isPinned);
            QCOMPARE(f.stored().count(QStringLiteral("id=GONE")), 1);
        }
    }

    // Folders that answer after the list was shown take their stored places, each scanned; a
    // missing one stays kept.
    void lateAnswersTakeTheirPlaces()
    {
        Fixture f;
        QList<LocalFolderCodec::Entry> entries;
        QStringList paths;
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("gone"), QStringLiteral("b"), QStringLiteral("c")}) {
            LocalFolderCodec::Entry entry;
            entry.id = name;
            entry.path = name == u"gone" ? f.dir.filePath(QStringLiteral("gone")) : f.folder(name);
            entries << entry;
            if (name != u"gone") {
                paths << entry.path;
                QVERIFY(testsupport::writeFile(entry.path + QStringLiteral("/clip.mp4"), "x"));
            }
        }
        f.preferences->setString(LocalMediaNotifier::kFoldersKey, LocalFolderCodec::encodeList(entries));
        f.start({}, std::chrono::milliseconds(0));
        QTRY_COMPARE(f.state->foldersUnanswered(), 0);
        QStringList shown;
        for (const LocalFolder &folder : f.state->state().folders)
            shown << folder.path;
        QCOMPARE(shown, paths);
        QTRY_VERIFY(f.scansDone());
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(f.state->state().folders.at(i).videoCount, 1);
        awaited(f.state->togglePin(QStringLiteral("b")));
        QVERIFY(f.stored().contains(QStringLiteral("id=gone&path=") + encoded(f.dir.filePath(QStringLiteral("gone")))));
    }

    void addingRules()
    {
        Fixture f;
        f.start();
        const QString films = f.folder(QStringLiteral("films"));
        awaited(f.state->addFolder(films));
        awaited(f.state->addFolder(films));
        QCOMPARE(f.state->errorText(), QStringLiteral("Folder already added"));
        QCOMPARE(f.state->state().folders.size(), 1);
        awaited(f.state->addFolder(f.dir.filePath(QStringLiteral("nowhere"))));
        QCOMPARE(f.state->errorText(), QStringLiteral("Directory does not exist"));
        QCOMPARE(f.state->state().folders.size(), 1);
        // Another text for the same folder is another entry (text comparison), and keeps its name.
        awaited(f.state->addFolder(films + u'/'));
        QVERIFY(!f.state->state().error);
        QCOMPARE(f.state->state().folders.size(), 2);
        QCOMPARE(f.state->state().folders.at(1).name, QStringLiteral("films"));

        const auto missing = fake::awaitResult(f.state->refreshFolder(QStringLiteral("nope")));
        QVERIFY(!missing.ok());
        QCOMPARE(QString::fromUtf8(missing.errorAs<std::runtime_error>()->what()), QStringLiteral("Folder not found"));
        awaited(f.state->removeFolder(f.state->state().folders.at(0).id));
        QCOMPARE(f.state->state().folders.size(), 1);
        QCOMPARE(f.legacy(), QStringList{films + u'/'});
    }

    // What a scan keeps: regular files with a video extension, in any depth; no links followed,
    // nothing else opened.
    void scanningATree()
    {
        Fixture f;
        f.start();
        const QString root = f.folder(QStringLiteral("scan"));
        const QString outside = f.folder(QStringLiteral("outside"));
        QVERIFY(testsupport::writeFile(outside + QStringLiteral("/far.mp4"), "far"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/clip.MKV"), "0123456789"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/a/b/c/deep.webm"), "deep"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/a/.mp4"), "x"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/a/x.mkv.part"), "x"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/a/notes.txt"), "x"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/a/Кіно #1.mp4"), "x"));
        QVERIFY(QFile::link(outside + QStringLiteral("/far.mp4"), root + QStringLiteral("/link.mp4")));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/linked-folder")));
        QCOMPARE(mkfifo(QFile::encodeName(root + QStringLiteral("/a/x.mkv")).constData(), 0644), 0);

        awaited(f.state->addFolder(root));
        QTRY_VERIFY(f.scansDone());
        QCOMPARE(f.videoNames(0), (QStringList{QStringLiteral("clip.MKV"), QStringLiteral("deep.webm"), QStringLiteral("Кіно #1.mp4")}));
        const LocalFolder folder = f.state->state().folders.at(0);
        QCOMPARE(folder.videoCount, 3);
        for (const LocalVideo &video : folder.videos) {
            const QFileInfo info(video.path);
            QCOMPARE(video.size, info.size());
            QCOMPARE(video.lastModified.toMSecsSinceEpoch(), info.lastModified().toMSecsSinceEpoch());
            QVERIFY(video.path.startsWith(root + u'/'));
        }
        // A rescan gives new identifiers.
        awaited(f.state->refreshFolder(folder.id));
        QVERIFY(f.state->state().folders.at(0).videos.at(0).id != folder.videos.at(0).id);
    }

    // A scan that started earlier and ends later does not overwrite the newer one.
    void olderScanDoesNotLandOverNewer()
    {
        Fixture f;
        QSemaphore release;
        std::atomic<bool> holdNext{false};
        std::atomic<bool> held{false};
        f.start([&](const QString &path) {
            FolderScanner::Result result = FolderScanner::scan(path);
            if (holdNext.exchange(false)) {
                held = true;
                release.tryAcquire(1, 10000);
                for (LocalVideo &video : result.videos)
                    video.name = QStringLiteral("older");
            }
            return result;
        });
        const QString root = f.folder(QStringLiteral("race"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/v.mp4"), "x"));
        awaited(f.state->addFolder(root));
        QTRY_VERIFY(f.scansDone());
        const QString id = f.state->state().folders.at(0).id;
        holdNext = true;
        auto older = f.state->refreshFolder(id); // held in its scan
        QTRY_VERIFY(held.load());
        awaited(f.state->refreshFolder(id));     // the newer one lands first
        QCOMPARE(f.videoNames(0), QStringList{QStringLiteral("v.mp4")});
        release.release();
        awaited(std::move(older));
        QCOMPARE(f.videoNames(0), QStringList{QStringLiteral("v.mp4")});
    }

    void metadataUpdatesOneVideo()
    {
        Fixture f;
        f.start();
        const QString root = f.folder(QStringLiteral("meta"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/a.mp4"), "x"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/b.mp4"), "y"));
        awaited(f.state->addFolder(root));
        QTRY_VERIFY(f.scansDone());
        // Broken files: the metadata service gives them nothing; wait until it is done.
        QTRY_VERIFY(f.state->metadata()->inHand() == 0 && f.state->metadata()->queued() == 0);
        const LocalVideo video = f.state->state().folders.at(0).videos.at(0);
        QSignalSpy changed(f.state.get(), &LocalMediaNotifier::videoChanged);
        QSignalSpy state(f.state.get(), &LocalMediaNotifier::stateChanged);
        f.state->updateVideoMetadata(video.id, 4000, QStringLiteral("/t.jpg"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(1).toInt(), 0);
        f.state->updateVideoMetadata(video.id, 4000, QStringLiteral("/t.jpg")); // the same values
        f.state->updateVideoMetadata(video.id, std::nullopt, std::nullopt);     // none keeps both
        QCOMPARE(changed.size(), 1);
        QCOMPARE(state.size(), 1);
        f.state->updateVideoMetadata(video.id, std::nullopt, QStringLiteral("/u.jpg"));
        QCOMPARE(f.state->state().folders.at(0).videos.at(0).durationMs, std::optional<qint64>(4000));
        QCOMPARE(f.state->state().folders.at(0).videos.at(0).thumbnailPath, std::optional<QString>(QStringLiteral("/u.jpg")));
    }
};

// The unreadable parts of a tree, as an account that cannot read them (as root every folder
// reads: the test then runs itself again as "nobody" through setpriv).
class TestLocalScanAsUser : public QObject {
    Q_OBJECT

    static bool runChecks(const QString &root)
    {
        bool ok = true;
        const auto check = [&](bool condition, const char *what) {
            if (!condition) {
                qWarning("check failed: %s", what);
                ok = false;
            }
        };
        QTemporaryDir prefsDir;
        PreferencesStore preferences(prefsDir.filePath(QStringLiteral("p.json")));
        LocalMediaNotifier::Dependencies deps;
        deps.preferences = &preferences;
        deps.metadata.cacheFolder = prefsDir.filePath(QStringLiteral("thumbs"));
        LocalMediaNotifier state(deps);
        awaited(state.addFolder(root));
        testsupport::spinUntil([&] { return state.scansRunning() == 0; }, 10000);
        check(state.state().folders.size() == 1, "the folder was added");
        if (!ok)
            return false;
        QStringList names;
        for (const LocalVideo &video : state.state().folders.at(0).videos)
            names << video.name;
        names.sort();
        check(names == (QStringList{QStringLiteral("open.mp4"), QStringLiteral("top.mkv")}), "the readable videos were found");
        // The folder itself becomes unreadable: the old list stays.
        check(QFile::setPermissions(root, QFileDevice::Permissions()), "the folder was locked");
        awaited(state.refreshFolder(state.state().folders.at(0).id));
        check(state.state().folders.at(0).videoCount == 2, "the old list stayed");
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return ok;
    }

private slots:
    void unreadableFoldersAsAnAccount()
    {
        if (geteuid() != 0) {
            const QString given = qEnvironmentVariable("QM_UNPRIVILEGED_TREE");
            QTemporaryDir own;
            QString root = given;
            if (root.isEmpty()) {
                root = own.path() + QStringLiteral("/tree");
                QVERIFY(testsupport::writeFile(root + QStringLiteral("/top.mkv"), "x"));
                QVERIFY(testsupport::writeFile(root + QStringLiteral("/open/open.mp4"), "x"));
                QVERIFY(testsupport::writeFile(root + QStringLiteral("/locked/hidden.mp4"), "x"));
                QVERIFY(QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::Permissions()));
            }
            const bool ok = runChecks(root);
            QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QVERIFY(ok);
            return;
        }
        // As root: a tree owned by "nobody", and this test again as "nobody".
        const QString base = QStringLiteral("/tmp/quillmere-unprivileged-") + QString::number(getpid());
        const QString root = base + QStringLiteral("/tree");
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/top.mkv"), "x"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/open/open.mp4"), "x"));
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/locked/hidden.mp4"), "x"));
        QVERIFY(testsupport::runTestClassAsNobody(base, root, QStringLiteral("TestLocalScanAsUser"),
                                                  QStringLiteral("PASS   : TestLocalScanAsUser::unreadableFoldersAsAnAccount()"), [&] {
                                                      testsupport::runTool(QStringLiteral("chmod"), {QStringLiteral("000"), root + QStringLiteral("/locked")});
                                                  }));
    }
};

QM_TEST_CLASS(TestLocalFolders)
QM_TEST_CLASS(TestLocalScanAsUser)
#include "tst_local_media.moc"
