/*
 * Turns exceptions from browser callbacks and coroutines into log entries, maps focus directions
 * to arrow keys, and connects a search dialog to its owner. The header's guarded and the coroutine
 * wrapper both end in logFailure, so synchronous and asynchronous failures read alike in the log.
 */
#include "presentation/widgets/browse/browser_support.h"

#include "presentation/widgets/browse/category_search_controller.h"

#include <QPointer>
#include <Qt>

namespace browse {

void logFailure(const QString &tag, const QString &what, const std::exception *error)
{
    AppLogger::error(QStringLiteral("[%1] %2: %3")
                         .arg(tag, what, error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Ui, tag);
}

// The parameters are taken by value so that they live in the coroutine frame while the task is
// suspended.
QCoro::Task<void> runLogged(QCoro::Task<void> task, QString tag, QString what)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        logFailure(tag, what, &e);
    } catch (...) {
        logFailure(tag, what, nullptr);
    }
}

int arrowKeyOf(NavDirection direction)
{
    switch (direction) {
    case NavDirection::Up:
        return Qt::Key_Up;
    case NavDirection::Down:
        return Qt::Key_Down;
    case NavDirection::Left:
        return Qt::Key_Left;
    case NavDirection::Right:
        return Qt::Key_Right;
    default:
        return 0;
    }
}

namespace {
QCoro::Task<QVariantList> noResults()
{
    co_return QVariantList{};
}
} // namespace

void attachSearch(QObject *controller, QObject *owner, std::function<bool()> disposed,
                  std::function<QCoro::Task<QVariantList>(QString)> search)
{
    auto *dialog = qobject_cast<CategorySearchController *>(controller);
    if (!dialog)
        return;
    QPointer<QObject> alive(owner);
    dialog->setSearchFunction([alive, disposed = std::move(disposed), search = std::move(search)](QString text) {
        // The order matters: `disposed` may reach into the owner, so it is called only after
        // `alive` shows that the owner still exists.
        if (!alive || disposed())
            return noResults();
        return search(std::move(text));
    });
}

} // namespace browse
