#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <exception>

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

// True when `sql` would change data without returning rows: the statement read functions refuse.
bool IsWriteStatement(const QString& sql);

// Appends a record to the error log; failures of the log itself are ignored.
void WriteErrorLog(const QString& text);

// Registration year of `date`, the client twin of the depot's F_AnnoReg.
qint16 AnnoReg(const QDate& date);

// The application's title, shown in its windows' captions.
inline const QString kApplicationTitle = QStringLiteral("Travilo QUELLAN SHOP");

// The program's version, the one number behind all its version texts: version 9, release 01, build
// 01. The window caption shows it with two decimals ("9.01"), log records as FileVersionText()
// ("9.1.1"), and the update check offers only installers named with a greater number
// (Travilo_QuellanShop_9.0102.exe). scripts/package reads it from here.
inline constexpr double kProgramVersion = 9.0101;

// The version as version.release.build: "9.1.1".
QString FileVersionText();
