#include "core/logging/redaction.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

namespace {

QMutex &secretsMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString> &secrets()
{
    static QSet<QString> set;
    return set;
}

const QRegularExpression &userInfoPattern()
{
    // scheme://user[:password]@host
    static const QRegularExpression re(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/\s@?#]+@)"));
    return re;
}

const QRegularExpression &queryCredentialPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(((?:^|[?&;\s"'])(?:username|password)=)[^&#\s"']*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &streamPathPattern()
{
    // /live/<u>/<p>/..., /movie/<u>/<p>/..., /series/<u>/<p>/...
    static const QRegularExpression re(
        QStringLiteral(R"((/(?:live|movie|series|timeshift)/)[^/\s?#]+/[^/\s?#]+(?=/))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &shortLivePattern()
{
    // <scheme>://<host>/<u>/<p>/<id>[.ext]: exactly three segments, the last a number.
    static const QRegularExpression re(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/\s?#]+/)[^/\s?#]+/[^/\s?#]+(/\d+(?:\.(?:ts|m3u8))?)(?=$|[\s?#"'),\]]))"));
    return re;
}

QString mask() { return Redaction::kMask.toString(); }

} // namespace

namespace Redaction {

QString redact(QStringView input)
{
    QString text = input.toString();
    if (text.isEmpty())
        return text;

    QStringList registered;
    {
        QMutexLocker lock(&secretsMutex());
        registered = QStringList(secrets().cbegin(), secrets().cend());
    }
    // Longest first, so a secret that contains another is masked whole.
    std::sort(registered.begin(), registered.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : std::as_const(registered)) {
        text.replace(secret, mask());
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret) {
            text.replace(encoded, mask(), Qt::CaseInsensitive);
            // Form encoding writes spaces as '+'.
            QString formEncoded = encoded;
            formEncoded.replace(QStringLiteral("%20"), QStringLiteral("+"));
            if (formEncoded != encoded)
                text.replace(formEncoded, mask(), Qt::CaseInsensitive);
        }
    }

    text.replace(userInfoPattern(), QStringLiteral("\\1"));
    text.replace(queryCredentialPattern(), QStringLiteral("\\1") + mask());
    text.replace(streamPathPattern(), QStringLiteral("\\1") + mask() + u'/' + mask());
    text.replace(shortLivePattern(), QStringLiteral("\\1") + mask() + u'/' + mask() + QStringLiteral("\\2"));
    return text;
}

QString withoutCredentials(QStringView input)
{
    QString text = input.toString();
    text.replace(userInfoPattern(), QStringLiteral("\\1"));
    text.replace(queryCredentialPattern(), QStringLiteral("\\1"));
    return text;
}

void registerSecret(const QString &secret)
{
    if (secret.size() < 2)
        return;
    QMutexLocker lock(&secretsMutex());
    secrets().insert(secret);
}

void unregisterSecret(const QString &secret)
{
    QMutexLocker lock(&secretsMutex());
    secrets().remove(secret);
}

void clearSecrets()
{
    QMutexLocker lock(&secretsMutex());
    secrets().clear();
}

} // namespace Redaction
