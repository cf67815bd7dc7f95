#pragma once

#include <QDateTime>
#include <QDebug>
#include <QMetaType>
#include <QString>

#include <optional>

// The kind of a provider account. Stored in users.account_type as 0 (xtreamCodes) and
// 1 (m3u); a reader turns 0 into XtreamCodes and every other value into M3u.
enum class AccountType { XtreamCodes, M3u };

qint64 accountTypeToStored(AccountType type);
AccountType accountTypeFromStored(qint64 stored);
// "AccountType.xtreamCodes", "AccountType.m3u"
QString accountTypeText(AccountType type);

// A profile (provider account) as the application passes it around. Immutable value with
// equality and hash over all twenty fields; `password` is never shown in its text form.
class User {
public:
    QString id;
    QString name;
    AccountType accountType = AccountType::XtreamCodes;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> serverUrl;
    std::optional<QString> m3uUrl;
    std::optional<QString> m3uFilePath;
    std::optional<QString> epgUrl;
    std::optional<QDateTime> expDate;
    bool isTrial = false;
    qint64 maxConnections = 0;
    qint64 activeConnections = 0;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QDateTime> lastLiveSyncAt;
    std::optional<QDateTime> lastVodSyncAt;
    std::optional<QDateTime> lastSeriesSyncAt;
    std::optional<QString> pinHash;
    bool isActive = false;

    // Arguments of copyWith: a given value replaces its field; an omitted one (or none)
    // keeps it, so no field can be cleared this way.
    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<AccountType> accountType{};
        std::optional<QString> username{};
        std::optional<QString> password{};
        std::optional<QString> serverUrl{};
        std::optional<QString> m3uUrl{};
        std::optional<QString> m3uFilePath{};
        std::optional<QString> epgUrl{};
        std::optional<QDateTime> expDate{};
        std::optional<bool> isTrial{};
        std::optional<qint64> maxConnections{};
        std::optional<qint64> activeConnections{};
        std::optional<QDateTime> createdAt{};
        std::optional<QDateTime> lastSyncAt{};
        std::optional<QDateTime> lastLiveSyncAt{};
        std::optional<QDateTime> lastVodSyncAt{};
        std::optional<QDateTime> lastSeriesSyncAt{};
        std::optional<QString> pinHash{};
        std::optional<bool> isActive{};
    };
    User copyWith(const Changes &changes) const;

    // True when expDate is set and strictly before now (microsecond comparison; Qt keeps
    // milliseconds, so the comparison is exact at the precision date-times carry here).
    bool isExpired() const;
    bool isExpiredAt(const QDateTime &now) const;

    QString toString() const;

    friend bool operator==(const User &a, const User &b);
    size_t hash(size_t seed) const;
    friend size_t qHash(const User &user, size_t seed = 0) { return user.hash(seed); }
    friend QDebug operator<<(QDebug debug, const User &user);
};

Q_DECLARE_METATYPE(User)
