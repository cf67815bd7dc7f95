#pragma once

#include "data/diagnosis/diagnosis_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class PreferencesStore;

// The controller of the connection and stream diagnosis dialogs (twins): it runs a diagnosis,
// shows its steps as they come, sums them up in the header and offers "Retry" after a failure
// or a warning. Closing the dialog in any way stops the diagnosis (the probe in flight is
// aborted, so the server sees no later request).
//
// Keys: on the step list, up and down scroll by 80 pixels while there is room (else up stays
// and down moves to the buttons); on the buttons, left and right move between "Retry" and the
// primary button, up returns to the list; select runs the focused button; back closes at any
// time.
class DiagnosisDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool streamDialog READ isStreamDialog NOTIFY openChanged)
    Q_PROPERTY(QVariantList steps READ steps NOTIFY stepsChanged)
    Q_PROPERTY(bool completed READ isCompleted NOTIFY stepsChanged)
    Q_PROPERTY(QString headerText READ headerText NOTIFY stepsChanged)
    // "running", "failure", "warning", "success".
    Q_PROPERTY(QString headerKind READ headerKind NOTIFY stepsChanged)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY stepsChanged)
    Q_PROPERTY(QString primaryText READ primaryText NOTIFY stepsChanged)
    // 0: the step list; 1: "Retry"; 2: the primary button.
    Q_PROPERTY(int focusTarget READ focusTarget NOTIFY focusChanged)
    // The player's own words for the failure of the stream being diagnosed (empty: none).
    Q_PROPERTY(QString playerDetail READ playerDetail NOTIFY playerDetailChanged)

public:
    enum FocusTarget { StepList = 0, RetryButton = 1, PrimaryButton = 2 };
    Q_ENUM(FocusTarget)

    static constexpr qreal kScrollStep = 80;

    explicit DiagnosisDialogState(QObject *parent = nullptr);
    ~DiagnosisDialogState() override;

    // The preferences the internet step's addresses come from (default: the running
    // application's).
    void setPreferences(const PreferencesStore *preferences) { m_preferences = preferences; }

    bool isOpen() const { return m_open; }
    bool isStreamDialog() const { return m_stream; }
    QVariantList steps() const;
    const DiagnosisSteps &stepList() const { return m_steps; }
    bool isCompleted() const { return m_completed; }
    QString headerText() const;
    QString headerKind() const;
    bool showRetry() const;
    QString primaryText() const;
    int focusTarget() const { return m_focus; }
    // What the connection diagnosis checks (the last one opened).
    const ConnectionTarget &target() const { return m_target; }
    const QString &streamUrl() const { return m_streamUrl; }
    QString playerDetail() const { return m_playerDetail; }
    void setPlayerDetail(const QString &detail);

    // Opens the dialog and starts the diagnosis. internetOnly changes only the running title; a
    // target with an empty server address checks the fixed public web address (preferences),
    // one that has none (hasServer false) only the internet.
    void openConnection(ConnectionTarget target, bool internetOnly);
    // `streamUrl` is the address played (it may hold credentials: it is never shown or logged).
    void openStream(const QString &streamUrl, StreamOrigin origin = StreamOrigin::Provider);
    Q_INVOKABLE void openStreamDialog(const QString &streamUrl) { openStream(streamUrl); }

    // Starts the diagnosis again (the "Retry" button).
    Q_INVOKABLE void retry();
    // Stops the diagnosis and closes (primary button, back, a tap outside).
    Q_INVOKABLE void close();
    // `canScrollUp`/`canScrollDown`: the list has room that way. True when handled.
    Q_INVOKABLE bool key(int key, bool autoRepeat, bool released, bool canScrollUp, bool canScrollDown);
    Q_INVOKABLE void activate(int target);

signals:
    void openChanged();
    void stepsChanged();
    void focusChanged();
    // The list scrolls by this many pixels (negative: up), clamped by the view.
    void scrollBy(qreal pixels);
    // A new step list arrived: the list shows its end.
    void scrollToEnd();
    void closed();
    void playerDetailChanged();

private:
    void start();
    void stop();
    void setFocusTarget(int target);
    bool anyStatus(DiagnosisStatus status) const;

    const PreferencesStore *m_preferences = nullptr;
    bool m_open = false;
    bool m_stream = false;
    bool m_internetOnly = false;
    ConnectionTarget m_target;
    QString m_streamUrl;
    StreamOrigin m_origin = StreamOrigin::Provider;
    QString m_playerDetail;
    QPointer<DiagnosisRun> m_run;
    DiagnosisSteps m_steps;
    bool m_completed = false;
    int m_focus = StepList;
};
