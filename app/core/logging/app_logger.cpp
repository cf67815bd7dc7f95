/*
 * Writes log lines through Qt's logging categories after two checks: a process-wide output switch
 * and a per-category switch. The category's number indexes the name table, the overrides and the
 * Qt category objects alike. Both switches are atomics, so they can be changed while other threads
 * log. The level methods all end in one function, which checks, redacts and then writes.
 */
#include "core/logging/app_logger.h"

#include "core/logging/redaction.h"

#include <QtGlobal>
#include <array>
#include <atomic>

namespace {

// Relies on Input being the last category; one added after it would fall outside the arrays.
constexpr int kCategoryCount = int(LogCategory::Input) + 1;

struct CategoryInfo {
    const char *name;
    const char *qtName;
    bool enabled;
};

// Rows are found by the category's number, so their order must match the enum.
constexpr std::array<CategoryInfo, kCategoryCount> kCategories{{
    {"auth", "quillmere.auth", false},
    {"network", "quillmere.network", false},
    {"player", "quillmere.player", false},
    {"navigation", "quillmere.navigation", true},
    {"database", "quillmere.database", false},
    {"ui", "quillmere.ui", false},
    {"download", "quillmere.download", false},
    {"sync", "quillmere.sync", false},
    {"utility", "quillmere.utility", false},
    {"general", "quillmere.general", false},
    {"epg", "quillmere.epg", false},
    {"playerSession", "quillmere.playerSession", false},
    {"playerAdapter", "quillmere.playerAdapter", false},
    {"mpv", "quillmere.mpv", false},
    {"focus", "quillmere.focus", false},
    {"performance", "quillmere.performance", false},
    {"lifecycle", "quillmere.lifecycle", false},
    {"input", "quillmere.input", false},
}};

bool defaultOutputEnabled()
{
    // Any value but "0" turns output on, even "false"; unset or empty leaves the choice to the
    // build type. It is read once, when the flag is first used.
    const QByteArray env = qgetenv("QUILLMERE_DEV_LOG");
    if (!env.isEmpty())
        return env != "0";
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

std::atomic<bool> &outputFlag()
{
    static std::atomic<bool> flag{defaultOutputEnabled()};
    return flag;
}

struct Overrides {
    // -1: table value; 0 or 1: forced.
    std::array<std::atomic<int>, kCategoryCount> values;
    Overrides()
    {
        // Needed before first use: a zero here would read as forced off.
        for (auto &x : values)
            x.store(-1);
    }
};

std::array<std::atomic<int>, kCategoryCount> &overrides()
{
    static Overrides instance;
    return instance.values;
}

struct QtCategories {
    std::array<QLoggingCategory *, kCategoryCount> items{};
    QtCategories()
    {
        // Enabled from debug level up, so that Qt's default threshold holds nothing back; Qt's own
        // filter rules still apply. Qt keeps the name pointer, which is a literal here and stays
        // valid.
        for (int i = 0; i < kCategoryCount; ++i)
            items[i] = new QLoggingCategory(kCategories[i].qtName, QtDebugMsg);
    }
};

QtCategories &qtCategories()
{
    static QtCategories categories; // lives for the process
    return categories;
}

} // namespace

QString AppLogger::categoryName(LogCategory category)
{
    return QStringLiteral("LogCategory.") + QLatin1String(kCategories[int(category)].name);
}

bool AppLogger::isCategoryEnabled(LogCategory category)
{
    // An override wins over the table both ways; -1 falls through to the table.
    const int forced = overrides()[int(category)].load(std::memory_order_relaxed);
    if (forced >= 0)
        return forced == 1;
    return kCategories[int(category)].enabled;
}

bool AppLogger::wouldWrite(LogCategory category)
{
    return outputFlag().load(std::memory_order_relaxed) && isCategoryEnabled(category);
}

bool AppLogger::outputEnabled() { return outputFlag().load(); }

void AppLogger::setOutputEnabled(bool enabled) { outputFlag().store(enabled); }

void AppLogger::setCategoryOverride(LogCategory category, bool enabled)
{
    // Nothing stores -1 again, so a category once overridden stays forced on or off.
    overrides()[int(category)].store(enabled ? 1 : 0);
}

const QLoggingCategory &AppLogger::loggingCategory(LogCategory category)
{
    return *qtCategories().items[int(category)];
}

void AppLogger::debug(const QString &message, LogCategory category, QStringView tag)
{
    log(LogLevel::Debug, message, category, tag);
}

void AppLogger::info(const QString &message, LogCategory category, QStringView tag)
{
    log(LogLevel::Info, message, category, tag);
}

void AppLogger::warning(const QString &message, LogCategory category, QStringView tag)
{
    log(LogLevel::Warning, message, category, tag);
}

void AppLogger::error(const QString &message, LogCategory category, QStringView tag)
{
    log(LogLevel::Error, message, category, tag);
}

void AppLogger::log(LogLevel level, const QString &message, LogCategory category, QStringView tag)
{
    // Comes first to spare unwritten messages the redaction. The level plays no part: an error in
    // a disabled category is dropped too.
    if (!wouldWrite(category))
        return;
    const QLoggingCategory &qtCategory = loggingCategory(category);
    // Both texts go into one arg call, so a "%1" or "%2" inside the message is not taken for a
    // placeholder.
    const QString line = tag.isEmpty()
        ? Redaction::redact(message)
        : QStringLiteral("%1: %2").arg(tag, Redaction::redact(message));
    switch (level) {
    case LogLevel::Debug:
        // Without noquote, Qt would put the line in quotes and escape special characters.
        qCDebug(qtCategory).noquote() << line;
        break;
    case LogLevel::Info:
        qCInfo(qtCategory).noquote() << line;
        break;
    case LogLevel::Warning:
        qCWarning(qtCategory).noquote() << line;
        break;
    case LogLevel::Error:
        qCCritical(qtCategory).noquote() << line;
        break;
    }
}
