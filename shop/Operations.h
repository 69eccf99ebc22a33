#pragma once

#include "data/DbErrors.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Runs the user's operations of a session one at a time. An operation asked for while another
// runs does nothing: it completes at once with the value that says so. A failure that nothing on
// the way dealt with ends every operation in one place, the session's `failed`, and the operation
// then ends quietly with SilentAbort; a failure already told, and the user's stop, pass on as they
// are.
class Operations {
    // What the task that an operation's steps start completes with.
    template <typename Task>
    struct ValueOf;
    template <typename T>
    struct ValueOf<QCoro::Task<T>> {
        using type = T;
    };

public:
    // `failed` tells an unexpected failure and puts the session right after it.
    explicit Operations(std::function<void(const std::exception_ptr&)> failed)
        : m_failed(std::move(failed)) {}
    Operations(const Operations&) = delete;
    Operations& operator=(const Operations&) = delete;

    // An operation runs.
    bool running() const noexcept { return m_running; }

    // The operation whose sequence `steps` starts, which completes with nothing.
    template <typename Steps>
    QCoro::Task<void> run(Steps steps) {
        if (m_running)
            co_return;
        std::exception_ptr failure;
        {
            const Running running(m_running);
            try {
                QCoro::Task<void> task = steps();
                co_await std::move(task);
                co_return;
            } catch (const SilentAbort&) {
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        m_failed(failure);
        throw SilentAbort();
    }

    // The same for an operation that completes with a value: `nothingDone` when it was refused.
    template <typename Steps, typename T = typename ValueOf<std::invoke_result_t<Steps&>>::type>
    QCoro::Task<T> run(std::type_identity_t<T> nothingDone, Steps steps) {
        if (m_running)
            co_return nothingDone;
        std::exception_ptr failure;
        {
            const Running running(m_running);
            try {
                QCoro::Task<T> task = steps();
                T result = co_await std::move(task);
                co_return result;
            } catch (const SilentAbort&) {
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        m_failed(failure);
        throw SilentAbort();
    }

private:
    // The flag set for as long as the scope lasts, however it is left.
    class Running {
    public:
        explicit Running(bool& running) : m_running(running) { m_running = true; }
        ~Running() { m_running = false; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        bool& m_running;
    };

    std::function<void(const std::exception_ptr&)> m_failed;
    bool m_running = false;
};
