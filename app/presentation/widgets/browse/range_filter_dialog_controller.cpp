/*
 * Runs a modal-style range dialog from opening to a single result. Each bound exists twice, as a
 * number and as the text of its entry field: stepping changes the number and rewrites the texts,
 * while typing changes only the text until a parse brings it back into the number. Keys take one
 * of two paths, depending on whether a field is being typed in. Apply, clear and dismissal all end
 * in finish(), which stores the result, closes the dialog and then notifies.
 */
#include "presentation/widgets/browse/range_filter_dialog_controller.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/widgets/browse/catalogue_marks.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace {

// Steps land on sums of 0.5 or 1: a hair of tolerance keeps 9.5 + 0.5 inside a limit of 10.
constexpr double kTolerance = 1e-9;

// Anything that is not a finite number counts as no bound, which show() replaces with the kind's
// default.
std::optional<double> boundOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QVariant sideOf(const std::optional<double> &side)
{
    return side ? QVariant(*side) : QVariant();
}

} // namespace

RangeFilterDialogController::RangeFilterDialogController(QObject *parent)
    : QObject(parent)
{
    writeTexts();
}

// Loads all state before the first signal, so slots see a consistent dialog. Calling it on an open
// dialog reloads the contents and drops the stored result, but does not emit openChanged again.
void RangeFilterDialogController::show(const QString &title, Kind kind, std::optional<double> currentMin,
                                       std::optional<double> currentMax, const QColor &accent)
{
    // Must come first: the defaults used in the clamps below depend on the kind. A rating request
    // of 8 to 5 then becomes 8 to 8.
    m_kind = kind;
    m_title = title;
    m_accent = accent.isValid() ? accent : ControlStyle::instance()->primary();
    // Into the kind's range, in this order, so no clamp ever runs with its bounds crossed.
    m_min = std::clamp(currentMin.value_or(defaultMin()), defaultMin(), defaultMax());
    m_max = std::clamp(currentMax.value_or(defaultMax()), m_min, defaultMax());
    m_row = MinRow;
    m_textMode = false;
    m_result.reset();
    writeTexts();
    const bool wasOpen = m_open;
    m_open = true;
    emit changed();
    if (!wasOpen)
        emit openChanged();
}

void RangeFilterDialogController::openWith(const QString &title, int kind, const QVariant &currentMin,
                                       const QVariant &currentMax, const QColor &accent)
{
    // Any number other than Year is treated as Rating.
    show(title, kind == Year ? Year : Rating, boundOf(currentMin), boundOf(currentMax), accent);
}

QString RangeFilterDialogController::hint() const
{
    return m_textMode ? QStringLiteral("✏️ Type mode - Press Enter to exit")
                      : QStringLiteral("←→ Adjust  |  Enter to type");
}

// Both patterns accept empty text, so a field can be emptied while typing. The rating pattern also
// lets through several dots; whether the text is a number is decided when it is parsed.
QString RangeFilterDialogController::inputPattern() const
{
    return m_kind == Year ? QStringLiteral("^\\d*$") : QStringLiteral("^[\\d.]*$");
}

QString RangeFilterDialogController::format(double value) const
{
    if (m_kind == Year)
        return QString::number(qint64(std::trunc(value)));
    return CatalogueMarks::fixedHalfUp(value, 1);
}

void RangeFilterDialogController::writeTexts()
{
    m_minText = format(m_min);
    m_maxText = format(m_max);
}

// Stores the raw text without a signal and without touching the bound. Other rows are ignored.
void RangeFilterDialogController::setEditText(int row, const QString &text)
{
    if (row == MinRow)
        m_minText = text;
    else if (row == MaxRow)
        m_maxText = text;
}

void RangeFilterDialogController::focusRow(int row)
{
    if (row < MinRow || row > ApplyRow || row == m_row)
        return;
    m_row = row;
    emit changed();
}

// A step that would pass the limit is refused, not shortened: with 9.8 and a maximum of 10, the
// minimum stays 9.8. The other three step methods follow the same rule. A step that is taken
// rewrites both texts, replacing typed text that has not been parsed.
void RangeFilterDialogController::incrementMin()
{
    if (m_min + step() <= m_max + kTolerance) {
        m_min += step();
        writeTexts();
        emit changed();
    }
}

void RangeFilterDialogController::decrementMin()
{
    if (m_min - step() >= defaultMin() - kTolerance) {
        m_min -= step();
        writeTexts();
        emit changed();
    }
}

void RangeFilterDialogController::incrementMax()
{
    if (m_max + step() <= defaultMax() + kTolerance) {
        m_max += step();
        writeTexts();
        emit changed();
    }
}

// The minimum is the floor here, so equal bounds cannot be stepped past each other.
void RangeFilterDialogController::decrementMax()
{
    if (m_max - step() >= m_min - kTolerance) {
        m_max -= step();
        writeTexts();
        emit changed();
    }
}

// The maximum is the ceiling, so typing 9 with a maximum of 7 gives 7. No signal is sent; callers
// emit changed once their own state is complete.
void RangeFilterDialogController::parseMin()
{
    // A text that is no number keeps the bound; the text is rewritten either way.
    if (const std::optional<double> typed = CatalogueMarks::parseNumber(m_minText))
        m_min = std::clamp(*typed, defaultMin(), std::max(defaultMin(), m_max));
    m_minText = format(m_min);
}

// Mirror of parseMin(): typing 3 with a minimum of 5 gives 5.
void RangeFilterDialogController::parseMax()
{
    if (const std::optional<double> typed = CatalogueMarks::parseNumber(m_maxText))
        m_max = std::clamp(*typed, std::min(m_min, defaultMax()), defaultMax());
    m_maxText = format(m_max);
}

void RangeFilterDialogController::enterTextMode()
{
    if (m_textMode || (m_row != MinRow && m_row != MaxRow))
        return;
    m_textMode = true;
    emit changed();
    emit editStarted(m_row);
}

// Takes over the typed text of the focused row. Select and Escape both come here, so Escape keeps
// the entry instead of discarding it.
void RangeFilterDialogController::exitTextMode()
{
    if (m_row == MinRow)
        parseMin();
    else if (m_row == MaxRow)
        parseMax();
    m_textMode = false;
    emit changed();
    emit editEnded();
}

void RangeFilterDialogController::apply()
{
    if (!m_open)
        return;
    // Picks up text still being typed. The minimum is read against the current maximum, then the
    // maximum against that new minimum.
    parseMin();
    parseMax();
    RangeFilterResult result;
    // The bounds as shown: a typed 7.25 is shown, and returned, as 7.3.
    const double shownMin = CatalogueMarks::parseNumber(m_minText).value_or(m_min);
    const double shownMax = CatalogueMarks::parseNumber(m_maxText).value_or(m_max);
    // A bound at its default means no limit on that side, so 0 to 7.5 returns only a maximum.
    // Because the shown value is compared, a typed maximum of 9.96 shows as 10.0 and also returns
    // none. Exact comparison works since the defaults are whole numbers.
    if (shownMin != defaultMin())
        result.min = shownMin;
    if (shownMax != defaultMax())
        result.max = shownMax;
    finish(result);
}

void RangeFilterDialogController::clear()
{
    // An empty result is still a result; dismiss() passes nullopt instead, which lets listeners
    // tell "no bounds" from "cancelled".
    if (m_open)
        finish(RangeFilterResult{});
}

void RangeFilterDialogController::dismiss()
{
    if (m_open)
        finish(std::nullopt);
}

// Callers check m_open first, so each opening finishes once. State is stored before any signal, so
// slots already see the dialog closed and lastResult() set. finished comes last, which lets its
// slot open the dialog again.
void RangeFilterDialogController::finish(std::optional<RangeFilterResult> result)
{
    m_result = result;
    m_open = false;
    m_textMode = false;
    emit changed();
    emit openChanged();
    if (!result) {
        emit finished(QVariant());
        return;
    }
    emit finished(QVariantMap{{QStringLiteral("min"), sideOf(result->min)},
                              {QStringLiteral("max"), sideOf(result->max)}});
}

bool RangeFilterDialogController::handleKey(int key, bool autoRepeat, bool released)
{
    if (!m_open || released)
        return false;
    return m_textMode ? handleTextModeKey(key, autoRepeat) : handleRowKey(key, autoRepeat);
}

bool RangeFilterDialogController::handleTextModeKey(int key, bool autoRepeat)
{
    if (KeyboardUtils::isSelectKey(key)) {
        // A repeat is swallowed, so holding the select press that started typing does not end it
        // again at once.
        if (!autoRepeat)
            exitTextMode();
        return true;
    }
    if (key == Qt::Key_Escape) {
        exitTextMode();
        return true;
    }
    // Tab commits the field and moves on: from the minimum to the maximum while still typing, from
    // the maximum to "Clear" with typing ended.
    if (key == Qt::Key_Tab) {
        if (m_row == MinRow) {
            parseMin();
            m_row = MaxRow;
            emit changed();
            emit editStarted(MaxRow);
        } else {
            parseMax();
            m_textMode = false;
            m_row = ClearRow;
            emit changed();
            emit editEnded();
        }
        return true;
    }
    return false;
}

bool RangeFilterDialogController::handleRowKey(int key, bool autoRepeat)
{
    // Select and back act once per press; a held arrow keeps stepping.
    if (KeyboardUtils::isBackKey(key)) {
        if (!autoRepeat)
            dismiss();
        return true;
    }
    if (KeyboardUtils::isSelectKey(key)) {
        if (autoRepeat)
            return true;
        switch (m_row) {
        case MinRow:
        case MaxRow: enterTextMode(); break;
        case ClearRow: clear(); break;
        default: apply(); break;
        }
        return true;
    }
    // Down goes minimum, maximum, "Apply" and skips "Clear", which is reached with Left from
    // "Apply" or with Tab. Up from either button returns to the maximum. Arrows with nowhere to go
    // still count as handled.
    switch (key) {
    case Qt::Key_Down:
        focusRow(m_row == MinRow ? MaxRow : m_row == MaxRow ? ApplyRow : m_row);
        return true;
    case Qt::Key_Up:
        focusRow(m_row == MinRow ? MinRow : m_row == MaxRow ? MinRow : MaxRow);
        return true;
    case Qt::Key_Right:
        if (m_row == MinRow)
            incrementMin();
        else if (m_row == MaxRow)
            incrementMax();
        else
            focusRow(ApplyRow);
        return true;
    case Qt::Key_Left:
        if (m_row == MinRow)
            decrementMin();
        else if (m_row == MaxRow)
            decrementMax();
        else if (m_row == ApplyRow)
            focusRow(ClearRow);
        return true;
    case Qt::Key_Tab:
        // Visits the four rows in order and wraps from 3 to 0.
        focusRow((m_row + 1) % 4);
        return true;
    default:
        return false;
    }
}
