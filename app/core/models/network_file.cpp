#include "core/models/network_file.h"

#include <algorithm>

bool NetworkFile::isVideo() const
{
    static const char *const kExtensions[] = {".mp4", ".mkv", ".avi", ".mov",  ".wmv", ".flv",
                                              ".webm", ".m4v", ".mpg", ".mpeg", ".3gp"};
    const QString lower = name.toLower();
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char *extension) { return lower.endsWith(QLatin1String(extension)); });
}

QString NetworkFile::formattedSize() const
{
    if (size <= 0)
        return {};
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(size);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + u' ' + QLatin1String(kUnits[unit]);
}

void NetworkFile::sortListing(QList<NetworkFile> &files)
{
    // Lower-cased once per entry, not once per comparison.
    QList<std::pair<QString, NetworkFile>> keyed;
    keyed.reserve(files.size());
    for (NetworkFile &file : files)
        keyed.append({file.name.toLower(), std::move(file)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.second.isDirectory != b.second.isDirectory)
            return a.second.isDirectory;
        return QStringView(a.first).compare(QStringView(b.first), Qt::CaseSensitive) < 0;
    });
    files.clear();
    for (auto &entry : keyed)
        files.append(std::move(entry.second));
}
