#pragma once

#include "data/ErrorTranslation.h"

#include <QObject>
#include <QWidget>

#include <functional>

// Runs one user action of `window` through RunHandler. Statements and transfers let the toolkit
// process window messages while they run, so a click or a key can arrive while the action is still
// under way: until it has ended the window takes no mouse or key input and a second action of the
// window is dropped, so no flow ever starts inside another. Other windows (the dialogs and notices
// the action opens, the progress window's stop button) work as usual.
void RunUserAction(QWidget& window, const std::function<void()>& action) noexcept;

// True while an action of `window` runs.
bool UserActionRunning(const QWidget& window) noexcept;

// The one way to tie a signal to a handler: `sender`'s `signal` runs `handler` of `window` as a
// user action of that window, with the signal's arguments that the handler takes.
template <typename Sender, typename Signal, typename Window, typename... Args>
void ConnectAction(Sender* sender, Signal signal, Window* window,
                   void (Window::*handler)(Args...)) {
    QObject::connect(sender, signal, window, [window, handler](Args... args) {
        RunUserAction(*window, [window, handler, args...] { (window->*handler)(args...); });
    });
}
