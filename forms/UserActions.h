#pragma once

#include "data/ErrorTranslation.h"
#include "forms/NoticeDisplay.h"

#include <QCoroTask>
#include <QObject>
#include <QWidget>

#include <functional>
#include <type_traits>

// Runs one user action of `window` through RunHandler. While statements and transfers wait for
// their servers the window keeps working, so a click or a key can arrive while the action is still
// under way: until it has ended the window takes no mouse or key input and a second action of the
// window is dropped, so no flow ever starts inside another. Esc stops the wait under way; closing
// the window while the action waits for a server stops every wait and closes the window once the
// action has ended. Other windows (the dialogs and notices the action opens, the wait and progress
// windows' stop buttons) work as usual.
void RunUserAction(QWidget& window, const std::function<void()>& action) noexcept;

// Runs the operation that `start` begins as a user action of `window`: the handler returns at once,
// and until the operation has completed the window takes no input and drops a second action, as
// RunUserAction says; what the operation throws is handled as RunHandler handles it.
void RunUserOperation(QWidget& window, const std::function<QCoro::Task<void>()>& start) noexcept;

// Runs `action` as a user action of `window`, or as part of the one that runs already: for what a
// control does of its own accord that writes (a grid row posted as the grid is left), which must
// neither start inside another action nor let a click start one inside it.
void RunAsPartOfUserAction(QWidget& window, const std::function<void()>& action) noexcept;

// True while an action of `window` runs.
bool UserActionRunning(const QWidget& window) noexcept;

// Ends what still runs once the program's event loop has ended (a close or a termination during a
// wait, a notice left open), so that no coroutine is left suspended with the windows and the
// session it uses about to go: every wait ends as the closing ends it, every dialog and notice open
// now or opened meanwhile ends as if cancelled, and the event loop turns until no detached task is
// left, at most `ms`. True when none is left; at once when none runs.
bool EndRunningTasks(int ms);

// Ends as if cancelled every dialog and notice open now, but for `except`.
void RejectOpenDialogs(const QWidget* except = nullptr);

// The ways to tie a signal to a handler; both run it through RunHandler.
//
// ConnectAction: `sender`'s `signal` runs `handler` of `window` as a user action of that window
// (a button, a timer that starts a flow), with the signal's arguments that the handler takes.
template <typename Sender, typename Signal, typename Window, typename... Args>
void ConnectAction(Sender* sender, Signal signal, Window* window,
                   void (Window::*handler)(Args...)) {
    QObject::connect(sender, signal, window, [window, handler](Args... args) {
        RunUserAction(*window, [window, handler, args...] { (window->*handler)(args...); });
    });
}

// ConnectOperation: the same for a handler that starts an operation of the session and returns it.
template <typename Sender, typename Signal, typename Window, typename... Args>
void ConnectOperation(Sender* sender, Signal signal, Window* window,
                      QCoro::Task<void> (Window::*handler)(Args...)) {
    QObject::connect(sender, signal, window, [window, handler](Args... args) {
        RunUserOperation(*window,
                         [window, handler, args...] { return (window->*handler)(args...); });
    });
}

// ConnectCommand: `sender`'s `signal` starts the operation that `start` returns, as a user
// operation of `window`, with the signal's arguments when `start` takes them: for a command that
// goes straight to its operation, with no handler of the window in between.
template <typename Sender, typename... Args, typename Start>
void ConnectCommand(Sender* sender, void (Sender::*signal)(Args...), QWidget* window, Start start) {
    QObject::connect(sender, signal, window, [window, start](Args... args) {
        RunUserOperation(*window, [start, args...] {
            if constexpr (std::is_invocable_v<const Start&, Args...>)
                return start(args...);
            else
                return start();
        });
    });
}

// ConnectReaction: `sender`'s `signal` runs `handler` of `receiver` at once, also inside an action
// of its window: for what follows a change of a control's value, which the window's own actions
// make too (a box emptied by another box's change).
template <typename Sender, typename Signal, typename Receiver>
void ConnectReaction(Sender* sender, Signal signal, Receiver* receiver,
                     void (Receiver::*handler)()) {
    QObject::connect(sender, signal, receiver, [receiver, handler] {
        RunHandler([receiver, handler] { (receiver->*handler)(); });
    });
}
