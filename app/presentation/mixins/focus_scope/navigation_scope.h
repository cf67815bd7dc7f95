#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

class FocusScopeRegistration;

// A focus scope declared in QML: pushed when the component is complete, popped (this
// occurrence only) when the object is destroyed. Handlers are JavaScript functions that
// return true when they handled the key; the navigation override receives "up", "down",
// "left" or "right".
//
//   NavigationScope {
//       scopeId: "settings_screen"
//       backHandler: function() { router.pop(); return true }
//   }
class NavigationScope : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString scopeId READ scopeId WRITE setScopeId NOTIFY scopeIdChanged)
    Q_PROPERTY(QQuickItem *mainFocusItem READ mainFocusItem WRITE setMainFocusItem
                   NOTIFY mainFocusItemChanged)
    Q_PROPERTY(QQuickItem *initialFocusItem READ initialFocusItem WRITE setInitialFocusItem
                   NOTIFY initialFocusItemChanged)
    Q_PROPERTY(bool autoFocus READ autoFocus WRITE setAutoFocus NOTIFY autoFocusChanged)
    Q_PROPERTY(QJSValue navigationOverride READ navigationOverride WRITE setNavigationOverride
                   NOTIFY handlersChanged)
    Q_PROPERTY(QJSValue selectHandler READ selectHandler WRITE setSelectHandler
                   NOTIFY handlersChanged)
    Q_PROPERTY(QJSValue backHandler READ backHandler WRITE setBackHandler NOTIFY handlersChanged)
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)

public:
    explicit NavigationScope(QObject *parent = nullptr);
    ~NavigationScope() override;

    QString scopeId() const { return m_scopeId; }
    void setScopeId(const QString &id);
    QQuickItem *mainFocusItem() const { return m_mainFocusItem; }
    void setMainFocusItem(QQuickItem *item);
    QQuickItem *initialFocusItem() const { return m_initialFocusItem; }
    void setInitialFocusItem(QQuickItem *item);
    bool autoFocus() const { return m_autoFocus; }
    void setAutoFocus(bool on);
    QJSValue navigationOverride() const { return m_navigation; }
    void setNavigationOverride(const QJSValue &fn);
    QJSValue selectHandler() const { return m_select; }
    void setSelectHandler(const QJSValue &fn);
    QJSValue backHandler() const { return m_back; }
    void setBackHandler(const QJSValue &fn);
    bool isRegistered() const;

    // Pops this scope now (before the screen closes itself).
    Q_INVOKABLE bool pop();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void scopeIdChanged();
    void mainFocusItemChanged();
    void initialFocusItemChanged();
    void autoFocusChanged();
    void handlersChanged();
    void registeredChanged();

private:
    void installHandlers();
    bool callFunction(const QJSValue &fn, const QJSValueList &args, const char *what);

    QString m_scopeId;
    QPointer<QQuickItem> m_mainFocusItem;
    QPointer<QQuickItem> m_initialFocusItem;
    bool m_autoFocus = false;
    QJSValue m_navigation;
    QJSValue m_select;
    QJSValue m_back;
    std::unique_ptr<FocusScopeRegistration> m_registration;
};
