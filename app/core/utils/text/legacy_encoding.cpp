#include "core/utils/text/legacy_encoding.h"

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
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t c = b;
        if (b >= 0x80 && b <= 0x9f && high[b - 0x80] != 0xffff)
            c = high[b - 0x80];
        out[i] = c;
    }
    return text;
}

} // namespace LegacyEncoding
