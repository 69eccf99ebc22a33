#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace await_detail {

template <typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T>& task, Outcome<T>& outcome) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome.value = co_await task;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    outcome.done = true;
}

} // namespace await_detail

// Lets the event loop run until `task` has completed, then gives back its result or throws what it
// threw; an operation that has not ended within ten minutes throws std::runtime_error. For the
// tests and the benchmarks, which drive the program from outside: the program never waits so.
template <typename T>
T Await(QCoro::Task<T> task) {
    await_detail::Outcome<T> outcome;
    const QCoro::Task<void> settling = await_detail::settle(task, outcome);
    const QDeadlineTimer deadline(600'000);
    while (!outcome.done) {
        if (deadline.hasExpired())
            throw std::runtime_error("the operation did not end");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}
