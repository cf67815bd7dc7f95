#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>

// Single-byte Windows code page 1252, which Qt 6.4 has no codec for.
namespace LegacyEncoding {

// The characters of the bytes 0x80-0x9F; 0xFFFF marks the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D).
const std::array<char16_t, 32> &windows1252High();

// Every byte becomes one character: Latin-1, with 0x80-0x9F from the table above; an unassigned
// byte keeps its Latin-1 character (U+0081 ...), so decoding never fails.
QString decodeWindows1252(QByteArrayView bytes);

} // namespace LegacyEncoding
