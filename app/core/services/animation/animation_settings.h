/*
 * Defines the animation settings as a plain value type, with its enums and the lookups that
 * translate them to and from stored text. The enums are registered with Qt's meta-object system so
 * that properties can use them. AnimationSettings is copied rather than edited in place by its
 * users: copyWith takes a Changes object and returns a new value, leaving the original as it was.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <optional>
#include <span>

// Animation speeds and page transitions. Stored names and labels come from the tables in
// animation_settings.cpp.
namespace Motion {
// Gives the namespace a meta-object, which Q_ENUM_NS below needs.
Q_NAMESPACE

enum class AnimationSpeed { Disabled, Fast, Normal, Slow };
Q_ENUM_NS(AnimationSpeed)

enum class PageTransitionType { None, Fade, FadeSlide, FadeScale, SlideUp };
Q_ENUM_NS(PageTransitionType)

} // namespace Motion

using Motion::AnimationSpeed;
using Motion::PageTransitionType;

// One table row; the texts point to string literals, so copying a row is cheap and nothing has to
// be freed.
struct AnimationSpeedInfo {
    AnimationSpeed value;
    const char *name;  // stored form
    // Decoded as UTF-8, unlike the stored name, which is read as Latin-1 and must stay within it.
    const char *label;
    double multiplier;
};

struct PageTransitionTypeInfo {
    PageTransitionType value;
    const char *name;  // stored form
};

// In declaration order.
std::span<const AnimationSpeedInfo> animationSpeeds();
std::span<const PageTransitionTypeInfo> pageTransitionTypes();

// False for a number cast to the enum that matches no row; check before storing a speed.
bool isValid(AnimationSpeed speed);
bool isValid(PageTransitionType type);
// Empty for a value without a row.
QString storedName(AnimationSpeed speed);
QString storedName(PageTransitionType type);
QString label(AnimationSpeed speed);
double multiplier(AnimationSpeed speed);
// "AnimationSpeed.fast", "PageTransitionType.fadeSlide".
QString textForm(AnimationSpeed speed);
QString textForm(PageTransitionType type);
// Exact, case-sensitive match on the stored name; the first match in declaration order.
std::optional<AnimationSpeed> animationSpeedFromName(QStringView name);
std::optional<PageTransitionType> pageTransitionTypeFromName(QStringView name);

// The user's animation preferences.
struct AnimationSettings {
    // Makes the fields readable as Qt properties while the type stays copyable, which a QObject is
    // not.
    Q_GADGET
    Q_PROPERTY(Motion::AnimationSpeed speed MEMBER speed)
    Q_PROPERTY(bool enablePageTransitions MEMBER enablePageTransitions)
    Q_PROPERTY(bool enableListAnimations MEMBER enableListAnimations)
    Q_PROPERTY(bool enableFocusAnimations MEMBER enableFocusAnimations)
    Q_PROPERTY(bool reduceMotion MEMBER reduceMotion)
    Q_PROPERTY(Motion::PageTransitionType pageTransitionType MEMBER pageTransitionType)
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled)

public:
    // These initial values also serve as the fallback for missing or unknown stored values.
    AnimationSpeed speed = AnimationSpeed::Fast;
    bool enablePageTransitions = true;
    bool enableListAnimations = true;
    bool enableFocusAnimations = true;
    bool reduceMotion = false;
    PageTransitionType pageTransitionType = PageTransitionType::FadeSlide;

    // An unset field means "keep the current value". The defaults let a caller name just what
    // changes, as in {.reduceMotion = true}.
    struct Changes {
        std::optional<AnimationSpeed> speed = std::nullopt;
        std::optional<bool> enablePageTransitions = std::nullopt;
        std::optional<bool> enableListAnimations = std::nullopt;
        std::optional<bool> enableFocusAnimations = std::nullopt;
        std::optional<bool> reduceMotion = std::nullopt;
        std::optional<PageTransitionType> pageTransitionType = std::nullopt;
    };
    AnimationSettings copyWith(const Changes &changes) const;

    // Off when reduce motion is on or the speed is disabled.
    bool animationsEnabled() const { return !reduceMotion && speed != AnimationSpeed::Disabled; }

    // Compares the fields, not their effect: Disabled speed and reduce motion both switch
    // animations off, yet such settings are unequal.
    bool operator==(const AnimationSettings &other) const = default;
};
