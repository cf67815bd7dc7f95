/*
 * Implements the profile value: changed copies, expiry, text form, equality and hash. Absent
 * optional values are kept distinct from present ones throughout, with small overloaded helpers
 * doing this for texts and date-times. Copying, text, equality and hash each list the fields by
 * hand, so a new field has to be added to all four. Equality and hash must stay in step, or equal
 * users could land in different hash buckets.
 */
#include "domain/entities/user.h"

#include <QHashFunctions>

qint64 accountTypeToStored(AccountType type)
{
    return type == AccountType::XtreamCodes ? 0 : 1;
}

AccountType accountTypeFromStored(qint64 stored)
{
    return stored == 0 ? AccountType::XtreamCodes : AccountType::M3u;
}

QString accountTypeText(AccountType type)
{
    return type == AccountType::XtreamCodes ? QStringLiteral("AccountType.xtreamCodes")
                                            : QStringLiteral("AccountType.m3u");
}

namespace {

// Exactly one of the two overloads fits a given field. For an optional field this one would need T
// to be both the optional and its content, so deduction fails and the second is taken; for a plain
// field the second cannot match.
template<typename T>
void keepOr(T &field, const std::optional<T> &given)
{
    if (given)
        field = *given;
}
template<typename T>
void keepOr(std::optional<T> &field, const std::optional<T> &given)
{
    if (given)
        field = *given;
}

// Two absent times are equal, an absent and a present one are not. QDateTime's own comparison
// looks only at the moment, so the time spec is compared as well: noon UTC and the same moment
// held as local time count as different.
bool sameInstant(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (*a == *b && a->timeSpec() == b->timeSpec());
}

QString text(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }
QString text(const std::optional<QDateTime> &v)
{
    // Written in the value's own time spec without naming it, so two unequal times can print the
    // same text.
    return v ? v->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QStringLiteral("null");
}

// The presence flag goes in first, so an absent text and an empty one feed different data into the
// hash.
size_t hashOpt(size_t seed, const std::optional<QString> &v)
{
    seed = QtPrivate::QHashCombine()(seed, v.has_value());
    return v ? QtPrivate::QHashCombine()(seed, *v) : seed;
}
size_t hashOpt(size_t seed, const std::optional<QDateTime> &v)
{
    seed = QtPrivate::QHashCombine()(seed, v.has_value());
    // Qt hashes the moment and not the time spec. Times that differ only in spec therefore collide
    // although sameInstant() tells them apart, which a hash may do; the reverse, equal values with
    // different hashes, may not happen.
    return v ? QtPrivate::QHashCombine()(seed, *v) : seed;
}

} // namespace

User User::copyWith(const Changes &c) const
{
    // Starting from a full copy means that a field without a line below keeps its old value
    // silently, even if Changes offers it.
    User u = *this;
    keepOr(u.id, c.id);
    keepOr(u.name, c.name);
    keepOr(u.accountType, c.accountType);
    keepOr(u.username, c.username);
    keepOr(u.password, c.password);
    keepOr(u.serverUrl, c.serverUrl);
    keepOr(u.m3uUrl, c.m3uUrl);
    keepOr(u.m3uFilePath, c.m3uFilePath);
    keepOr(u.epgUrl, c.epgUrl);
    keepOr(u.expDate, c.expDate);
    keepOr(u.isTrial, c.isTrial);
    keepOr(u.maxConnections, c.maxConnections);
    keepOr(u.activeConnections, c.activeConnections);
    keepOr(u.createdAt, c.createdAt);
    keepOr(u.lastSyncAt, c.lastSyncAt);
    keepOr(u.lastLiveSyncAt, c.lastLiveSyncAt);
    keepOr(u.lastVodSyncAt, c.lastVodSyncAt);
    keepOr(u.lastSeriesSyncAt, c.lastSeriesSyncAt);
    keepOr(u.pinHash, c.pinHash);
    keepOr(u.isActive, c.isActive);
    return u;
}

bool User::isExpired() const
{
    return isExpiredAt(QDateTime::currentDateTime());
}

bool User::isExpiredAt(const QDateTime &now) const
{
    // An account without an expiry date never expires.
    if (!expDate)
        return false;
    return *expDate < now;
}

QString User::toString() const
{
    // The nine-argument call fills %1 to %9 in one pass and leaves %10 for the arg() after it. The
    // second literal is a string of its own whose numbering restarts at %1: three single calls
    // fill %1 to %3, then seven texts fill %4 to %10. A password shows as three asterisks, so the
    // text still tells whether one is set.
    return QStringLiteral("User(id: %1, name: %2, accountType: %3, username: %4, password: %5, "
                          "serverUrl: %6, m3uUrl: %7, m3uFilePath: %8, epgUrl: %9, expDate: %10, ")
               .arg(id, name, accountTypeText(accountType), text(username),
                    password ? QStringLiteral("***") : QStringLiteral("null"), text(serverUrl),
                    text(m3uUrl), text(m3uFilePath), text(epgUrl))
               .arg(text(expDate))
        + QStringLiteral("isTrial: %1, maxConnections: %2, activeConnections: %3, createdAt: %4, "
                         "lastSyncAt: %5, lastLiveSyncAt: %6, lastVodSyncAt: %7, lastSeriesSyncAt: %8, "
                         "pinHash: %9, isActive: %10)")
              .arg(isTrial ? QStringLiteral("true") : QStringLiteral("false"))
              .arg(maxConnections)
              .arg(activeConnections)
              .arg(text(createdAt), text(lastSyncAt), text(lastLiveSyncAt), text(lastVodSyncAt),
                   text(lastSeriesSyncAt), text(pinHash),
                   isActive ? QStringLiteral("true") : QStringLiteral("false"));
}

bool operator==(const User &a, const User &b)
{
    return a.id == b.id && a.name == b.name && a.accountType == b.accountType && a.username == b.username
        && a.password == b.password && a.serverUrl == b.serverUrl && a.m3uUrl == b.m3uUrl
        && a.m3uFilePath == b.m3uFilePath && a.epgUrl == b.epgUrl && sameInstant(a.expDate, b.expDate)
        && a.isTrial == b.isTrial && a.maxConnections == b.maxConnections
        && a.activeConnections == b.activeConnections && sameInstant(a.createdAt, b.createdAt)
        && sameInstant(a.lastSyncAt, b.lastSyncAt) && sameInstant(a.lastLiveSyncAt, b.lastLiveSyncAt)
        && sameInstant(a.lastVodSyncAt, b.lastVodSyncAt)
        && sameInstant(a.lastSeriesSyncAt, b.lastSeriesSyncAt) && a.pinHash == b.pinHash
        && a.isActive == b.isActive;
}

size_t User::hash(size_t seed) const
{
    const User &u = *this;
    QtPrivate::QHashCombine combine;
    // Each step takes the previous result as its seed, so the order of the fields is part of the
    // hash value.
    seed = combine(seed, u.id);
    seed = combine(seed, u.name);
    seed = combine(seed, int(u.accountType));
    seed = hashOpt(seed, u.username);
    seed = hashOpt(seed, u.password);
    seed = hashOpt(seed, u.serverUrl);
    seed = hashOpt(seed, u.m3uUrl);
    seed = hashOpt(seed, u.m3uFilePath);
    seed = hashOpt(seed, u.epgUrl);
    seed = hashOpt(seed, u.expDate);
    seed = combine(seed, u.isTrial);
    seed = combine(seed, u.maxConnections);
    seed = combine(seed, u.activeConnections);
    seed = hashOpt(seed, u.createdAt);
    seed = hashOpt(seed, u.lastSyncAt);
    seed = hashOpt(seed, u.lastLiveSyncAt);
    seed = hashOpt(seed, u.lastVodSyncAt);
    seed = hashOpt(seed, u.lastSeriesSyncAt);
    seed = hashOpt(seed, u.pinHash);
    seed = combine(seed, u.isActive);
    return seed;
}

QDebug operator<<(QDebug debug, const User &user)
{
    // Restores the stream's settings on return; without it noquote and nospace would also apply to
    // whatever the caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << user.toString();
    return debug;
}
