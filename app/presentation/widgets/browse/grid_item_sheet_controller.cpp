/*
 * Holds the state of a two-entry sheet and turns keys or taps into one of two signals. The one
 * changed signal covers the whole state, so the fields are set before it goes out. It does not
 * flip the favourite flag itself; the next openFor brings the new value.
 */
#include "presentation/widgets/browse/grid_item_sheet_controller.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"

GridItemSheetController::GridItemSheetController(QObject *parent)
    : QObject(parent)
{
}

QString GridItemSheetController::favouriteLabel() const
{
    return m_favourite ? QStringLiteral("Remove from Favourites") : QStringLiteral("Add to Favourites");
}

void GridItemSheetController::openFor(const QString &title, bool favourite)
{
    m_title = title;
    m_favourite = favourite;
    m_focused = FavouriteEntry;
    m_open = true;
    emit changed();
}

void GridItemSheetController::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit changed();
}

void GridItemSheetController::choose(int entry)
{
    if (!m_open || (entry != FavouriteEntry && entry != DetailsEntry))
        return;
    close();
    if (entry == FavouriteEntry)
        emit toggleChosen();
    else
        emit detailsChosen();
}

bool GridItemSheetController::handleKey(int key, bool autoRepeat, bool released)
{
    // While open, key releases are swallowed; when closed, nothing is handled.
    if (!m_open || released)
        return m_open;
    if (KeyboardUtils::isBackKey(key)) {
        if (!autoRepeat)
            close();
        return true;
    }
    if (KeyboardUtils::isSelectKey(key)) {
        // A select key already held when the sheet opens sends only repeats, which must not choose
        // an entry.
        if (!autoRepeat)
            choose(m_focused);
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const int next = key == Qt::Key_Up ? FavouriteEntry : DetailsEntry;
        if (next != m_focused) {
            m_focused = next;
            emit changed();
        }
        return true;
    }
    return false;
}
