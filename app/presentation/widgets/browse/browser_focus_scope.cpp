#include "presentation/widgets/browse/browser_focus_scope.h"

#include "presentation/widgets/browse/browser_support.h"

void BrowserFocusScope::push(const QString &name, QObject *owner, const QString &logTag,
                             std::function<bool(NavDirection)> navigate, std::function<void()> back)
{
    if (m_token)
        return;
    GlobalFocusEngine *engine = GlobalFocusEngine::instance();
    m_token = engine->pushScope(name);
    QPointer<QObject> alive(owner);
    engine->setNavigationOverride(m_token, [alive, logTag, navigate = std::move(navigate)](NavDirection direction) {
        bool handled = false;
        if (alive)
            browse::guarded(logTag, "navigation", [&] { handled = navigate(direction); });
        return handled;
    });
    // A back key that reaches the engine instead of the screen's key handler. The screens take
    // both events of every back key they see, so one press never reaches both.
    engine->setBackHandler(m_token, [alive, logTag, back = std::move(back)] {
        if (alive)
            browse::guarded(logTag, "back", [&] { back(); });
        return true;
    });
    if (m_mainFocusItem)
        engine->setMainFocusNode(m_token, m_mainFocusItem);
}

void BrowserFocusScope::setMainFocusItem(QQuickItem *item)
{
    m_mainFocusItem = item;
    if (m_token && item)
        GlobalFocusEngine::instance()->setMainFocusNode(m_token, item);
}

void BrowserFocusScope::pop()
{
    if (!m_token)
        return;
    GlobalFocusEngine::instance()->popScopeOccurrence(m_token);
    m_token = 0;
}
