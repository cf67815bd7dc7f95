#pragma once

#include <QString>

#include <optional>

// A provider-API (Xtream Codes) profile's secrets.
struct XtreamCredentials {
    QString username;
    QString password;
    QString serverUrl;
    std::optional<QString> epgUrl;

    bool operator==(const XtreamCredentials &) const = default;
};

// A playlist profile's secrets; also the playlist details a provider code hands out.
struct M3uCredentials {
    QString m3uUrl;
    std::optional<QString> epgUrl;

    bool operator==(const M3uCredentials &) const = default;
};
