/*
 * Holds the registered targets in order and moves the focus to the one with the lowest distance
 * score in the asked direction. navigate() looks up the focused target, findTarget() filters the
 * others with isInDirection() and ranks them with score(), and the winner is focused and stored
 * under the current scope. That memory is read back by restoreFocus() and by navigate() when no
 * target has the focus, so setScope() must come before a save or restore can have an effect.
 */
#include "core/services/focus/spatial_navigation_engine.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"

#include <QJSEngine>
#include <QQuickItem>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Neighbours that touch or overlap the focused box by up to this much still lie beyond it.
constexpr double kEdgeTolerance = 1.0;
// Added to the score, where lower is better: a candidate that shares part of the focused box's
// span ranks as if it were 50 units nearer, and scores may go negative.
constexpr double kOverlapBonus = -50.0;
constexpr double kCrossWeight = 0.5;
} // namespace

std::optional<QRectF> SpatialFocusable::globalRect() const
{
    return FocusNode::sceneRect(key);
}

SpatialNavigationEngine *SpatialNavigationEngine::instance()
{
    // Allocated once and not deleted here, so C++ callers and QML share the same object.
    static auto *engine = new SpatialNavigationEngine;
    return engine;
}

SpatialNavigationEngine *SpatialNavigationEngine::create(QQmlEngine *, QJSEngine *)
{
    auto *engine = instance();
    // Without this the QML engine would take ownership of the object and delete it on teardown,
    // while instance() kept returning the old pointer.
    QJSEngine::setObjectOwnership(engine, QJSEngine::CppOwnership);
    return engine;
}

void SpatialNavigationEngine::registerTarget(const SpatialFocusable &target)
{
    // A known id is overwritten in its place in the list. The position matters: it settles equal
    // scores and decides which target is the fallback in navigate().
    auto it = std::find_if(m_targets.begin(), m_targets.end(),
                           [&](const SpatialFocusable &t) { return t.id == target.id; });
    if (it != m_targets.end())
        *it = target;
    else
        m_targets.push_back(target);
}

void SpatialNavigationEngine::registerTarget(const QString &id, QQuickItem *key,
                                             QQuickItem *focusNode, const QString &group)
{
    // With no separate focus item, the measured item takes the focus itself.
    registerTarget(SpatialFocusable{id, key, focusNode ? focusNode : key, group});
}

void SpatialNavigationEngine::unregisterTarget(const QString &id)
{
    // The scope memory keeps the id, so a target registered again under the same id can still be
    // restored.
    std::erase_if(m_targets, [&](const SpatialFocusable &t) { return t.id == id; });
}

void SpatialNavigationEngine::clearGroup(const QString &group)
{
    std::erase_if(m_targets, [&](const SpatialFocusable &t) { return t.group == group; });
}

void SpatialNavigationEngine::setScope(const std::optional<QString> &scope)
{
    m_currentScope = scope;
}

void SpatialNavigationEngine::saveCurrentFocus(const QString &id)
{
    // Without a scope there is no key to store under, and the call does nothing.
    if (m_currentScope)
        m_lastFocusedByScope.insert(*m_currentScope, id);
}

bool SpatialNavigationEngine::restoreFocus()
{
    if (!m_currentScope)
        return false;
    const auto remembered = m_lastFocusedByScope.constFind(*m_currentScope);
    if (remembered == m_lastFocusedByScope.constEnd())
        return false;
    // The memory holds an id, not an item, so the target may have been unregistered since; the
    // lookup then gives null and the restore reports false.
    const SpatialFocusable *target = find(*remembered);
    if (!target || !FocusNode::canRequestFocus(target->focusNode))
        return false;
    return FocusNode::requestFocus(target->focusNode);
}

const SpatialFocusable *SpatialNavigationEngine::find(const QString &id) const
{
    for (const auto &t : m_targets) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

bool SpatialNavigationEngine::navigate(NavDirection direction)
{
    const SpatialFocusable *focused = nullptr;
    for (const auto &t : m_targets) {
        if (FocusNode::hasPrimaryFocus(t.focusNode)) {
            focused = &t;
            break;
        }
    }
    // Targets whose items are gone take no part.
    const bool anyTarget = std::any_of(m_targets.begin(), m_targets.end(),
                                       [](const SpatialFocusable &t) { return !t.focusNode.isNull(); });
    if (!focused && !anyTarget)
        return false;

    if (focused) {
        // The result is a copy, so its id and items stay usable below even if handlers run by the
        // focus change register or remove targets.
        const auto next = findTarget(focused->id, direction);
        if (!next)
            return false;
        FocusNode::requestFocus(next->focusNode);
        saveCurrentFocus(next->id);
        return true;
    }

    // Nothing of ours is focused: go back to the scope's remembered target, else the first.
    if (m_currentScope) {
        const auto remembered = m_lastFocusedByScope.constFind(*m_currentScope);
        if (remembered != m_lastFocusedByScope.constEnd()) {
            if (const SpatialFocusable *t = find(*remembered); t && t->focusNode) {
                t->focusNode->forceActiveFocus(Qt::OtherFocusReason);
                return true;
            }
        }
    }
    for (const auto &t : m_targets) {
        if (t.focusNode) {
            // Copied before the focus moves: handlers of the focus change may alter m_targets,
            // which would leave `t` dangling. The loop returns straight afterwards for the same
            // reason.
            const QString id = t.id;
            t.focusNode->forceActiveFocus(Qt::OtherFocusReason);
            saveCurrentFocus(id);
            return true;
        }
    }
    return false;
}

std::optional<SpatialFocusable> SpatialNavigationEngine::findTarget(const QString &focusedId,
                                                                    NavDirection direction) const
{
    const SpatialFocusable *focused = find(focusedId);
    if (!focused)
        return std::nullopt;
    const auto from = focused->globalRect();
    if (!from)
        return std::nullopt;

    const SpatialFocusable *best = nullptr;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const auto &candidate : m_targets) {
        // The focused target is left out by id, and targets that cannot take the focus are dropped
        // before their boxes are measured.
        if (candidate.id == focusedId || !FocusNode::canRequestFocus(candidate.focusNode))
            continue;
        const auto rect = candidate.globalRect();
        if (!rect || !isInDirection(*from, *rect, direction))
            continue;
        const double s = score(*from, *rect, direction);
        // Strictly lower only: on equal scores the target registered first wins.
        if (!best || s < bestScore) {
            best = &candidate;
            bestScore = s;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

bool SpatialNavigationEngine::isInDirection(const QRectF &f, const QRectF &c,
                                            NavDirection direction)
{
    switch (direction) {
    // With f.top() at 100, a box whose bottom is at 101 still counts as above, one at 102 does
    // not. The other directions mirror this.
    case NavDirection::Up: return c.bottom() <= f.top() + kEdgeTolerance;
    case NavDirection::Down: return c.top() >= f.bottom() - kEdgeTolerance;
    case NavDirection::Left: return c.right() <= f.left() + kEdgeTolerance;
    case NavDirection::Right: return c.left() >= f.right() - kEdgeTolerance;
    default: return false;
    }
}

// Distance between centres along the direction, plus half the sideways distance, minus 50 when the
// spans overlap. Going down from a box (0, 0, 100 x 40), a box (0, 60, 100 x 40) scores 60 + 0 -
// 50 = 10. A box (110, 50, 100 x 40) is nearer vertically but scores 50 + 55 = 105, so the aligned
// one wins.
double SpatialNavigationEngine::score(const QRectF &f, const QRectF &c, NavDirection direction)
{
    const QPointF fc = f.center();
    const QPointF cc = c.center();
    double primary = 0;
    double cross = 0;
    bool overlap = false;
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
        primary = std::abs(cc.y() - fc.y());
        cross = std::abs(cc.x() - fc.x());
        // Strict comparison: boxes that merely share an edge coordinate get no bonus.
        overlap = std::max(f.left(), c.left()) < std::min(f.right(), c.right());
        break;
    case NavDirection::Left:
    case NavDirection::Right:
        primary = std::abs(cc.x() - fc.x());
        cross = std::abs(cc.y() - fc.y());
        overlap = std::max(f.top(), c.top()) < std::min(f.bottom(), c.bottom());
        break;
    default:
        // Other directions have no axis to measure on. findTarget() does not get here with them,
        // as isInDirection() has already refused the candidate.
        return std::numeric_limits<double>::infinity();
    }
    return primary + kCrossWeight * cross + (overlap ? kOverlapBonus : 0.0);
}

QStringList SpatialNavigationEngine::targetIds() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_targets.size()));
    for (const auto &t : m_targets)
        ids << t.id;
    return ids;
}

std::optional<QString> SpatialNavigationEngine::rememberedTarget(const QString &scope) const
{
    const auto it = m_lastFocusedByScope.constFind(scope);
    if (it == m_lastFocusedByScope.constEnd())
        return std::nullopt;
    return *it;
}

void SpatialNavigationEngine::resetForTests()
{
    m_targets.clear();
    m_currentScope.reset();
    m_lastFocusedByScope.clear();
}
