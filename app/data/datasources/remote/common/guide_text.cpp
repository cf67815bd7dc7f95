#include "data/datasources/remote/common/guide_text.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <optional>

namespace {

template <typename Char>
int base64Value(Char c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

// The rule of isStrictBase64 over code units, `unit(i)` being unit i (UTF-16 or UTF-8 bytes:
// both give the same answer, as only ASCII qualifies).
template <typename Units>
bool strictBase64(const Units &unit, qsizetype n, qsizetype minLength)
{
    if (n == 0 || n < minLength || n % 4 != 0)
        return false;
    qsizetype padding = 0;
    if (unit(n - 1) == u'=')
        padding = (unit(n - 2) == u'=') ? 2 : 1;
    const qsizetype dataEnd = n - padding;
    for (qsizetype i = 0; i < dataEnd; ++i) {
        if (base64Value(unit(i)) < 0)
            return false;
    }
    if (padding > 0) {
        // The bits after the last whole byte must be zero in a canonical encoding.
        const int last = base64Value(unit(dataEnd - 1));
        const int unusedMask = (padding == 2) ? 0x0f : 0x03;
        if ((last & unusedMask) != 0)
            return false;
    }
    return true;
}

// The decoded text of base64 `ascii`, or none when it is not strict UTF-8 free of control
// characters other than tab, LF and CR.
std::optional<QString> decodeStrictSlow(const QByteArray &ascii)
{
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString result = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    for (const QChar ch : std::as_const(result)) {
        const char16_t u = ch.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            return std::nullopt;
    }
    return result;
}

enum class Utf8Kind {
    Plain,   // well-formed, no BOM, no noncharacter, no control character but tab, LF, CR
    Control, // holds a control character other than tab, LF, CR (the rule refuses it)
    Other,   // anything else: left to the strict decoder
};

Utf8Kind classify(const unsigned char *b, qsizetype n)
{
    if (n >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
        return Utf8Kind::Other;
    const auto continuation = [&](qsizetype at) { return at < n && (b[at] & 0xc0) == 0x80; };
    for (qsizetype i = 0; i < n;) {
        const unsigned c = b[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return Utf8Kind::Control;
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            if (!continuation(i + 1))
                return Utf8Kind::Other;
            i += 2;
            continue;
        }
        if (c >= 0xe0 && c <= 0xef) {
            if (!continuation(i + 1) || !continuation(i + 2) || (c == 0xe0 && b[i + 1] < 0xa0)
                || (c == 0xed && b[i + 1] > 0x9f))
                return Utf8Kind::Other;
            cp = ((c & 0x0f) << 12) | ((b[i + 1] & 0x3f) << 6) | (b[i + 2] & 0x3f);
            i += 3;
        } else if (c >= 0xf0 && c <= 0xf4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3) || (c == 0xf0 && b[i + 1] < 0x90)
                || (c == 0xf4 && b[i + 1] > 0x8f))
                return Utf8Kind::Other;
            cp = ((c & 0x07) << 18) | ((b[i + 1] & 0x3f) << 12) | ((b[i + 2] & 0x3f) << 6) | (b[i + 3] & 0x3f);
            i += 4;
        } else {
            return Utf8Kind::Other;
        }
        if ((cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe)
            return Utf8Kind::Other;
    }
    return Utf8Kind::Plain;
}

// decodeStrictSlow for strict base64 (already checked) given as code units: plain UTF-8 is
// decoded here, other texts by the strict decoder.
template <typename Units>
std::optional<QString> decodeStrict(const Units &unit, qsizetype n)
{
    QVarLengthArray<unsigned char, 512> bytes;
    bytes.reserve(n / 4 * 3);
    quint32 bits = 0;
    int count = 0;
    for (qsizetype i = 0; i < n && unit(i) != u'='; ++i) {
        bits = (bits << 6) | quint32(base64Value(unit(i)));
        if (++count == 4) {
            bytes.append(uchar(bits >> 16));
            bytes.append(uchar(bits >> 8));
            bytes.append(uchar(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        bytes.append(uchar(bits >> 10));
        bytes.append(uchar(bits >> 2));
    } else if (count == 2) {
        bytes.append(uchar(bits >> 4));
    }
    switch (classify(bytes.constData(), bytes.size())) {
    case Utf8Kind::Plain:
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes.constData()), bytes.size());
    case Utf8Kind::Control:
        return std::nullopt;
    case Utf8Kind::Other:
        break;
    }
    QByteArray ascii(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        ascii[i] = char(unit(i));
    return decodeStrictSlow(ascii);
}

} // namespace

namespace GuideText {

bool isStrictBase64(QStringView text, qsizetype minLength)
{
    return strictBase64([&](qsizetype i) { return text[i].unicode(); }, text.size(), minLength);
}

QString decodeIfBase64(const QString &text, qsizetype minLength)
{
    if (text.isEmpty())
        return QStringLiteral("");
    const auto unit = [&](qsizetype i) { return text[i].unicode(); };
    if (!strictBase64(unit, text.size(), minLength))
        return text;
    return decodeStrict(unit, text.size()).value_or(text);
}

QString decodeUtf8IfBase64(std::string_view utf8, qsizetype minLength)
{
    if (utf8.empty())
        return QStringLiteral("");
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(utf8[size_t(i)]); };
    if (strictBase64(byte, qsizetype(utf8.size()), minLength)) {
        if (auto decoded = decodeStrict(byte, qsizetype(utf8.size())))
            return std::move(*decoded);
    }
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace GuideText
