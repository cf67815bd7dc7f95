#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "presentation/screens/home/dialog_keys.h"
#include "presentation/screens/home/home_screen_log.h"

// The exit dialog, and where the keyboard focus goes back when a dialog closes.

using namespace HomeScreenLog;

void HomeScreenState::handleBackPress()
{
    if (m_exitDialogOpen || !*m_mounted)
        return;
    AppLogger::info(QStringLiteral("BackEvent: opening the exit dialog"), LogCategory::Navigation, kTag);
    cancelSelectHold();
    rememberFocusForDialog();
    m_exitDialogOpen = true;
    m_exitDialogButton = 0;
    emit dialogsChanged();
}

bool HomeScreenState::exitDialogKey(int key, bool autoRepeat, bool released)
{
    if (!m_exitDialogOpen)
        return false;
    switch (DialogKeys::classify(key, autoRepeat, released)) {
    case DialogKeys::Action::Previous:
        if (m_exitDialogButton != 0) {
            m_exitDialogButton = 0;
            emit dialogsChanged();
        }
        break;
    case DialogKeys::Action::Next:
        if (m_exitDialogButton != 1) {
            m_exitDialogButton = 1;
            emit dialogsChanged();
        }
        break;
    case DialogKeys::Action::Activate:
        answerExitDialog(m_exitDialogButton == 1);
        break;
    case DialogKeys::Action::Back:
        answerExitDialog(false);
        break;
    case DialogKeys::Action::None:
        break;
    }
    return true;
}

void HomeScreenState::answerExitDialog(bool yes)
{
    if (!m_exitDialogOpen)
        return;
    m_exitDialogOpen = false;
    emit dialogsChanged();
    if (yes) {
        guarded(QStringLiteral("[HOME] Exit"), [&] { m_deps.exitApplication(); });
        return;
    }
    restoreFocus();
}

HomeScreenState::FocusTarget HomeScreenState::currentFocusTarget() const
{
    return m_userFocused ? UserButton : m_feedbackFocused ? FeedbackButton : m_exitFocused ? ExitButton : Grid;
}

void HomeScreenState::rememberFocusForDialog()
{
    // A dialog over another dialog keeps the place found under the first one.
    if (!m_focusBeforeDialog)
        m_focusBeforeDialog = currentFocusTarget();
}

void HomeScreenState::keyListenerFocused()
{
    // The focus came back to the hub (the page above closed) while a header button is its
    // place: the button takes it, so the highlight shows and the keys start there.
    if (!*m_mounted || m_exitDialogOpen || feedbackDialogOpen() || (m_dialogs && m_dialogs->isOpen()))
        return;
    if (currentFocusTarget() != Grid)
        requestFocus(currentFocusTarget());
    else if (m_focusedIndex < 0 && m_cards->rowCount() > 0)
        setFocus(0, false, false, false);
}

void HomeScreenState::restoreFocus()
{
    if (m_exitDialogOpen || feedbackDialogOpen() || (m_dialogs && m_dialogs->isOpen()))
        return;
    const FocusTarget target = m_focusBeforeDialog.value_or(currentFocusTarget());
    m_focusBeforeDialog.reset();
    requestFocus(target);
}
