#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include <QQuickItem>
class QQmlEngine;
class QJSEngine;

// A spatial navigation target: `key` is the item whose box is measured, `focusNode` the item
// that takes the focus. Both are weak: a destroyed item makes the target unusable, never a
// dangling pointer.
struct SpatialFocusable {
    QString id;
    QPointer<QQuickItem> key;
    QPointer<QQuickItem> focusNode;
    QString group;

    // The box of `key` in window coordinates; none while it is not laid out.
    std::optional<QRectF> globalRect() const;
};

// Moves the focus geometrically between registered targets and remembers, per focus scope,
// the target focused last.
class SpatialNavigationEngine : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SpatialNavigationEngine *instance();
    static SpatialNavigationEngine *create(QQmlEngine *, QJSEngine *);

    void registerTarget(const SpatialFocusable &target);
    Q_INVOKABLE void registerTarget(const QString &id, QQuickItem *key, QQuickItem *focusNode,
                                    const QString &group);
    Q_INVOKABLE void unregisterTarget(const QString &id);
    Q_INVOKABLE void clearGroup(const QString &group);
    void setScope(const std::optional<QString> &scope);
    std::optional<QString> currentScope() const { return m_currentScope; }
    Q_INVOKABLE void saveCurrentFocus(const QString &id);
    Q_INVOKABLE bool restoreFocus();
    bool navigate(NavDirection direction);
    std::optional<SpatialFocusable> findTarget(const QString &focusedId,
                                               NavDirection direction) const;

    // Registered ids in registration order (diagnostics and tests).
    QStringList targetIds() const;
    std::optional<QString> rememberedTarget(const QString &scope) const;

    // Scoring, exposed for tests and benchmarks.
    static bool isInDirection(const QRectF &from, const QRectF &candidate, NavDirection direction);
    static double score(const QRectF &from, const QRectF &candidate, NavDirection direction);

    // Back to the state of a fresh process (tests only).
    void resetForTests();

private:
    SpatialNavigationEngine() = default;
    const SpatialFocusable *find(const QString &id) const;

    std::vector<SpatialFocusable> m_targets;
    std::optional<QString> m_currentScope;
    QHash<QString, QString> m_lastFocusedByScope;
};
