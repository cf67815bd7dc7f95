#include "data/datasources/remote/common/guide_text.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

int base64Value(char16_t c)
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

} // namespace

namespace GuideText {

bool isStrictBase64(QStringView text, qsizetype minLength)
{
    const qsizetype n = text.size();
    if (n == 0 || n < minLength || n % 4 != 0)
        return false;
    qsizetype padding = 0;
    if (text[n - 1] == u'=')
        padding = (text[n - 2] == u'=') ? 2 : 1;
    const qsizetype dataEnd = n - padding;
    for (qsizetype i = 0; i < dataEnd; ++i) {
        if (base64Value(text[i].unicode()) < 0)
            return false;
    }
    if (padding > 0) {
        // The bits after the last whole byte must be zero in a canonical encoding.
        const int last = base64Value(text[dataEnd - 1].unicode());
        const int unusedMask = (padding == 2) ? 0x0f : 0x03;
        if ((last & unusedMask) != 0)
            return false;
    }
    return true;
}

QString decodeIfBase64(const QString &text, qsizetype minLength)
{
    if (text.isEmpty())
        return QStringLiteral("");
    if (!isStrictBase64(text, minLength))
        return text;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return text;
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString result = utf8.decode(*decoded);
    if (utf8.hasError())
        return text;
    for (const QChar ch : std::as_const(result)) {
        const char16_t u = ch.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            return text;
    }
    return result;
}

} // namespace GuideText
