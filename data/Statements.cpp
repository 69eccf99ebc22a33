/*
 * Implements the statement functions. Reads go through openQuery, which refuses a statement that
 * changes data, sets the SQL, opens the query and moves to its first row. Commands go through
 * executeSql. A failure either matches the caller's filter and passes through unchanged, or goes
 * to reportFailure, which tells a stop, copies the masked statement to the clipboard, explains the
 * error with a prefix chosen by whether the server could compile the statement, and ends the
 * action. withoutLiteralContents is the scan that lets the two statement checks skip words inside
 * string literals.
 */
#include "data/Statements.h"

#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/Queries.h"
#include "data/Waiting.h"

#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The server's code for a statement it cannot compile.
constexpr int kDynamicSqlError = 335544569;

// The two words of a pair are looked for separately, anywhere in the upper-cased text, not as
// adjacent words.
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

// The statement with the contents of its string literals left out, the apostrophes kept: words
// inside a literal are data, not commands. Comments are kept as they are, so that an apostrophe
// in one cannot hide what follows it; an unclosed literal runs to the end.
QString withoutLiteralContents(const QString& sql) {
    QString result;
    result.reserve(sql.size());
    qsizetype i = 0;
    // Copies from i up to and including `end`, or to the end of the text when `end` never comes,
    // and moves i past what it copied.
    const auto copyUntil = [&](QStringView end) {
        const qsizetype found = sql.indexOf(end, i);
        const qsizetype stop = found < 0 ? sql.size() : found + end.size();
        result += QStringView(sql).sliced(i, stop - i);
        i = stop;
    };
    while (i < sql.size()) {
        const QStringView rest = QStringView(sql).sliced(i);
        // Comments are tested before apostrophes, so an apostrophe inside a comment is copied
        // instead of opening a literal.
        if (rest.startsWith(u"/*")) {
            copyUntil(u"*/");
        } else if (rest.startsWith(u"--")) {
            copyUntil(u"\n");
        } else if (rest.front() == u'\'') {
            // Every literal becomes '' whatever it holds: "a = 'DROP TABLE'" becomes "a = ''".
            result += u"''"_s;
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != u'\'')
                    continue;
                // A doubled apostrophe inside a literal stands for one apostrophe and does not
                // close the literal.
                if (i + 1 < sql.size() && sql[i + 1] == u'\'') {
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
        } else {
            result += rest.front();
            ++i;
        }
    }
    return result;
}

// The warning is told first, then SilentAbort ends the action without a second report.
QCoro::Task<void> refuseWriteStatement(NoticeSink& notices, QString sql) {
    if (!IsWriteStatement(sql))
        co_return;
    co_await TellWarning(notices,
                         u"Non puoi usare in OpenQuery i comandi SQL DELETE/UPDATE/INSERT/CREATE/"
                         u"DROP/TRUNCATE"_s);
    throw SilentAbort();
}

// Tells a failed statement and ends the action; the statement goes to the clipboard so that it
// can be pasted into a report, with its passwords masked like everywhere it is shown.
QCoro::Task<void> reportFailure(NoticeSink& notices, std::exception_ptr failure, QString statement,
                                QString compileContext, QString otherContext) {
    // The exception is thrown again here only so that it can be sorted by type.
    std::optional<StoppedError> stopped;
    bool notCompiled = false;
    try {
        std::rethrow_exception(failure);
    } catch (const StoppedError& stop) {
        stopped = stop;
    } catch (const std::exception& error) {
        notCompiled = ServerErrorCode(error) == kDynamicSqlError;
    }
    // A stopped wait is no fault of the statement: the user hears why it ended, and no more.
    if (stopped)
        co_await ReportStop(notices, *stopped);
    notices.copyForUser(MaskPasswords(statement));
    // The compile prefix is used only for the server's code for a statement it cannot compile; any
    // other failure gets the other prefix.
    const QString context = (notCompiled ? compileContext : otherContext) + statement;
    co_await TranslateDbError(notices, failure, context);
    throw SilentAbort();
}

// The \r in each prefix puts the statement on its own line.
const QString kQueryNotCompiled = u"Errore nella query SQL:\r"_s;
const QString kQueryFailed = u"Errore rilevato durante la query SQL:\r"_s;
const QString kCommandNotCompiled = u"Errore nel comando SQL:\r"_s;
const QString kCommandFailed = u"Errore rilevato durante l'esecuzione SQL:\r"_s;

// `open` opens the query once its SQL is set; none: OpenAsync.
template <typename Query>
QCoro::Task<bool> openQuery(Query& query, QString sql, FailureFilter passOn = {},
                            std::function<QCoro::Task<void>()> open = {}) {
    const QString statement = sql.isEmpty() ? query.SQL : sql;
    NoticeSink& notices = query.database().notices();
    // The check comes before Close, so a refused statement leaves the query as it was.
    co_await refuseWriteStatement(notices, statement);
    query.Close();
    query.SQL = statement;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> opening = open ? open() : query.OpenAsync();
        co_await std::move(opening);
    } catch (const std::exception& e) {
        // A failure the caller's filter accepts is rethrown unchanged, without being told or
        // logged.
        if (passOn && passOn(e))
            throw;
        // The failure is kept and reported after the handler, because co_await may not appear
        // inside a catch handler.
        failure = std::current_exception();
    }
    if (failure)
        co_await reportFailure(notices, failure, statement, kQueryNotCompiled, kQueryFailed);
    query.first();
    // The query is positioned on its first row, and an empty result gives false.
    co_return !query.isEmpty();
}

// `run` names the member that executes, so one template serves both a DepotCommand and a
// CentralQuery.
template <typename Command>
QCoro::Task<void> executeSql(Command& command, QString sql, QCoro::Task<void> (Command::*run)(),
                             FailureFilter passOn = {}, FailedPart failedPart = {}) {
    if (!sql.isEmpty())
        command.SQL = sql;
    const QString statement = command.SQL + u"\r\n"_s;
    std::exception_ptr failure;
    QString failed;
    try {
        co_await (command.*run)();
    } catch (const std::exception& e) {
        if (passOn && passOn(e))
            throw;
        failure = std::current_exception();
        // Text from failedPart gets the same "\r\n" ending as the whole statement.
        failed = failedPart ? failedPart(e) + u"\r\n"_s : statement;
    }
    if (failure)
        co_await reportFailure(command.database().notices(), failure, failed, kCommandNotCompiled,
                               kCommandFailed);
}

} // namespace

QCoro::Task<void> ReportStop(NoticeSink& notices, StoppedError stop) {
    co_await TellWarning(notices, stop.message());
    if (stop.reason() == StoppedError::Reason::User)
        throw StoppedByUser();
    throw SilentAbort();
}

// Clearing `failure` first means a value left by an earlier step is never reported for this one.
// catch (...) catches everything, so this never throws.
QCoro::Task<void> Settle(QCoro::Task<void> step, std::exception_ptr& failure) {
    failure = nullptr;
    try {
        co_await std::move(step);
    } catch (...) {
        failure = std::current_exception();
    }
}

QCoro::Task<void> ReportFailedCommand(NoticeSink& notices, std::exception_ptr failure,
                                      QString statement) {
    // The "\r\n" makes the reported text match what executeSql reports for its own failures.
    co_await reportFailure(notices, failure, statement + u"\r\n"_s, kCommandNotCompiled,
                           kCommandFailed);
}

QCoro::Task<void> ReportFailedQuery(NoticeSink& notices, std::exception_ptr failure,
                                    QString statement) {
    co_await reportFailure(notices, failure, statement, kQueryNotCompiled, kQueryFailed);
}

bool TakesGeneratorValue(const QString& sql) {
    // The pattern matches GEN_ID( and NEXT VALUE FOR in any letter case and with any spacing, but
    // only as whole words. It is built once and reused.
    static const QRegularExpression kGenerator(u"\\bGEN_ID\\s*\\(|\\bNEXT\\s+VALUE\\s+FOR\\b"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    return withoutLiteralContents(sql).contains(kGenerator);
}

bool IsWriteStatement(const QString& sql) {
    const QString upper = withoutLiteralContents(sql).toUpper();
    // A statement with RETURNING gives back rows, so an INSERT ... RETURNING is not refused. The
    // spaces around the word require it to stand between spaces.
    if (upper.contains(u" RETURNING "_s))
        return false;
    for (const KeywordPair& pair : kWriteKeywords) {
        if (upper.contains(pair.first) && upper.contains(pair.second))
            return true;
    }
    return false;
}

QCoro::Task<bool> OpenQueryAsync(DepotQuery& query, QString sql, FailureFilter passOn) {
    return openQuery(query, std::move(sql), std::move(passOn));
}

QCoro::Task<bool> OpenQueryAsync(CentralQuery& query, QString sql) {
    return openQuery(query, std::move(sql));
}

QCoro::Task<void> ExecuteSQLAsync(DepotCommand& command, QString sql, FailureFilter passOn,
                                  FailedPart failedPart) {
    return executeSql(command, std::move(sql), &DepotCommand::ExecQueryAsync, std::move(passOn),
                      std::move(failedPart));
}

QCoro::Task<void> ExecuteSQLAsync(CentralQuery& query, QString sql) {
    return executeSql(query, std::move(sql), &CentralQuery::ExecSQLAsync);
}

QCoro::Task<bool> OpenQueryWaitingForWritersAsync(DepotQuery& query, QString sql) {
    // The lambda holds a reference to the query, so it is valid only while the caller's query
    // exists.
    const std::function<QCoro::Task<void>()> open = [&query] {
        return query.OpenWaitingForWritersAsync();
    };
    return openQuery(query, std::move(sql), {}, open);
}

QCoro::Task<bool> OpenRowAsync(DepotQuery& query, QString sql, QList<Field> row,
                               FailureFilter passOn) {
    // `row` is captured by value, so the column list stays inside the lambda until the open runs.
    const std::function<QCoro::Task<void>()> open = [&query, row] {
        return query.OpenRowAsync(row);
    };
    return openQuery(query, std::move(sql), std::move(passOn), open);
}
