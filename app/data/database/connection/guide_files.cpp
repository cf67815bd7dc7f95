#include "data/database/connection/guide_files.h"

#include "data/database/schema/catalogue_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <chrono>
#include <thread>

#include <sqlite3.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace db {

namespace {

const QString kWhole = u".sqlite"_s;
const QString kPart = u".sqlite.part"_s;
const QStringList kCompanions = {u"-wal"_s, u"-shm"_s, u"-journal"_s};

QString prefixOf(const QString &cataloguePath)
{
    return QFileInfo(cataloguePath).completeBaseName() + u"-guide-"_s;
}

struct Parsed {
    QString key;
    qint64 generation = 0;
    bool part = false;
};

// "<prefix><key>-<n>.sqlite" or "....sqlite.part"; none for anything else (companions too).
std::optional<Parsed> parse(const QString &name, const QString &prefix)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    QString rest = name.mid(prefix.size());
    Parsed p;
    if (rest.endsWith(kPart)) {
        p.part = true;
        rest.chop(kPart.size());
    } else if (rest.endsWith(kWhole)) {
        rest.chop(kWhole.size());
    } else {
        return std::nullopt;
    }
    const qsizetype dash = rest.lastIndexOf(u'-');
    if (dash <= 0)
        return std::nullopt;
    bool ok = false;
    p.key = rest.left(dash);
    p.generation = rest.mid(dash + 1).toLongLong(&ok);
    if (!ok || p.generation <= 0)
        return std::nullopt;
    return p;
}

QString qualified(const QString &schema, const char *name)
{
    return u'"' + schema + u"\".\""_s + QLatin1String(name) + u'"';
}

// How much of a large file is freed or written back at a time.
constexpr off_t kFileStep = off_t(8) << 20;

// Cuts a file back in steps before it is removed. Freeing a guide's hundreds of MiB in one go
// makes one large journal transaction of the file system, and every write of the catalogue
// meanwhile (a favourite, a progress mark, the sync's commits) waits for it: seen as a quarter
// of a second in which no page query answered. Small steps free it in small transactions. Off
// the connections' threads (syncEachStep) each step is also synced on its own, with a short
// rest after it: unsynced, the steps' frees gather until the next sync of any file (a user's
// write) commits them together.
void shrinkInSteps(const QString &path, bool syncEachStep)
{
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (off_t size = st.st_size; size > 0;) {
            size = size > kFileStep ? size - kFileStep : 0;
            if (::ftruncate(fd, size) != 0)
                break;
            if (syncEachStep) {
                if (::fdatasync(fd) != 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    ::close(fd);
#else
    Q_UNUSED(path);
    Q_UNUSED(syncEachStep);
#endif
}

// fsync of a file of hundreds of MiB written just now: its pages are written back 8 MiB at a
// time first rather than in one flush of the whole file, which the other reads and writes of
// the disk (the catalogue's log among them) would queue behind.
bool syncInSteps(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
#ifdef __linux__
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (off_t at = 0; at < st.st_size; at += kFileStep) {
            if (::sync_file_range(fd, at, kFileStep,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
                != 0)
                break;
        }
    }
#endif
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

GuideFiles::GuideFiles(QString cataloguePath)
{
    const QFileInfo info(cataloguePath);
    m_folder = info.absolutePath();
    m_prefix = prefixOf(cataloguePath);
}

QStringList GuideFiles::allFiles(const QString &cataloguePath)
{
    const QFileInfo info(cataloguePath);
    const QDir folder(info.absolutePath());
    QStringList out;
    for (const QString &name : folder.entryList({prefixOf(cataloguePath) + u'*'}, QDir::Files))
        out << folder.filePath(name);
    return out;
}

QString GuideFiles::keyOf(const QString &profileId) const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(profileId.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
}

void GuideFiles::deleteFile(const QString &path, bool gently)
{
    shrinkInSteps(path, gently);
    QFile::remove(path);
    for (const QString &suffix : kCompanions)
        QFile::remove(path + suffix);
}

int GuideFiles::scan(const QStringList &profiles)
{
    int parts = 0;
    std::lock_guard lock(m_mutex);
    QSet<QString> known;
    for (const QString &profile : profiles)
        known.insert(keyOf(profile));
    const QDir folder(m_folder);
    QHash<QString, Entry> newest;
    QStringList doomed;
    for (const QString &name : folder.entryList({m_prefix + u'*'}, QDir::Files)) {
        const std::optional<Parsed> p = parse(name, m_prefix);
        if (!p)
            continue;
        m_nextGeneration = std::max(m_nextGeneration, p->generation + 1);
        const QString path = folder.filePath(name);
        if (p->part || !known.contains(p->key)) {
            parts += p->part ? 1 : 0;
            doomed << path;
            continue;
        }
        auto it = newest.find(p->key);
        if (it == newest.end()) {
            newest.insert(p->key, {path, p->generation});
        } else if (it->generation < p->generation) {
            doomed << it->path;
            *it = {path, p->generation};
        } else {
            doomed << path;
        }
    }
    for (const QString &path : std::as_const(doomed))
        deleteFile(path);
    m_current = std::move(newest);
    m_version.fetch_add(1, std::memory_order_acq_rel);
    m_scanned.store(true, std::memory_order_release);
    return parts;
}

std::optional<QString> GuideFiles::current(const QString &profileId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_current.constFind(keyOf(profileId));
    if (it == m_current.cend())
        return std::nullopt;
    return it->path;
}

QString GuideFiles::nextPartPath(const QString &profileId)
{
    std::lock_guard lock(m_mutex);
    const QString path =
        QDir(m_folder).filePath(m_prefix + keyOf(profileId) + u'-' + QString::number(m_nextGeneration++) + kPart);
    deleteFile(path);
    return path;
}

QString GuideFiles::install(const QString &profileId, const QString &partPath)
{
    QString whole = partPath;
    whole.chop(kPart.size() - kWhole.size());
    deleteFile(whole);
    if (!QFile::rename(partPath, whole))
        throw std::runtime_error(("cannot put the new guide in place: " + whole).toStdString());
    const std::optional<Parsed> p = parse(QFileInfo(whole).fileName(), m_prefix);
    std::lock_guard lock(m_mutex);
    const QString key = keyOf(profileId);
    const auto it = m_current.constFind(key);
    if (it != m_current.cend())
        retireLocked(it->path);
    m_current.insert(key, {whole, p ? p->generation : 0});
    m_version.fetch_add(1, std::memory_order_acq_rel);
    return whole;
}

void GuideFiles::remove(const QString &profileId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_current.find(keyOf(profileId));
    if (it == m_current.end())
        return;
    retireLocked(it->path);
    m_current.erase(it);
    m_version.fetch_add(1, std::memory_order_acq_rel);
}

void GuideFiles::setFocus(const QString &profileId)
{
    std::lock_guard lock(m_mutex);
    if (m_focus == profileId)
        return;
    m_focus = profileId;
    m_version.fetch_add(1, std::memory_order_acq_rel);
}

QString GuideFiles::focus() const
{
    std::lock_guard lock(m_mutex);
    return m_focus;
}

void GuideFiles::use(const QString &path)
{
    std::lock_guard lock(m_mutex);
    ++m_users[path];
}

void GuideFiles::release(const QString &path)
{
    std::lock_guard lock(m_mutex);
    auto it = m_users.find(path);
    if (it == m_users.end())
        return;
    if (--*it > 0)
        return;
    m_users.erase(it);
    if (m_retired.remove(path))
        deleteAside(path);
}

void GuideFiles::retireLocked(const QString &path)
{
    if (m_users.value(path) > 0)
        m_retired.insert(path);
    else
        deleteAside(path);
}

void GuideFiles::deleteAside(const QString &path)
{
    // Giving a guide's hundreds of MiB back to the file system takes a while: not on a
    // connection's thread (a screen's read would wait for it).
    QThreadPool::globalInstance()->start([path] { deleteFile(path, true); });
}

void createGuideTable(SQLite::Database &database, const QString &schema)
{
    QString create = tableDef(TableId::EpgPrograms).createStatement();
    create.replace(u"CREATE TABLE IF NOT EXISTS \"epg_programs\""_s,
                   u"CREATE TABLE IF NOT EXISTS "_s + qualified(schema, "epg_programs"));
    database.exec(create.toStdString());
}

void createGuideIndexes(SQLite::Database &database, const QString &schema)
{
    for (const IndexDef *index : guideIndexes()) {
        const QString sql = u"CREATE INDEX IF NOT EXISTS "_s + qualified(schema, index->name) + u" ON \"epg_programs\" ("_s
            + QLatin1String(index->columns) + u')';
        database.exec(sql.toStdString());
    }
}

GuideBuild::GuideBuild(std::shared_ptr<GuideFiles> files, QString profileId)
    : m_files(std::move(files)), m_profileId(std::move(profileId))
{
    m_path = m_files->nextPartPath(m_profileId);
    m_database = std::make_unique<SQLite::Database>(QFile::encodeName(m_path).constData(),
                                                    SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    m_database->exec("PRAGMA journal_mode = OFF");
    m_database->exec("PRAGMA synchronous = OFF");
    // An index build sorts in runs of the cache's size. On the calling thread alone: a helper
    // thread sorting while the table is read took two thirds more processor time for the same
    // build, and no less time on two cores.
    m_database->exec("PRAGMA cache_size = -8192");
    createGuideTable(*m_database);
}

GuideBuild::~GuideBuild()
{
    abandon();
}

void GuideBuild::setPause(std::function<void()> pause)
{
    m_pause = std::move(pause);
    if (!m_database)
        return;
    // SQLite asks every 100,000 steps of its machine (a few milliseconds) while it builds an
    // index or copies rows.
    if (m_pause) {
        sqlite3_progress_handler(
            m_database->getHandle(), 100000,
            [](void *self) {
                static_cast<GuideBuild *>(self)->pause();
                return 0;
            },
            this);
    } else {
        sqlite3_progress_handler(m_database->getHandle(), 0, nullptr, nullptr);
    }
}

void GuideBuild::abandon()
{
    if (m_installed)
        return;
    try {
        m_database.reset();
    } catch (...) {
    }
    GuideFiles::deleteFile(m_path);
    m_installed = true; // nothing left to do
}

QString GuideBuild::finish(bool keepCurrent, const std::function<void()> &beforeInstall)
{
    if (m_installed || !m_database)
        throw std::runtime_error("the guide was abandoned");
    SQLite::Database &database = *m_database;
    if (keepCurrent) {
        if (const std::optional<QString> current = m_files->current(m_profileId)) {
            m_files->use(*current);
            try {
                SQLite::Statement attach(database, "ATTACH DATABASE ? AS current_guide");
                attach.bind(1, QFile::encodeName(*current).toStdString());
                attach.exec();
                const QString columns = QString::fromStdString(tableDef(TableId::EpgPrograms).selectList());
                database.exec(QStringLiteral("INSERT OR IGNORE INTO main.epg_programs (%1) SELECT %1 FROM "
                                             "current_guide.epg_programs")
                                  .arg(columns)
                                  .toStdString());
                database.exec("DETACH DATABASE current_guide");
            } catch (...) {
                m_files->release(*current);
                throw;
            }
            m_files->release(*current);
        }
    }
    createGuideIndexes(database);
    // Statistics for the planner, from a sample of each index.
    database.exec("PRAGMA analysis_limit = 1000");
    database.exec("ANALYZE");
    database.exec(QStringLiteral("PRAGMA user_version = %1").arg(kGuideFileVersion).toStdString());
    database.exec("PRAGMA journal_mode = WAL");
    m_database.reset();
    for (const char *suffix : {"-wal", "-journal"}) {
        if (QFile::exists(m_path + QLatin1String(suffix)))
            throw std::runtime_error("the new guide file was not closed whole");
    }
    QFile::remove(m_path + u"-shm"_s);
    // On the disk before it takes the place of the current one.
    if (!syncInSteps(m_path))
        throw std::runtime_error("cannot sync the new guide file");
    if (beforeInstall)
        beforeInstall();
    const QString installed = m_files->install(m_profileId, m_path);
    m_installed = true;
    return installed;
}

QString createEmptyGuide(const std::shared_ptr<GuideFiles> &files, const QString &profileId)
{
    GuideBuild build(files, profileId);
    return build.finish(false);
}

int moveGuidesOut(SQLite::Database &catalogue, GuideFiles &files)
{
    if (!catalogue.tableExists("epg_programs"))
        return 0;
    // Rows another build set aside while it replaced a guide (their owner carries a control
    // character) are left behind.
    QStringList owners;
    {
        SQLite::Statement st(catalogue,
                             "SELECT DISTINCT user_id FROM epg_programs WHERE instr(user_id, char(31)) = 0");
        while (st.executeStep())
            owners << QString::fromStdString(st.getColumn(0).getString());
    }
    const QString columns = QString::fromStdString(tableDef(TableId::EpgPrograms).selectList());
    int moved = 0;
    for (const QString &owner : std::as_const(owners)) {
        const QString part = files.nextPartPath(owner);
        {
            SQLite::Statement attach(catalogue, "ATTACH DATABASE ? AS guide_moving");
            attach.bind(1, QFile::encodeName(part).toStdString());
            attach.exec();
        }
        try {
            catalogue.exec("PRAGMA guide_moving.journal_mode = OFF");
            createGuideTable(catalogue, u"guide_moving"_s);
            SQLite::Statement copy(catalogue, QStringLiteral("INSERT INTO guide_moving.epg_programs (%1) SELECT %1 FROM "
                                                             "main.epg_programs WHERE user_id = ? ORDER BY rowid")
                                                  .arg(columns)
                                                  .toStdString());
            copy.bind(1, owner.toStdString());
            copy.exec();
            createGuideIndexes(catalogue, u"guide_moving"_s);
            catalogue.exec("ANALYZE guide_moving");
            catalogue.exec(QStringLiteral("PRAGMA guide_moving.user_version = %1").arg(kGuideFileVersion).toStdString());
            catalogue.exec("PRAGMA guide_moving.journal_mode = WAL");
            catalogue.exec("DETACH DATABASE guide_moving");
        } catch (...) {
            try {
                catalogue.exec("DETACH DATABASE guide_moving");
            } catch (...) {
            }
            GuideFiles::deleteFile(part);
            throw;
        }
        files.install(owner, part);
        ++moved;
    }
    catalogue.exec("PRAGMA secure_delete = FAST");
    catalogue.exec("DROP TABLE epg_programs");
    catalogue.exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(kGuideStagingTable)).toStdString());
    return moved;
}

} // namespace db
