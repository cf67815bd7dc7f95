/*
 * Binds one pushed focus scope to the lifetime of an object. The constructor keeps the token the
 * engine returns, and the setters for handlers and the main item pass that token back, so they
 * reach this occurrence even when two scopes share a name. The initial focus provider stays here
 * and is called only when the deferred autofocus runs.
 */
#include "presentation/mixins/focus_scope/focus_scope_registration.h"

#include "core/services/focus/focus_node.h"

#include <QQuickItem>

// m_scopeId is declared before m_token, so it is already filled when pushScope reads it; the
// parameter has been moved from by then.
FocusScopeRegistration::FocusScopeRegistration(QString scopeId)
    : m_scopeId(std::move(scopeId))
    , m_token(GlobalFocusEngine::instance()->pushScope(m_scopeId))
{
}

FocusScopeRegistration::~FocusScopeRegistration()
{
    // Expires the weak pointers first, so a pending autofocus callback returns before it touches a
    // member.
    m_alive.reset();
    GlobalFocusEngine::instance()->popScopeOccurrence(m_token);
}

bool FocusScopeRegistration::isRegistered() const
{
    return GlobalFocusEngine::instance()->hasOccurrence(m_token);
}

void FocusScopeRegistration::setNavigationOverride(GlobalFocusEngine::NavigationOverride handler)
{
    GlobalFocusEngine::instance()->setNavigationOverride(m_token, std::move(handler));
}

void FocusScopeRegistration::setSelectHandler(GlobalFocusEngine::Handler handler)
{
    GlobalFocusEngine::instance()->setSelectHandler(m_token, std::move(handler));
}

void FocusScopeRegistration::setBackHandler(GlobalFocusEngine::Handler handler)
{
    GlobalFocusEngine::instance()->setBackHandler(m_token, std::move(handler));
}

void FocusScopeRegistration::setMainFocusNode(QQuickItem *item)
{
    GlobalFocusEngine::instance()->setMainFocusNode(m_token, item);
}

void FocusScopeRegistration::setInitialFocusNode(std::function<QQuickItem *()> provider)
{
    m_initialFocusNode = std::move(provider);
}

void FocusScopeRegistration::autoFocusInitial()
{
    if (m_hasAutoFocused)
        return;
    // Set before the callback runs, so a second call within the same frame schedules nothing.
    m_hasAutoFocused = true;
    std::weak_ptr<int> alive = m_alive;
    FrameScheduler::afterNextFrame(GlobalFocusEngine::instance(), [this, alive] {
        if (alive.expired())
            return;
        QQuickItem *item = m_initialFocusNode ? m_initialFocusNode() : nullptr;
        if (item && FocusNode::canRequestFocus(item))
            FocusNode::requestFocus(item);
        else
            GlobalFocusEngine::instance()->focusInitial();
    });
}

bool FocusScopeRegistration::pop()
{
    return GlobalFocusEngine::instance()->popScopeOccurrence(m_token);
}
