#pragma once

#include "core/services/focus/back_key_rule.h"
#include "core/utils/keyboard_utils/nav_direction.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
#include <QQuickItem>
class QQmlEngine;
class QJSEngine;
class MonotonicClock;
class SpatialNavigationEngine;

// The one dispatcher of remote-control keys. Screens push named focus scopes; the top scope's
// handlers get select and back, its navigation override (or spatial navigation) gets the
// directions. Directions and select act on key-down and repeat; back acts on key-up by the one
// back-key rule (BackKeyRule): only a key-up whose press reached the engine while the same
// scope occurrence was on top runs the back handler.
//
// Every push is an occurrence with its own token. Handlers and the main focus item belong to
// the occurrence that set them: when two open screens share a scope name, the later
// registration wins while both live, and removing one occurrence drops exactly its own
// handlers, so nothing of a destroyed screen is ever called again.
//
// After a pop leaves a scope on top, its focus is restored after the next frame and a cooldown
// starts: select is swallowed for 500 ms, the first back key-up within 800 ms is swallowed. The
// restore is dropped when another occurrence has come on top by then.
// Cooldowns run on a monotonic clock and are measured from the presses of the keys
// (KeyTime), not from when a busy UI thread gets to them.
class GlobalFocusEngine : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString currentScope READ currentScopeName NOTIFY scopeStackChanged)
    Q_PROPERTY(QStringList scopeStack READ scopeStack NOTIFY scopeStackChanged)
    Q_PROPERTY(bool textFieldEditingMode READ textFieldEditingMode WRITE setTextFieldEditingMode
                   NOTIFY textFieldEditingModeChanged)

public:
    using ScopeToken = quint64;
    using NavigationOverride = std::function<bool(NavDirection)>;
    using Handler = std::function<bool()>;

    static constexpr qint64 kSelectCooldownMs = 500;
    static constexpr qint64 kBackCooldownMs = 800;

    static GlobalFocusEngine *instance();
    static GlobalFocusEngine *create(QQmlEngine *, QJSEngine *);

    SpatialNavigationEngine *spatialEngine() const { return m_spatial; }

    std::optional<QString> currentScope() const;
    QString currentScopeName() const { return currentScope().value_or(QString()); }
    QStringList scopeStack() const;

    // Appends an occurrence of `name`; returns its token.
    ScopeToken pushScope(const QString &name);
    // Removes the last occurrence of `name` (the top without a name); returns the removed name.
    std::optional<QString> popScope(const std::optional<QString> &name = std::nullopt);
    // Removes one particular occurrence; false when it is no longer on the stack. Only the
    // removal of the top one restores the focus below and starts the cooldown.
    bool popScopeOccurrence(ScopeToken token);
    bool hasOccurrence(ScopeToken token) const;

    // Store a handler on the current top occurrence; nothing with an empty stack.
    void setNavigationOverride(NavigationOverride handler);
    void setSelectHandler(Handler handler);
    void setBackHandler(Handler handler);
    void setMainFocusNode(QQuickItem *item);
    // Store a handler on one occurrence; nothing when it is gone.
    void setNavigationOverride(ScopeToken token, NavigationOverride handler);
    void setSelectHandler(ScopeToken token, Handler handler);
    void setBackHandler(ScopeToken token, Handler handler);
    void setMainFocusNode(ScopeToken token, QQuickItem *item);

    // Restores the remembered spatial target of the current scope.
    Q_INVOKABLE bool focusInitial();
    // After the next frame: focuses `item` unless it or something inside it holds the focus.
    Q_INVOKABLE void focusAfterNextFrame(QQuickItem *item);

    KeyEventResult handleKeyEvent(int key, KeyEventKind kind);
    // A Qt key event: an auto-repeat release is no key-up and is passed on.
    KeyEventResult handleKeyEvent(const QKeyEvent &event);
    // For QML key handlers: true when the engine handled the event.
    Q_INVOKABLE bool handleKey(int key, bool released, bool autoRepeat);
    // The navigable scaffold's entry: logs the event, then handleKey.
    Q_INVOKABLE bool handleScaffoldKey(int key, bool released, bool autoRepeat);

    // The monotonic time (ns) of the last scope restore; none before the first pop and after
    // the back key-up that ended a cooldown.
    static std::optional<qint64> lastScopeRestoreTime();
    // Whole milliseconds since that restore; none when there is none.
    static std::optional<qint64> msSinceLastScopeRestore();
    // True while fewer than `windowMs` have passed since the last restore.
    static bool withinRestoreCooldown(qint64 windowMs);
    Q_INVOKABLE qint64 millisecondsSinceScopeRestore() const; // -1 when none

    bool textFieldEditingMode() const { return m_textFieldEditingMode; }
    void setTextFieldEditingMode(bool on);

    // Tests: a manual clock (null: the system clock) and a fresh state.
    void setClock(MonotonicClock *clock);
    MonotonicClock &clock() const;
    void resetForTests();

signals:
    void scopeStackChanged();
    void textFieldEditingModeChanged();
    // After the restoration that follows a pop.
    void focusRestored(const QString &scope, bool restored);

private:
    struct Occurrence {
        QString name;
        ScopeToken token = 0;
        NavigationOverride navigation;
        quint64 navigationSeq = 0;
        Handler select;
        quint64 selectSeq = 0;
        Handler back;
        quint64 backSeq = 0;
        QPointer<QQuickItem> mainFocusNode;
        quint64 mainFocusSeq = 0;
    };

    GlobalFocusEngine();
    Occurrence *occurrence(ScopeToken token);
    Occurrence *top();
    // Restore: the focus of the scope left on top is restored and the cooldown starts.
    enum class TopChange { Restore, Keep };
    void removeAt(qsizetype index, TopChange top = TopChange::Restore);
    // The latest registration of a kind among the live occurrences of `name`.
    const Occurrence *latest(const QString &name, quint64 Occurrence::*seq) const;
    NavigationOverride navigationFor(const QString &name) const;
    Handler selectFor(const QString &name) const;
    Handler backFor(const QString &name) const;
    QQuickItem *mainFocusNodeFor(const QString &name) const;
    QStringList scopesWithBackHandler() const;
    std::optional<qint64> msSinceRestore() const;

    bool runNavigation(NavDirection direction);
    bool runSelect();
    bool runBack();
    // Restores the focus of the occurrence `token` named `scope`, unless another occurrence came
    // on top meanwhile (the page opened since keeps its focus).
    void restoreFocusAfterPop(const QString &scope, ScopeToken token, quint64 generation);

    SpatialNavigationEngine *m_spatial;
    std::vector<Occurrence> m_stack;
    ScopeToken m_nextToken = 1;
    quint64 m_nextSeq = 1;
    std::optional<qint64> m_lastScopeRestoreNs;
    bool m_textFieldEditingMode = false;
    MonotonicClock *m_clock = nullptr;
    BackKeyRule m_backKey;
    // Counts the resets: a restore scheduled before one never runs.
    quint64 m_generation = 0;
};
