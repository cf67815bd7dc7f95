/*
 * Turns a user record and a caller-supplied time into the short texts shown on an account card,
 * keeping no state of its own. expiryLine() first settles whether there is a line at all and
 * whether the date has passed; a date still ahead goes on to formatDate().
 */
#include "presentation/screens/user/user_card_texts.h"

#include <QTextBoundaryFinder>

namespace UserCardTexts {

QString avatarLetter(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // toNextBoundary() answers -1 when it finds no boundary; the whole name is used then.
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QString typeText(AccountType type)
{
    return type == AccountType::XtreamCodes ? QStringLiteral("Xtream Codes") : QStringLiteral("M3U Playlist");
}

QString formatDate(const QDateTime &expiry, const QDateTime &now)
{
    // Whole 24-hour spans, truncated (microseconds in the original; Qt keeps milliseconds).
    const qint64 days = now.msecsTo(expiry) / 86'400'000;
    // 23 hours ahead gives 0 days, so it reads "today" even across midnight.
    if (days <= 0)
        return QStringLiteral("today");
    if (days == 1)
        return QStringLiteral("tomorrow");
    if (days < 7)
        return QStringLiteral("in %1 days").arg(days);
    // Integer division: 13 days gives 1, 29 days gives 4.
    if (days < 30)
        return QStringLiteral("in %1 weeks").arg(days / 7);
    const QDate date = expiry.date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString expiryLine(const User &user, const QDateTime &now)
{
    if (user.accountType != AccountType::XtreamCodes || !user.expDate)
        return {};
    if (user.isExpiredAt(now))
        return QStringLiteral("Expired");
    return QStringLiteral("Expires ") + formatDate(*user.expDate, now);
}

} // namespace UserCardTexts
