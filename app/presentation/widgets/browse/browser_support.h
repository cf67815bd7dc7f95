#pragma once

#include "core/logging/app_logger.h"
#include "core/utils/keyboard_utils/nav_direction.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>
#include <exception>
#include <functional>

// What the catalogue browsers (live, movies, series) share around their controllers.
namespace browse {

void logFailure(const QString &tag, const QString &what, const std::exception *error);

// Runs `fn`; a failure is logged under the tag, never thrown into the event loop.
template <typename F>
void guarded(const QString &tag, const char *what, F &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        logFailure(tag, QString::fromLatin1(what), &e);
    } catch (...) {
        logFailure(tag, QString::fromLatin1(what), nullptr);
    }
}

// Runs a task to its end, logging a failure the same way.
QCoro::Task<void> runLogged(QCoro::Task<void> task, QString tag, QString what);

// The arrow key of a focus-engine direction; 0 for select, back and none.
int arrowKeyOf(NavDirection direction);

// Gives a search dialog (its CategorySearchController) the owner's search; once the owner is
// gone or disposed the dialog gets no results.
void attachSearch(QObject *controller, QObject *owner, std::function<bool()> disposed,
                  std::function<QCoro::Task<QVariantList>(QString)> search);

} // namespace browse
