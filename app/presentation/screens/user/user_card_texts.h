#pragma once

#include "domain/entities/user.h"

#include <QDateTime>
#include <QString>

// The texts of an account card.
namespace UserCardTexts {

// The first grapheme of the name in upper case (an emoji or a letter with its combining marks
// stays whole); "?" for an empty name.
QString avatarLetter(const QString &name);

// "Xtream Codes" for a provider-API account, "M3U Playlist" otherwise.
QString typeText(AccountType type);

// When an expiry that has not passed falls, counted in whole 24-hour spans from `now`:
// "today", "tomorrow", "in N days" (2-6), "in N weeks" (7-29 days; always " weeks"), from 30
// days the date as day/month/year without leading zeros.
QString formatDate(const QDateTime &expiry, const QDateTime &now);

// The third line of a card: "Expired", "Expires " + formatDate, or "" (no line: a playlist
// account, or no expiry).
QString expiryLine(const User &user, const QDateTime &now);

} // namespace UserCardTexts
