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

QString siteOf(const QString &url)
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("(address)");
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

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

namespace {

// A secret and the other spellings it takes in text: an address as the network layer writes
// it (percent-encoded, or decoded), besides the form the user typed.
QStringList spellings(const QString &secret)
{
    QStringList out{secret};
    const QString trimmed = secret.trimmed();
    if (trimmed.contains(QLatin1String("://"))) {
        const QUrl url(trimmed);
        if (url.isValid()) {
            for (const QString &form : {url.toString(QUrl::FullyEncoded), url.toString(), trimmed}) {
                if (form.size() >= 2 && !out.contains(form))
                    out << form;
            }
        }
    }
    return out;
}

} // namespace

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
    const QStringList forms = spellings(secret);
    QMutexLocker lock(&secretsMutex());
    for (const QString &form : forms)
        secrets().insert(form);
}

void unregisterSecret(const QString &secret)
{
    const QStringList forms = spellings(secret);
    QMutexLocker lock(&secretsMutex());
    for (const QString &form : forms)
        secrets().remove(form);
}

void clearSecrets()
{
    QMutexLocker lock(&secretsMutex());
    secrets().clear();
}

} // namespace Redaction
