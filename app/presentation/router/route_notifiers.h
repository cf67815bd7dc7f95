#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The router's own view of the sign-in state (apart from the application's providers, whose
// local media state shares a name with one of them).
namespace RouteNotifiers {

// The active profile as the router sees it. Notifies only when the identifier changes
// (none counts as an identifier of its own), so a repeated update of the same profile runs no
// redirect.
class AuthNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<QString> profileId() const { return m_profileId; }
    bool update(const std::optional<QString> &profileId);

signals:
    void changed();

private:
    std::optional<QString> m_profileId;
};

// The own-media-only flag as the router sees it; starts false.
class LocalMediaNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool enabled() const { return m_enabled; }
    bool update(bool enabled);

signals:
    void changed();

private:
    bool m_enabled = false;
};

} // namespace RouteNotifiers
