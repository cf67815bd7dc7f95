#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>
#include <type_traits>

// Keeps exceptions inside a slot, a key handler or a task nobody waits for: `failed` is told
// what went wrong (the exception, or null when it was not a std::exception) and the caller
// goes on.
namespace Guarded {

using Failed = std::function<void(const std::exception *error)>;

// Calls `action`; when it throws, `failed` is told and a default result (false, nothing) is
// returned.
template <typename Action>
auto call(Action &&action, const Failed &failed) -> std::invoke_result_t<Action>
{
    using Result = std::invoke_result_t<Action>;
    try {
        return action();
    } catch (const std::exception &e) {
        failed(&e);
    } catch (...) {
        failed(nullptr);
    }
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

// Runs `task` without waiting for it; when it throws, `failed` is told.
QCoro::Task<void> detach(QCoro::Task<void> task, Failed failed);

} // namespace Guarded
