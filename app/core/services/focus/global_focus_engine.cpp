/*
 * Keeps a stack of focus scopes and turns remote-control keys into calls on the handlers of the
 * top one. The key entry points reduce an event to a key and a kind and meet in
 * handleKeyEvent(int, KeyEventKind), which hands on to runBack, runSelect or runNavigation. Scope
 * removal runs through removeAt, which can stamp m_lastScopeRestoreNs and schedule
 * restoreFocusAfterPop; runSelect and runBack read that stamp as their cooldown. A screen has to
 * push its scope before it registers handlers, since a handler lives in a stack entry.
 */
#include "core/services/focus/global_focus_engine.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "core/services/focus/input_mode_service.h"
#include "core/services/focus/key_time.h"
#include "core/services/focus/monotonic_clock.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"

#include <QJSEngine>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <memory>

namespace {


// Handlers are screen code: whatever they throw stops here.
template <typename Fn, typename... Args>
bool callHandler(const Fn &handler, const char *what, Args... args)
{
    try {
        return handler(args...);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[GFE] %1 handler failed: %2")
                             .arg(QLatin1String(what), QString::fromUtf8(e.what())),
                         LogCategory::Focus, u"GlobalFocusEngine");
    } catch (...) {
        AppLogger::error(QStringLiteral("[GFE] %1 handler failed").arg(QLatin1String(what)),
                         LogCategory::Focus, u"GlobalFocusEngine");
    }
    // A handler that threw counts as one that did not handle the key: the caller gets false, and
    // handleKeyEvent reports Ignored.
    return false;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString stackText(const QStringList &stack)
{
    return QLatin1Char('[') + stack.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

GlobalFocusEngine::GlobalFocusEngine()
    : m_spatial(SpatialNavigationEngine::instance())
{
}

GlobalFocusEngine *GlobalFocusEngine::instance()
{
    static auto *engine = new GlobalFocusEngine;
    return engine;
}

GlobalFocusEngine *GlobalFocusEngine::create(QQmlEngine *, QJSEngine *)
{
    auto *engine = instance();
    QJSEngine::setObjectOwnership(engine, QJSEngine::CppOwnership);
    return engine;
}

MonotonicClock &GlobalFocusEngine::clock() const
{
    return m_clock ? *m_clock : MonotonicClock::system();
}

void GlobalFocusEngine::setClock(MonotonicClock *clock)
{
    m_clock = clock;
}

std::optional<QString> GlobalFocusEngine::currentScope() const
{
    if (m_stack.empty())
        return std::nullopt;
    return m_stack.back().name;
}

QStringList GlobalFocusEngine::scopeStack() const
{
    QStringList names;
    names.reserve(qsizetype(m_stack.size()));
    for (const auto &o : m_stack)
        names << o.name;
    return names;
}

GlobalFocusEngine::ScopeToken GlobalFocusEngine::pushScope(const QString &name)
{
    Occurrence o;
    o.name = name;
    // Tokens start at 1 and are not reused, not even after resetForTests(). A token held by a
    // closed screen therefore finds nothing, and 0 stays free to mean an empty stack in
    // handleKeyEvent.
    o.token = m_nextToken++;
    m_stack.push_back(std::move(o));
    m_spatial->setScope(name);
    QM_LOG(Debug, Focus, "GlobalFocusEngine",
           QStringLiteral("[GFE_SCOPE] pushScope: %1 (stack: %2)")
               .arg(name, stackText(scopeStack())));
    emit scopeStackChanged();
    return m_stack.back().token;
}

bool GlobalFocusEngine::hasOccurrence(ScopeToken token) const
{
    return std::any_of(m_stack.begin(), m_stack.end(),
                       [token](const Occurrence &o) { return o.token == token; });
}

GlobalFocusEngine::Occurrence *GlobalFocusEngine::occurrence(ScopeToken token)
{
    // The result points into the vector, so a push or a removal may invalidate it: use it at once
    // and do not keep it.
    for (auto &o : m_stack) {
        if (o.token == token)
            return &o;
    }
    return nullptr;
}

GlobalFocusEngine::Occurrence *GlobalFocusEngine::top()
{
    return m_stack.empty() ? nullptr : &m_stack.back();
}

std::optional<QString> GlobalFocusEngine::popScope(const std::optional<QString> &name)
{
    QM_LOG(Debug, Focus, "GlobalFocusEngine",
           QStringLiteral("[GFE_SCOPE] popScope: requested=%1 (current stack: %2)")
               .arg(name.value_or(QStringLiteral("null")), stackText(scopeStack())));
    if (m_stack.empty())
        return std::nullopt;
    qsizetype index = qsizetype(m_stack.size()) - 1;
    if (name) {
        // Searches from the top down, so the newest of several equal names goes first: with [home,
        // list, home], asking for "home" removes index 2 and "list" removes index 1. An unknown
        // name runs down to -1 and changes nothing.
        while (index >= 0 && m_stack[size_t(index)].name != *name)
            --index;
        if (index < 0)
            return std::nullopt;
    }
    const QString removed = m_stack[size_t(index)].name;
    // Uses the default TopChange::Restore: taking out a named scope below the top also refocuses
    // the top and starts the cooldown, unlike popScopeOccurrence.
    removeAt(index);
    return removed;
}

bool GlobalFocusEngine::popScopeOccurrence(ScopeToken token)
{
    for (qsizetype i = qsizetype(m_stack.size()) - 1; i >= 0; --i) {
        if (m_stack[size_t(i)].token == token) {
            QM_LOG(Debug, Focus, "GlobalFocusEngine",
                   QStringLiteral("[GFE_SCOPE] popScope: requested=%1 (current stack: %2)")
                       .arg(m_stack[size_t(i)].name, stackText(scopeStack())));
            // The registration of a screen below the top goes whenever that screen is destroyed,
            // which may be well after the screen on top came: the top, its focus and the keys
            // meant for it stay as they are.
            removeAt(i, i == qsizetype(m_stack.size()) - 1 ? TopChange::Restore : TopChange::Keep);
            return true;
        }
    }
    return false;
}

void GlobalFocusEngine::removeAt(qsizetype index, TopChange top)
{
    // Moving the occurrence out drops its handlers with it.
    Occurrence removed = std::move(m_stack[size_t(index)]);
    // The erased slot is already moved from. The handlers live on in `removed` until this method
    // returns, so whatever their captures destroy goes after the stack has been updated and the
    // signal sent.
    m_stack.erase(m_stack.begin() + index);

    // The spatial group goes by name and so is shared by equal names. Popping the top of [home,
    // list, home] leaves a "home", whose group must survive; popping "list" clears its group.
    const bool nameRemains = std::any_of(m_stack.begin(), m_stack.end(),
                                         [&](const Occurrence &o) { return o.name == removed.name; });
    if (nameRemains) {
        QM_LOG(Debug, Focus, "GlobalFocusEngine",
               QStringLiteral("[GFE_SCOPE] Scope %1 still in stack - preserving handlers")
                   .arg(removed.name));
    } else {
        m_spatial->clearGroup(removed.name);
    }

    if (m_stack.empty()) {
        m_spatial->setScope(std::nullopt);
        emit scopeStackChanged();
        return;
    }
    if (top == TopChange::Keep) {
        emit scopeStackChanged();
        return;
    }

    const QString topName = m_stack.back().name;
    m_spatial->setScope(topName);
    // A pop made by a key (Back closing a dialog) counts from that key's press.
    m_lastScopeRestoreNs = KeyTime::atNs(clock().nowNs());
    QM_LOG(Debug, Focus, "GlobalFocusEngine",
           QStringLiteral("[GFE_SCOPE] After pop: %1, restored: %2 (marked for cooldown)")
               .arg(stackText(scopeStack()), topName));
    // The token goes along with the name because another page of the same name may be on top by
    // then, and the generation because a reset may come first. All are captured by value; the
    // entry itself may be gone when the frame comes.
    FrameScheduler::afterNextFrame(this, [this, topName, token = m_stack.back().token, generation = m_generation] {
        restoreFocusAfterPop(topName, token, generation);
    });
    emit scopeStackChanged();
}

void GlobalFocusEngine::restoreFocusAfterPop(const QString &scope, ScopeToken token, quint64 generation)
{
    if (generation != m_generation)
        return;
    // A page opened between the pop and this frame has the focus now: the page below it
    // must not take it back.
    if (m_stack.empty() || m_stack.back().token != token) {
        QM_LOG(Debug, Focus, "GlobalFocusEngine",
               QStringLiteral("[GFE_SCOPE] Focus restoration for %1 dropped: %2 is on top")
                   .arg(scope, currentScopeName()));
        // Listeners still hear of a dropped restore. With [a, b, c], popping c and then b before
        // the next frame schedules two: the one for b ends here with false, the one for a goes on.
        emit focusRestored(scope, false);
        return;
    }
    bool restored = false;
    QQuickItem *node = mainFocusNodeFor(scope);
    // The registered main item comes before the spatial memory. Once it is chosen, a failed
    // request is reported as false and the spatial engine is not tried.
    if (node && FocusNode::canRequestFocus(node)) {
        restored = FocusNode::requestFocus(node);
        QM_LOG(Debug, Focus, "GlobalFocusEngine",
               QStringLiteral("[GFE_SCOPE] Focus restored via main focus node for %1").arg(scope));
    } else {
        restored = m_spatial->restoreFocus();
        QM_LOG(Debug, Focus, "GlobalFocusEngine",
               QStringLiteral("[GFE_SCOPE] Focus restoration via spatial/zone: %1")
                   .arg(boolText(restored)));
    }
    QM_LOG(Debug, Focus, "GlobalFocusEngine",
           QStringLiteral("[GFE_SCOPE] Focus restoration complete for %1: %2")
               .arg(scope, boolText(restored)));
    emit focusRestored(scope, restored);
}

// `seq` picks which kind of registration to compare; 0 marks none, and the highest number wins
// wherever the entry stands in the stack. With two "list" entries holding selectSeq 4 and 9, the 9
// wins; once that entry is removed, the 4 is in force again. A top entry without a handler thus
// uses the one of a lower entry with the same name.
const GlobalFocusEngine::Occurrence *GlobalFocusEngine::latest(const QString &name,
                                                               quint64 Occurrence::*seq) const
{
    const Occurrence *best = nullptr;
    for (const auto &o : m_stack) {
        if (o.name == name && o.*seq != 0 && (!best || o.*seq > best->*seq))
            best = &o;
    }
    return best;
}

GlobalFocusEngine::NavigationOverride GlobalFocusEngine::navigationFor(const QString &name) const
{
    const Occurrence *o = latest(name, &Occurrence::navigationSeq);
    return o ? o->navigation : NavigationOverride();
}

GlobalFocusEngine::Handler GlobalFocusEngine::selectFor(const QString &name) const
{
    const Occurrence *o = latest(name, &Occurrence::selectSeq);
    return o ? o->select : Handler();
}

GlobalFocusEngine::Handler GlobalFocusEngine::backFor(const QString &name) const
{
    const Occurrence *o = latest(name, &Occurrence::backSeq);
    return o ? o->back : Handler();
}

QQuickItem *GlobalFocusEngine::mainFocusNodeFor(const QString &name) const
{
    // A destroyed item reads as null; an older registration of the name may still live.
    const Occurrence *best = nullptr;
    for (const auto &o : m_stack) {
        if (o.name == name && o.mainFocusSeq != 0 && o.mainFocusNode
            && (!best || o.mainFocusSeq > best->mainFocusSeq))
            best = &o;
    }
    return best ? best->mainFocusNode.data() : nullptr;
}

QStringList GlobalFocusEngine::scopesWithBackHandler() const
{
    QStringList names;
    for (const auto &o : m_stack) {
        if (o.back && !names.contains(o.name))
            names << o.name;
    }
    return names;
}

void GlobalFocusEngine::setNavigationOverride(NavigationOverride handler)
{
    if (Occurrence *o = top())
        setNavigationOverride(o->token, std::move(handler));
}

void GlobalFocusEngine::setSelectHandler(Handler handler)
{
    if (Occurrence *o = top())
        setSelectHandler(o->token, std::move(handler));
}

void GlobalFocusEngine::setBackHandler(Handler handler)
{
    if (Occurrence *o = top())
        setBackHandler(o->token, std::move(handler));
}

void GlobalFocusEngine::setMainFocusNode(QQuickItem *item)
{
    if (Occurrence *o = top())
        setMainFocusNode(o->token, item);
}

void GlobalFocusEngine::setNavigationOverride(ScopeToken token, NavigationOverride handler)
{
    if (Occurrence *o = occurrence(token)) {
        // The handler is tested before it is moved from. An empty one gets 0, which withdraws this
        // registration and lets an older one of the same name show through; any other gets a
        // fresh, higher number, so setting it again also makes it the latest.
        o->navigationSeq = handler ? m_nextSeq++ : 0;
        o->navigation = std::move(handler);
    }
}

void GlobalFocusEngine::setSelectHandler(ScopeToken token, Handler handler)
{
    if (Occurrence *o = occurrence(token)) {
        o->selectSeq = handler ? m_nextSeq++ : 0;
        o->select = std::move(handler);
    }
}

void GlobalFocusEngine::setBackHandler(ScopeToken token, Handler handler)
{
    if (Occurrence *o = occurrence(token)) {
        o->backSeq = handler ? m_nextSeq++ : 0;
        o->back = std::move(handler);
    }
}

void GlobalFocusEngine::setMainFocusNode(ScopeToken token, QQuickItem *item)
{
    if (Occurrence *o = occurrence(token)) {
        o->mainFocusSeq = item ? m_nextSeq++ : 0;
        o->mainFocusNode = item;
    }
}

bool GlobalFocusEngine::focusInitial()
{
    if (m_stack.empty())
        return false;
    // Goes straight to the spatial engine: unlike restoreFocusAfterPop it ignores the main focus
    // node, starts no cooldown and emits no focusRestored.
    return m_spatial->restoreFocus();
}

void GlobalFocusEngine::focusAfterNextFrame(QQuickItem *item)
{
    if (!item)
        return;
    QPointer<QQuickItem> target(item);
    auto focusIt = [target] {
        if (target && !target->hasActiveFocus())
            FocusNode::requestFocus(target);
    };
    if (item->window()) {
        FrameScheduler::afterNextFrame(item, focusIt, item->window());
        return;
    }
    // Not in a window yet (created first, placed later): wait until it is.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(item, &QQuickItem::windowChanged, item,
                          [target, focusIt, connection](QQuickWindow *window) {
                              // windowChanged also fires with null when an item leaves its window;
                              // the connection then stays for the next one.
                              if (!window || !target)
                                  return;
                              // One shot: otherwise each later change of window would take the
                              // focus again. The connection sits in a shared_ptr because the
                              // lambda has to capture it before connect() has returned it.
                              QObject::disconnect(*connection);
                              FrameScheduler::afterNextFrame(target, focusIt, window);
                          });
}

// A restore at 2,000 ms and a key pressed at 2,300 ms give 300. A key pressed at 1,900 ms gives
// -100, raised to 0, so it still falls inside the cooldowns.
std::optional<qint64> GlobalFocusEngine::msSinceRestore() const
{
    if (!m_lastScopeRestoreNs)
        return std::nullopt;
    // Measured to the press of the key being handled: keys that queued up on a busy UI thread
    // keep the user's rhythm. A key pressed before the restore counts as at once.
    return std::max<qint64>(0, elapsedWholeMs(*m_lastScopeRestoreNs, KeyTime::atNs(clock().nowNs())));
}

KeyEventResult GlobalFocusEngine::handleKeyEvent(const QKeyEvent &event)
{
    const auto kind = KeyboardUtils::eventKind(event);
    if (!kind) {
        // The release half of an X11 auto-repeat pair: the key is still held.
        InputModeService::instance()->activateKeyboardMode();
        return KeyEventResult::Ignored;
    }
    return handleKeyEvent(event.key(), *kind);
}

bool GlobalFocusEngine::handleKey(int key, bool released, bool autoRepeat)
{
    const auto kind = KeyboardUtils::eventKind(released, autoRepeat);
    if (!kind) {
        InputModeService::instance()->activateKeyboardMode();
        return false;
    }
    return handleKeyEvent(key, *kind) == KeyEventResult::Handled;
}

bool GlobalFocusEngine::handleScaffoldKey(int key, bool released, bool autoRepeat)
{
    QM_LOG(Debug, Focus, "NavigableScaffold",
           QStringLiteral("[NAV_SCAFFOLD] KeyEvent: key=%1, keyId=%2, type=%3")
               .arg(KeyboardUtils::keyName(key))
               .arg(key)
               .arg(released ? (autoRepeat ? QStringLiteral("KeyRepeatRelease")
                                           : keyEventKindName(KeyEventKind::Up))
                             : keyEventKindName(autoRepeat ? KeyEventKind::Repeat
                                                           : KeyEventKind::Down)));
    return handleKey(key, released, autoRepeat);
}

KeyEventResult GlobalFocusEngine::handleKeyEvent(int key, KeyEventKind kind)
{
    InputModeService::instance()->activateKeyboardMode();
    const NavDirection direction = KeyboardUtils::toDirection(key);

    if (direction == NavDirection::Back) {
        QM_LOG(Debug, Focus, "GlobalFocusEngine",
               QStringLiteral("[GFE_BACK] Back key event: type=%1, scope=%2")
                   .arg(keyEventKindName(kind), currentScope().value_or(QStringLiteral("null"))));
        // The press is recorded with the token on top at that moment, and the release is judged
        // against the token on top now. If a screen with token 7 closes while back is held, the
        // key-up arrives with owner 6 and does not act on the screen beneath.
        const BackKeyRule::Owner owner = m_stack.empty() ? 0 : m_stack.back().token;
        switch (kind) {
        case KeyEventKind::Up:
            if (m_backKey.release(key, false, owner) != BackKeyRule::Act) {
                // Its press went elsewhere (it closed what was above): this key-up does
                // nothing, and it is the one a cooldown waits for.
                QM_LOG(Debug, Focus, "GlobalFocusEngine",
                       QStringLiteral("[GFE_BACK] Ignoring back - its press did not reach this scope"));
                // Without this the next full press of back within 800 ms would be swallowed in
                // runBack as well. It ends the select cooldown too.
                m_lastScopeRestoreNs.reset();
                return KeyEventResult::Handled;
            }
            return runBack() ? KeyEventResult::Handled : KeyEventResult::Ignored;
        case KeyEventKind::Down:
            m_backKey.press(key, false, owner);
            return KeyEventResult::Handled;
        case KeyEventKind::Repeat: return KeyEventResult::Ignored;
        }
    }

    if (kind == KeyEventKind::Up && direction == NavDirection::Select) {
        // Only a key-up inside the cooldown is claimed: at 499 ms it stops here, at 500 ms it
        // falls through and is Ignored. This keeps the release of the select that closed a screen
        // from reaching the item now focused.
        if (const auto ms = msSinceRestore(); ms && *ms < kSelectCooldownMs) {
            QM_LOG(Debug, Focus, "GlobalFocusEngine",
                   QStringLiteral("[GFE_SELECT] Blocking select KeyUp during cooldown (%1ms)")
                       .arg(*ms));
            return KeyEventResult::Handled;
        }
    }

    if (kind == KeyEventKind::Up || direction == NavDirection::None)
        return KeyEventResult::Ignored;
    if (m_textFieldEditingMode && isMovement(direction))
        return KeyEventResult::Ignored;

    const bool handled = direction == NavDirection::Select ? runSelect() : runNavigation(direction);
    return handled ? KeyEventResult::Handled : KeyEventResult::Ignored;
}

bool GlobalFocusEngine::runNavigation(NavDirection direction)
{
    if (!m_stack.empty()) {
        // A copy: the override may close its own screen while it runs.
        const NavigationOverride handler = navigationFor(m_stack.back().name);
        // An override replaces spatial navigation altogether: when it returns false or throws, the
        // key is Ignored and m_spatial is not asked, so an override has to move the focus itself
        // for every direction.
        if (handler)
            return callHandler(handler, "navigation", direction);
    }
    return m_spatial->navigate(direction);
}

bool GlobalFocusEngine::runSelect()
{
    // The stamp stays, so repeats of a held select are swallowed until 500 ms have passed;
    // runBack, in contrast, clears it.
    if (const auto ms = msSinceRestore(); ms && *ms < kSelectCooldownMs) {
        QM_LOG(Debug, Focus, "GlobalFocusEngine",
               QStringLiteral("[GFE_SELECT] Ignoring select - scope was just restored %1ms ago "
                              "(cooldown: 500ms)")
                   .arg(*ms));
        return true;
    }
    if (m_stack.empty())
        return false;
    const Handler handler = selectFor(m_stack.back().name);
    return handler && callHandler(handler, "select");
}

bool GlobalFocusEngine::runBack()
{
    if (const auto ms = msSinceRestore()) {
        // Cleared before the comparison, so just one back is swallowed per restore: after a pop, a
        // back at 300 ms does nothing and a second one at 600 ms runs the handler. A first back at
        // 900 ms clears the stamp and runs at once.
        m_lastScopeRestoreNs.reset();
        if (*ms < kBackCooldownMs) {
            QM_LOG(Debug, Focus, "GlobalFocusEngine",
                   QStringLiteral("[GFE_BACK] Ignoring back - scope was just restored %1ms ago "
                                  "(cooldown: 800ms)")
                       .arg(*ms));
            return true;
        }
    }
    const QString scope = currentScope().value_or(QStringLiteral("null"));
    // Copied, because a back handler may pop its own scope and would then destroy the stored
    // function during the call.
    const Handler handler = m_stack.empty() ? Handler() : backFor(m_stack.back().name);
    QM_LOG(Debug, Focus, "GlobalFocusEngine",
           QStringLiteral("[GFE_BACK] _handleBack called. Scope=%1, handlers=%2")
               .arg(scope, stackText(scopesWithBackHandler())));
    QM_LOG(Debug, Focus, "GlobalFocusEngine",
           QStringLiteral("[GFE_BACK] Handler for %1: %2")
               .arg(scope, handler ? QStringLiteral("exists") : QStringLiteral("null")));
    // Only the top scope's name was looked up: when its handler declines or throws, scopes of
    // other names beneath are not asked and the key goes on as Ignored.
    if (handler && callHandler(handler, "back"))
        return true;
    QM_LOG(Debug, Focus, "GlobalFocusEngine",
           QStringLiteral("[GFE_BACK] Back not handled by any handler - letting system handle"));
    return false;
}

std::optional<qint64> GlobalFocusEngine::lastScopeRestoreTime()
{
    return instance()->m_lastScopeRestoreNs;
}

std::optional<qint64> GlobalFocusEngine::msSinceLastScopeRestore()
{
    return instance()->msSinceRestore();
}

bool GlobalFocusEngine::withinRestoreCooldown(qint64 windowMs)
{
    const auto ms = msSinceLastScopeRestore();
    return ms && *ms < windowMs;
}

qint64 GlobalFocusEngine::millisecondsSinceScopeRestore() const
{
    // -1 cannot be mistaken for a measured time, as msSinceRestore() is never below 0.
    return msSinceRestore().value_or(-1);
}

void GlobalFocusEngine::setTextFieldEditingMode(bool on)
{
    if (m_textFieldEditingMode == on)
        return;
    m_textFieldEditingMode = on;
    emit textFieldEditingModeChanged();
}

void GlobalFocusEngine::resetForTests()
{
    // Makes restores already waiting for a frame return early. m_nextToken and m_nextSeq run on,
    // so tokens from before the reset match no later scope.
    ++m_generation;
    m_stack.clear();
    m_lastScopeRestoreNs.reset();
    m_backKey.reset();
    m_textFieldEditingMode = false;
    m_clock = nullptr;
    m_spatial->resetForTests();
    emit scopeStackChanged();
}
