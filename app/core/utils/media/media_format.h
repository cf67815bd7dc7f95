#pragma once

#include <QString>

// Texts of the folder screens' video cards.
namespace MediaFormat {

// "01:05", "01:02:05": hours only from one hour on, every field at least two digits.
QString formatDuration(qint64 seconds);
// One decimal and a binary unit: 1536 gives "1.5 KB", 500 gives "500.0 B"; 0 or less "0 B".
QString formatSize(qint64 bytes);

} // namespace MediaFormat
