/*
 * Turns bytes that are not UTF-8 into text, with Windows-1252 as the fallback that cannot fail.
 * The main path counts the high bytes, asks the detector for a charset name, may swap an ISO 8859
 * name for its Windows counterpart, and then converts strictly through iconv by way of UTF-8. A
 * step that yields no usable answer leads back to the Windows-1252 table. The functions share no
 * mutable state: each call opens its own detector or converter and releases it on return.
 */
#include "core/utils/text/legacy_encoding.h"

#include <cerrno>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <memory>
#include <type_traits>

namespace LegacyEncoding {

const std::array<char16_t, 32> &windows1252High()
{
    static constexpr std::array<char16_t, 32> table = {
        0x20ac, 0xffff, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xffff, 0x017d, 0xffff, 0xffff, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xffff, 0x017e, 0x0178};
    return table;
}

QString decodeWindows1252(QByteArrayView bytes)
{
    const auto &high = windows1252High();
    // The buffer starts uninitialized, which holds because the loop writes each position exactly
    // once, one UTF-16 unit per byte.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t c = b;
        // Byte 0x80 reads entry 0 and becomes U+20AC; 0x81 finds 0xFFFF in entry 1 and stays
        // U+0081.
        if (b >= 0x80 && b <= 0x9f && high[b - 0x80] != 0xffff)
            c = high[b - 0x80];
        out[i] = c;
    }
    return text;
}

QByteArray detectCharset(QByteArrayView bytes)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                          uchardet_delete);
    if (!detector)
        return {};
    if (uchardet_handle_data(detector.get(), bytes.data(), size_t(bytes.size())) != 0)
        return {};
    // The detector settles on its answer only once told that the input has ended, so this comes
    // before the name is read.
    uchardet_data_end(detector.get());
    const char *name = uchardet_get_charset(detector.get());
    // The name belongs to the detector, which is freed on return, so it is copied.
    return name ? QByteArray(name) : QByteArray();
}

std::optional<QString> decodeStrict(QByteArrayView bytes, const QByteArray &charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    const iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    // Created after the check above, so iconv_close never gets the failure value -1, which is not
    // null.
    const std::unique_ptr<void, void (*)(void *)> closer(cd, [](void *c) { iconv_close(iconv_t(c)); });
    QByteArray utf8;
    // Every code page here needs at most 4 bytes of UTF-8 for each byte it reads.
    utf8.resize(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *out = utf8.data();
    size_t outLeft = size_t(utf8.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            continue;
        if (errno != E2BIG)
            return std::nullopt; // an invalid or incomplete sequence
        // The offset is taken before the resize, which may move the buffer and leave the old
        // pointer dangling.
        const qsizetype used = out - utf8.data();
        utf8.resize(utf8.size() * 2);
        out = utf8.data() + used;
        outLeft = size_t(utf8.size() - used);
    }
    // A call without input writes out what the converter still holds back, such as a character
    // kept to be combined with the next one.
    if (iconv(cd, nullptr, nullptr, &out, &outLeft) == size_t(-1))
        return std::nullopt;
    utf8.truncate(out - utf8.data());
    return QString::fromUtf8(utf8);
}

namespace {

// The Windows code page of the same script as an ISO 8859 part, which uses 0x80-0x9F for
// letters and signs where the ISO part has control characters.
QByteArray windowsCounterpart(const QByteArray &iso)
{
    static const std::pair<const char *, const char *> pairs[] = {
        {"ISO-8859-1", "WINDOWS-1252"}, {"ISO-8859-15", "WINDOWS-1252"}, {"ISO-8859-2", "WINDOWS-1250"},
        {"ISO-8859-4", "WINDOWS-1257"}, {"ISO-8859-13", "WINDOWS-1257"}, {"ISO-8859-5", "WINDOWS-1251"},
        {"ISO-8859-6", "WINDOWS-1256"}, {"ISO-8859-7", "WINDOWS-1253"}, {"ISO-8859-8", "WINDOWS-1255"},
        {"ISO-8859-9", "WINDOWS-1254"}};
    for (const auto &[from, to] : pairs) {
        if (iso.compare(from, Qt::CaseInsensitive) == 0)
            return to;
    }
    return {};
}

bool isWestern(const QByteArray &charset)
{
    for (const char *name : {"ASCII", "ISO-8859-1", "WINDOWS-1252"}) {
        if (charset.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

Decoded decodeDetected(QByteArrayView bytes)
{
    const auto western = [&] { return Decoded{decodeWindows1252(bytes), QStringLiteral("windows-1252")}; };
    qsizetype high = 0;
    bool controls = false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        high += b >= 0x80;
        controls = controls || (b >= 0x80 && b <= 0x9f);
    }
    if (high < kMinDetectionEvidence)
        return western();
    QByteArray charset = detectCharset(bytes);
    if (controls) {
        // ISO-8859-2 with a byte 0x9A becomes WINDOWS-1250; a name without a pair, such as
        // SHIFT_JIS, stays. This runs before the Western test, so ISO-8859-15 with such bytes ends
        // there as WINDOWS-1252.
        if (const QByteArray windows = windowsCounterpart(charset); !windows.isEmpty())
            charset = windows;
    }
    if (charset.isEmpty() || isWestern(charset))
        return western();
    std::optional<QString> text = decodeStrict(bytes, charset);
    if (!text)
        return western();
    return Decoded{std::move(*text), QString::fromLatin1(charset).toLower()};
}

} // namespace LegacyEncoding
