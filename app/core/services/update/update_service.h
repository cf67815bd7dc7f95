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
};
