#pragma once

#include "core/services/lifecycle/app_lifecycle_service.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

class ActivationService;
class AnimationService;
class DisplayMetrics;
class QQuickWindow;
class SystemTextScale;
class ThemeService;

Q_MOC_INCLUDE("core/services/display/display_metrics.h")

// The root view's state. It turns the lifecycle into run notices (a start after the first
// frame and on every return to resumed, an end on hidden and detached; inactive sends
// nothing), keeps the window's media settings (DisplayMetrics: size, pixel ratio, the user's
// interface scale, whether animations are off) and the one text scale every font size is
// multiplied by, and makes the controls' style follow the theme store.
class QuillmereAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(DisplayMetrics *metrics READ metrics CONSTANT)
    Q_PROPERTY(qreal textScale READ textScale NOTIFY displayChanged)
    Q_PROPERTY(qreal interfaceScale READ interfaceScale NOTIFY displayChanged)
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled NOTIFY displayChanged)
    Q_PROPERTY(int themeChangeDurationMs READ themeChangeDurationMs CONSTANT)
    Q_PROPERTY(bool firstFrameSeen READ firstFrameSeen NOTIFY firstFrameSeenChanged)

public:
    static constexpr int kThemeChangeDurationMs = 200;
    // The media engine (libmpv) is opened in the background this long after the first frame.
    static constexpr int kMediaEnginePreloadDelayMs = 3000;

    struct Dependencies {
        ActivationService *activation = nullptr;
        ThemeService *theme = nullptr;
        AnimationService *animation = nullptr;
        AppLifecycleService *lifecycle = nullptr; // default: the process-wide service
    };

    explicit QuillmereAppState(Dependencies dependencies, QObject *parent = nullptr);
    ~QuillmereAppState() override;

    // The root view's creation: follows the window's media settings and lifecycle, and sends
    // the run-start notice after the window's first frame.
    void attach(QQuickWindow *window);

    DisplayMetrics *metrics() const { return m_metrics; }
    qreal textScale() const;
    qreal interfaceScale() const;
    bool animationsDisabled() const;
    int themeChangeDurationMs() const { return kThemeChangeDurationMs; }
    bool firstFrameSeen() const { return m_firstFrameSeen; }

    // Takes the system text scale from the desktop's setting from now on.
    void followSystemTextScale(SystemTextScale *scale);

    // The end of the first frame (called by attach()'s frame hook; public for tests).
    void onFirstFrame();
    // A lifecycle change (called by the lifecycle service; public for tests).
    void onLifecycleChanged(AppLifecycleState state);
    // Waits (running the event loop) up to `timeoutMs` for an end notice that is still out, so
    // the end of the run reaches the vendor service before the process goes.
    void finishPendingNotices(int timeoutMs);

signals:
    void displayChanged();
    void firstFrameSeenChanged();
    // A run notice was asked for: "start" or "end" (also when the service had nothing to send).
    void runNoticeRequested(const QString &action);

private:
    void requestStart();
    void requestEnd();

    Dependencies m_deps;
    DisplayMetrics *m_metrics = nullptr;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameConnection;
    bool m_firstFrameSeen = false;
    bool m_endPending = false;
    bool m_startInFlight = false;
    bool m_startAgain = false;
};
