/*
 * Holds the inputs of a narrow catalogue page and moves one focus, a zone plus a button number,
 * between two button bars and the item area. Keys in the bars go through handleKey and keys on the
 * items through handleContentKey; both pass back keys to the same rule object first. Select on an
 * item starts a timer that decides between a tap and a long press. Choices and filters only go out
 * as signals: the stored values change when the owner writes them back through the setters.
 */
#include "presentation/widgets/browse/mobile_category_layout_controller.h"

#include "core/services/focus/key_time.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"

#include <algorithm>

MobileCategoryLayoutController::MobileCategoryLayoutController(QObject *parent)
    : QObject(parent)
{
    m_selectHold.setSingleShot(true);
    m_selectHold.setInterval(kSelectHoldMs);
    connect(&m_selectHold, &QTimer::timeout, this, &MobileCategoryLayoutController::fireSelectHold);
}

void MobileCategoryLayoutController::fireSelectHold()
{
    m_selectHold.stop();
    const int index = m_selectIndex;
    // Cleared before the signal, so one press fires once and the release that follows finds no
    // pending item.
    m_selectIndex = -1;
    // The item count may have shrunk during the hold.
    if (index >= 0 && index < m_itemCount)
        emit itemLongPressed(index);
}

void MobileCategoryLayoutController::setTitle(const QString &v)
{
    // Like the other setters, an equal value returns early, so writing the same value back emits
    // nothing.
    if (m_title == v)
        return;
    m_title = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setCategoryNames(const QStringList &v)
{
    if (m_names == v)
        return;
    m_names = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setCategoryCounts(const QVariantList &v)
{
    if (m_counts == v)
        return;
    m_counts = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setSelectedCategoryIndex(int v)
{
    if (m_selected == v)
        return;
    m_selected = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setItemCount(int v)
{
    if (m_itemCount == v)
        return;
    m_itemCount = v;
    // The focus moves before inputsChanged, so its handlers already see a zone that is still
    // shown. The loading setter keeps the same order.
    leaveHiddenContent();
    emit inputsChanged();
}
void MobileCategoryLayoutController::setIsLoading(bool v)
{
    if (m_loading == v)
        return;
    m_loading = v;
    leaveHiddenContent();
    emit inputsChanged();
}
void MobileCategoryLayoutController::setEmptyMessage(const QString &v)
{
    if (m_empty == v)
        return;
    m_empty = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setFilterState(const MobileFilterState &v)
{
    if (m_filters == v)
        return;
    m_filters = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setContentType(ContentFilterType v)
{
    if (m_type == v)
        return;
    m_type = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setHasGridButton(bool v)
{
    if (m_grid == v)
        return;
    m_grid = v;
    // The focused grid button is about to vanish, so the focus steps back to the filters button.
    if (!v && m_zone == ControlBar && m_button == 2)
        setFocus(ControlBar, 1);
    emit inputsChanged();
}
void MobileCategoryLayoutController::setListInLandscape(bool v)
{
    if (m_listInLandscape == v)
        return;
    m_listInLandscape = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setGridInPortrait(bool v)
{
    if (m_gridInPortrait == v)
        return;
    m_gridInPortrait = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setPortraitColumns(int v)
{
    if (m_portraitColumns == v)
        return;
    m_portraitColumns = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setLandscapeColumns(int v)
{
    if (m_landscapeColumns == v)
        return;
    m_landscapeColumns = v;
    emit inputsChanged();
}
void MobileCategoryLayoutController::setPortrait(bool v)
{
    if (m_portrait == v)
        return;
    m_portrait = v;
    emit inputsChanged();
}

QString MobileCategoryLayoutController::categoryButtonText() const
{
    // An index outside the names, or an empty list, falls back to "All".
    if (!m_names.isEmpty() && m_selected >= 0 && m_selected < m_names.size())
        return m_names.at(m_selected);
    return QStringLiteral("All");
}

QString MobileCategoryLayoutController::countText() const
{
    return QString::number(m_itemCount) + QStringLiteral(" items");
}

bool MobileCategoryLayoutController::listMode() const
{
    // The two flags have opposite senses: portrait is a list unless the grid is asked for,
    // landscape is a list only when asked for.
    return m_portrait ? !m_gridInPortrait : m_listInLandscape;
}

int MobileCategoryLayoutController::columns() const
{
    return m_portrait ? m_portraitColumns : m_landscapeColumns;
}

void MobileCategoryLayoutController::leaveHiddenContent()
{
    // The items are hidden while there are none or while they load: the focus goes to the bar.
    if (m_zone == Content && (m_itemCount <= 0 || m_loading)) {
        // Leaving the items also drops a press in progress, or its timer could still long-press a
        // hidden item.
        m_selectHold.stop();
        m_selectIndex = -1;
        setFocus(ControlBar, 0);
    }
}

bool MobileCategoryLayoutController::handleBack(int key, bool autoRepeat, bool released)
{
    // The rule sees presses and releases alike, and one object serves both key handlers, so a
    // press in one zone and its release in another meet the same state.
    const BackKeyRule::Step step = released ? m_back.release(key, autoRepeat) : m_back.press(key, autoRepeat);
    if (step == BackKeyRule::NotBack)
        return false;
    // A back key that does not act yet is still reported as handled, so it goes no further.
    if (step == BackKeyRule::Act)
        emit backRequested();
    return true;
}

bool MobileCategoryLayoutController::handleContentKey(int key, bool autoRepeat, bool released,
                                                      int currentIndex)
{
    if (handleBack(key, autoRepeat, released))
        return true;
    if (KeyboardUtils::isSelectKey(key) || key == Qt::Key_Space) {
        // A repeat or the release the hold time after the press: held, also when a busy UI
        // thread handles them before the timer came round.
        const bool held = m_selectIndex >= 0 && m_selectHold.isActive()
                          && KeyTime::at(KeyTime::monotonicMs()) - m_selectPressedAt >= kSelectHoldMs;
        if (released) {
            if (autoRepeat || m_selectIndex < 0)
                return true; // still held, or its press went elsewhere
            if (held) {
                fireSelectHold();
                return true;
            }
            const int index = m_selectIndex;
            m_selectIndex = -1;
            if (m_selectHold.isActive()) {
                m_selectHold.stop();
                if (index < m_itemCount)
                    emit itemActivated(index);
            }
            return true;
        }
        if (autoRepeat && held)
            fireSelectHold();
        // Only a fresh press on a real item arms the timer. Repeats of a key first pressed in a
        // bar arrive here with no pending item and do nothing.
        if (!autoRepeat && currentIndex >= 0) {
            m_selectIndex = currentIndex;
            m_selectPressedAt = KeyTime::at(KeyTime::monotonicMs());
            // The key's age comes off the hold time: 120 ms old leaves 380, and anything past 500
            // gives 0 rather than a negative interval.
            m_selectHold.start(int(std::max<qint64>(0, kSelectHoldMs - KeyTime::age())));
        }
        return true;
    }
    if (released)
        return false;
    // In a grid of 3 columns, items 0 to 2 are the first row and lead to the bar, while item 3 is
    // left to the view. In a list only item 0 leads there.
    if (key == Qt::Key_Up && currentIndex < (listMode() ? 1 : columns())) {
        focusControlBar();
        return true;
    }
    return false;
}

bool MobileCategoryLayoutController::handleKey(int key, bool autoRepeat, bool released)
{
    if (m_zone == Content)
        return false;
    if (handleBack(key, autoRepeat, released))
        return true;
    const bool select = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
    // Releases of the keys used here are swallowed too, so they do not reach another handler
    // without their press.
    if (released)
        return select || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up
            || key == Qt::Key_Down;
    const int lastButton = m_zone == TitleBar ? 1 : (m_grid ? 2 : 1);
    switch (key) {
    case Qt::Key_Left:
        if (m_button > 0)
            setFocus(m_zone, m_button - 1);
        return true;
    case Qt::Key_Right:
        if (m_button < lastButton)
            setFocus(m_zone, m_button + 1);
        return true;
    case Qt::Key_Up:
        // The bars differ in length: category leads up to back, while filters and grid both lead
        // up to search. Coming down from search lands on filters, even if the way up began at
        // grid.
        if (m_zone == ControlBar)
            setFocus(TitleBar, m_button == 0 ? 0 : 1);
        return true;
    case Qt::Key_Down:
        if (m_zone == TitleBar) {
            setFocus(ControlBar, m_button == 0 ? 0 : 1);
        } else if (!m_loading && m_itemCount > 0) {
            // The zone changes before the request, so the owner's handler already finds the focus
            // on the content. With nothing to show, Down is swallowed and the focus stays.
            setFocus(Content, 0);
            emit contentFocusRequested();
        }
        return true;
    default: break;
    }
    if (select) {
        // A held key presses the button once; its repeats are only swallowed.
        if (autoRepeat)
            return true;
        if (m_zone == TitleBar)
            m_button == 0 ? pressBack() : pressSearch();
        else if (m_button == 0)
            pressCategory();
        else if (m_button == 1)
            pressFilter();
        else
            pressGrid();
        return true;
    }
    return false;
}

void MobileCategoryLayoutController::focusControlBar()
{
    // A select press still pending on an item is dropped, so it cannot fire after the focus has
    // left.
    m_selectHold.stop();
    m_selectIndex = -1;
    setFocus(ControlBar, 0);
}

void MobileCategoryLayoutController::pressBack()
{
    emit backPressed();
}

void MobileCategoryLayoutController::pressSearch()
{
    emit searchPressed();
}

void MobileCategoryLayoutController::pressCategory()
{
    emit categoryOverlayRequested();
}

void MobileCategoryLayoutController::pressFilter()
{
    emit filterOverlayRequested();
}

void MobileCategoryLayoutController::pressGrid()
{
    if (m_grid)
        emit gridPressed();
}

void MobileCategoryLayoutController::clearFilters()
{
    emit filterChanged(MobileFilterState());
}

void MobileCategoryLayoutController::applyFilters(const MobileFilterState &state)
{
    emit filterChanged(state);
}

void MobileCategoryLayoutController::chooseCategory(int index)
{
    // Checked against the current names, which may have changed since the choice was offered.
    if (index >= 0 && index < m_names.size())
        emit categorySelected(index);
}

void MobileCategoryLayoutController::setFocus(Zone zone, int button)
{
    // Both parts are compared, because the same button number exists in more than one zone.
    if (m_zone == zone && m_button == button)
        return;
    m_zone = zone;
    m_button = button;
    emit focusChanged();
}
