/*
 * Holds the state behind the subtitle panel and turns keys, slider drags and clicks into new
 * settings records. The adjusting methods clamp a value and pass a changed copy to apply(), which
 * stores it, keeps the cursor in range, emits changed() and calls the settings callback. The
 * cursor is a place among the shown controls, so it is translated to and from control numbers
 * while the opacity row is hidden. Closing goes out through the close callback; the shown flag
 * itself falls in hide().
 */
#include "presentation/widgets/player/subtitles/subtitle_quick_adjust_controller.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"

#include <algorithm>
#include <cmath>

namespace {

// Whole numbers, halves away from zero.
QString rounded(double value)
{
    return QString::number(qint64(std::round(value)));
}

} // namespace

SubtitleQuickAdjustController::SubtitleQuickAdjustController(QObject *parent)
    : QObject(parent)
{
}

void SubtitleQuickAdjustController::open(const SubtitleSettings &settings, bool external, const QColor &accent)
{
    m_settings = settings;
    m_external = external;
    m_accent = accent;
    m_controlIndex = 0;
    // Opening an already shown panel replaces its contents and emits changed(), but not
    // shownChanged().
    const bool wasShown = m_shown;
    m_shown = true;
    emit changed();
    if (!wasShown)
        emit shownChanged();
}

void SubtitleQuickAdjustController::setOnSettingsChanged(std::function<void(const SubtitleSettings &)> callback)
{
    m_onSettingsChanged = std::move(callback);
}

void SubtitleQuickAdjustController::setOnClose(std::function<void()> callback)
{
    m_onClose = std::move(callback);
}

void SubtitleQuickAdjustController::hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    emit shownChanged();
}

QString SubtitleQuickAdjustController::sizeText() const
{
    // The size is a factor: 1.05 shows as "105%". Rounding also absorbs floating-point noise from
    // repeated steps.
    return rounded(m_settings.fontSize * 100) + u'%';
}

QString SubtitleQuickAdjustController::positionText() const
{
    return rounded(m_settings.paddingBottom);
}

QString SubtitleQuickAdjustController::opacityText() const
{
    return rounded(m_settings.backgroundOpacity * 100) + u'%';
}

double SubtitleQuickAdjustController::positionMax() const
{
    const double most = m_external ? kMaxExternalPosition : m_viewHeight / 2;
    // std::clamp needs its lower bound not above the upper one. Before the view reports a height,
    // 0 / 2 would fall below 8, so the range shrinks to 8..8; a height of 720 gives 8..360.
    return std::max(kMinPosition, most);
}

void SubtitleQuickAdjustController::setViewHeight(double height)
{
    // qFuzzyCompare cannot compare against 0, the starting height, hence the + 1 on both sides.
    if (qFuzzyCompare(m_viewHeight + 1, height + 1))
        return;
    m_viewHeight = height;
    emit changed();
}

int SubtitleQuickAdjustController::actualControlIndex(int cursor) const
{
    // With the background off, cursor 3 means Reset (4) and cursor 4 means Done (5).
    return !backgroundOn() && cursor >= Opacity ? cursor + 1 : cursor;
}

int SubtitleQuickAdjustController::visualControlIndex(int control) const
{
    // The inverse of actualControlIndex(): Reset becomes 3 and Done 4 with the background off.
    // Opacity then has no place, so focusControl() refuses it first.
    return !backgroundOn() && control >= Reset ? control - 1 : control;
}

bool SubtitleQuickAdjustController::handleKey(int key, bool released, bool autoRepeat)
{
    // Repeats act like first presses, so a held key keeps stepping.
    Q_UNUSED(autoRepeat)
    if (released || !m_shown)
        return false;
    const int count = controlCount();
    const int control = focusedControl();
    if (KeyboardUtils::isUpKey(key)) {
        // Adding count keeps the dividend non-negative: from 0 of 5, (0 + 5 - 1) % 5 wraps to 4.
        m_controlIndex = (m_controlIndex + count - 1) % count;
        emit changed();
        return true;
    }
    if (KeyboardUtils::isDownKey(key)) {
        m_controlIndex = (m_controlIndex + 1) % count;
        emit changed();
        return true;
    }
    if (KeyboardUtils::isLeftKey(key) || KeyboardUtils::isRightKey(key)) {
        const double sign = KeyboardUtils::isLeftKey(key) ? -1 : 1;
        switch (control) {
        case Size:
            adjustFontSize(sign * kFontStep);
            break;
        case Position:
            adjustPosition(sign * kPositionStep);
            break;
        case Opacity:
            adjustBackgroundOpacity(sign * kOpacityStep);
            break;
        case Reset:
            // Reset and Done act as neighbours in a row: Right leads from Reset to Done, Left
            // leads back, and the outward directions do nothing.
            if (sign > 0)
                focusControl(Done);
            break;
        case Done:
            if (sign < 0)
                focusControl(Reset);
            break;
        // Background has no left/right step, yet the key still counts as handled.
        default:
            break;
        }
        return true;
    }
    if (KeyboardUtils::isSelectKey(key)) {
        if (control == Background)
            toggleBackground();
        else if (control == Reset)
            resetToDefaults();
        else if (control == Done)
            saveAndClose();
        return true;
    }
    if (KeyboardUtils::isBackKey(key) || key == Qt::Key_Backspace) {
        saveAndClose();
        return true;
    }
    return false;
}

void SubtitleQuickAdjustController::adjustFontSize(double delta)
{
    SubtitleSettings::Changes c;
    // At a limit the value stays put (1.98 + 0.05 gives 2.0), but apply() still notifies.
    c.fontSize = std::clamp(m_settings.fontSize + delta, kMinFontSize, kMaxFontSize);
    apply(m_settings.copyWith(c));
}

void SubtitleQuickAdjustController::adjustPosition(double delta)
{
    SubtitleSettings::Changes c;
    c.paddingBottom = std::clamp(m_settings.paddingBottom + delta, kMinPosition, positionMax());
    apply(m_settings.copyWith(c));
}

void SubtitleQuickAdjustController::adjustBackgroundOpacity(double delta)
{
    SubtitleSettings::Changes c;
    // The lower limit is 0.1, so stepping down cannot switch the background off;
    // toggleBackground() does that.
    c.backgroundOpacity = std::clamp(m_settings.backgroundOpacity + delta, kMinOpacity, kMaxOpacity);
    apply(m_settings.copyWith(c));
}

void SubtitleQuickAdjustController::setFontSize(double value)
{
    adjustFontSize(value - m_settings.fontSize);
}

void SubtitleQuickAdjustController::setPosition(double value)
{
    adjustPosition(value - m_settings.paddingBottom);
}

void SubtitleQuickAdjustController::setBackgroundOpacity(double value)
{
    adjustBackgroundOpacity(value - m_settings.backgroundOpacity);
}

void SubtitleQuickAdjustController::toggleBackground()
{
    SubtitleSettings::Changes c;
    // Switching on gives the fixed 0.7, not the opacity from before.
    c.backgroundOpacity = backgroundOn() ? 0.0 : kBackgroundOnOpacity;
    const bool turnedOff = *c.backgroundOpacity == 0.0;
    // The old settings still apply here, so with the background on, the cursor equals the control
    // number. Left at 3, it would mean Reset once the row is gone.
    if (turnedOff && m_controlIndex == Opacity)
        m_controlIndex = Background;
    apply(m_settings.copyWith(c));
}

void SubtitleQuickAdjustController::resetToDefaults()
{
    apply(SubtitleSettings{});
}

void SubtitleQuickAdjustController::saveAndClose()
{
    if (!m_shown)
        return;
    if (m_onClose) {
        // The local copy keeps the function alive if the callback replaces m_onClose; no member is
        // used after the call.
        const auto onClose = m_onClose;
        onClose();
    }
}

void SubtitleQuickAdjustController::focusControl(int control)
{
    if (control < Size || control > Done || (control == Opacity && !backgroundOn()))
        return;
    m_controlIndex = visualControlIndex(control);
    emit changed();
}

void SubtitleQuickAdjustController::clampCursor()
{
    m_controlIndex = std::clamp(m_controlIndex, 0, controlCount() - 1);
}

void SubtitleQuickAdjustController::apply(const SubtitleSettings &settings)
{
    // Stored first, because clampCursor() counts the controls from m_settings.
    m_settings = settings;
    // The opacity row may just have gone: the cursor stays on a shown control.
    clampCursor();
    emit changed();
    if (m_onSettingsChanged) {
        const auto callback = m_onSettingsChanged;
        callback(m_settings);
    }
}
