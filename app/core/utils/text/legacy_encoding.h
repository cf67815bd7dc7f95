#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

// Text in the single- and multi-byte code pages that came before Unicode.
namespace LegacyEncoding {

// The characters of the bytes 0x80-0x9F; 0xFFFF marks the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D).
const std::array<char16_t, 32> &windows1252High();

// Every byte becomes one character: Latin-1, with 0x80-0x9F from the table above; an unassigned
// byte keeps its Latin-1 character (U+0081 ...), so decoding never fails.
QString decodeWindows1252(QByteArrayView bytes);

// Fewer bytes above 0x7F than this give the detector too little to tell code pages apart (a
// short Western file with one accented word): they are read as Windows-1252.
inline constexpr int kMinDetectionEvidence = 8;

struct Decoded {
    QString text;
    QString label; // the code page used, lower case ("windows-1251", "shift_jis", "windows-1252" ...)
};

// Bytes that are not UTF-8: the code page the charset detector finds (uchardet), decoded
// strictly; Windows-1252 when the detector has too little to go on, names a Western code page,
// or its answer does not decode. An ISO 8859 answer for bytes that hold 0x80-0x9F (control
// characters there, letters in the Windows code page of the same script) is read with that
// Windows code page. Never fails; linear in the input.
Decoded decodeDetected(QByteArrayView bytes);

// The detector's answer as it gives it ("WINDOWS-1251", "UHC" ...), empty when it has none.
QByteArray detectCharset(QByteArrayView bytes);

// Strict conversion from a charset the C library's iconv knows; none when the name is unknown
// or the bytes are not valid in it.
std::optional<QString> decodeStrict(QByteArrayView bytes, const QByteArray &charset);

} // namespace LegacyEncoding
