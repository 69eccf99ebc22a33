/*
 * Keeps the program-wide values and wraps the statement holders so that a read never sends a
 * statement that changes data, and any failed statement ends the current action. OpenQuery and
 * ExecuteSQL both go through templates that choose the statement text and run it. On a thrown
 * std::exception they hand the text to reportFailure, which copies it for the user, translates the
 * error and throws SilentAbort. The log writer and the version and year helpers read shared values
 * set elsewhere, such as TerminalName and MeseInizioAnnoReg.
 */
#include "data/Global.h"

#include "data/DbErrors.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/Queries.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>

#include <array>
#include <cstdio>

using namespace Qt::StringLiterals;

CentralDatabase* GlobalDB = nullptr;
QString ErrorLogFileName;
QString UpdateDir;
QString PendingInstaller;
QStringList BrandList;
quint16 MeseInizioAnnoReg = 0;
QString TerminalName;

namespace {

// The server's code for a statement it cannot compile.
constexpr int kDynamicSqlError = 335544569;

struct KeywordPair {
    QString first;
    QString second;
};

const std::array<KeywordPair, 6> kWriteKeywords{{
    {u"DELETE"_s, u"FROM"_s},
    {u"UPDATE"_s, u"SET"_s},
    {u"INSERT"_s, u"INTO"_s},
    {u"CREATE"_s, u"TABLE"_s},
    {u"DROP"_s, u"TABLE"_s},
    {u"TRUNCATE"_s, u"TABLE"_s},
}};

// Runs before the query is closed, so a refused statement leaves the query's rows and its SQL as
// they were.
void refuseWriteStatement(const QString& sql) {
    if (!IsWriteStatement(sql))
        return;
    ShowWarning(u"Non puoi usare in OpenQuery i comandi SQL DELETE/UPDATE/INSERT/CREATE/DROP/"
                u"TRUNCATE"_s);
    throw SilentAbort();
}

// Shows a failed statement and ends the action; the statement goes to the clipboard so that it
// can be pasted into a report.
[[noreturn]] void reportFailure(const std::exception& error, const QString& statement,
                                const QString& compileContext, const QString& otherContext) {
    // Only a GUI application has a clipboard; in a console tool qobject_cast yields null and the
    // copy is skipped.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(statement);
    // The compile wording is chosen only for the server's compile error; every other failure gets
    // the runtime wording.
    const bool notCompiled = ServerErrorCode(error) == kDynamicSqlError;
    TranslateDbError(error, (notCompiled ? compileContext : otherContext) + statement);
    // Reached only if TranslateDbError returns; SilentAbort ends the caller's action without a
    // second message.
    throw SilentAbort();
}

const QString kQueryNotCompiled = u"Errore nella query SQL:\r"_s;
const QString kQueryFailed = u"Errore rilevato durante la query SQL:\r"_s;
const QString kCommandNotCompiled = u"Errore nel comando SQL:\r"_s;
const QString kCommandFailed = u"Errore rilevato durante l'esecuzione SQL:\r"_s;

template <typename Query>
bool openQuery(Query& query, const QString& sql) {
    // An empty sql reopens the text the query already holds.
    const QString statement = sql.isEmpty() ? query.SQL : sql;
    refuseWriteStatement(statement);
    query.Close();
    query.SQL = statement;
    try {
        query.Open();
    } catch (const std::exception& e) {
        reportFailure(e, statement, kQueryNotCompiled, kQueryFailed);
    }
    // Moves to the first row before checking, so the result is true for one row or more.
    query.first();
    return !query.isEmpty();
}

template <typename Command>
void executeSql(Command& command, const QString& sql, void (Command::*run)()) {
    if (!sql.isEmpty())
        command.SQL = sql;
    // The line break goes only into the reported text; the command runs its SQL as it is.
    const QString statement = command.SQL + u"\r\n"_s;
    try {
        (command.*run)();
    } catch (const std::exception& e) {
        reportFailure(e, statement, kCommandNotCompiled, kCommandFailed);
    }
    // Pending events run after each successful command, so the window keeps answering during a
    // long series of them.
    QCoreApplication::processEvents();
}

} // namespace

bool IsWriteStatement(const QString& sql) {
    // Keywords match as substrings in any case: "select * from LOG where MSG = 'delete'" holds
    // DELETE and FROM and is refused. A text holding " RETURNING " with spaces around it counts as
    // a read whatever else it holds.
    const QString upper = sql.toUpper();
    if (upper.contains(u" RETURNING "_s))
        return false;
    for (const KeywordPair& pair : kWriteKeywords) {
        if (upper.contains(pair.first) && upper.contains(pair.second))
            return true;
    }
    return false;
}

bool OpenQuery(DepotQuery& query, const QString& sql) {
    return openQuery(query, sql);
}

bool OpenQuery(CentralQuery& query, const QString& sql) {
    return openQuery(query, sql);
}

void ExecuteSQL(DepotCommand& command, const QString& sql) {
    executeSql(command, sql, &DepotCommand::ExecQuery);
}

void ExecuteSQL(CentralQuery& query, const QString& sql) {
    executeSql(query, sql, &CentralQuery::ExecSQL);
}

QString FileVersionText() {
    // Rounding first absorbs binary error: 9.0101 gives 90101, then 9, 901 % 100 = 1 and 1, so
    // "9.1.1".
    const qint64 number = qRound64(kProgramVersion * 10000);
    return u"%1.%2.%3"_s.arg(number / 10000).arg(number / 100 % 100).arg(number % 100);
}

void WriteErrorLog(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    QString when = locale.toString(now.date(), QLocale::ShortFormat);
    // At exactly midnight the time is left out and only the date is written.
    if (now.time() != QTime(0, 0))
        when += u' ' + locale.toString(now.time(), QLocale::LongFormat);
    const QString record = u"\r\n==== "_s + when + u" ======== "_s + TerminalName +
                           u" ==== Vers. "_s + FileVersionText() + u"\r\n"_s + text + u"\r\n"_s;
    const QByteArray bytes = record.toLocal8Bit();

    // With no log file name the record goes to standard output, flushed at once.
    if (ErrorLogFileName.isEmpty()) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
        return;
    }
    QFile file(ErrorLogFileName);
    if (file.open(QIODevice::Append))
        file.write(bytes);
}

qint16 AnnoReg(const QDate& date) {
    // MeseInizioAnnoReg 0 makes the offset -1, so m is month + 1 and the year is the date's own.
    // With 4: February gives 2 - 3 = -1, the year before; April gives 1, the same year.
    const auto m = static_cast<qint16>(date.month() - (static_cast<int>(MeseInizioAnnoReg) - 1));
    return static_cast<qint16>(m < 1 ? date.year() - 1 : date.year());
}
