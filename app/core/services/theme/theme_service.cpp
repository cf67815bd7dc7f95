/*
 * Keeps the current theme and interface scale, loads them from the preferences store and writes
 * changes back. Construction builds one ThemeData per theme, sets defaults and then loads, so the
 * state has valid theme data even if loading fails. A setter checks its value, replaces the state,
 * signals, and then saves. Saving problems are logged and do not undo the change on screen.
 */
#include "core/services/theme/theme_service.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"

#include <QVariantMap>
#include <exception>

namespace {
constexpr auto kTag = u"ThemeService";
}

// An unset optional keeps the old value. Changing just the scale thus leaves the theme and its
// data untouched.
ThemeState ThemeState::copyWith(const Changes &changes) const
{
    ThemeState next = *this;
    if (changes.currentTheme)
        next.currentTheme = *changes.currentTheme;
    if (changes.themeData)
        next.themeData = *changes.themeData;
    if (changes.currentInterfaceScale)
        next.currentInterfaceScale = *changes.currentInterfaceScale;
    return next;
}

ThemeService::ThemeService(PreferencesStore &store, QObject *parent)
    : QObject(parent)
    , m_store(&store)
{
    // The enum value is the array index, so a new theme also needs a larger array. The service is
    // the parent and deletes these objects.
    for (const auto &info : appThemes())
        m_themeData[std::size_t(info.value)] = new ThemeData(info.value, this);
    // Must follow the loop, since themeDataFor reads the array it fills.
    m_state = ThemeState{AppTheme::Midnight, themeDataFor(AppTheme::Midnight), AppInterfaceScale::Normal};
    // Writes are queued: a failed one names its keys, and each of ours is reported.
    connect(m_store, &PreferencesStore::writeFailed, this, [](const QString &error, const QStringList &keys) {
        // The store may report keys that belong to other settings; those are skipped.
        for (const QString &key : keys) {
            if (key == kThemeKey || key == kInterfaceScaleKey)
                AppLogger::warning(QStringLiteral("[ThemeService] Failed to save setting %1: %2").arg(key, error),
                                   LogCategory::Utility, kTag);
        }
    });
    loadFromStorage();
}

const ThemeData *ThemeService::themeDataFor(AppTheme theme) const
{
    // A negative value wraps to a huge index, so the one comparison catches both ends and gives
    // entry 0, Midnight.
    const auto index = std::size_t(theme);
    return index < m_themeData.size() ? m_themeData[index] : m_themeData[0];
}

ThemeData *ThemeService::themeDataObject() const
{
    // The property type is a non-const pointer; the cast adapts to that, and ThemeData has no
    // setters.
    return const_cast<ThemeData *>(m_state.themeData);
}

void ThemeService::loadFromStorage()
{
    // m_store is a QPointer and turns null if the store is destroyed first.
    if (!m_store)
        return;
    try {
        // Both strings are read before the state is assigned, so an exception from either leaves
        // both defaults. A missing or unknown name resets just its own setting. No signal is
        // emitted.
        const auto themeName = m_store->getString(kThemeKey);
        const auto scaleName = m_store->getString(kInterfaceScaleKey);
        const AppTheme theme = themeName ? appThemeFromName(*themeName).value_or(AppTheme::Midnight) : AppTheme::Midnight;
        const AppInterfaceScale scale = scaleName ? appInterfaceScaleFromName(*scaleName).value_or(AppInterfaceScale::Normal)
                                                  : AppInterfaceScale::Normal;
        m_state = ThemeState{theme, themeDataFor(theme), scale};
    } catch (const std::exception &e) {
        // A key of another kind abandons the whole load: the defaults stay for this run.
        AppLogger::warning(QStringLiteral("[ThemeService] Failed to load theme: %1").arg(QString::fromUtf8(e.what())),
                           LogCategory::Utility, kTag);
    }
}

void ThemeService::replaceState(const ThemeState &state)
{
    // Assign before emitting, so connected slots read the new state.
    m_state = state;
    emit stateChanged();
}

void ThemeService::save(const QString &key, const QString &value)
{
    if (!m_store)
        return;
    // Handles exceptions thrown by the call itself; failures of queued writes arrive through
    // writeFailed.
    try {
        m_store->setString(key, value);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[ThemeService] Failed to save setting %1: %2").arg(key, QString::fromUtf8(e.what())),
                           LogCategory::Utility, kTag);
    }
}

void ThemeService::setTheme(AppTheme theme)
{
    // An invalid value changes, signals and stores nothing.
    if (!isValid(theme)) {
        AppLogger::warning(QStringLiteral("[ThemeService] Ignored unknown theme %1").arg(int(theme)), LogCategory::Utility, kTag);
        return;
    }
    // Replaced on every call, also for the theme already shown.
    replaceState(m_state.copyWith({.currentTheme = theme, .themeData = themeDataFor(theme)}));
    // Saved after the state changes, so the choice holds for this run even when saving fails.
    save(kThemeKey, storedName(theme));
}

void ThemeService::setInterfaceScale(AppInterfaceScale scale)
{
    if (!isValid(scale)) {
        AppLogger::warning(QStringLiteral("[ThemeService] Ignored unknown interface scale %1").arg(int(scale)),
                           LogCategory::Utility, kTag);
        return;
    }
    // The current theme and its data carry over unchanged.
    replaceState(m_state.copyWith({.currentInterfaceScale = scale}));
    save(kInterfaceScaleKey, storedName(scale));
}

QVariantList ThemeService::themeChoices()
{
    QVariantList list;
    for (const auto &info : appThemes()) {
        // These string keys are what readers of the list look up, so renaming one breaks them.
        list << QVariantMap{{QStringLiteral("value"), QVariant::fromValue(info.value)},
                            {QStringLiteral("name"), QString::fromLatin1(info.name)},
                            {QStringLiteral("label"), QString::fromUtf8(info.label)},
                            {QStringLiteral("description"), QString::fromUtf8(info.description)}};
    }
    return list;
}

QVariantList ThemeService::interfaceScaleChoices()
{
    QVariantList list;
    for (const auto &info : appInterfaceScales()) {
        // Scales carry a numeric factor where themes have a description.
        list << QVariantMap{{QStringLiteral("value"), QVariant::fromValue(info.value)},
                            {QStringLiteral("name"), QString::fromLatin1(info.name)},
                            {QStringLiteral("label"), QString::fromUtf8(info.label)},
                            {QStringLiteral("factor"), info.factor}};
    }
    return list;
}
