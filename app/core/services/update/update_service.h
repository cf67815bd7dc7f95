#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// An available update (never produced on the desktop: there is no update source).
struct AppUpdate {
    QString version;
    QString url;
};

// Whether a newer version is available. This build has no update source: every check answers
// none at once, reaching no network and reading no file. Holds no state.
class UpdateService {
public:
    QCoro::Task<std::optional<AppUpdate>> checkForUpdates();
    // Whether checkForUpdates asks an update source at all: its "none" means "not checked"
    // otherwise, never "up to date".
    static constexpr bool checksForUpdates() { return false; }

    // What the settings page says after a check that asked nothing.
    static inline const QString kNotChecked = QStringLiteral("This build does not check for updates.");
};
