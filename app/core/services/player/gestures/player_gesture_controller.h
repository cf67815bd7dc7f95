#pragma once

#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ScreenBrightnessService;

enum class GestureType { Volume, Brightness };

// Volume and brightness by vertical drags on the video. The screens forward drag updates only
// where gesture control is supported (not on the desktop); drag ends always.
class PlayerGestureController {
public:
    using Feedback = std::function<void(GestureType kind, double value, double maximum)>;
    using DragEnd = std::function<void()>;
    using VolumeSetter = std::function<void(double volume)>;

    static constexpr double kEdgeMargin = 24;
    static constexpr double kStepDistance = 16;
    static constexpr int kDefaultBrightnessLevel = 15;
    static constexpr int kMaxBrightnessLevel = 30;

    PlayerGestureController(Feedback onFeedback, DragEnd onDragEnd,
                            ScreenBrightnessService *brightness = nullptr);

    // Brightness level from the application's brightness; 15 when it cannot be read.
    QCoro::Task<> initialize();
    // The player's volume, clamped to 0..100; no callback.
    void setVolume(double volume);
    // `position` and `delta` in the view's coordinates; `viewSize` is the video's size.
    void onVerticalDragUpdate(QPointF position, double deltaY, QSizeF viewSize, const VolumeSetter &setVolume);
    void onVerticalDragEnd();
    void resetBrightness();

    // Level -1 gives none (the system's own brightness), otherwise (0.064 + 0.0312 x L)^2.
    static std::optional<double> brightnessForLevel(int level);
    // Brightness 0..1 to level: x 30, rounded half away from zero; none for a non-finite value.
    static std::optional<int> levelForBrightness(double brightness);

    int brightnessLevel() const { return m_brightnessLevel; }
    double volume() const { return m_volume; }
    std::optional<GestureType> currentKind() const { return m_currentKind; }
    double accumulatedDrag() const { return m_accumulatedDrag; }

private:
    void applyBrightness(int level);

    Feedback m_onFeedback;
    DragEnd m_onDragEnd;
    ScreenBrightnessService *m_brightness;
    double m_accumulatedDrag = 0;
    int m_brightnessLevel = kDefaultBrightnessLevel;
    double m_volume = 100;
    std::optional<GestureType> m_currentKind;
};

// Pinch zoom of the movie player's video, 1.0 to 2.5.
class PinchZoomController {
public:
    using ScaleChanged = std::function<void(double scale)>;

    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 2.5;
    static constexpr double kSnapBelow = 1.1;

    explicit PinchZoomController(ScaleChanged onScale) : m_onScale(std::move(onScale)) {}

    void onScaleStart();
    // `gestureScale` is the pinch's factor since it started; exactly 1.0 is ignored.
    void onScaleUpdate(double gestureScale);
    // Below 1.1 the video snaps back to 1.0.
    void onScaleEnd();
    void reset();

    double scale() const { return m_scale; }
    double startScale() const { return m_startScale; }

private:
    void report(double scale);

    ScaleChanged m_onScale;
    double m_scale = 1.0;
    double m_startScale = 1.0;
};
