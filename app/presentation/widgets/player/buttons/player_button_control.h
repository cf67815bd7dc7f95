#pragma once

#include "core/services/focus/tooltip_geometry.h"
#include "core/utils/keyboard_utils/nav_direction.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The behaviour of the circular player button (FocusablePlayerButton.qml draws it). The item
// is its own focus node and works alike with the pointer and the remote's keys.
//
// Keys, while focused: Enter, Select and Space set pressed on key-down and fire there, or on
// the key-up when `activateOnKeyUp` is set; the key-up clears pressed; key repeats do nothing.
// The three keys are always handled, also without a connected `activated`. A held key's X11
// auto-repeat release is no key-up, and a key-up fires only when this button saw the key-down
// (a release left over from a key pressed on another control never fires it). Other keys go
// to the focus graph (`focusGraph`, as `nodeId`), then on to the enclosing items.
//
// The tooltip shows on focus and on hover (after the tooltip service's delay) and hides when
// neither holds any more; an empty tooltip never shows.
class PlayerButtonControl : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool activateOnKeyUp READ activateOnKeyUp WRITE setActivateOnKeyUp NOTIFY paramsChanged)
    Q_PROPERTY(QString tooltip READ tooltip WRITE setTooltip NOTIFY paramsChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY lookChanged)
    Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY paramsChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY lookChanged)
    Q_PROPERTY(TooltipPositions::Value tooltipPosition READ tooltipPosition WRITE setTooltipPosition NOTIFY paramsChanged)
    Q_PROPERTY(QObject *focusGraph READ focusGraph WRITE setFocusGraph NOTIFY paramsChanged)
    Q_PROPERTY(QString nodeId READ nodeId WRITE setNodeId NOTIFY paramsChanged)

    Q_PROPERTY(bool isFocused READ isFocused NOTIFY lookChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY lookChanged)
    Q_PROPERTY(bool isPressed READ isPressed NOTIFY lookChanged)
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY lookChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY lookChanged)
    Q_PROPERTY(bool ringVisible READ ringVisible NOTIFY lookChanged)
    Q_PROPERTY(QColor glowColor READ glowColor NOTIFY lookChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY lookChanged)

public:
    static constexpr int kLongPressMs = 500;

    explicit PlayerButtonControl(QQuickItem *parent = nullptr);
    ~PlayerButtonControl() override;

    bool activateOnKeyUp() const { return m_activateOnKeyUp; }
    void setActivateOnKeyUp(bool on);
    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &text);
    bool isActive() const { return m_isActive; }
    void setIsActive(bool on);
    bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool on);
    QColor accentColor() const { return m_accentColor; }
    void setAccentColor(const QColor &color);
    TooltipPosition tooltipPosition() const { return m_tooltipPosition; }
    void setTooltipPosition(TooltipPosition position);
    QObject *focusGraph() const { return m_focusGraph; }
    void setFocusGraph(QObject *graph);
    QString nodeId() const { return m_nodeId; }
    void setNodeId(const QString &id);

    bool isFocused() const { return m_focused; }
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    // Fill: pressed accent 30 %, active accent 20 %, focused white 15 %, else black 40 %.
    QColor fillColor() const;
    // Icon: active accent, focused white, else white 90 %.
    QColor iconColor() const;
    bool ringVisible() const { return m_focused; }
    QColor glowColor() const;
    // False when the platform asks for reduced motion.
    bool animated() const;

    // The pointer layer of the QML look reports here.
    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void pointerReleased(bool inside);
    Q_INVOKABLE void pointerCanceled();
    Q_INVOKABLE void setPointerHovered(bool hovered);

    // The key handling (kind none: the release half of an X11 auto-repeat pair).
    KeyEventResult handleKey(int key, std::optional<KeyEventKind> kind);

signals:
    void activated();
    void longPressed();
    void paramsChanged();
    void lookChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void fire();
    void setPressed(bool on);
    void updateTooltip();
    void showTooltip();

    bool m_activateOnKeyUp = false;
    QString m_tooltip;
    bool m_isActive = false;
    bool m_autofocus = false;
    QColor m_accentColor = QColor(0xFF, 0x98, 0x00);
    TooltipPosition m_tooltipPosition = TooltipPosition::Above;
    QPointer<QObject> m_focusGraph;
    QString m_nodeId;

    bool m_focused = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_keyDownSeen = false;
    bool m_pointerDown = false;
    bool m_longPressFired = false;
    bool m_tooltipRequested = false;
    QTimer m_longPressTimer;
};
