/*
 * Key handling and state for two picker sheets, one choosing a sort option and one choosing a
 * rating or year range. An open call loads the caller's values and resets the focus, key events
 * then move the focus or a bound, and the outcome leaves through the selected signal. While a
 * sheet is closed, its keys are reported as unhandled and no outcome is emitted. The range sheet
 * keeps its lower bound at or below its upper one, and both inside limits that depend on the kind,
 * so the kind has to be set before the sheet opens.
 */
#include "presentation/widgets/browse/picker_sheet_controllers.h"

#include "presentation/widgets/browse/catalogue_marks.h"

#include "core/logging/app_logger.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kTag = QStringLiteral("MobileFilterOverlay");
constexpr int kFirstYear = 1950;

bool isSelect(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}
bool isBack(int key)
{
    return key == Qt::Key_Escape || key == Qt::Key_Back;
}
// Gives no value for an invalid or null variant, a failed conversion, an infinity or a NaN, so
// callers can fall back with value_or. A NaN must stop here because std::clamp would hand it
// straight through into a bound.
std::optional<double> toReal(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return v.isValid() && !v.isNull() && ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}
} // namespace

// --- Sort ---------------------------------------------------------------------------------

SortPickerController::SortPickerController(QObject *parent) : QObject(parent) {}

// The first option with a matching key wins. An empty or unknown current sort leaves the focus on
// row 0, even when the list is empty; choose() rejects that row later.
void SortPickerController::openWith(const QVariantList &options, const QString &currentSort)
{
    m_options = options;
    m_current = currentSort;
    m_focused = 0;
    for (int i = 0; i < options.size(); ++i) {
        if (!currentSort.isEmpty() && options.at(i).toMap().value(QStringLiteral("key")).toString() == currentSort) {
            m_focused = i;
            break;
        }
    }
    m_open = true;
    AppLogger::debug(QStringLiteral("[SORT_PICKER] Opened on row %1").arg(m_focused), LogCategory::Focus, kTag);
    emit changed();
}

void SortPickerController::close()
{
    // A second call does nothing, so closed is emitted once per opening, also when a slot calls
    // back into close().
    if (!m_open)
        return;
    m_open = false;
    emit changed();
    emit closed();
}

bool SortPickerController::handleKey(int key, bool autoRepeat, bool released)
{
    // Releases and repeats are left unhandled, so a held arrow moves one row per press.
    if (!m_open || released || autoRepeat)
        return false;
    AppLogger::debug(QStringLiteral("[SORT_PICKER] Key %1").arg(key), LogCategory::Focus, kTag);
    if (key == Qt::Key_Down) {
        if (m_focused < m_options.size() - 1) {
            ++m_focused;
            emit changed();
        }
        return true;
    }
    if (key == Qt::Key_Up) {
        if (m_focused > 0) {
            --m_focused;
            emit changed();
        }
        return true;
    }
    if (isSelect(key)) {
        choose(m_focused);
        return true;
    }
    if (isBack(key)) {
        close();
        return true;
    }
    // Left and Right do nothing here but count as handled while the sheet is open.
    return key == Qt::Key_Left || key == Qt::Key_Right;
}

// Neither m_current nor m_open changes here, so the sheet stays open and can report again until
// close() is called.
void SortPickerController::choose(int row)
{
    if (!m_open || row < 0 || row >= m_options.size())
        return;
    emit selected(m_options.at(row).toMap().value(QStringLiteral("key")).toString());
}

// --- Range --------------------------------------------------------------------------------

RangePickerController::RangePickerController(QObject *parent) : QObject(parent) {}

// A real change of kind discards the bounds and spans the whole new range. m_kind must be assigned
// first because both limits are computed from it.
void RangePickerController::setKind(Kind k)
{
    if (m_kind == k)
        return;
    m_kind = k;
    m_lower = limitMin();
    m_upper = limitMax();
    emit changed();
}

QString RangePickerController::title() const
{
    return m_kind == Rating ? QStringLiteral("Rating Range") : QStringLiteral("Year Range");
}

QString RangePickerController::hintText() const
{
    if (m_kind == Rating)
        return m_editingMin ? QStringLiteral("← → adjust MIN, Enter to switch to MAX")
                            : QStringLiteral("← → adjust MAX, Enter to switch to MIN");
    return m_editingMin ? QStringLiteral("← → adjust MIN year, Enter to switch to MAX")
                        : QStringLiteral("← → adjust MAX year, Enter to switch to MIN");
}

double RangePickerController::limitMin() const
{
    return m_kind == Rating ? 0.0 : double(kFirstYear);
}

// The year limit never drops below kFirstYear, so the lower limit cannot pass the upper one even
// if the year source returns an earlier year.
double RangePickerController::limitMax() const
{
    return m_kind == Rating ? 10.0 : double(std::max(m_currentYear, kFirstYear));
}

// Rating: 10 / 0.5 = 20 intervals. Year: one per year, so 2026 gives 2026 - 1950 = 76. A span of
// zero or less yields 1, so the count is never zero.
int RangePickerController::divisions() const
{
    if (m_kind == Rating)
        return 20;
    const int span = m_currentYear - kFirstYear;
    return span > 0 ? span : 1;
}

QString RangePickerController::format(double value) const
{
    if (m_kind == Rating)
        return CatalogueMarks::fixedHalfUp(value, 1);
    return QString::number(qint64(value));
}

void RangePickerController::openWith(const QVariant &lower, const QVariant &upper)
{
    // The year has to be refreshed before the limits are read, since limitMax() depends on it. A
    // year source, when set, takes precedence over the clock.
    if (m_kind == Year)
        m_currentYear = m_yearSource ? m_yearSource() : QDate::currentDate().year();
    const double lo = limitMin();
    const double hi = limitMax();
    // Bounds from other controls may lie outside this sheet's range: bring them in, the upper
    // one never below the lower one, so no clamp ever sees an empty range.
    m_lower = std::clamp(toReal(lower).value_or(lo), lo, hi);
    // With year limits of 1950 to 2026, a request for 1900 to 1940 becomes 1950 to 1950: the lower
    // bound rises first and then serves as the floor for the upper one.
    m_upper = std::clamp(toReal(upper).value_or(hi), m_lower, hi);
    m_focused = 0;
    m_editingMin = true;
    m_open = true;
    emit changed();
}

void RangePickerController::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit changed();
    emit closed();
}

// The bound being edited stops at the other bound instead of pushing it. With 7.0 to 7.0, Right on
// the minimum leaves 7.0; with 6.8 to 7.0, the step to 7.3 is cut to 7.0.
void RangePickerController::stepBound(int direction)
{
    const double delta = direction * step();
    if (m_editingMin)
        m_lower = std::clamp(m_lower + delta, limitMin(), m_upper);
    else
        m_upper = std::clamp(m_upper + delta, m_lower, limitMax());
    emit changed();
}

bool RangePickerController::handleKey(int key, bool autoRepeat, bool released)
{
    if (!m_open || released || autoRepeat)
        return false;
    // Back comes before the checks on the focused element, so it closes the sheet from any of
    // them.
    if (isBack(key)) {
        close();
        return true;
    }
    if (key == Qt::Key_Up) {
        if (m_focused > 0) {
            --m_focused;
            emit changed();
        }
        return true;
    }
    if (key == Qt::Key_Down) {
        if (m_focused < 2) {
            ++m_focused;
            emit changed();
        }
        return true;
    }
    // On the range row, Left and Right change a bound and select switches which one. On the two
    // buttons the same arrows move the focus between them.
    if (m_focused == 0) {
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            stepBound(key == Qt::Key_Left ? -1 : 1);
            return true;
        }
        if (isSelect(key)) {
            m_editingMin = !m_editingMin;
            emit changed();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Left && m_focused == 2) {
        m_focused = 1;
        emit changed();
        return true;
    }
    if (key == Qt::Key_Right && m_focused == 1) {
        m_focused = 2;
        emit changed();
        return true;
    }
    if (isSelect(key)) {
        if (m_focused == 1)
            clear();
        else
            apply();
        return true;
    }
    return false;
}

void RangePickerController::clear()
{
    if (!m_open)
        return;
    // The result goes out before close(), so directly connected slots still see the sheet open. If
    // one of them closes it, the close() below returns at once.
    emit selected(QVariant(), QVariant());
    close();
}

void RangePickerController::apply()
{
    if (!m_open)
        return;
    // The cast drops any fraction, just as format() does, so an opening bound of 1999.7 is both
    // shown and reported as 1999. Ratings are reported unrounded.
    if (m_kind == Year)
        emit selected(QVariant(int(m_lower)), QVariant(int(m_upper)));
    else
        emit selected(QVariant(m_lower), QVariant(m_upper));
    close();
}

void RangePickerController::setFromSlider(double lower, double upper)
{
    // A NaN or infinite position leaves the bounds as they are.
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return;
    if (m_kind == Year) {
        lower = std::floor(lower + 0.5);
        upper = std::floor(upper + 0.5);
    }
    // Crossed handles are put in order, so 8 and 3 give 3 to 8. Rating positions are clamped but
    // not snapped to the 0.5 step.
    const double lo = std::clamp(std::min(lower, upper), limitMin(), limitMax());
    m_lower = lo;
    m_upper = std::clamp(std::max(lower, upper), lo, limitMax());
    emit changed();
}
