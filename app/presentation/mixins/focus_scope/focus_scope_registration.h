#pragma once

#include "core/services/focus/global_focus_engine.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QQuickItem;

// A screen's place in the global focus engine, owned by the screen's controller. Creating it
// pushes the scope; destroying it pops this registration's own occurrence, which drops its
// handlers and focus item, whatever other screen shares the name. Handlers and the main focus
// item are set on this occurrence, not on whatever scope happens to be on top.
class FocusScopeRegistration {
public:
    explicit FocusScopeRegistration(QString scopeId);
    ~FocusScopeRegistration();
    FocusScopeRegistration(const FocusScopeRegistration &) = delete;
    FocusScopeRegistration &operator=(const FocusScopeRegistration &) = delete;

    const QString &scopeId() const { return m_scopeId; }
    // Still on the engine's stack.
    bool isRegistered() const;

    void setNavigationOverride(GlobalFocusEngine::NavigationOverride handler);
    void setSelectHandler(GlobalFocusEngine::Handler handler);
    void setBackHandler(GlobalFocusEngine::Handler handler);
    void setMainFocusNode(QQuickItem *item);

    // The item for automatic initial focus; none by default.
    void setInitialFocusNode(std::function<QQuickItem *()> provider);
    // Once per registration: after the next frame, focus the initial item when it can take
    // focus, else the engine's remembered target. Later calls do nothing.
    void autoFocusInitial();
    bool hasAutoFocused() const { return m_hasAutoFocused; }

    // Pops the occurrence now (a screen that closes itself starts the cooldown at once); the
    // destructor then has nothing left to do. Returns whether it was still registered.
    bool pop();

private:
    QString m_scopeId;
    GlobalFocusEngine::ScopeToken m_token = 0;
    std::function<QQuickItem *()> m_initialFocusNode;
    bool m_hasAutoFocused = false;
    // Lets callbacks scheduled for later see that the registration is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
