#pragma once

#include <QDateTime>
#include <QString>

// The error log: one record for each failure the program showed.
extern QString ErrorLogFileName; // empty: log records go to the standard output
extern QString TerminalName;     // the workstation, named in every log record

// The date and time of a log record: the regional short date with a four-digit year, then the
// time as hh:mm:ss (left out at exactly midnight).
QString LogDateTimeText(const QDateTime& when);

// Appends a record to the error log; failures of the log itself are ignored.
void WriteErrorLog(const QString& text);
