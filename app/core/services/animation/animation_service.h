/*
 * Exposes one AnimationSettings value as Qt properties backed by the preferences store. Reads come
 * from the copy in memory and never reach the store; the setters replace that copy, notify and
 * then save. The changeable properties share one signal, so a change to one makes bindings on the
 * others evaluate again. Focus animations and the transition type have no setter here and keep
 * what was loaded.
 */
#pragma once

#include "core/services/animation/animation_settings.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <variant>

class PreferencesStore;

// Keeps the user's animation preferences in the preferences store under "animation_" keys.
// The stored values are read when it is created; a key holding a value of another kind
// abandons the whole load and the defaults stay for this run.
class AnimationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(AnimationSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(Motion::AnimationSpeed speed READ speed WRITE setSpeed NOTIFY settingsChanged)
    Q_PROPERTY(bool enablePageTransitions READ enablePageTransitions WRITE setEnablePageTransitions NOTIFY settingsChanged)
    Q_PROPERTY(bool enableListAnimations READ enableListAnimations WRITE setEnableListAnimations NOTIFY settingsChanged)
    Q_PROPERTY(bool enableFocusAnimations READ enableFocusAnimations NOTIFY settingsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY settingsChanged)
    Q_PROPERTY(Motion::PageTransitionType pageTransitionType READ pageTransitionType NOTIFY settingsChanged)
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList speedChoices READ speedChoices CONSTANT)

public:
    // These keys are the stored format: after renaming one, the value saved under the old key is
    // no longer found and the default applies.
    static inline const QString kSpeedKey = QStringLiteral("animation_speed");
    static inline const QString kPageTransitionsKey = QStringLiteral("animation_page_transitions");
    static inline const QString kListAnimationsKey = QStringLiteral("animation_list_animations");
    static inline const QString kFocusAnimationsKey = QStringLiteral("animation_focus_animations");
    static inline const QString kReduceMotionKey = QStringLiteral("animation_reduce_motion");
    static inline const QString kTransitionTypeKey = QStringLiteral("animation_transition_type");

    // The store must exist at this point, as it is connected to and read at once.
    explicit AnimationService(PreferencesStore &store, QObject *parent = nullptr);

    // Refers to the live member, so a held reference shows later changes; copy it to compare
    // before and after.
    const AnimationSettings &settings() const { return m_settings; }
    AnimationSpeed speed() const { return m_settings.speed; }
    bool enablePageTransitions() const { return m_settings.enablePageTransitions; }
    bool enableListAnimations() const { return m_settings.enableListAnimations; }
    bool enableFocusAnimations() const { return m_settings.enableFocusAnimations; }
    bool reduceMotion() const { return m_settings.reduceMotion; }
    PageTransitionType pageTransitionType() const { return m_settings.pageTransitionType; }
    // Derived from reduce motion and speed on each call, so it has no key of its own.
    bool animationsEnabled() const { return m_settings.animationsEnabled(); }

    // Each entry: value, name, label, multiplier.
    static QVariantList speedChoices();

public slots:
    // An unknown value is logged and ignored, with no signal and no write.
    void setSpeed(Motion::AnimationSpeed speed);
    void setEnablePageTransitions(bool enabled);
    void setEnableListAnimations(bool enabled);
    void setReduceMotion(bool enabled);

signals:
    // One signal per change of the settings.
    void settingsChanged();

private:
    void loadFromStorage();
    void replace(const AnimationSettings &settings);
    // Does nothing once the store is gone; the setting then lasts for this run only.
    void save(const QString &key, const std::variant<bool, QString> &value);

    // Becomes null when the store is destroyed, so a later setter still works in memory.
    QPointer<PreferencesStore> m_store;
    // Starts with the defaults of AnimationSettings, which stay in force if loading fails.
    AnimationSettings m_settings;
};
