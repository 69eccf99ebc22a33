#pragma once

#include "data/DataSet.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

class CentralQuery;
class DepotCommand;
class DepotQuery;
class NoticeSink;

// The statement functions, awaited. Each takes the complete statement text (empty: the statement
// the component already holds). A failed statement is told to the user through the notices of
// the statement's connection, logged, and ends the current action with SilentAbort: the functions
// never complete normally on failure.

// The depot statement functions for a caller that deals with some failures itself: a failure for
// which `passOn` is true is neither told nor logged but raised as it is (the order submission
// tries again when it lost a race with another client). Any other failure is told as above.
using FailureFilter = std::function<bool(const std::exception&)>;
// The same for a statement that holds several (an EXECUTE BLOCK): a failure that is told names
// the part of the text that `failedPart` finds for it rather than the whole text.
using FailedPart = std::function<QString(const std::exception&)>;

// Opens a read statement; true when it returned at least one row. A statement that changes data
// is refused before anything is sent to the server.
QCoro::Task<bool> OpenQueryAsync(DepotQuery& query, QString sql, FailureFilter passOn = {});
QCoro::Task<bool> OpenQueryAsync(CentralQuery& query, QString sql);
// OpenQueryAsync for a statement that returns at most one row with the columns `row`, read in
// one exchange with the server (DepotDatabase::openAsync).
QCoro::Task<bool> OpenRowAsync(DepotQuery& query, QString sql, QList<Field> row,
                               FailureFilter passOn = {});
// OpenQueryAsync for a read that must not pass over rows another client's open transaction
// holds: it waits for that transaction to end (see DepotQuery::OpenWaitingForWritersAsync).
QCoro::Task<bool> OpenQueryWaitingForWritersAsync(DepotQuery& query, QString sql);
// Runs a statement that changes data. On the depot it runs in the depot transaction, which is
// started when needed and never committed here.
QCoro::Task<void> ExecuteSQLAsync(DepotCommand& command, QString sql, FailureFilter passOn = {},
                                  FailedPart failedPart = {});
QCoro::Task<void> ExecuteSQLAsync(CentralQuery& query, QString sql);

// True when `sql` would change data without returning rows: the statement read functions refuse.
// Words inside string literals are not looked at.
bool IsWriteStatement(const QString& sql);

// True when the read `sql` takes a generator's next value: running it again after a lost
// connection would take another, so such a read is never repeated by itself. Words inside string
// literals are not looked at.
bool TakesGeneratorValue(const QString& sql);

class StoppedError;
// A stopped wait, told as every statement function tells it: the reason as a warning, then
// StoppedByUser for the user's stop and SilentAbort for any other, once the user has read it.
QCoro::Task<void> ReportStop(NoticeSink& notices, StoppedError stop);
// Awaits `step` to its end and keeps in `failure` what it threw, none when it went well; tells
// nothing and never fails. Statements sent side by side on different connections are each awaited
// so, every one to its end, before any failure among them is told: the first in the order in which
// they would have run one after the other, and that alone.
QCoro::Task<void> Settle(QCoro::Task<void> step, std::exception_ptr& failure);

// A failed command that a caller ran by itself, told through `notices` and logged as ExecuteSQL
// tells and logs its own (a stop as ReportStop says); ends with SilentAbort or StoppedByUser.
QCoro::Task<void> ReportFailedCommand(NoticeSink& notices, std::exception_ptr failure,
                                      QString statement);
// The same for a read statement `statement` that a caller ran by itself (on a connection of its
// own, or beside another read), told as OpenQueryAsync tells its own failures.
QCoro::Task<void> ReportFailedQuery(NoticeSink& notices, std::exception_ptr failure,
                                    QString statement);
