#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Writes the player's configuration file "<config>/mpv/mpv.conf" anew at every start and keeps
// the user agent every player sends. <config> is the application's own configuration folder,
// never the user's own mpv folder (rewriting that would destroy a standalone mpv user's
// settings); players read the file through `config-dir`.
class MpvConfigService {
public:
    MpvConfigService();

    static MpvConfigService &instance();

    // Runs once per instance (later calls return at once, also after a failed run). Never fails.
    QCoro::Task<> initialize();

    std::optional<QString> userAgent() const { return m_userAgent; }
    bool isInitialized() const { return m_initialized; }

    // The folder under which "mpv" is created; by default the application's configuration
    // folder. Empty means there is none: nothing is written.
    void setConfigRoot(const QString &root) { m_configRoot = root; }
    QString configRoot() const { return m_configRoot; }
    // "<root>/mpv", or empty without a root.
    QString configDir() const;
    QString configFilePath() const;

    // The application version; none (or empty) when it cannot be read.
    void setVersionProvider(std::function<std::optional<QString>()> provider)
    {
        m_versionProvider = std::move(provider);
    }

    // The file's whole text for a user agent (none: the generic agent).
    static QString configText(const std::optional<QString> &userAgent);
    static QString userAgentFor(const QString &version);
    // The FFmpeg reconnection options in the syntax libmpv accepts.
    static QString reconnectOptions();

private:
    void writeFile();

    bool m_initialized = false;
    std::optional<QString> m_userAgent;
    QString m_configRoot;
    std::function<std::optional<QString>()> m_versionProvider;
};
