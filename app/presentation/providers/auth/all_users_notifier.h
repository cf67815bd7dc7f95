#pragma once

#include "domain/entities/user.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class AppDatabase;
class WatchedQueryBase;

// Every profile as a plain User (no protected storage is read: a provider-API profile carries
// no guide address and, unless its row holds old values, no user name or password), in the
// table's storage order; a new list after every change of the users table.
class AllUsersNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY usersChanged)

public:
    explicit AllUsersNotifier(AppDatabase *database, QObject *parent = nullptr);
    ~AllUsersNotifier() override;

    const QList<User> &users() const { return m_users; }
    int count() const { return int(m_users.size()); }
    // True once the first list arrived.
    bool hasValue() const { return m_hasValue; }

signals:
    void usersChanged();
    void failed(const QString &message);

private:
    std::unique_ptr<WatchedQueryBase> m_query;
    QList<User> m_users;
    bool m_hasValue = false;
};
