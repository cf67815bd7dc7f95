#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

// Programme titles and descriptions that providers may send base64-encoded.
namespace GuideText {

// Provider replies and guide files decode texts longer than 8 characters.
inline constexpr qsizetype kProviderMinLength = 9;
// The guide line decodes texts of 8 characters or more.
inline constexpr qsizetype kGuideLineMinLength = 8;

// True when `text` is canonical standard base64 of at least `minLength` characters: only
// A-Z a-z 0-9 + /, a length that is a multiple of 4, "=" only as one or two final padding
// characters, and unused trailing bits zero.
bool isStrictBase64(QStringView text, qsizetype minLength = kProviderMinLength);

// Returns the decoded text when `text` is strict base64 (above) of strict UTF-8 that holds no
// control character below U+0020 other than tab, LF and CR; otherwise `text` unchanged. A
// null or empty text gives "". Thread-safe, no allocation for texts that do not qualify.
QString decodeIfBase64(const QString &text, qsizetype minLength = kProviderMinLength);

// The same for a text in UTF-8 (which must be valid), without building the undecoded text
// first: equal to decodeIfBase64(QString::fromUtf8(utf8), minLength).
QString decodeUtf8IfBase64(std::string_view utf8, qsizetype minLength = kProviderMinLength);

} // namespace GuideText
