/*
 * Turns key presses, taps, focus reports and hover reports of the three header buttons into focus
 * flags, tooltips, pages and dialogs. A key sets the flags through setFocus first and then asks
 * for the real focus with requestFocus; Select takes the same path as a tap. Focus and hover each
 * hold up a button's tooltip, so the loss of one hides it only when the other is gone too. The
 * flags set here are also what the dialog code reads to find the place to return to.
 */
#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/home_screen_log.h"
#include "presentation/widgets/support/feedback_dialog_state.h"

#include <algorithm>
#include <iterator>

// The header's buttons (users, feedback, exit): their keys, taps, focus, hover and tooltips.

using namespace HomeScreenLog;

namespace {

const QString kRoute = QStringLiteral("/home");

QString buttonName(int button)
{
    switch (button) {
    case HomeScreenState::UserButton: return QStringLiteral("UserButton");
    case HomeScreenState::FeedbackButton: return QStringLiteral("FeedbackButton");
    case HomeScreenState::ExitButton: return QStringLiteral("ExitButton");
    default: break;
    }
    return QStringLiteral("Grid");
}

} // namespace

// True means the key was used. Only a fresh press acts: releases and repeats come back unhandled,
// so holding Right moves one button and not along the whole row.
bool HomeScreenState::headerKey(int button, int key, bool autoRepeat, bool released)
{
    if (released || autoRepeat || !*m_mounted)
        return false;
    return guarded(QStringLiteral("[HOME] Header key"), [&] {
        const NavDirection direction = KeyboardUtils::toDirection(key);
        const auto toGrid = [this] {
            // Going up from the grid leaves the index at -1, so Down enters at card 0; an index
            // still kept, such as 4, is taken up again.
            setFocus(std::max(m_focusedIndex, 0), false, false, false);
            requestFocus(Grid);
        };
        const auto toButton = [this](FocusTarget target) {
            setFocus(m_focusedIndex, target == UserButton, target == FeedbackButton, target == ExitButton);
            requestFocus(target);
        };
        switch (direction) {
        case NavDirection::Down:
            toGrid();
            return true;
        case NavDirection::Left:
        case NavDirection::Right: {
            // The header's buttons in a row, without wrapping.
            static constexpr FocusTarget kRow[] = {UserButton, FeedbackButton, ExitButton};
            // A button outside the row gives at = 3, the row's size, and is refused below. Right
            // on FeedbackButton goes from 1 to 2, ExitButton; Left on UserButton gives -1 and
            // stays unhandled.
            const auto at = std::find(std::begin(kRow), std::end(kRow), button) - std::begin(kRow);
            const auto next = at + (direction == NavDirection::Left ? -1 : 1);
            if (at == std::ssize(kRow) || next < 0 || next >= std::ssize(kRow))
                return false;
            toButton(kRow[next]);
            return true;
        }
        case NavDirection::Select:
            headerTapped(button);
            return true;
        case NavDirection::Back:
            handleBackPress();
            return true;
        case NavDirection::Up:
        case NavDirection::None:
            break;
        }
        return false;
    });
}

void HomeScreenState::headerTapped(int button)
{
    switch (button) {
    case UserButton: openUserManager(); break;
    case FeedbackButton: openFeedback(); break;
    case ExitButton: handleBackPress(); break;
    default: break;
    }
}

void HomeScreenState::headerFocusChanged(int button, bool focused, const QRectF &rect)
{
    if (!*m_mounted)
        return;
    QM_LOG(Debug, Focus, "HomeScreen",
           QStringLiteral("FocusChange: %1 -> %2 (FocusNode callback)").arg(buttonName(button), focused ? "true" : "false"));
    // A page pushed over the hub took the focus with it: the button stays the hub's place to
    // return to.
    if (!focused && m_router && m_router->location() != kRoute) {
        // Only the tooltip goes. The button's flag stays set, and keyListenerFocused reads it to
        // give the button the focus again when the page closes.
        FocusTooltipService::instance()->hideTooltip();
        return;
    }
    bool hovered = false;
    QString text;
    switch (button) {
    case UserButton:
        // Each case replaces its own flag and passes the other two on as they are, so a late loss
        // report from one button cannot clear the flag another has just gained.
        setFocus(m_focusedIndex, focused, m_feedbackFocused, m_exitFocused);
        hovered = m_userHovered;
        text = kUserTooltip;
        break;
    case FeedbackButton:
        setFocus(m_focusedIndex, m_userFocused, focused, m_exitFocused);
        hovered = m_feedbackHovered;
        text = kFeedbackTooltip;
        break;
    case ExitButton:
        setFocus(m_focusedIndex, m_userFocused, m_feedbackFocused, focused);
        hovered = m_exitHovered;
        text = kExitTooltip;
        break;
    default: return;
    }
    if (focused) {
        // An empty rectangle gives the tooltip nothing to stand under, so none is shown.
        if (rect.width() > 0 && rect.height() > 0)
            FocusTooltipService::instance()->showTooltip(text, TooltipPositions::Value::Below, rect);
    } else if (!hovered) {
        FocusTooltipService::instance()->hideTooltip();
    }
}

// The counterpart of headerFocusChanged: it records the pointer but leaves the focus flags alone,
// so hovering never moves the keyboard's place.
void HomeScreenState::headerHoverChanged(int button, bool hovered, const QRectF &rect)
{
    if (!*m_mounted)
        return;
    bool focused = false;
    QString text;
    switch (button) {
    case UserButton:
        m_userHovered = hovered;
        focused = m_userFocused;
        text = kUserTooltip;
        break;
    case FeedbackButton:
        m_feedbackHovered = hovered;
        focused = m_feedbackFocused;
        text = kFeedbackTooltip;
        break;
    case ExitButton:
        m_exitHovered = hovered;
        focused = m_exitFocused;
        text = kExitTooltip;
        break;
    default: return;
    }
    // Hover has no signal of its own here; its change is announced with the focus signal.
    emit focusChanged();
    if (hovered) {
        if (rect.width() > 0 && rect.height() > 0)
            FocusTooltipService::instance()->showTooltip(text, TooltipPositions::Value::Below, rect);
    } else if (!focused) {
        FocusTooltipService::instance()->hideTooltip();
    }
}

void HomeScreenState::openUserManager()
{
    // No place is remembered here as it is for a dialog: once the route has changed,
    // headerFocusChanged keeps the button's flag by itself.
    if (m_router)
        m_router->push(QStringLiteral("/user-manager"));
}

void HomeScreenState::openFeedback()
{
    if (m_feedback->isOpen())
        return;
    // The place is read from the current focus flags, so it has to be stored before the dialog can
    // take the focus away.
    rememberFocusForDialog();
    m_feedback->show();
}

// While this is true, restoreFocus and keyListenerFocused leave the focus with the dialog.
bool HomeScreenState::feedbackDialogOpen() const
{
    return m_feedback && m_feedback->isOpen();
}
