/*
 * Keeps the category names and a search filter over them, held as positions into the full list, so
 * an index means the same category whatever is typed. Opening or typing rebuilds the matches, the
 * arrow keys step the highlight through them, and a choice is signalled before the sheet closes.
 * Choosing leaves the stored selected index alone; a new one comes in with the next opening.
 */
#include "presentation/widgets/browse/category_overlay_controller.h"

#include "core/utils/text/case_folding.h"

CategoryOverlayController::CategoryOverlayController(QObject *parent) : QObject(parent) {}

QVariantList CategoryOverlayController::filteredIndices() const
{
    QVariantList list;
    list.reserve(m_filtered.size());
    for (int i : m_filtered)
        list << i;
    return list;
}

QString CategoryOverlayController::countText() const
{
    return QString::number(m_filtered.size()) + QStringLiteral(" categories");
}

void CategoryOverlayController::openWith(const QStringList &names, const QVariantList &counts, int selectedIndex)
{
    m_names = names;
    m_counts = counts;
    m_selected = selectedIndex;
    m_search.clear();
    m_open = true;
    updateFiltered();
    emit categoriesChanged();
    emit filterChanged();
    // Going through -1 makes setFocused see a change, so the highlight is announced even when the
    // same category was highlighted last time.
    m_focused = -1;
    setFocused(selectedIndex);
    emit openChanged();
}

void CategoryOverlayController::close()
{

    if (!m_open)
        return;
    m_open = false;
    emit openChanged();
    emit closed();
}

void CategoryOverlayController::setSearchText(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    updateFiltered();
    emit filterChanged();
    // A highlight that still matches stays put. With no matches it keeps its old index, and Enter
    // then chooses nothing.
    if (!m_filtered.isEmpty() && !m_filtered.contains(m_focused))
        setFocused(m_filtered.first());
}

void CategoryOverlayController::updateFiltered()
{
    m_filtered.clear();
    const QString needle = CaseFolding::fold(m_search);
    // Matches are in ascending order: "new" searched in news, sport, new films gives 0 and 2.
    for (int i = 0; i < m_names.size(); ++i) {
        if (needle.isEmpty() || CaseFolding::fold(m_names.at(i)).contains(needle))
            m_filtered << i;
    }
}

bool CategoryOverlayController::handleKey(int key, bool autoRepeat, bool released)
{
    if (!m_open || released || autoRepeat)
        return false;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        close();
        return true;
    case Qt::Key_Down: {
        const qsizetype pos = m_filtered.indexOf(m_focused);
        // The highlight can be off the list, for example after opening with index -1; Down then
        // starts at the first match.
        if (pos < 0) {
            if (!m_filtered.isEmpty())
                setFocused(m_filtered.first());
        } else if (pos + 1 < m_filtered.size()) {
            setFocused(m_filtered.at(pos + 1));
        }
        return true;
    }
    case Qt::Key_Up: {
        const qsizetype pos = m_filtered.indexOf(m_focused);
        if (pos > 0)
            setFocused(m_filtered.at(pos - 1));
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // Only a highlighted entry that is on the list can be chosen.
        if (m_filtered.contains(m_focused))
            choose(m_focused);
        return true;
    default: break;
    }
    return false;
}

void CategoryOverlayController::choose(int index)
{
    if (!m_open || index < 0 || index >= m_names.size())
        return;
    emit categorySelected(index);
    close();
}

void CategoryOverlayController::setFocused(int index)
{
    if (m_focused == index)
        return;
    m_focused = index;
    emit focusedIndexChanged();
}
