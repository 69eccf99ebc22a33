#pragma once

#include <QCoroTask>
#include <QString>

#include <utility>

// A task that nobody awaits (a notice shown and left, a paint, a user's operation started by a
// click) runs through Detach: it goes on by itself to its end, and what it throws, which nobody
// else would hear, goes to the error log under `what`. A SilentAbort ends it without a record.
//
// The rule of the coroutines that belong to an object (a window, a dialog, the session): after
// each await the coroutine looks whether its object is still there (a QPointer for a QObject) and
// ends without touching it when it has gone. What it awaits ends by itself (a dialog gone counts
// as closed, a wait of the closing program ends), so that no frame is left suspended: the program
// turns its event loop at the end until no detached task runs (DetachedTasksRunning).
void Detach(QCoro::Task<void> task, QString what);

template <typename T>
void Detach(QCoro::Task<T> task, QString what) {
    Detach([](QCoro::Task<T> running) -> QCoro::Task<void> { co_await std::move(running); }(
                                          std::move(task)),
           std::move(what));
}

// How many detached tasks have not ended yet.
int DetachedTasksRunning() noexcept;
