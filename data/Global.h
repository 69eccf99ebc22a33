#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class CentralDatabase;
class CentralQuery;
class DepotCommand;
class DepotQuery;

// Values shared by the whole program.
extern CentralDatabase* GlobalDB; // the central connection, for the error translation
extern QString ErrorLogFileName;  // empty: log records go to the standard output
extern QString UpdateDir;         // folder "Update" beside the program, with trailing separator
extern QString PendingInstaller;  // installer to start when the program ends
extern QStringList BrandList;     // distinct brands of the depot, sorted
extern quint16 MeseInizioAnnoReg; // first month of the registration year; 0 behaves like 1
extern QString TerminalName;      // the workstation, named in every log record

// The statement functions. Each takes the complete statement text (empty: the statement the
// component already holds). A failed statement is shown to the user, logged, and ends the
// current action with SilentAbort: the functions never return on failure.

// Opens a read statement; true when it returned at least one row. A statement that changes data
// is refused before anything is sent to the server.
bool OpenQuery(DepotQuery& query, const QString& sql);
bool OpenQuery(CentralQuery& query, const QString& sql);
// Runs a statement that changes data. On the depot it runs in the depot transaction, which is
// started when needed and never committed here.
void ExecuteSQL(DepotCommand& command, const QString& sql);
void ExecuteSQL(CentralQuery& query, const QString& sql);

// The depot statement functions for a caller that deals with some failures itself: a failure for
// which `passOn` is true is neither shown nor logged but raised as it is (the order submission
// tries again when it lost a race with another client). Any other failure is shown as above.
using FailureFilter = std::function<bool(const std::exception&)>;
bool OpenQuery(DepotQuery& query, const QString& sql, const FailureFilter& passOn);
void ExecuteSQL(DepotCommand& command, const QString& sql, const FailureFilter& passOn);

// True when `sql` would change data without returning rows: the statement read functions refuse.
// Words inside string literals are not looked at.
bool IsWriteStatement(const QString& sql);

// The date and time of a log record: the regional short date with a four-digit year, then the
// time as hh:mm:ss (left out at exactly midnight).
QString LogDateTimeText(const QDateTime& when);

// Appends a record to the error log; failures of the log itself are ignored.
void WriteErrorLog(const QString& text);

// Registration year of `date`, the client twin of the depot's F_AnnoReg.
qint16 AnnoReg(const QDate& date);

// The application's title, shown in its windows' captions.
inline const QString kApplicationTitle = QStringLiteral("Travilo QUELLAN SHOP");

// The program's version: in the window caption as "9.01", in log records as "9.1.1".
inline constexpr double kProgramVersion = 9.01;
inline const QString kFileVersion = QStringLiteral("9.1.1");
