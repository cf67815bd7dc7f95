#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QJsonValue>
#include <QVariant>
#include <atomic>
#include <optional>
#include <stdexcept>

// The application's preferences: a typed key-value store (bool, int, double, string, string
// list) kept in one JSON file that records each value's kind. Reads happen once, synchronously,
// when the store is created; setters change memory first and the file is rewritten off the UI
// thread, coalesced, one write at a time, atomically (QSaveFile), owner-only. flush() writes
// synchronously.
//
// Damage stays local: an entry whose value contradicts its recorded kind (or whose kind is
// unknown) is dropped alone, logged once, and reads as absent; a file that is no preferences
// document at all starts the store empty. Either way the file as found is kept beside it as
// "<file>.bad" (or ".bad.1", ".bad.2", ... when that exists) before the first write replaces it;
// no earlier copy is ever deleted.
class PreferencesStore : public QObject {
    Q_OBJECT

public:
    enum class Kind { Bool, Int, Double, String, StringList };

    // Thrown by a typed getter when the key holds a value of another kind.
    class KindError : public std::runtime_error {
    public:
        KindError(const QString &key, Kind stored, Kind wanted);
        QString key;
    };

    explicit PreferencesStore(QString filePath, QObject *parent = nullptr);
    ~PreferencesStore() override;

    // "<config>/preferences.json" in the application's config folder.
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    // The error that made the last load fall back to an empty store, or empty.
    QString loadError() const { return m_loadError; }

    bool contains(const QString &key) const;
    std::optional<Kind> kindOf(const QString &key) const;
    QStringList keys() const;

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);

    // Writes pending changes now, on the calling thread; true when the file is up to date.
    bool flush();
    // Waits for a scheduled background write (tests and exit).
    void waitForWrites();

    static QString kindName(Kind kind);

signals:
    void valueChanged(const QString &key);
    // A write failed; `keys` are the keys whose changes it carried (they stay in memory and are
    // written with the next write).
    void writeFailed(const QString &message, const QStringList &keys);

private:
    struct Entry {
        Kind kind;
        QVariant value;
        bool operator==(const Entry &other) const { return kind == other.kind && value == other.value; }
    };

    void load();
    static std::optional<Entry> readEntry(const QJsonValue &stored);
    void put(const QString &key, Entry entry);
    std::optional<Entry> entry(const QString &key, Kind wanted) const;
    void scheduleWrite();
    bool writeNow();

    QString m_filePath;
    QString m_loadError;
    mutable QMutex m_mutex;      // guards m_values, m_generation, m_keepBadCopy, m_unwritten
    QHash<QString, Entry> m_values;
    // Keys changed since the last successful write.
    QSet<QString> m_unwritten;
    quint64 m_generation = 0;     // bumped on every change
    quint64 m_writtenGeneration = 0;
    bool m_keepBadCopy = false;
    QMutex m_writeMutex;          // one commit at a time
    std::atomic<bool> m_writeQueued{false};
    QThreadPool m_writer;
};
