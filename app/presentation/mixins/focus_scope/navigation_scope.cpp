/*
 * Lets QML declare a focus scope by wrapping a FocusScopeRegistration. Property values are stored
 * in this object, and nothing is pushed until componentComplete, so QML may assign them in any
 * order. From then on the setters for handlers, main item and autofocus also act on the
 * registration at once. Script handlers are wrapped in lambdas that turn their results into the
 * bool the engine receives.
 */
#include "presentation/mixins/focus_scope/navigation_scope.h"

#include "core/logging/app_logger.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"

NavigationScope::NavigationScope(QObject *parent)
    : QObject(parent)
{
}

NavigationScope::~NavigationScope() = default;

void NavigationScope::setScopeId(const QString &id)
{
    if (m_scopeId == id)
        return;
    // The scope was pushed under the old name, so a new one here would no longer match it. The
    // value stays and no change signal is sent.
    if (m_registration) {
        AppLogger::warning(QStringLiteral("A registered focus scope keeps its name (%1)")
                               .arg(m_scopeId),
                           LogCategory::Focus, u"NavigationScope");
        return;
    }
    m_scopeId = id;
    emit scopeIdChanged();
}

void NavigationScope::setMainFocusItem(QQuickItem *item)
{
    if (m_mainFocusItem == item)
        return;
    m_mainFocusItem = item;
    if (m_registration)
        m_registration->setMainFocusNode(item);
    emit mainFocusItemChanged();
}

void NavigationScope::setInitialFocusItem(QQuickItem *item)
{
    if (m_initialFocusItem == item)
        return;
    // Nothing to forward: the provider installed in componentComplete reads this member when
    // autofocus runs, so a later change still counts until then.
    m_initialFocusItem = item;
    emit initialFocusItemChanged();
}

void NavigationScope::setAutoFocus(bool on)
{
    if (m_autoFocus == on)
        return;
    m_autoFocus = on;
    // Takes effect once per registration: switching off does not cancel a scheduled autofocus, and
    // switching off and on again does not repeat it.
    if (on && m_registration)
        m_registration->autoFocusInitial();
    emit autoFocusChanged();
}

void NavigationScope::setNavigationOverride(const QJSValue &fn)
{
    m_navigation = fn;
    installHandlers();
    emit handlersChanged();
}

void NavigationScope::setSelectHandler(const QJSValue &fn)
{
    m_select = fn;
    installHandlers();
    emit handlersChanged();
}

void NavigationScope::setBackHandler(const QJSValue &fn)
{
    m_back = fn;
    installHandlers();
    emit handlersChanged();
}

bool NavigationScope::isRegistered() const
{
    return m_registration && m_registration->isRegistered();
}

bool NavigationScope::pop()
{
    // The registration object is kept after a pop, so the name stays locked. A second pop returns
    // false and emits nothing.
    const bool popped = m_registration && m_registration->pop();
    if (popped)
        emit registeredChanged();
    return popped;
}

void NavigationScope::componentComplete()
{
    if (m_scopeId.isEmpty()) {
        AppLogger::warning(QStringLiteral("NavigationScope without scopeId is not registered"),
                           LogCategory::Focus, u"NavigationScope");
        return;
    }
    m_registration = std::make_unique<FocusScopeRegistration>(m_scopeId);
    // Values assigned before completion are handed over here, ahead of the autofocus request that
    // relies on them.
    installHandlers();
    m_registration->setMainFocusNode(m_mainFocusItem);
    m_registration->setInitialFocusNode([this] { return m_initialFocusItem.data(); });
    if (m_autoFocus)
        m_registration->autoFocusInitial();
    emit registeredChanged();
}

// The result follows JavaScript truthiness: a handler that returns nothing yields undefined, hence
// false. A thrown error is logged and also gives false. After the call only locals are used.
bool NavigationScope::callFunction(const QJSValue &fn, const QJSValueList &args, const char *what)
{
    // Copies: the function may destroy this scope while it runs.
    QJSValue callable = fn;
    const QString scopeId = m_scopeId;
    const QJSValue result = callable.call(args);
    if (result.isError()) {
        AppLogger::warning(QStringLiteral("[NavigationScope] %1 handler of %2 failed: %3")
                               .arg(QLatin1String(what), scopeId, result.toString()),
                           LogCategory::Focus, u"NavigationScope");
        return false;
    }
    return result.toBool();
}

// Reinstalls all three handlers whichever one changed, and does nothing before completion. A value
// that is not callable, such as undefined or null, clears its handler. The lambdas capture this
// object, which owns the registration, and read the stored function at each call.
void NavigationScope::installHandlers()
{
    if (!m_registration)
        return;
    if (m_navigation.isCallable()) {
        m_registration->setNavigationOverride([this](NavDirection d) {
            return callFunction(m_navigation, {QJSValue(navDirectionName(d))}, "navigation");
        });
    } else {
        m_registration->setNavigationOverride(nullptr);
    }
    if (m_select.isCallable())
        m_registration->setSelectHandler([this] { return callFunction(m_select, {}, "select"); });
    else
        m_registration->setSelectHandler(nullptr);
    if (m_back.isCallable())
        m_registration->setBackHandler([this] { return callFunction(m_back, {}, "back"); });
    else
        m_registration->setBackHandler(nullptr);
}
