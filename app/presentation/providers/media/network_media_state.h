#pragma once

#include "core/models/network_file.h"
#include "core/models/network_share.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The saved network locations, the one open connection and the folder shown on it.
struct NetworkMediaState {
    QList<NetworkShare> shares;  // in the order they were added
    bool isLoading = true;       // an operation the screens wait for is running
    std::optional<QString> error;
    std::optional<NetworkShare> currentShare;
    QList<NetworkFile> currentFiles;
    QString currentPath;
    QStringList pathHistory;     // folders left by navigateToFolder, oldest first

    bool canGoBack() const { return !pathHistory.isEmpty(); }
    bool operator==(const NetworkMediaState &) const = default;
};
