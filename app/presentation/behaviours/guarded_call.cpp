/*
 * Awaits a task that has no other waiter and hands its exception to a callback.
 */
#include "presentation/behaviours/guarded_call.h"

namespace Guarded {

QCoro::Task<void> detach(QCoro::Task<void> task, Failed failed)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        failed(&e);
    } catch (...) {
        failed(nullptr);
    }
}

} // namespace Guarded
