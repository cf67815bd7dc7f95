/*
 * Mirrors the users table as a list of User values, rebuilt whole whenever the watched query
 * updates.
 */
#include "presentation/providers/auth/all_users_notifier.h"

#include "core/logging/app_logger.h"
#include "data/database/app_database.h"
#include "data/database/records/user_mapping.h"

AllUsersNotifier::AllUsersNotifier(AppDatabase *database, QObject *parent)
    : QObject(parent)
{
    auto query = database->watchAllUsers(this);
    // The handlers capture this plain pointer because ownership moves into m_query at the end.
    WatchedQuery<QList<UserRow>> *raw = query.get();
    connect(raw, &WatchedQueryBase::updated, this, [this, raw] {
        QList<User> users;
        users.reserve(raw->value().size());
        for (const UserRow &row : raw->value())
            users << userFromRow(row);
        m_users = std::move(users);
        // Set before the signal, so handlers see the new list and flag together; an empty table
        // also counts as a value.
        m_hasValue = true;
        emit usersChanged();
    });
    // A failure leaves the last list and m_hasValue untouched.
    connect(raw, &WatchedQueryBase::failed, this, [this](const QString &message) {
        AppLogger::warning(QStringLiteral("[AUTH] Profile list failed: ") + message, LogCategory::Auth, u"AuthProvider");
        emit failed(message);
    });
    m_query = std::move(query);
}

AllUsersNotifier::~AllUsersNotifier() = default;
