#pragma once

#include "core/services/focus/global_focus_engine.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <functional>

// A browser's scope on the focus engine: pushed with its direction and back handlers, told the
// item that takes the keys again when the scope is on top, popped once.
class BrowserFocusScope {
public:
    BrowserFocusScope() = default;
    BrowserFocusScope(const BrowserFocusScope &) = delete;
    BrowserFocusScope &operator=(const BrowserFocusScope &) = delete;
    ~BrowserFocusScope() { pop(); }

    // The handlers run only while `owner` lives; a failure is logged under `logTag`. The back
    // handler always reports the key as taken.
    void push(const QString &name, QObject *owner, const QString &logTag,
              std::function<bool(NavDirection)> navigate, std::function<void()> back);
    void setMainFocusItem(QQuickItem *item);
    void pop();
    bool isPushed() const { return m_token != 0; }

private:
    GlobalFocusEngine::ScopeToken m_token = 0;
    QPointer<QQuickItem> m_mainFocusItem;
};
