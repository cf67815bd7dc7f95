/*
 * Holds the inputs of a search field followed by filter chips and turns them into focus and
 * appearance decisions. The owner sets the query, options, active keys and focus index; user
 * actions are only passed back as signals and change none of that state here. One focus index
 * covers the whole bar, with the chips numbered directly after the search position. Focus is not
 * moved here either: followFocus() returns instructions for the view to carry out.
 */
#include "presentation/widgets/browse/search_filter_bar_controller.h"

#include "core/logging/app_logger.h"

namespace {
const QString kTag = QStringLiteral("SearchFilterBar");
// An option that is no map, or has no key, yields an empty string.
QString keyOf(const QVariant &option)
{
    return option.toMap().value(QStringLiteral("key")).toString();
}
} // namespace

SearchFilterBarController::SearchFilterBarController(QObject *parent) : QObject(parent) {}

// Any type other than Dropdown is stored as Toggle, as a plain int that chipTapped() can read back
// with toInt().
QVariantMap SearchFilterBarController::option(const QString &key, const QString &label, const QString &icon, int type)
{
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("type"), type == Dropdown ? int(Dropdown) : int(Toggle)}};
}

void SearchFilterBarController::setHasLeading(bool on)
{
    if (m_hasLeading == on)
        return;
    m_hasLeading = on;
    emit inputsChanged();
}

void SearchFilterBarController::setFilterOptions(const QVariantList &options)
{
    if (m_options == options)
        return;
    m_options = options;
    emit inputsChanged();
}

void SearchFilterBarController::setActiveFilters(const QStringList &keys)
{
    // The comparison includes order, so the same keys in another order count as a change.
    if (m_active == keys)
        return;
    m_active = keys;
    emit inputsChanged();
}

void SearchFilterBarController::setIsFocused(bool on)
{
    if (m_isFocused == on)
        return;
    m_isFocused = on;
    emit inputsChanged();
}

void SearchFilterBarController::setFocusedIndex(int index)
{
    if (m_focusedIndex == index)
        return;
    m_focusedIndex = index;
    emit inputsChanged();
}

void SearchFilterBarController::setSearchQuery(const QString &query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    emit searchQueryChanged();
}

// Converts the bar-wide index to a chip number: with the search at index 1, index 3 is chip 3 - 1
// - 1 = 1. Gives -1 when the bar is unfocused or the index lies outside the chips.
int SearchFilterBarController::focusedChip() const
{
    if (!m_isFocused)
        return -1;
    const int chip = m_focusedIndex - searchIndex() - 1;
    return chip >= 0 && chip < m_options.size() ? chip : -1;
}

bool SearchFilterBarController::isChipActive(int chip) const
{
    return chip >= 0 && chip < m_options.size() && m_active.contains(keyOf(m_options.at(chip)));
}

bool SearchFilterBarController::isChipFocused(int chip) const
{
    // The first check matters: focusedChip() returns -1 for no chip, so a chip of -1 would
    // otherwise match.
    return chip >= 0 && focusedChip() == chip;
}

// Focus and hover hide the active look, so a focused chip looks the same whether its filter is on
// or off.
int SearchFilterBarController::chipLook(bool focused, bool hovered, bool active)
{
    if (focused || hovered)
        return Highlighted;
    return active ? Active : Plain;
}

// Starts from "do nothing" and fills in what the current index requires. A field being edited is
// never told to give up focus. An index before the search position requests nothing.
QVariantMap SearchFilterBarController::followFocus(bool searchHasFocus, bool textEditing) const
{
    bool unfocusSearch = false;
    bool focusSearch = false;
    int focusChip = -1;
    if (!m_isFocused) {
        if (searchHasFocus && !textEditing) {
            AppLogger::debug(QStringLiteral("[FILTER_BAR_FOCUS] Unfocusing search TextField (bar lost focus)"),
                             LogCategory::Focus, kTag);
            unfocusSearch = true;
        }
    } else if (m_focusedIndex == searchIndex()) {
        focusSearch = !searchHasFocus;
    } else if (m_focusedIndex > searchIndex()) {
        if (searchHasFocus && !textEditing) {
            AppLogger::debug(QStringLiteral("[FILTER_BAR_FOCUS] Unfocusing search TextField FIRST (before chip focus)"),
                             LogCategory::Focus, kTag);
            unfocusSearch = true;
        }
        // Cannot be negative in this branch, so only the upper end is checked. With three options,
        // an index four past the search gives chip 3 and focusChip stays -1.
        const int chip = m_focusedIndex - searchIndex() - 1;
        if (chip < m_options.size())
            focusChip = chip;
    }
    return {{QStringLiteral("unfocusSearch"), unfocusSearch},
            {QStringLiteral("focusSearch"), focusSearch},
            {QStringLiteral("focusChip"), focusChip}};
}

// Replaces the field's text only when the query really changed and differs from it. A query going
// from "ba" to "bat" while the field already reads "bat" leaves the field alone; an unchanged
// query keeps whatever has been typed.
QString SearchFilterBarController::textAfterQueryChange(const QString &previousQuery, const QString &newQuery,
                                                        const QString &fieldText)
{
    if (newQuery != previousQuery && newQuery != fieldText)
        return newQuery;
    return fieldText;
}

// m_searchQuery stays as it is until the owner answers through setSearchQuery().
void SearchFilterBarController::textEdited(const QString &text)
{
    emit searchChanged(text);
}

void SearchFilterBarController::clearPressed()
{
    emit searchChanged(QString());
}

void SearchFilterBarController::submitted()
{
    emit searchSubmitted();
}

// A tap reports the option's key and leaves m_active alone; the chip looks active only after the
// owner calls setActiveFilters(). An index outside the options is ignored.
void SearchFilterBarController::chipTapped(int chip)
{
    if (chip < 0 || chip >= m_options.size())
        return;
    const QVariantMap o = m_options.at(chip).toMap();
    const bool dropdown = o.value(QStringLiteral("type")).toInt() == Dropdown;
    AppLogger::debug(QStringLiteral("[FILTER_BAR] filterType: FilterType.%1, isDropdown: %2")
                         .arg(dropdown ? QStringLiteral("dropdown") : QStringLiteral("toggle"),
                              dropdown ? QStringLiteral("true") : QStringLiteral("false")),
                     LogCategory::Focus, kTag);
    const QString key = o.value(QStringLiteral("key")).toString();
    if (dropdown)
        emit dropdownTap(key, QVariant::fromValue(nullptr));
    else
        emit filterToggle(key);
}
