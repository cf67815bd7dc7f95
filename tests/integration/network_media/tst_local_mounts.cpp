// A saved local folder on a mount that stops answering, made the way an unreachable NFS or
// sshfs mount behaves: a FUSE mount whose server never replies, so every stat below it waits.
// Start-up and adding a folder go on without it; the UI thread never waits for the mount. Runs
// in a mount namespace of its own (NETNS), as root.
#include "core/preferences/preferences_store.h"
#include "core/services/local_media/local_folder_codec.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "task_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using testsupport::awaited;

namespace {

// A FUSE mount whose server never answers, not even the kernel's first request: a stat of
// anything below it waits until release() (then it fails with ENOTCONN).
class SilentMount {
public:
    explicit SilentMount(const QString &point)
        : m_point(point)
    {
        QDir().mkpath(point);
        m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = QStringLiteral("/dev/fuse: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        const QByteArray options = "fd=" + QByteArray::number(m_fd) + ",rootmode=40000,user_id=0,group_id=0";
        if (::mount("quillmere-silent", QFile::encodeName(point).constData(), "fuse", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0) {
            m_error = QStringLiteral("mount: ") + QString::fromLocal8Bit(strerror(errno));
            release();
            return;
        }
        m_mounted = true;
    }
    ~SilentMount()
    {
        release();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_point).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    // The server goes: every call waiting on the mount fails now.
    void release()
    {
        const int fd = m_fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
    // Releases the mount after `ms` from another thread (a UI thread stuck in a stat is freed).
    void releaseAfter(int ms)
    {
        std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            release();
        }).detach();
    }

private:
    QString m_point;
    std::atomic<int> m_fd{-1};
    bool m_mounted = false;
    QString m_error;
};

// The longest gap between the ticks of a 5 ms timer on this thread while it is alive.
class StallMeter {
public:
    StallMeter()
    {
        m_clock.start();
        m_last = 0;
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(5);
    }
    // Counts also the time since the last tick.
    qint64 longest()
    {
        tick();
        return m_longest;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

class TestLocalMounts : public QObject {
    Q_OBJECT

private slots:
    // Stored folders before, on and after a dead mount: the notifier is made at once, the list
    // shows the two live folders in their order after the start-up wait, the dead one stays in
    // storage (also through a rename that rewrites it) and goes to the kept ones when the
    // mount's server is gone. Adding a folder on the mount ends with "The folder does not
    // respond" after its wait. The UI thread never stalls.
    void deadMountHoldsNothing()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString last = dir.filePath(QStringLiteral("last"));
        QDir().mkpath(first);
        QDir().mkpath(last);
        SilentMount mount(dir.filePath(QStringLiteral("nas")));
        QVERIFY2(mount.mounted(), qPrintable(mount.error()));
        // Frees a UI thread that would wait on the mount, so that the failure shows as a stall.
        mount.releaseAfter(4000);
        const QString dead = dir.filePath(QStringLiteral("nas/Films"));

        PreferencesStore preferences(dir.filePath(QStringLiteral("prefs.json")));
        QList<LocalFolderCodec::Entry> entries;
        for (const QString &path : {first, dead, last}) {
            LocalFolderCodec::Entry entry;
            entry.id = QFileInfo(path).fileName();
            entry.path = path;
            entries << entry;
        }
        preferences.setString(LocalMediaNotifier::kFoldersKey, LocalFolderCodec::encodeList(entries));

        LocalMediaNotifier::Dependencies deps;
        deps.preferences = &preferences;
        deps.metadata.cacheFolder = dir.filePath(QStringLiteral("thumbs"));
        deps.startupWait = std::chrono::milliseconds(500);
        deps.addWait = std::chrono::milliseconds(500);
        deps.scan = [](const QString &) {
            FolderScanner::Result result;
            result.ok = true;
            return result;
        };
        StallMeter meter;
        QElapsedTimer made;
        made.start();
        LocalMediaNotifier state(deps);
        QVERIFY2(made.elapsed() < 300, qPrintable(QStringLiteral("the notifier took %1 ms to make").arg(made.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!state.isLoading(), 2000);
        QStringList shown;
        for (const LocalFolder &folder : state.state().folders)
            shown << folder.path;
        QCOMPARE(shown, (QStringList{first, last}));
        QCOMPARE(state.foldersUnanswered(), 1);

        awaited(state.renameFolder(QStringLiteral("first"), QStringLiteral("Primary")));
        QVERIFY(preferences.getString(LocalMediaNotifier::kFoldersKey)->contains(LocalFolderCodec::encodeComponent(dead)));

        QElapsedTimer adding;
        adding.start();
        awaited(state.addFolder(dir.filePath(QStringLiteral("nas/Series"))));
        QCOMPARE(state.errorText(), LocalMediaNotifier::kNotResponding);
        QVERIFY2(adding.elapsed() < 2000, qPrintable(QString::number(adding.elapsed())));
        QCOMPARE(state.state().folders.size(), 2);
        QVERIFY2(meter.longest() < 250, qPrintable(QStringLiteral("the UI thread stalled %1 ms").arg(meter.longest())));

        mount.release();
        QTRY_COMPARE_WITH_TIMEOUT(state.foldersUnanswered(), 0, 5000);
        QCOMPARE(state.state().folders.size(), 2);
        awaited(state.togglePin(QStringLiteral("last")));
        QVERIFY(preferences.getString(LocalMediaNotifier::kFoldersKey)->contains(LocalFolderCodec::encodeComponent(dead)));
    }
};

QTEST_GUILESS_MAIN(TestLocalMounts)
#include "tst_local_mounts.moc"
