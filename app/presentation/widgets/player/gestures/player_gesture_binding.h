#pragma once

#include "core/services/player/gestures/player_gesture_controller.h"
#include "presentation/widgets/player/gestures/gesture_feedback.h"

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class ScreenBrightnessService;

// The gesture layer of a player screen (PlayerGestureLayer.qml forwards the pointer's drags and
// pinches here) with the two bubbles it shows. Vertical drags reach the gesture controller only
// where the platform supports gesture control (never on the desktop) and the player is not
// locked; drag ends always. Pinch zoom works in the movie player only. A volume change made
// by keys shows the volume bubble for 2 s (showVolumeIndicator); a zoom shows the zoom bubble
// for 2 s. The brightness goes back to the system's when the binding is destroyed.
class PlayerGestureBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pinchEnabled READ pinchEnabled WRITE setPinchEnabled NOTIFY paramsChanged)
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY paramsChanged)
    Q_PROPERTY(bool dragEnabled READ dragEnabled NOTIFY paramsChanged)
    Q_PROPERTY(qreal volume READ volume WRITE setVolume NOTIFY paramsChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY paramsChanged)

    Q_PROPERTY(bool bubbleVisible READ bubbleVisible NOTIFY bubbleChanged)
    Q_PROPERTY(bool bubbleOnLeft READ bubbleOnLeft NOTIFY bubbleChanged)
    Q_PROPERTY(QString bubbleIcon READ bubbleIcon NOTIFY bubbleChanged)
    Q_PROPERTY(QString bubbleText READ bubbleText NOTIFY bubbleChanged)
    Q_PROPERTY(qreal bubbleFill READ bubbleFill NOTIFY bubbleChanged)
    Q_PROPERTY(QString bubbleKind READ bubbleKind NOTIFY bubbleChanged)

    Q_PROPERTY(qreal zoomScale READ zoomScale NOTIFY zoomChanged)
    Q_PROPERTY(bool zoomVisible READ zoomVisible NOTIFY zoomChanged)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY zoomChanged)

public:
    static constexpr int kBubbleMs = 2000;

    explicit PlayerGestureBinding(QObject *parent = nullptr);
    // `brightness`: the screen-brightness interface (null: the platform's).
    explicit PlayerGestureBinding(ScreenBrightnessService *brightness, QObject *parent = nullptr);
    ~PlayerGestureBinding() override;

    bool pinchEnabled() const { return m_pinchEnabled; }
    void setPinchEnabled(bool on);
    bool locked() const { return m_locked; }
    void setLocked(bool on);
    // Drags are forwarded: gesture control supported here and the player unlocked.
    bool dragEnabled() const;
    qreal volume() const { return m_gestures->volume(); }
    // The player's volume, mirrored into the gesture controller.
    void setVolume(qreal volume);
    QColor accentColor() const { return m_accent; }
    void setAccentColor(const QColor &color);
    // Tests of platforms with gesture control.
    void setGestureSupportForTests(bool supported);

    bool bubbleVisible() const { return m_bubbleVisible; }
    bool bubbleOnLeft() const { return m_feedback.onLeft(); }
    QString bubbleIcon() const { return m_feedback.icon(); }
    QString bubbleText() const { return m_feedback.text(); }
    qreal bubbleFill() const { return m_feedback.fill(); }
    QString bubbleKind() const;
    qreal zoomScale() const { return m_zoom->scale(); }
    bool zoomVisible() const { return m_zoomVisible; }
    QString zoomText() const { return ZoomFeedback::text(m_zoom->scale()); }

    // Where the player's volume goes when a drag changes it.
    void setOnVolumeChanged(std::function<void(double)> fn) { m_onVolume = std::move(fn); }
    PlayerGestureController &gestureController() { return *m_gestures; }
    PinchZoomController &zoomController() { return *m_zoom; }

    // Positions in the video's coordinates; `deltaY` positive downwards.
    Q_INVOKABLE void dragUpdate(qreal x, qreal y, qreal deltaY, qreal width, qreal height);
    Q_INVOKABLE void dragEnd();
    Q_INVOKABLE void pinchStarted();
    Q_INVOKABLE void pinchUpdated(qreal scale);
    Q_INVOKABLE void pinchFinished();
    Q_INVOKABLE void resetZoom();
    Q_INVOKABLE void showVolumeIndicator(qreal volume);

signals:
    void paramsChanged();
    void bubbleChanged();
    void zoomChanged();
    void volumeRequested(qreal volume);

private:
    void showBubble(GestureType kind, double value, double maximum, bool timed);
    void hideBubble();

    std::unique_ptr<PlayerGestureController> m_gestures;
    std::unique_ptr<PinchZoomController> m_zoom;
    bool m_pinchEnabled = false;
    bool m_locked = false;
    bool m_supported;
    QColor m_accent = QColor(0xFF, 0x98, 0x00);
    GestureFeedback m_feedback;
    bool m_bubbleVisible = false;
    bool m_zoomVisible = false;
    QTimer m_bubbleTimer;
    QTimer m_zoomTimer;
    std::function<void(double)> m_onVolume;
};
