#pragma once

#include "data/Notices.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

// The program's own notice display: what the windows tell the user by themselves (a value a
// dialog refuses, a window copied or printed, the launcher's boxes) and what the main window's
// session tells through it. The program installs the message dialog at start-up, and a test
// installs a scripted one.

// Installs `sink` (not owned) and returns the one it replaces.
NoticeSink* setNoticeSink(NoticeSink* sink);

// The display as a port to give to the parts that tell through one: a notice goes to the sink
// installed, to the log when there is none, and nowhere once the program is closing (the user is
// gone).
NoticeSink& ShownNotices();

// Tells the user `text`; completes once the notice has been closed, so that what the caller does
// next follows it.
QCoro::Task<void> TellWarning(QString text);
QCoro::Task<void> TellError(QString text);
QCoro::Task<void> TellInfo(QString text);
// Asks `text`; true once the user has answered Yes.
QCoro::Task<bool> AskYesNo(QString text);

// The same for a handler whose notice is the last thing it does: shows it and returns at once.
// A notice shown while another is open follows it.
void ShowWarning(const QString& text);
void ShowError(const QString& text);
void ShowInfo(const QString& text);

// The windows' own handlers run through RunHandler (data/ErrorTranslation.h), telling a failure
// on the display.
void RunHandler(const std::function<void()>& handler) noexcept;
void HandlerFailed(const std::exception_ptr& failure) noexcept;
