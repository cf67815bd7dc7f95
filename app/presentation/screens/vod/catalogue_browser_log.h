#pragma once

#include "presentation/widgets/browse/browser_support.h"

#include <QString>

// The film and series browsers' guarded calls and the key group their parts share.
namespace CatalogueBrowserLog {

using browse::guarded;
using browse::runLogged;

inline bool isSelectKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

inline const QString kDown = QStringLiteral("down");

} // namespace CatalogueBrowserLog
