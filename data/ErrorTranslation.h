#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class NoticeSink;

// How failures reach the user: an Italian text above the error's own message.

// The separator between the Italian text and the error's own message.
inline const QString kErrorSeparator = QStringLiteral("\r==========\r");

// The text with every literal compared with a Password column replaced by '***': a quoted string,
// or a chain of quoted strings and ASCII_CHAR calls joined by ||, after "Password=" in any case.
// Nothing else of the text changes. Every statement text that is shown, copied or logged goes
// through it.
QString MaskPasswords(const QString& text);

// The error's own message: the server's text for database errors.
QString ErrorMessageOf(const std::exception& error);
// The server's status code of a database error; nothing for any other error.
std::optional<int> ServerErrorCode(const std::exception& error);
// Whether the server refused because another client's transaction got to the same rows or key
// first: an update conflict (reported as a deadlock), a lock conflict, a row deleted by it
// meanwhile, or a duplicate in a unique index or key. Such a loss is the other client's doing, not
// a fault: the caller may try again.
bool LostRace(const std::exception& error);

// The Italian text for an error; empty when the error's own message is empty.
QString DbErrorText(const std::exception& error);

// Tells a failed statement through `notices`: `context` says what failed; the error's own message
// follows it. The text is logged, and a lock conflict gets advice on what to do. Completes once
// the user has read it.
QCoro::Task<void> TranslateDbError(NoticeSink& notices, std::exception_ptr failure,
                                   QString context);

// The text an error nobody caught is told with.
QString AppErrorText(const std::exception& error);

// Every event handler runs through RunHandler, so that no exception ever unwinds through the
// toolkit: SilentAbort ends the handler quietly, anything else is told through `notices` as an
// error, with AppErrorText.
void RunHandler(NoticeSink& notices, const std::function<void()>& handler) noexcept;
// What RunHandler does with what a handler threw, for a handler that ran to its end later.
void HandlerFailed(NoticeSink& notices, const std::exception_ptr& failure) noexcept;
