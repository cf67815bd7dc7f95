#include "data/datasources/remote/common/guide_text.h"

#include <QByteArray>
#include <QStringDecoder>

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

// The decoded text of strict base64 `ascii`, or none when it is not strict UTF-8 free of
// control characters other than tab, LF and CR.
std::optional<QString> decodeStrict(const QByteArray &ascii)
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
    if (!isStrictBase64(text, minLength))
        return text;
    return decodeStrict(text.toLatin1()).value_or(text);
}

QString decodeUtf8IfBase64(std::string_view utf8, qsizetype minLength)
{
    if (utf8.empty())
        return QStringLiteral("");
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(utf8[size_t(i)]); };
    if (strictBase64(byte, qsizetype(utf8.size()), minLength)) {
        if (auto decoded = decodeStrict(QByteArray(utf8.data(), qsizetype(utf8.size()))))
            return std::move(*decoded);
    }
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace GuideText
