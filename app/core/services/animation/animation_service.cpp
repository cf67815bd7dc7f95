/*
 * Holds the animation settings in memory and writes each change through to the preferences store.
 * A setter builds a changed copy, replace() installs it and notifies, and save() then hands the
 * single changed value to the store. The new value therefore applies for this run even if saving
 * fails. Failures are just logged: those thrown by the call in save(), and those of queued writes
 * through the store's writeFailed signal.
 */
#include "core/services/animation/animation_service.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"

#include <QVariantMap>
#include <exception>

namespace {
constexpr auto kTag = u"AnimationService";
}

AnimationService::AnimationService(PreferencesStore &store, QObject *parent)
    : QObject(parent)
    , m_store(&store)
{
    // Writes are queued: a failed one names its keys, and each of ours is reported.
    connect(m_store, &PreferencesStore::writeFailed, this, [](const QString &error, const QStringList &keys) {
        // The signal can name keys of other parts of the program; this list filters them out. A
        // newly saved setting needs its key here, or its failed writes go unreported.
        static const QStringList ours{kSpeedKey,        kPageTransitionsKey, kListAnimationsKey,
                                      kFocusAnimationsKey, kReduceMotionKey,   kTransitionTypeKey};
        for (const QString &key : keys) {
            if (ours.contains(key))
                AppLogger::warning(QStringLiteral("Failed to save setting %1: %2").arg(key, error), LogCategory::Utility,
                                   kTag);
        }
    });
    loadFromStorage();
}

void AnimationService::loadFromStorage()
{
    if (!m_store)
        return;
    try {
        // Supplies the fallback for each key by itself. A stored speed of "slow" gives Slow, while
        // a missing or unknown name gives the default, Fast, and leaves the other settings as
        // read.
        const AnimationSettings defaults;
        AnimationSettings loaded;
        const auto speedName = m_store->getString(kSpeedKey);
        loaded.speed = speedName ? animationSpeedFromName(*speedName).value_or(defaults.speed) : defaults.speed;
        loaded.enablePageTransitions = m_store->getBool(kPageTransitionsKey).value_or(defaults.enablePageTransitions);
        loaded.enableListAnimations = m_store->getBool(kListAnimationsKey).value_or(defaults.enableListAnimations);
        loaded.enableFocusAnimations = m_store->getBool(kFocusAnimationsKey).value_or(defaults.enableFocusAnimations);
        loaded.reduceMotion = m_store->getBool(kReduceMotionKey).value_or(defaults.reduceMotion);
        const auto typeName = m_store->getString(kTransitionTypeKey);
        loaded.pageTransitionType = typeName ? pageTransitionTypeFromName(*typeName).value_or(defaults.pageTransitionType)
                                             : defaults.pageTransitionType;
        // Assigned after the last read, so an exception halfway leaves no mixture of stored and
        // default values. No signal is emitted, as loading happens in the constructor.
        m_settings = loaded;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Failed to load settings: %1").arg(QString::fromUtf8(e.what())),
                           LogCategory::Utility, kTag);
    }
}

void AnimationService::replace(const AnimationSettings &settings)
{
    // Set before the signal so that connected slots read the new values. There is no comparison
    // with the old ones: setting the same value again still notifies.
    m_settings = settings;
    emit settingsChanged();
}

void AnimationService::save(const QString &key, const std::variant<bool, QString> &value)
{
    if (!m_store)
        return;
    try {
        // The alternative held by the variant picks the kind stored, which must match the getter
        // used in loadFromStorage().
        if (const bool *flag = std::get_if<bool>(&value))
            m_store->setBool(key, *flag);
        else
            m_store->setString(key, std::get<QString>(value));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Failed to save setting %1: %2").arg(key, QString::fromUtf8(e.what())),
                           LogCategory::Utility, kTag);
    }
}

void AnimationService::setSpeed(AnimationSpeed speed)
{
    // An enum can hold a number outside its enumerators. Without this check such a speed would be
    // stored under an empty name.
    if (!isValid(speed)) {
        AppLogger::warning(QStringLiteral("Ignored unknown animation speed %1").arg(int(speed)), LogCategory::Utility, kTag);
        return;
    }
    // Only the named field is filled in; the others stay nullopt and keep their current values.
    replace(m_settings.copyWith({.speed = speed}));
    save(kSpeedKey, storedName(speed));
}

void AnimationService::setEnablePageTransitions(bool enabled)
{
    replace(m_settings.copyWith({.enablePageTransitions = enabled}));
    save(kPageTransitionsKey, enabled);
}

void AnimationService::setEnableListAnimations(bool enabled)
{
    replace(m_settings.copyWith({.enableListAnimations = enabled}));
    save(kListAnimationsKey, enabled);
}

void AnimationService::setReduceMotion(bool enabled)
{
    // The speed is left alone, so turning reduce motion off again brings back the earlier choice.
    replace(m_settings.copyWith({.reduceMotion = enabled}));
    save(kReduceMotionKey, enabled);
}

QVariantList AnimationService::speedChoices()
{
    QVariantList list;
    for (const auto &info : animationSpeeds()) {
        // The Fast row becomes value Fast, name "fast", label "Fast", multiplier 0.5; rows follow
        // the table's order.
        list << QVariantMap{{QStringLiteral("value"), QVariant::fromValue(info.value)},
                            {QStringLiteral("name"), QString::fromLatin1(info.name)},
                            {QStringLiteral("label"), QString::fromUtf8(info.label)},
                            {QStringLiteral("multiplier"), info.multiplier}};
    }
    return list;
}
