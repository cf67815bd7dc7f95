#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The behaviour of the spatial focusable control (SpatialFocusableWidget.qml draws it). While
// it is on screen it is a target of the spatial navigation engine under `targetId` and
// `group`: registered after its first frame (a target needs a laid-out box), re-registered at
// once when either changes, unregistered when it is destroyed. The engine measures `box`, the
// animated box around the content; the item itself is the focus node.
//
// Keys: a back key goes straight to the global focus engine, whose answer decides whether the
// enclosing handlers see it; a select key (Enter, Select, numpad Enter) acts on key-down
// only: pressed, `select`, pressed cleared 100 ms later.
class SpatialFocusableControl : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString targetId READ targetId WRITE setTargetId NOTIFY targetIdChanged)
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(QQuickItem *box READ box WRITE setBox NOTIFY boxChanged)
    Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY autofocusChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor RESET resetHighlightColor NOTIFY lookChanged)
    Q_PROPERTY(qreal borderRadius READ borderRadius WRITE setBorderRadius NOTIFY lookChanged)
    Q_PROPERTY(qreal focusScale READ focusScale WRITE setFocusScale NOTIFY lookChanged)
    Q_PROPERTY(bool showHighlight READ showHighlight WRITE setShowHighlight NOTIFY lookChanged)

    Q_PROPERTY(bool focused READ focused NOTIFY lookChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY lookChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY lookChanged)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY lookChanged)
    Q_PROPERTY(qreal visualScale READ visualScale NOTIFY lookChanged)
    Q_PROPERTY(bool frameVisible READ frameVisible NOTIFY lookChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY lookChanged)
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)
    Q_PROPERTY(bool selectable READ selectable NOTIFY handlersChanged)

public:
    static constexpr int kPressResetMs = 100;
    static constexpr qreal kFrameWidth = 2;
    static constexpr int kAnimationMs = 150;

    explicit SpatialFocusableControl(QQuickItem *parent = nullptr);
    ~SpatialFocusableControl() override;

    QString targetId() const { return m_targetId; }
    void setTargetId(const QString &id);
    QString group() const { return m_group; }
    void setGroup(const QString &group);
    QQuickItem *box() const { return m_box; }
    void setBox(QQuickItem *box);
    bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool on);
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor &color);
    void resetHighlightColor() { setHighlightColor(QColor()); }
    qreal borderRadius() const { return m_borderRadius; }
    void setBorderRadius(qreal radius);
    qreal focusScale() const { return m_focusScale; }
    void setFocusScale(qreal scale);
    bool showHighlight() const { return m_showHighlight; }
    void setShowHighlight(bool on);

    bool focused() const { return m_focused; }
    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    bool highlighted() const { return m_focused || m_hovered; }
    qreal visualScale() const;
    bool frameVisible() const { return m_showHighlight && highlighted(); }
    QColor frameColor() const;
    bool isRegistered() const { return m_registered; }
    bool selectable() const;

    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void pointerReleased(bool inside);
    Q_INVOKABLE void pointerCanceled();
    Q_INVOKABLE void setPointerHovered(bool hovered);

signals:
    void select();
    void focusChange(bool focused);

    void targetIdChanged();
    void groupChanged();
    void boxChanged();
    void autofocusChanged();
    void lookChanged();
    void registeredChanged();
    void handlersChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;

private:
    void scheduleFirstRegistration();
    void registerTarget();
    void unregisterTarget(const QString &id);
    void handleKeyEvent(QKeyEvent *event);
    void setPressed(bool on);
    void setRegistered(bool on);

    QString m_targetId;
    QString m_group;
    QPointer<QQuickItem> m_box;
    bool m_autofocus = false;
    QColor m_highlightColor;
    qreal m_borderRadius = 0;
    qreal m_focusScale = 1.03;
    bool m_showHighlight = false;

    bool m_focused = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_pointerDown = false;
    bool m_firstFrameSeen = false;
    bool m_registrationScheduled = false;
    bool m_registered = false;
    QTimer m_pressResetTimer;
};
