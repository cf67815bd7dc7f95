#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace Bench {

// Resident set size now and its peak, from /proc/self/status (kB).
qint64 rssKb();
qint64 peakRssKb();

// CPU time of the process so far (user + system, all threads), in seconds: unlike the wall
// clock it leaves out the time spent waiting for a core on a busy machine.
double cpuSeconds();

// Reads the whole file once in small pieces, so it is in the page cache and the measured run
// reads no disk; the memory used stays in the cache, not in this process. Returns its size.
qint64 warmPageCache(const QString &path);

// Prints the object as one JSON line on stdout.
void printJsonLine(const QJsonObject &object);

// "--name value" from the arguments, or none.
std::optional<QString> option(const QStringList &args, const QString &name);
bool flag(const QStringList &args, const QString &name);
// The arguments that are neither options nor their values.
QStringList positional(const QStringList &args, const QStringList &optionsWithValue);

} // namespace Bench
