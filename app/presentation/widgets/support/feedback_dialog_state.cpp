/*
 * Takes a form from opening to a sent report. show() makes a fresh service and resets the state;
 * submit() starts a coroutine that validates, sends, and then either closes the form or leaves an
 * error text. m_generation goes up on opening and on closing, so a coroutine that resumes late can
 * tell that its opening has passed. The title and message are not stored here: the caller hands
 * them over with each key or submit.
 */
#include "presentation/widgets/support/feedback_dialog_state.h"

#include "core/logging/app_logger.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"

#include <QPointer>

namespace {

FeedbackDialogState::Dependencies fromServices()
{
    FeedbackDialogState::Dependencies deps;
    // With no running application both pointers stay null, and a submit then ends in "No active
    // user".
    if (AppServices *services = AppServices::current()) {
        deps.users = services->activeUser();
        deps.preferences = services->preferences();
    }
    return deps;
}

} // namespace

FeedbackDialogState::FeedbackDialogState(QObject *parent)
    : FeedbackDialogState(fromServices(), parent)
{
}

FeedbackDialogState::FeedbackDialogState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.makeService) {
        // The factory captures the bare pointer and is called at each show(), so the preferences
        // must still be alive then.
        const PreferencesStore *preferences = m_deps.preferences;
        m_deps.makeService = [preferences] { return std::make_unique<FeedbackService>(preferences); };
    }
}

FeedbackDialogState::~FeedbackDialogState() = default;

void FeedbackDialogState::show()
{
    ++m_generation;
    m_service = m_deps.makeService();
    m_submitting = false;
    m_error.clear();
    m_focus = TitleField;
    m_open = true;
    emit openChanged();
    emit stateChanged();
    emit focusChanged();
}

void FeedbackDialogState::close()
{
    if (!m_open)
        return;
    // Raised before the requests are cancelled, so a coroutine resumed by the cancelling finds its
    // generation outdated and changes nothing.
    ++m_generation;
    m_open = false;
    m_submitting = false;
    // The service and its client go; a request in flight ends on its own and is dropped.
    if (m_service) {
        m_service->client().cancelAll();
        m_service.reset();
    }
    emit openChanged();
    emit stateChanged();
}

void FeedbackDialogState::setFocusTarget(int target)
{
    if (target < TitleField || target > SubmitButton || target == m_focus)
        return;
    m_focus = target;
    emit focusChanged();
}

bool FeedbackDialogState::key(int key, bool autoRepeat, bool released, const QString &title, const QString &message)
{
    Q_UNUSED(autoRepeat);
    if (!m_open || released)
        return false;
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (direction == NavDirection::Back) {
        close();
        return true;
    }
    // While sending, keys other than Back are swallowed here, so neither the focus nor the buttons
    // react.
    if (m_submitting)
        return true;
    switch (direction) {
    case NavDirection::Up:
        // Both buttons (2 and 3) lead up to Message; Message gives 0, and Title gives qMax(0, -1)
        // = 0, which changes nothing.
        setFocusTarget(m_focus >= CancelButton ? int(MessageField) : qMax(0, m_focus - 1));
        return true;
    case NavDirection::Down:
        // Down from Message goes straight to Submit and skips Cancel, which is reached with Left.
        setFocusTarget(m_focus == TitleField ? int(MessageField) : int(SubmitButton));
        return true;
    case NavDirection::Left:
        if (m_focus >= CancelButton) {
            setFocusTarget(CancelButton);
            return true;
        }
        // In a text field, Left and Right are left to the caller.
        return false;
    case NavDirection::Right:
        if (m_focus >= CancelButton) {
            setFocusTarget(SubmitButton);
            return true;
        }
        return false;
    case NavDirection::Select:
        if (m_focus == CancelButton) {
            close();
            return true;
        }
        if (m_focus == SubmitButton) {
            submit(title, message);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void FeedbackDialogState::submit(const QString &title, const QString &message)
{
    // A QCoro task starts running at once and goes on after its task object is dropped, so nothing
    // waits here.
    QCoro::Task<void> submitting = submitAndWait(title, message);
    Q_UNUSED(submitting);
}

// The texts are taken by value because references could dangle once the coroutine is suspended.
QCoro::Task<void> FeedbackDialogState::submitAndWait(QString title, QString message)
{
    if (!m_open || m_submitting)
        co_return;
    // Lives in the coroutine frame and turns null if the form is destroyed during the wait. The
    // fail helper uses the form directly, so after the wait it may run only once this pointer has
    // been checked.
    QPointer<FeedbackDialogState> self(this);
    const quint64 generation = m_generation;
    const QString cleanTitle = title.trimmed();
    const QString cleanMessage = message.trimmed();
    const auto fail = [this](const QString &text) {
        m_error = text;
        emit stateChanged();
    };
    if (cleanTitle.isEmpty()) {
        fail(QStringLiteral("Please enter a title"));
        co_return;
    }
    if (cleanMessage.isEmpty()) {
        fail(QStringLiteral("Please enter a message"));
        co_return;
    }
    const std::optional<User> user = m_deps.users ? m_deps.users->state() : std::nullopt;
    if (!user) {
        fail(QStringLiteral("No active user"));
        co_return;
    }
    // An empty user name counts as missing: user name "" with display name "Home" sends "Home".
    const QString userName = user->username && !user->username->isEmpty() ? *user->username : user->name;
    const QString password = user->password.value_or(QString());
    m_submitting = true;
    m_error.clear();
    emit stateChanged();
    FeedbackResult result;
    try {
        QCoro::Task<FeedbackResult> sending = m_service->submitFeedback(cleanTitle, cleanMessage, userName, password);
        result = co_await sending;
    } catch (...) {
        if (self && m_open && m_generation == generation) {
            m_submitting = false;
            fail(QStringLiteral("An unexpected error occurred"));
        }
        co_return;
    }
    // The pointer is tested first, since the other two conditions read members of a form that may
    // be gone. An answer to an earlier opening is dropped without a message.
    if (!self || !m_open || m_generation != generation)
        co_return;
    m_submitting = false;
    if (result.success) {
        // Closing comes before the signal, so listeners already find the form closed.
        close();
        emit submitted();
        co_return;
    }
    fail(result.message.value_or(FeedbackService::kFailed));
}
