#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the two player sliders share: focus and hover, the owner's focus graph, the accent
// colour and the frame that shows both states.
class PlayerSliderBase : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY lookChanged)
    Q_PROPERTY(QObject *focusGraph READ focusGraph WRITE setFocusGraph NOTIFY paramsChanged)
    Q_PROPERTY(QString nodeId READ nodeId WRITE setNodeId NOTIFY paramsChanged)
    Q_PROPERTY(bool isFocused READ isFocused NOTIFY lookChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY lookChanged)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY lookChanged)
    Q_PROPERTY(qreal frameWidth READ frameWidth NOTIFY lookChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY lookChanged)
    Q_PROPERTY(bool glowVisible READ glowVisible NOTIFY lookChanged)
    Q_PROPERTY(QColor glowColor READ glowColor NOTIFY lookChanged)
    Q_PROPERTY(QColor thumbColor READ thumbColor NOTIFY lookChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY lookChanged)

public:
    explicit PlayerSliderBase(QQuickItem *parent = nullptr);

    QColor accentColor() const { return m_accentColor; }
    void setAccentColor(const QColor &color);
    QObject *focusGraph() const { return m_focusGraph; }
    void setFocusGraph(QObject *graph);
    QString nodeId() const { return m_nodeId; }
    void setNodeId(const QString &id);

    bool isFocused() const { return m_focused; }
    bool isHovered() const { return m_hovered; }
    bool highlighted() const { return m_focused || m_hovered; }
    // Focused: 2 px accent; hovered: 1 px accent 50 %; else none.
    qreal frameWidth() const;
    QColor frameColor() const;
    bool glowVisible() const { return highlighted(); }
    QColor glowColor() const;
    QColor thumbColor() const;
    bool animated() const;

    Q_INVOKABLE void setPointerHovered(bool hovered);

    // Kind none is the release half of an X11 auto-repeat pair.
    virtual KeyEventResult handleKey(int key, std::optional<KeyEventKind> kind) = 0;

signals:
    void lookChanged();
    void paramsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool offerToGraph(int key, KeyEventKind kind);

private:
    QColor m_accentColor = QColor(0xFF, 0x98, 0x00);
    QPointer<QObject> m_focusGraph;
    QString m_nodeId;
    bool m_focused = false;
    bool m_hovered = false;
};

// The seek bar (FocusableSlider.qml draws it): a value 0..1 with a buffered mark. The owner's
// focus graph sees every key first; what it leaves, Left and Right step the value by `step`
// on key-down and key repeat (clamped to 0..1, reported also when it does not change).
// Clicking or dragging reports the value under the pointer. The slider never changes `value`
// itself: the owner sets it from the reports.
class PlayerSeekSliderControl : public PlayerSliderBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(qreal bufferedValue READ bufferedValue WRITE setBufferedValue NOTIFY valueChanged)
    Q_PROPERTY(qreal step READ step WRITE setStep NOTIFY paramsChanged)
    Q_PROPERTY(qreal displayValue READ displayValue NOTIFY valueChanged)
    Q_PROPERTY(qreal displayBuffered READ displayBuffered NOTIFY valueChanged)

public:
    explicit PlayerSeekSliderControl(QQuickItem *parent = nullptr);

    qreal value() const { return m_value; }
    void setValue(qreal value);
    qreal bufferedValue() const { return m_buffered; }
    void setBufferedValue(qreal value);
    qreal step() const { return m_step; }
    void setStep(qreal step);
    qreal displayValue() const;
    qreal displayBuffered() const;

    // Pointer positions along the bar, which is `span` long.
    Q_INVOKABLE void pointerPressed(qreal x, qreal span);
    Q_INVOKABLE void pointerMoved(qreal x, qreal span);
    Q_INVOKABLE void pointerReleased();

    KeyEventResult handleKey(int key, std::optional<KeyEventKind> kind) override;

signals:
    void valueChanged();
    void changeRequested(qreal value);

private:
    void request(qreal value);
    static qreal valueAt(qreal x, qreal span);

    qreal m_value = 0;
    qreal m_buffered = 0;
    qreal m_step = 0.05;
    bool m_dragging = false;
};

// The volume slider with its mute toggle (FocusableVolumeSlider.qml draws it). Left and Right
// change the volume by 5 on key-down and repeat (reported only when it changes, with a
// selection click), Enter, Select and Space toggle mute, and the three are always handled;
// other keys go to the owner's focus graph. Dragging reports bar value x 100. Muting remembers
// the volume; unmuting restores it, or 50 when nothing is remembered.
class PlayerVolumeSliderControl : public PlayerSliderBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(qreal barValue READ barValue NOTIFY volumeChanged)
    Q_PROPERTY(QString iconName READ iconName NOTIFY volumeChanged)
    Q_PROPERTY(QString label READ label NOTIFY volumeChanged)
    Q_PROPERTY(bool labelVisible READ highlighted NOTIFY lookChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY lookChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY lookChanged)

public:
    static constexpr qreal kKeyStep = 5;
    static constexpr qreal kUnmuteDefault = 50;

    explicit PlayerVolumeSliderControl(QQuickItem *parent = nullptr);

    qreal volume() const { return m_volume; }
    void setVolume(qreal volume);
    qreal barValue() const;
    // "volume_off" (0 or less), "volume_mute" (under 30), "volume_down" (under 70), "volume_up".
    static QString iconFor(qreal volume);
    QString iconName() const { return iconFor(m_volume); }
    // "35%"
    QString label() const;
    QColor iconColor() const;
    QColor backgroundColor() const;
    std::optional<qreal> volumeBeforeMute() const { return m_volumeBeforeMute; }

    Q_INVOKABLE void toggleMute();
    // Pointer positions along the bar, which is `span` long.
    Q_INVOKABLE void pointerPressed(qreal x, qreal span);
    Q_INVOKABLE void pointerMoved(qreal x, qreal span);
    Q_INVOKABLE void pointerReleased();

    KeyEventResult handleKey(int key, std::optional<KeyEventKind> kind) override;

signals:
    void volumeChanged();
    void changeRequested(qreal volume);

private:
    void adjustVolume(qreal delta);
    void request(qreal volume);
    static qreal volumeAt(qreal x, qreal span);

    qreal m_volume = 100;
    std::optional<qreal> m_volumeBeforeMute;
    bool m_dragging = false;
};

// The small close button of the player panels (FocusableCloseButton.qml draws it): Enter,
// Select and Space on key-down and a click fire it; other keys and every key-up pass on.
class PlayerCloseButtonControl : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY lookChanged)
    Q_PROPERTY(bool isFocused READ isFocused NOTIFY lookChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY lookChanged)
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY lookChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY lookChanged)
    Q_PROPERTY(qreal frameWidth READ frameWidth NOTIFY lookChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY lookChanged)

public:
    explicit PlayerCloseButtonControl(QQuickItem *parent = nullptr);

    QColor accentColor() const { return m_accentColor; }
    void setAccentColor(const QColor &color);
    bool isFocused() const { return m_focused; }
    bool isHovered() const { return m_hovered; }
    QColor fillColor() const;
    QColor iconColor() const;
    qreal frameWidth() const;
    QColor frameColor() const;

    Q_INVOKABLE void click();
    Q_INVOKABLE void setPointerHovered(bool hovered);

signals:
    void activated();
    void lookChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_accentColor = QColor(0xFF, 0x98, 0x00);
    bool m_focused = false;
    bool m_hovered = false;
};
