#pragma once

#include "core/services/focus/back_key_rule.h"
#include "presentation/widgets/browse/browser_support.h"

#include <QString>

// The live screen's log tag, its guarded calls and the key groups its parts share.
namespace LiveCategoriesLog {

inline const QString kTag = QStringLiteral("LIVE_CATS");

template <typename F>
void guarded(const char *what, F &&fn)
{
    browse::guarded(kTag, what, std::forward<F>(fn));
}

inline bool isSelectKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select || key == Qt::Key_Space;
}

inline bool isEnterOrSelect(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

inline bool isBackKey(int key)
{
    return BackKeyRule::isBackKey(key);
}

inline const QString kDown = QStringLiteral("down");

} // namespace LiveCategoriesLog
