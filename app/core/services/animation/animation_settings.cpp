/*
 * Keeps the tables that tie each animation speed and page transition to its stored name, and
 * answers lookups in both directions by scanning them. The find() overloads go from value to row
 * and serve the validity, name, label and multiplier functions; the FromName functions go from
 * stored text to value. copyWith is separate and builds a changed settings value.
 */
#include "core/services/animation/animation_settings.h"

namespace {

// A speed added to the enum needs a row here: without one it counts as invalid and cannot be read
// back from its name.
constexpr AnimationSpeedInfo kSpeeds[] = {
    {AnimationSpeed::Disabled, "disabled", "Disabled", 0.0},
    {AnimationSpeed::Fast, "fast", "Fast", 0.5},
    {AnimationSpeed::Normal, "normal", "Normal", 1.0},
    {AnimationSpeed::Slow, "slow", "Slow", 1.5},
};

// Changing a name makes values already saved under the old one unknown, and loading then uses the
// default.
constexpr PageTransitionTypeInfo kTransitions[] = {
    {PageTransitionType::None, "none"},
    {PageTransitionType::Fade, "fade"},
    {PageTransitionType::FadeSlide, "fadeSlide"},
    {PageTransitionType::FadeScale, "fadeScale"},
    {PageTransitionType::SlideUp, "slideUp"},
};

// The row lives as long as the program, so the pointer can be kept; null means the value has no
// row.
const AnimationSpeedInfo *find(AnimationSpeed speed)
{
    for (const auto &s : kSpeeds) {
        if (s.value == speed)
            return &s;
    }
    return nullptr;
}

const PageTransitionTypeInfo *find(PageTransitionType type)
{
    for (const auto &t : kTransitions) {
        if (t.value == type)
            return &t;
    }
    return nullptr;
}

} // namespace

// The span views a static array, so it stays valid after the call.
std::span<const AnimationSpeedInfo> animationSpeeds() { return kSpeeds; }
std::span<const PageTransitionTypeInfo> pageTransitionTypes() { return kTransitions; }

bool isValid(AnimationSpeed speed) { return find(speed) != nullptr; }
bool isValid(PageTransitionType type) { return find(type) != nullptr; }

QString storedName(AnimationSpeed speed)
{
    const auto *s = find(speed);
    return s ? QString::fromLatin1(s->name) : QString();
}

QString storedName(PageTransitionType type)
{
    const auto *t = find(type);
    return t ? QString::fromLatin1(t->name) : QString();
}

QString label(AnimationSpeed speed)
{
    const auto *s = find(speed);
    return s ? QString::fromUtf8(s->label) : QString();
}

double multiplier(AnimationSpeed speed)
{
    const auto *s = find(speed);
    // An unknown speed gets 1.0, the same as Normal, and not the 0.0 of Disabled.
    return s ? s->multiplier : 1.0;
}

QString textForm(AnimationSpeed speed)
{
    // An unknown speed leaves nothing after the dot.
    return QStringLiteral("AnimationSpeed.") + storedName(speed);
}

QString textForm(PageTransitionType type)
{
    return QStringLiteral("PageTransitionType.") + storedName(type);
}

std::optional<AnimationSpeed> animationSpeedFromName(QStringView name)
{
    for (const auto &s : kSpeeds) {
        // The label does not match: "Slow" gives nullopt, "slow" gives Slow.
        if (name == QLatin1String(s.name))
            return s.value;
    }
    return std::nullopt;
}

std::optional<PageTransitionType> pageTransitionTypeFromName(QStringView name)
{
    for (const auto &t : kTransitions) {
        if (name == QLatin1String(t.name))
            return t.value;
    }
    return std::nullopt;
}

AnimationSettings AnimationSettings::copyWith(const Changes &c) const
{
    AnimationSettings next = *this;
    if (c.speed)
        next.speed = *c.speed;
    // Tests whether a value was given, not whether it is true, so an explicit false is applied as
    // well.
    if (c.enablePageTransitions)
        next.enablePageTransitions = *c.enablePageTransitions;
    if (c.enableListAnimations)
        next.enableListAnimations = *c.enableListAnimations;
    if (c.enableFocusAnimations)
        next.enableFocusAnimations = *c.enableFocusAnimations;
    if (c.reduceMotion)
        next.reduceMotion = *c.reduceMotion;
    if (c.pageTransitionType)
        next.pageTransitionType = *c.pageTransitionType;
    return next;
}
