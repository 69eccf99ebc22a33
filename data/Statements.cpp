#include "data/Statements.h"

#include "data/DbErrors.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/Queries.h"
#include "data/Waiting.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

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

// The statement with the contents of its string literals left out, the apostrophes kept: words
// inside a literal are data, not commands. Comments are kept as they are, so that an apostrophe
// in one cannot hide what follows it; an unclosed literal runs to the end.
QString withoutLiteralContents(const QString& sql) {
    QString result;
    result.reserve(sql.size());
    qsizetype i = 0;
    const auto copyUntil = [&](QStringView end) {
        const qsizetype found = sql.indexOf(end, i);
        const qsizetype stop = found < 0 ? sql.size() : found + end.size();
        result += QStringView(sql).sliced(i, stop - i);
        i = stop;
    };
    while (i < sql.size()) {
        const QStringView rest = QStringView(sql).sliced(i);
        if (rest.startsWith(u"/*")) {
            copyUntil(u"*/");
        } else if (rest.startsWith(u"--")) {
            copyUntil(u"\n");
        } else if (rest.front() == u'\'') {
            result += u"''"_s;
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != u'\'')
                    continue;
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

void refuseWriteStatement(const QString& sql) {
    if (!IsWriteStatement(sql))
        return;
    ShowWarning(u"Non puoi usare in OpenQuery i comandi SQL DELETE/UPDATE/INSERT/CREATE/DROP/"
                u"TRUNCATE"_s);
    throw SilentAbort();
}

// Shows a failed statement and ends the action; the statement goes to the clipboard so that it
// can be pasted into a report, with its passwords masked like everywhere it is shown.
[[noreturn]] void reportFailure(const std::exception& error, const QString& statement,
                                const QString& compileContext, const QString& otherContext) {
    // A stopped wait is no fault of the statement: the user hears why it ended, and no more.
    if (const auto* stopped = dynamic_cast<const StoppedError*>(&error))
        ReportStop(*stopped);
    CopyForUser(MaskPasswords(statement));
    const bool notCompiled = ServerErrorCode(error) == kDynamicSqlError;
    TranslateDbError(error, (notCompiled ? compileContext : otherContext) + statement);
    throw SilentAbort();
}

const QString kQueryNotCompiled = u"Errore nella query SQL:\r"_s;
const QString kQueryFailed = u"Errore rilevato durante la query SQL:\r"_s;
const QString kCommandNotCompiled = u"Errore nel comando SQL:\r"_s;
const QString kCommandFailed = u"Errore rilevato durante l'esecuzione SQL:\r"_s;

template <typename Query>
bool openQuery(Query& query, const QString& sql, const FailureFilter& passOn = {},
               void (Query::*open)() = &Query::Open) {
    const QString statement = sql.isEmpty() ? query.SQL : sql;
    refuseWriteStatement(statement);
    query.Close();
    query.SQL = statement;
    try {
        (query.*open)();
    } catch (const std::exception& e) {
        if (passOn && passOn(e))
            throw;
        reportFailure(e, statement, kQueryNotCompiled, kQueryFailed);
    }
    query.first();
    return !query.isEmpty();
}

template <typename Command>
void executeSql(Command& command, const QString& sql, void (Command::*run)(),
                const FailureFilter& passOn = {}, const FailedPart& failedPart = {}) {
    if (!sql.isEmpty())
        command.SQL = sql;
    const QString statement = command.SQL + u"\r\n"_s;
    try {
        (command.*run)();
    } catch (const std::exception& e) {
        if (passOn && passOn(e))
            throw;
        reportFailure(e, failedPart ? failedPart(e) + u"\r\n"_s : statement, kCommandNotCompiled,
                      kCommandFailed);
    }
    QCoreApplication::processEvents();
}

} // namespace

void ReportStop(const StoppedError& stop) {
    ShowWarning(stop.message());
    if (stop.reason() == StoppedError::Reason::User)
        throw StoppedByUser();
    throw SilentAbort();
}

void ReportFailedCommand(const std::exception& error, const QString& statement) {
    reportFailure(error, statement + u"\r\n"_s, kCommandNotCompiled, kCommandFailed);
}

bool TakesGeneratorValue(const QString& sql) {
    static const QRegularExpression kGenerator(u"\\bGEN_ID\\s*\\(|\\bNEXT\\s+VALUE\\s+FOR\\b"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    return withoutLiteralContents(sql).contains(kGenerator);
}

bool IsWriteStatement(const QString& sql) {
    const QString upper = withoutLiteralContents(sql).toUpper();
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

bool OpenQuery(DepotQuery& query, const QString& sql, const FailureFilter& passOn) {
    return openQuery(query, sql, passOn);
}

bool OpenQueryWaitingForWriters(DepotQuery& query, const QString& sql) {
    return openQuery(query, sql, {}, &DepotQuery::OpenWaitingForWriters);
}

void ExecuteSQL(DepotCommand& command, const QString& sql, const FailureFilter& passOn) {
    executeSql(command, sql, &DepotCommand::ExecQuery, passOn);
}

void ExecuteSQL(DepotCommand& command, const QString& sql, const FailureFilter& passOn,
                const FailedPart& failedPart) {
    executeSql(command, sql, &DepotCommand::ExecQuery, passOn, failedPart);
}
