#pragma once

// The accounts tests' names for the shared helper that runs a coroutine to its end.
#include "fake_provider/await_result.h"

template <typename T>
using Awaited = fake::AwaitResult<T>;
using Done = fake::Done;

template <typename T>
Awaited<T> awaitTask(QCoro::Task<T> task)
{
    return fake::awaitResult(std::move(task));
}

inline Awaited<Done> awaitTask(QCoro::Task<void> task)
{
    return fake::awaitResult(std::move(task));
}
