#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

// The application's one logging facility. Each category maps to a QLoggingCategory whose
// enabled state comes from a fixed table; only navigation is enabled. Output is written only
// when development logging is on (debug builds, or QUILLMERE_DEV_LOG=1); the released
// application writes nothing. Every written line goes through Redaction::redact first.

enum class LogCategory {
    Auth,
    Network,
    Player,
    Navigation,
    Database,
    Ui,
    Download,
    Sync,
    Utility,
    General,
    Epg,
    PlayerSession,
    PlayerAdapter,
    Mpv,
    Focus,
    Performance,
    Lifecycle,
    Input,
};

enum class LogLevel { Debug, Info, Warning, Error };

class AppLogger {
public:
    static void debug(const QString &message, LogCategory category = LogCategory::General,
                      QStringView tag = {});
    static void info(const QString &message, LogCategory category = LogCategory::General,
                     QStringView tag = {});
    static void warning(const QString &message, LogCategory category = LogCategory::General,
                        QStringView tag = {});
    static void error(const QString &message, LogCategory category = LogCategory::General,
                      QStringView tag = {});

    // The stored name of a category ("LogCategory.navigation").
    static QString categoryName(LogCategory category);
    // The fixed enabled table.
    static bool isCategoryEnabled(LogCategory category);
    // True when a call in this category would write a line; callers that build expensive
    // messages test this first (see QM_LOG).
    static bool wouldWrite(LogCategory category);
    // Development output on or off; on by default in debug builds or with QUILLMERE_DEV_LOG=1.
    static bool outputEnabled();
    static void setOutputEnabled(bool enabled);
    // Enables a category regardless of the table (diagnostics and tests); false restores it.
    static void setCategoryOverride(LogCategory category, bool enabled);

    static const QLoggingCategory &loggingCategory(LogCategory category);

    static void log(LogLevel level, const QString &message, LogCategory category, QStringView tag);
};

// Builds the message only when it would be written: QM_LOG(Debug, Sync, "SyncNotifier", text).
#define QM_LOG(level, category, tag, message)                                                \
    do {                                                                                     \
        if (AppLogger::wouldWrite(LogCategory::category))                                    \
            AppLogger::log(LogLevel::level, (message), LogCategory::category, QStringLiteral(tag)); \
    } while (false)
