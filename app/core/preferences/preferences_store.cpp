/*
 * Keeps a typed key-value map in memory and mirrors it to one JSON file. Construction loads the
 * file; afterwards getters read the map and setters go through put(), which changes it under
 * m_mutex, bumps m_generation, emits valueChanged and queues a background write. writeNow(),
 * reached from the pool thread or from flush(), snapshots the map and commits it under
 * m_writeMutex. Comparing m_generation with m_writtenGeneration tells it whether anything is left
 * to write.
 */
#include "core/preferences/preferences_store.h"

#include "core/files/private_files.h"
#include "core/logging/app_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace {

constexpr auto kTag = u"PreferencesStore";

struct KindName {
    PreferencesStore::Kind kind;
    const char *name;
};

// Used in both directions: writeNow() stores these names and readEntry() looks them up. Renaming
// one would make entries already on disk unknown, so load() would drop them.
constexpr KindName kKindNames[] = {
    {PreferencesStore::Kind::Bool, "bool"},
    {PreferencesStore::Kind::Int, "int"},
    {PreferencesStore::Kind::Double, "double"},
    {PreferencesStore::Kind::String, "string"},
    {PreferencesStore::Kind::StringList, "stringList"},
};

std::optional<PreferencesStore::Kind> kindFromName(const QString &name)
{
    for (const auto &k : kKindNames) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

// The next free name for a kept copy of a damaged file: "<file>.bad", then "<file>.bad.1", ...
QString freeBadCopyPath(const QString &filePath)
{
    QString path = filePath + QStringLiteral(".bad");
    // The unnumbered name is tried first: with ".bad" and ".bad.1" present, the loop tests both
    // and stops at ".bad.2".
    for (int n = 1; QFile::exists(path); ++n)
        path = filePath + QStringLiteral(".bad.") + QString::number(n);
    return path;
}

} // namespace

// Checks a stored entry strictly against its recorded type, without converting. Something that is
// not an object becomes an empty one, whose missing type matches no kind, so it is rejected like
// an unknown type.
std::optional<PreferencesStore::Entry> PreferencesStore::readEntry(const QJsonValue &stored)
{
    const QJsonObject item = stored.toObject();
    const auto kind = kindFromName(item.value(u"type").toString());
    const QJsonValue v = item.value(u"value");
    if (!kind)
        return std::nullopt;
    switch (*kind) {
    case Kind::Bool:
        if (!v.isBool())
            return std::nullopt;
        return Entry{*kind, v.toBool()};
    case Kind::Int: {
        // JSON has a single number type, so wholeness is tested here: 3 and 3.0 pass, while 3.5
        // differs from its floor 3 and is rejected.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || d != std::floor(d))
            return std::nullopt;
        return Entry{*kind, qint64(d)};
    }
    // A whole number is valid here too; only the recorded type tells the double 2 from the int 2.
    case Kind::Double:
        if (!v.isDouble())
            return std::nullopt;
        return Entry{*kind, v.toDouble()};
    case Kind::String:
        if (!v.isString())
            return std::nullopt;
        return Entry{*kind, v.toString()};
    case Kind::StringList: {
        if (!v.isArray())
            return std::nullopt;
        QStringList list;
        for (const QJsonValue &x : v.toArray()) {
            // One element that is not a string rejects the whole list, so a caller never gets a
            // shortened one.
            if (!x.isString())
                return std::nullopt;
            list << x.toString();
        }
        return Entry{*kind, list};
    }
    }
    return std::nullopt;
}

// The three-argument arg() fills all places in one pass, so a key that itself contains "%2" is
// shown unchanged.
PreferencesStore::KindError::KindError(const QString &k, Kind stored, Kind wanted)
    : std::runtime_error(QStringLiteral("key \"%1\" holds a %2, not a %3")
                             .arg(k, kindName(stored), kindName(wanted))
                             .toStdString())
    , key(k)
{
}

QString PreferencesStore::kindName(Kind kind)
{
    for (const auto &k : kKindNames) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return {};
}

PreferencesStore::PreferencesStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    // A single thread runs background writes one after another, and the expiry of -1 keeps it
    // alive between them.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    load();
}

PreferencesStore::~PreferencesStore()
{
    // Must run before the members go away: the queued task captures this, and flush() waits for it
    // before writing what is left.
    flush();
}

QString PreferencesStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/preferences.json");
}

void PreferencesStore::load()
{
    QFile file(m_filePath);
    // A missing file is an ordinary empty start, with no load error.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString());
        AppLogger::warning(QStringLiteral("[PREFS] ") + m_loadError, LogCategory::Utility, kTag);
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    QString problem;
    if (parseError.error != QJsonParseError::NoError)
        problem = parseError.errorString();
    else if (!doc.isObject() || !doc.object().value(u"values").isObject())
        problem = QStringLiteral("not a preferences document");

    // Entries are gathered aside and reach m_values only at the end. No lock is taken, since
    // load() runs inside the constructor.
    QHash<QString, Entry> values;
    QStringList dropped;
    if (problem.isEmpty()) {
        const QJsonObject obj = doc.object().value(u"values").toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (std::optional<Entry> read = readEntry(it.value()))
                values.insert(it.key(), std::move(*read));
            else
                dropped << it.key();
        }
    }

    if (!problem.isEmpty()) {
        m_loadError = QStringLiteral("malformed preferences file %1 (%2); starting empty, the file is kept as %1.bad")
                          .arg(m_filePath, problem);
        AppLogger::warning(QStringLiteral("[PREFS] ") + m_loadError, LogCategory::Utility, kTag);
        // Only a flag is set here; writeNow() makes the copy just before the first replacement, so
        // loading alone leaves the disk untouched.
        m_keepBadCopy = true;
        return;
    }
    if (!dropped.isEmpty()) {
        // One entry's damage costs that entry only.
        dropped.sort();
        m_loadError = QStringLiteral("preferences file %1: dropped %2 whose value does not match its recorded type "
                                     "(%3); the file is kept as %1.bad")
                          .arg(m_filePath,
                               dropped.size() == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(dropped.size()),
                               dropped.join(QStringLiteral(", ")));
        AppLogger::warning(QStringLiteral("[PREFS] ") + m_loadError, LogCategory::Utility, kTag);
        // The dropped entries will be absent from the next file written, so the copy is what
        // preserves them.
        m_keepBadCopy = true;
    }
    // Both generations are still 0, so a freshly loaded store counts as written and flush() does
    // nothing until a change.
    m_values = std::move(values);
}

bool PreferencesStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

// Does not throw on any kind, so callers can check a key before using a typed getter.
std::optional<PreferencesStore::Kind> PreferencesStore::kindOf(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return it->kind;
}

QStringList PreferencesStore::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

// Shared by the typed getters: an absent key gives nullopt, another kind throws. Nothing is
// widened, so getDouble() on a stored int throws.
std::optional<PreferencesStore::Entry> PreferencesStore::entry(const QString &key, Kind wanted) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    if (it->kind != wanted)
        throw KindError(key, it->kind, wanted);
    return *it;
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const auto e = entry(key, Kind::Bool);
    return e ? std::optional<bool>(e->value.toBool()) : std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const auto e = entry(key, Kind::Int);
    return e ? std::optional<qint64>(e->value.toLongLong()) : std::nullopt;
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const auto e = entry(key, Kind::Double);
    return e ? std::optional<double>(e->value.toDouble()) : std::nullopt;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const auto e = entry(key, Kind::String);
    return e ? std::optional<QString>(e->value.toString()) : std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const auto e = entry(key, Kind::StringList);
    return e ? std::optional<QStringList>(e->value.toStringList()) : std::nullopt;
}

// Setting a key with another kind replaces both kind and value; afterwards the getter for the old
// kind throws.
void PreferencesStore::setBool(const QString &key, bool value) { put(key, {Kind::Bool, value}); }
void PreferencesStore::setInt(const QString &key, qint64 value) { put(key, {Kind::Int, value}); }
void PreferencesStore::setDouble(const QString &key, double value) { put(key, {Kind::Double, value}); }
void PreferencesStore::setString(const QString &key, const QString &value) { put(key, {Kind::String, value}); }
void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    put(key, {Kind::StringList, value});
}

void PreferencesStore::put(const QString &key, Entry e)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_values.find(key);
        // Equality includes the kind, so int 1 followed by double 1.0 is a change. An equal entry
        // causes neither a signal nor a write.
        if (it != m_values.end() && *it == e)
            return;
        m_values.insert(key, std::move(e));
        m_unwritten.insert(key);
        ++m_generation;
    }
    // Emitted after the lock is released: m_mutex is not recursive, so a directly connected slot
    // that calls a getter would otherwise deadlock.
    emit valueChanged(key);
    scheduleWrite();
}

void PreferencesStore::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_values.remove(key) == 0)
            return;
        // A removed key is recorded as well, so that writeFailed can name it.
        m_unwritten.insert(key);
        ++m_generation;
    }
    emit valueChanged(key);
    scheduleWrite();
}

void PreferencesStore::scheduleWrite()
{
    if (m_writeQueued.exchange(true))
        return; // the queued write will pick this change up
    m_writer.start([this] {
        // Cleared before the snapshot is taken. Were it cleared after writeNow(), a change
        // arriving between the two would find the flag set, queue nothing and stay unwritten.
        m_writeQueued.store(false);
        writeNow();
    });
}

bool PreferencesStore::writeNow()
{
    // Lock order is m_writeMutex, then m_mutex. The second is held just for the snapshot, so
    // getters and setters do not wait for the disk.
    QMutexLocker writeLock(&m_writeMutex);
    QHash<QString, Entry> snapshot;
    QSet<QString> keys;
    quint64 generation = 0;
    bool keepBad = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_generation == m_writtenGeneration)
            return true;
        snapshot = m_values;
        // Taking the set leaves it empty, so changes made during this write gather for the next
        // one.
        keys = std::exchange(m_unwritten, {});
        generation = m_generation;
        keepBad = m_keepBadCopy;
    }

    QJsonObject values;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        QJsonObject item;
        item.insert(u"type", kindName(it->kind));
        switch (it->kind) {
        case Kind::Bool:
            item.insert(u"value", it->value.toBool());
            break;
        case Kind::Int:
            item.insert(u"value", double(it->value.toLongLong()));
            break;
        case Kind::Double:
            item.insert(u"value", it->value.toDouble());
            break;
        case Kind::String:
            item.insert(u"value", it->value.toString());
            break;
        case Kind::StringList:
            item.insert(u"value", QJsonArray::fromStringList(it->value.toStringList()));
            break;
        }
        values.insert(it.key(), item);
    }
    QJsonObject root;
    root.insert(u"version", 1);
    root.insert(u"values", values);

    QString failure;
    PrivateFiles::ensureFolder(QFileInfo(m_filePath).absolutePath());
    // The copy must succeed before the file is replaced. If it fails, the write is given up and
    // the damaged original stays in place.
    if (keepBad && QFile::exists(m_filePath)) {
        const QString badPath = freeBadCopyPath(m_filePath);
        if (!QFile::copy(m_filePath, badPath))
            failure = QStringLiteral("cannot keep the damaged file as %1").arg(badPath);
        else
            PrivateFiles::restrict(badPath);
    }
    if (failure.isEmpty()) {
        QSaveFile file(m_filePath);
        if (!file.open(QIODevice::WriteOnly)) {
            failure = file.errorString();
        } else {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // The result needs no check here, because QSaveFile remembers a write error and
            // commit() then fails, leaving the old file intact.
            file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
            if (!file.commit())
                failure = file.errorString();
        }
    }
    if (!failure.isEmpty()) {
        AppLogger::warning(QStringLiteral("[PREFS] Failed to write %1: %2").arg(m_filePath, failure),
                           LogCategory::Utility, kTag);
        {
            // The changes stay to be written by the next write.
            QMutexLocker lock(&m_mutex);
            m_unwritten.unite(keys);
        }
        QStringList names(keys.cbegin(), keys.cend());
        names.sort();
        // Queued because this may be the pool thread; the signal is then emitted in the store's
        // own thread.
        QMetaObject::invokeMethod(this, [this, failure, names] { emit writeFailed(failure, names); }, Qt::QueuedConnection);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    // Records the generation of the snapshot, not the current one. If 5 was written while a setter
    // moved on to 6, the next writeNow() still sees a difference and writes.
    m_writtenGeneration = generation;
    m_keepBadCopy = false;
    return true;
}

bool PreferencesStore::flush()
{
    // Lets a queued write finish first; writeNow() then handles what remains, including changes
    // from a write that failed.
    m_writer.waitForDone();
    return writeNow();
}

// Unlike flush(), writes nothing itself, so changes from a failed write remain pending.
void PreferencesStore::waitForWrites()
{
    m_writer.waitForDone();
}
