#pragma once

#include "core/services/focus/tooltip_geometry.h"
#include "core/utils/keyboard_utils/nav_direction.h"

#include <QColor>
#include <QJSValue>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The behaviour of the general focusable control (FocusableWidget.qml builds its look on it).
// The item is its own focus node. It tracks focused, hovered and pressed separately, derives
// the look (scale, frame, tint, glow) from them, activates on select keys, taps and clicks,
// offers a long press (500 ms, also by holding a select key) and a secondary click, and shows
// its tooltip through the focus tooltip service.
//
// Select keys are Enter, Space and Select; numpad Enter is passed on. Within 500 ms of a focus
// scope restore every key is swallowed. A held key's X11 auto-repeat release is no key-up:
// it neither ends a long press nor activates.
//
// `tap`, `longPress` and `secondaryTap` count as given when something is connected to them:
// without a `tap` handler the control is no button and passes select keys on.
class FocusableControl : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool canFocus READ canFocus WRITE setCanFocus NOTIFY canFocusChanged)
    Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY autofocusChanged)
    Q_PROPERTY(bool enableScale READ enableScale WRITE setEnableScale NOTIFY lookChanged)
    Q_PROPERTY(qreal focusScale READ focusScale WRITE setFocusScale NOTIFY lookChanged)
    Q_PROPERTY(bool showGlow READ showGlow WRITE setShowGlow NOTIFY lookChanged)
    Q_PROPERTY(bool showBorder READ showBorder WRITE setShowBorder NOTIFY lookChanged)
    Q_PROPERTY(qreal borderRadius READ borderRadius WRITE setBorderRadius NOTIFY lookChanged)
    Q_PROPERTY(QColor focusColor READ focusColor WRITE setFocusColor RESET resetFocusColor NOTIFY lookChanged)
    Q_PROPERTY(QColor hoverColor READ hoverColor WRITE setHoverColor RESET resetHoverColor NOTIFY lookChanged)
    Q_PROPERTY(QString tooltip READ tooltip WRITE setTooltip NOTIFY tooltipChanged)
    // The side the tooltip prefers (left by default; a control in a bar along the top edge
    // shows it below, clear of its neighbours).
    Q_PROPERTY(TooltipPositions::Value tooltipPosition READ tooltipPosition WRITE setTooltipPosition NOTIFY tooltipChanged)
    Q_PROPERTY(QVariant forceFocused READ forceFocused WRITE setForceFocused RESET resetForceFocused NOTIFY lookChanged)
    Q_PROPERTY(QString debugLabel READ debugLabel WRITE setDebugLabel NOTIFY debugLabelChanged)
    Q_PROPERTY(bool disableAnimation READ disableAnimation WRITE setDisableAnimation NOTIFY lookChanged)
    Q_PROPERTY(bool activateOnKeyUp READ activateOnKeyUp WRITE setActivateOnKeyUp NOTIFY activateOnKeyUpChanged)
    // Offered every key event (after the two guards) as keyHandler(key, kind, text); kind is
    // "down", "repeat" or "up". Returning true consumes the event.
    Q_PROPERTY(QJSValue keyHandler READ keyHandler WRITE setKeyHandler NOTIFY keyHandlerChanged)
    // The caller draws the look itself from effectiveFocused and hovered; the built-in frame,
    // tint and scale stay off.
    Q_PROPERTY(bool customLook READ customLook WRITE setCustomLook NOTIFY lookChanged)

    Q_PROPERTY(bool focused READ focused NOTIFY lookChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY lookChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY lookChanged)
    Q_PROPERTY(bool effectiveFocused READ effectiveFocused NOTIFY lookChanged)
    Q_PROPERTY(qreal visualScale READ visualScale NOTIFY lookChanged)
    Q_PROPERTY(qreal frameWidth READ frameWidth NOTIFY lookChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY lookChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY lookChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY lookChanged)
    Q_PROPERTY(bool glowVisible READ glowVisible NOTIFY lookChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY lookChanged)
    Q_PROPERTY(bool isButton READ isButton NOTIFY handlersChanged)

public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kPressResetMs = 150;
    static constexpr int kPressResetReducedMs = 50;
    static constexpr qint64 kRestoreGuardMs = 500;

    explicit FocusableControl(QQuickItem *parent = nullptr);
    ~FocusableControl() override;

    bool canFocus() const { return m_canFocus; }
    void setCanFocus(bool on);
    bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool on);
    bool enableScale() const { return m_enableScale; }
    void setEnableScale(bool on);
    qreal focusScale() const { return m_focusScale; }
    void setFocusScale(qreal scale);
    bool showGlow() const { return m_showGlow; }
    void setShowGlow(bool on);
    bool showBorder() const { return m_showBorder; }
    void setShowBorder(bool on);
    qreal borderRadius() const { return m_borderRadius; }
    void setBorderRadius(qreal radius);
    QColor focusColor() const { return m_focusColor; }
    void setFocusColor(const QColor &color);
    void resetFocusColor() { setFocusColor(QColor()); }
    QColor hoverColor() const { return m_hoverColor; }
    void setHoverColor(const QColor &color);
    void resetHoverColor() { setHoverColor(QColor()); }
    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &text);
    TooltipPosition tooltipPosition() const { return m_tooltipPosition; }
    void setTooltipPosition(TooltipPosition position);
    QVariant forceFocused() const { return m_forceFocused ? QVariant(*m_forceFocused) : QVariant(); }
    void setForceFocused(const QVariant &value);
    void resetForceFocused() { setForceFocused(QVariant()); }
    QString debugLabel() const { return m_debugLabel; }
    void setDebugLabel(const QString &label);
    bool disableAnimation() const { return m_disableAnimation; }
    void setDisableAnimation(bool on);
    bool activateOnKeyUp() const { return m_activateOnKeyUp; }
    void setActivateOnKeyUp(bool on);
    QJSValue keyHandler() const { return m_keyHandler; }
    void setKeyHandler(const QJSValue &handler);
    bool customLook() const { return m_customLook; }
    void setCustomLook(bool on);

    bool focused() const { return m_focused; }
    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    bool effectiveFocused() const { return m_forceFocused.value_or(m_focused); }
    qreal visualScale() const;
    qreal frameWidth() const;
    QColor frameColor() const;
    // The focus colour, or the theme's primary colour.
    QColor accentColor() const;
    QColor backgroundColor() const;
    bool glowVisible() const { return effectiveFocused() && m_showGlow; }
    // False when look changes apply at once (disableAnimation, or animations off).
    bool animated() const;
    bool isButton() const;

    // The pointer layer of the QML look reports here.
    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void pointerReleased(bool inside);
    Q_INVOKABLE void pointerCanceled();
    Q_INVOKABLE void pointerSecondaryTapped();
    Q_INVOKABLE void setPointerHovered(bool hovered);

    // The key handling on a plain key (tests, and screens that forward keys): kind none is the
    // release half of an X11 auto-repeat pair.
    KeyEventResult handleKey(int key, std::optional<KeyEventKind> kind, const QString &text = {});

signals:
    void tap();
    void longPress();
    void secondaryTap();
    void focusChange(bool focused);
    void hover(bool hovered);

    void canFocusChanged();
    void autofocusChanged();
    void lookChanged();
    void tooltipChanged();
    void debugLabelChanged();
    void activateOnKeyUpChanged();
    void keyHandlerChanged();
    void handlersChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    bool hasTap() const;
    bool hasLongPress() const;
    bool hasSecondaryTap() const;
    static bool isSelectKey(int key);
    bool offerToKeyHandler(int key, KeyEventKind kind, const QString &text);
    void setPressed(bool on);
    void handleFocusChange(bool focused);
    void showTooltip();
    void hideTooltip();
    void onLongPressTimer();
    // A select key pressed for a long press has been down for its time (by the keys' own times).
    bool heldForLongPress() const;
    void onPointerLongPressTimer();
    void requestAutofocus();
    void debug(const QString &message) const;

    bool m_canFocus = true;
    bool m_autofocus = false;
    bool m_enableScale = true;
    qreal m_focusScale = 1.03;
    bool m_showGlow = false;
    bool m_showBorder = true;
    qreal m_borderRadius = 0;
    QColor m_focusColor;
    QColor m_hoverColor;
    QString m_tooltip;
    TooltipPosition m_tooltipPosition = TooltipPosition::Left;
    std::optional<bool> m_forceFocused;
    QString m_debugLabel;
    bool m_disableAnimation = false;
    bool m_activateOnKeyUp = false;
    QJSValue m_keyHandler;
    bool m_customLook = false;

    bool m_focused = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_longPressFired = false;
    // The press of a select key held for a long press (KeyTime's milliseconds); none when no
    // such press is down.
    std::optional<qint64> m_longPressKeyAt;
    bool m_pointerDown = false;
    bool m_pointerLongPressFired = false;
    QTimer m_longPressTimer;
    QTimer m_pressResetTimer;
    QTimer m_pointerLongPressTimer;
};
