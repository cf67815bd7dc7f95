/*
 * Small rules shared by browsing views: filter bar labels and chips, the narrow layout test,
 * sidebar selection and the handling of key releases. The functions hold no state of their own;
 * the category model, the select hold and the back key rule belong to the caller and are changed
 * in place.
 */
#include "presentation/widgets/browse/browser_common.h"

#include "presentation/widgets/browse/search_filter_bar_controller.h"

#include <algorithm>

namespace browse {

QString filtersLabel(int setCount)
{
    if (setCount == 0)
        return QStringLiteral("Filters & Sort");
    return QStringLiteral("Filters ✓ (%1)").arg(setCount);
}

QVariantList filterChips(const QString &favouritesKey, const QString &filtersKey, const QString &label)
{
    return {SearchFilterBarController::option(favouritesKey, QStringLiteral("Favourites"), QStringLiteral("heart"),
                                              SearchFilterBarController::Toggle),
            SearchFilterBarController::option(filtersKey, label, QStringLiteral("tune"),
                                              SearchFilterBarController::Dropdown)};
}

bool isNarrow(qreal width, qreal height)
{
    // Portrait only: 400 x 800 is narrow, while 800 x 400, 600 x 900 and a square are not.
    return std::min(width, height) < 500 && width < height;
}

int selectedCategoryIn(int selected, int count)
{
    // An out-of-range selection falls back to index 2, or to 0 with fewer than three entries. An
    // empty list also gives 0, so the result is not always a valid index.
    if (selected < 0 || selected >= count)
        return count < 3 ? 0 : 2;
    return selected;
}

NavigationResult sidebarStep(bool up, int focused, int count)
{
    return up ? ListScrollBehaviour::stepUp(focused, count, true) : ListScrollBehaviour::stepDown(focused, count);
}

void setFavouritesCount(CategoryListModel *categories, const QString &key, qint64 count)
{
    const int at = categories->indexOf(key);
    // A key without an entry, or one naming an ordinary category, leaves the model unchanged.
    if (const CategoryEntry *entry = categories->at(at); entry && entry->isSpecial)
        categories->replaceAt(at, entry->copyWith(count, true));
}

bool releaseWhileHeld(int key, bool autoRepeat, bool select, SelectHold &hold, BackKeyRule &back)
{
    const bool backKey = BackKeyRule::isBackKey(key);
    if (select)
        hold.cancel();
    // Auto-repeat releases do not reset the rule, as the key is still physically down.
    if (backKey && !autoRepeat)
        back.reset();
    return select || backKey;
}

bool releaseBackKey(int key, bool autoRepeat, BackKeyRule &rule, const std::function<void()> &back)
{
    if (!BackKeyRule::isBackKey(key))
        return false;
    // The key is reported as used even when the rule decides not to act.
    if (rule.release(key, autoRepeat) == BackKeyRule::Act)
        back();
    return true;
}

} // namespace browse
