/*
 * Drives one diagnosis at a time and turns its steps into what a dialog shows. Both open functions
 * store what to check and go through start(), which drops the former run, asks the service for a
 * new one and copies its steps on each signal. Header, retry offer and button text are worked out
 * from m_steps and m_completed on each read, which is why they share stepsChanged. Keys are routed
 * by m_focus, and closing, retrying and destruction pass through stop().
 */
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/providers/app_services.h"

#include <QVariantMap>

DiagnosisDialogState::DiagnosisDialogState(QObject *parent)
    : QObject(parent)
{
    if (AppServices *services = AppServices::current())
        m_preferences = services->preferences();
}

DiagnosisDialogState::~DiagnosisDialogState()
{
    // Disconnects and cancels a run in flight while the members its handlers write to still exist.
    stop();
}

QVariantList DiagnosisDialogState::steps() const
{
    QVariantList list;
    for (const DiagnosisStep &step : m_steps) {
        // Absent optional texts become empty strings, so QML finds a string under every key.
        list << QVariantMap{{QStringLiteral("stepId"), step.id},
                            {QStringLiteral("title"), step.title},
                            {QStringLiteral("description"), step.description},
                            {QStringLiteral("status"), diagnosisStatusName(step.status)},
                            {QStringLiteral("resultMessage"), step.resultMessage.value_or(QString())},
                            {QStringLiteral("technicalDetails"), step.technicalDetails.value_or(QString())}};
    }
    return list;
}

bool DiagnosisDialogState::anyStatus(DiagnosisStatus status) const
{
    for (const DiagnosisStep &step : m_steps) {
        if (step.status == status)
            return true;
    }
    return false;
}

QString DiagnosisDialogState::headerKind() const
{
    if (!m_completed)
        return QStringLiteral("running");
    // The worst status wins: one failure beside two warnings gives "failure". A completed run
    // without failures or warnings, even one with no steps, gives "success".
    if (anyStatus(DiagnosisStatus::Failure))
        return QStringLiteral("failure");
    if (anyStatus(DiagnosisStatus::Warning))
        return QStringLiteral("warning");
    return QStringLiteral("success");
}

QString DiagnosisDialogState::headerText() const
{
    const QString kind = headerKind();
    // A file of a folder or a saved location is checked as a file, and said so.
    if (m_stream && DiagnosisService::isFileAddress(m_streamUrl)) {
        if (kind == QLatin1String("running"))
            return QStringLiteral("Checking File...");
        if (kind == QLatin1String("failure"))
            return QStringLiteral("File Issues Found");
        if (kind == QLatin1String("warning"))
            return QStringLiteral("Available with Warnings");
        return QStringLiteral("File Available");
    }
    if (kind == QLatin1String("running")) {
        if (m_stream)
            return QStringLiteral("Diagnosing Stream...");
        return m_internetOnly ? QStringLiteral("Diagnosing Internet...") : QStringLiteral("Diagnosing Provider...");
    }
    if (kind == QLatin1String("failure"))
        return m_stream ? QStringLiteral("Stream Issues Found") : QStringLiteral("Issues Found");
    if (kind == QLatin1String("warning"))
        return m_stream ? QStringLiteral("Available with Warnings") : QStringLiteral("Connected with Warnings");
    return m_stream ? QStringLiteral("Stream Available") : QStringLiteral("Connection Successful");
}

bool DiagnosisDialogState::showRetry() const
{
    // A step that has already failed does not bring up the offer while the run is still going.
    return m_completed && (anyStatus(DiagnosisStatus::Failure) || anyStatus(DiagnosisStatus::Warning));
}

QString DiagnosisDialogState::primaryText() const
{
    return m_completed ? QStringLiteral("Close") : QStringLiteral("Cancel");
}

void DiagnosisDialogState::openConnection(ConnectionTarget target, bool internetOnly)
{
    // Only a target that has a server gets the fallback address; one without keeps its empty
    // address. This has to happen before the target is moved into m_target.
    if (target.serverUrl.isEmpty() && target.hasServer)
        target.serverUrl = DiagnosisSettings::load(m_preferences).fallbackUrl;
    m_target = std::move(target);
    m_internetOnly = internetOnly;
    m_stream = false;
    m_open = true;
    emit openChanged();
    start();
}

void DiagnosisDialogState::setPlayerDetail(const QString &detail)
{
    if (m_playerDetail == detail)
        return;
    m_playerDetail = detail;
    emit playerDetailChanged();
}

void DiagnosisDialogState::openStream(const QString &streamUrl, StreamOrigin origin)
{
    m_streamUrl = streamUrl;
    m_origin = origin;
    m_internetOnly = false;
    // Set before openChanged goes out, because the streamDialog property is announced by that
    // signal too.
    m_stream = true;
    m_open = true;
    emit openChanged();
    start();
}

void DiagnosisDialogState::start()
{
    // The old run goes first, so none of its signals can write into the list cleared below. The
    // focus returns to the list because the retry offer disappears with m_completed.
    stop();
    m_steps.clear();
    m_completed = false;
    setFocusTarget(StepList);
    emit stepsChanged();
    DiagnosisService &service = DiagnosisService::instance();
    const DiagnosisSettings settings = DiagnosisSettings::load(m_preferences);
    DiagnosisRun *run = m_stream ? service.diagnoseStream(m_streamUrl, settings, this, m_origin)
                                 : service.diagnoseConnection(m_target, settings, this);
    // Stored before the handlers are connected, since they compare their own run with m_run to
    // tell whether they are still current.
    m_run = run;
    // Copied at once, because steps the run added before the connections below were made would
    // otherwise not show until its next signal.
    m_steps = run->steps();
    emit stepsChanged();
    connect(run, &DiagnosisRun::stepsChanged, this, [this, run] {
        if (run != m_run || !m_open)
            return;
        m_steps = run->steps();
        emit stepsChanged();
        emit scrollToEnd();
    });
    connect(run, &DiagnosisRun::finished, this, [this, run] {
        if (run != m_run || !m_open)
            return;
        m_completed = true;
        emit stepsChanged();
    });
    // A run that finished before the connection was made sends no further finished signal here,
    // and without this check the dialog would stay on "running".
    if (run->isFinished()) {
        m_completed = true;
        emit stepsChanged();
    }
}

void DiagnosisDialogState::stop()
{
    if (m_run) {
        // The member is cleared and the connections cut before cancel(), so a signal sent during
        // cancelling reaches no handler of this dialog. Deletion is deferred because stop() can be
        // reached from a slot that one of the run's own signals called.
        DiagnosisRun *run = m_run;
        m_run.clear();
        run->disconnect(this);
        run->cancel();
        run->deleteLater();
    }
}

void DiagnosisDialogState::retry()
{
    if (m_open)
        start();
}

void DiagnosisDialogState::close()
{
    // Runs even when the dialog is already closed; the check after it keeps openChanged and closed
    // to one emission per opening.
    stop();
    if (!m_open)
        return;
    m_open = false;
    emit openChanged();
    emit closed();
}

void DiagnosisDialogState::setFocusTarget(int target)
{
    if (m_focus == target)
        return;
    m_focus = target;
    emit focusChanged();
}

void DiagnosisDialogState::activate(int target)
{
    // A retry that is not on offer is ignored, and so is StepList as a target.
    if (target == RetryButton && showRetry())
        retry();
    else if (target == PrimaryButton)
        close();
}

bool DiagnosisDialogState::key(int key, bool autoRepeat, bool released, bool canScrollUp, bool canScrollDown)
{
    // Repeats are accepted, so holding an arrow keeps scrolling the list.
    Q_UNUSED(autoRepeat);
    if (!m_open || released)
        return false;
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (direction == NavDirection::Back) {
        close();
        return true;
    }
    if (m_focus == StepList) {
        switch (direction) {
        case NavDirection::Up:
            // At the top the key is left to the caller, whereas Down at the end moves on to the
            // buttons.
            if (!canScrollUp)
                return false;
            emit scrollBy(-kScrollStep);
            return true;
        case NavDirection::Down:
            if (canScrollDown) {
                emit scrollBy(kScrollStep);
                return true;
            }
            // After a completed run with a warning this gives 1 (Retry); while still running, or
            // after a success, it gives 2.
            setFocusTarget(showRetry() ? RetryButton : PrimaryButton);
            return true;
        default:
            return false;
        }
    }
    switch (direction) {
    case NavDirection::Up:
        setFocusTarget(StepList);
        return true;
    case NavDirection::Left:
        // Without a retry offer the focus stays where it is, but the key still counts as handled
        // so that it does not leave the dialog.
        if (showRetry())
            setFocusTarget(RetryButton);
        return true;
    case NavDirection::Right:
        setFocusTarget(PrimaryButton);
        return true;
    case NavDirection::Select:
        activate(m_focus == RetryButton && showRetry() ? RetryButton : PrimaryButton);
        return true;
    default:
        return false;
    }
}
