#pragma once

#include "core/services/focus/back_key_rule.h"
#include "presentation/behaviours/list_scroll_behaviour.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/widgets/browse/category_list_model.h"

#include <QAbstractItemModel>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

// What the live TV browser and the movie and series browsers do the same way: the top bar's
// chips, the narrow form, the category sidebar's selection and steps, the favourites count, and
// the key releases their overlays and the back-key rule take.
namespace browse {

// The top bar's drop-down label: "Filters & Sort", or "Filters ✓ (n)" with n filters and sorts
// set.
QString filtersLabel(int setCount);
// The top bar's chips: the favourites toggle and the filters drop-down labelled `label`.
QVariantList filterChips(const QString &favouritesKey, const QString &filtersKey, const QString &label);
// The narrow form is used when the window is both compact and portrait.
bool isNarrow(qreal width, qreal height);

// The category selected in a list of `count` just read: `selected` while it is inside, else
// the first provider category after the two special ones (the first of a shorter list).
int selectedCategoryIn(int selected, int count);
// Up (wrapping to the end) or Down (wrapping to the top) in a sidebar of `count` categories.
NavigationResult sidebarStep(bool up, int focused, int count);
// The special favourites category (`key`) shows `count` entries.
void setFavouritesCount(CategoryListModel *categories, const QString &key, qint64 count);

// The select hold of a browser: its time from `time` (a ScreenTimeSource), `onHold` after
// `holdMs`.
template <typename Time>
std::unique_ptr<SelectHold> makeSelectHold(std::shared_ptr<Time> time, std::function<void()> onHold, int holdMs)
{
    return std::make_unique<SelectHold>(
        [time](int ms, std::function<void()> fire) { return time->singleShot(ms, std::move(fire)); }, std::move(onHold),
        holdMs, [time] { return time->monotonicMs(); });
}

// The owner's change signals: changed and focusMoved, and filterOptionsChanged when the chips'
// label is no longer `shownLabel` (which then follows it).
template <typename Owner>
void emitBrowserChanged(Owner *owner, QString &shownLabel)
{
    emit owner->changed();
    emit owner->focusMoved();
    const QString label = owner->filtersLabel();
    if (label != shownLabel) {
        shownLabel = label;
        emit owner->filterOptionsChanged();
    }
}

// The category list stays the screen's (never QML's); its resets and changes emit the owner's
// categoryListChanged.
template <typename Owner>
void attachCategoryList(CategoryListModel *categories, Owner *owner)
{
    QQmlEngine::setObjectOwnership(categories, QQmlEngine::CppOwnership);
    QObject::connect(categories, &QAbstractItemModel::modelReset, owner, &Owner::categoryListChanged);
    QObject::connect(categories, &QAbstractItemModel::dataChanged, owner, &Owner::categoryListChanged);
}

// A key released while a dialog, a sheet or a navigation holds the browser's keys: select keys
// (`select`) and back keys are taken, the select hold forgets a select press and the back-key
// rule a back press.
bool releaseWhileHeld(int key, bool autoRepeat, bool select, SelectHold &hold, BackKeyRule &back);
// A back key's release: `back` runs when the rule says the release acts. False for other keys.
bool releaseBackKey(int key, bool autoRepeat, BackKeyRule &rule, const std::function<void()> &back);

} // namespace browse
