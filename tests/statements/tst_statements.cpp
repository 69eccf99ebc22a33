/*
 * Tests the statement helpers and the error texts: a Firebird server started in initTestCase holds
 * the kit's central and depot databases, and three statement objects work on the two connections.
 * Both connections report to one RecordedNotices sink, and each test clears it before it acts and
 * then reads what was told, what kind it was and what went to the clipboard. QtTest runs the slots
 * in the order they are declared, so lostServer, which kills the server for good, comes before
 * only the tests that need no server: errorLog, logDateTime and annoReg. Data rows pin down the
 * rules of the pure functions: the write guard, generator detection, error translation, lost races
 * and the registration year.
 */
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "data/ErrorLog.h"
#include "data/ErrorTranslation.h"
#include "data/ProgramValues.h"
#include "data/Queries.h"
#include "data/Statements.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"
#include "support/RecordedNotices.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The line that joins a context or translated phrase to the raw message in every composed error
// text, as the appErrorTexts rows spell out.
const QString kSeparator = u"\r==========\r"_s;
// Opening words of the warning that follows a lock conflict; lockConflictGivesAdvice checks only
// this prefix.
const QString kLockAdvicePrefix = u"Questo messaggio di errore significa che"_s;

// Runs `action`, which must end with the silent abort.
template <typename Action>
bool endsSilently(Action action) {
    // Returns true only when SilentAbort is thrown, and false when the action returns normally.
    // Any other exception is not caught here, so it leaves the test function and the test fails.
    try {
        action();
    } catch (const SilentAbort&) {
        return true;
    }
    return false;
}

} // namespace

// The statement functions and the error texts, against the kit's databases on a real server.
class tst_Statements : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    // Database files the kit created on m_server; the central and depot parameters point at them.
    KitDatabases m_kit;
    CentralDatabase m_central;
    DepotDatabase m_depot;
    // Runs on the central connection, both as a query and, through ExecuteSQLAsync, as a command.
    std::unique_ptr<CentralQuery> QSrv;
    std::unique_ptr<DepotQuery> QDep;
    // Runs commands on the depot connection; depotCommandsShareTheTransaction shows they leave
    // their transaction open.
    std::unique_ptr<DepotCommand> SqlDep;
    // What the statements on both connections tell.
    RecordedNotices m_notices;

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<FirebirdServer>();
        m_kit = KitDatabases::createOnServer(*m_server, 10);
        // The two parameter sets differ only in the database and the fourth field, empty for
        // central. Both use ISO8859_1, the character set for which characterSetRemark expects no
        // remark.
        m_central.setParams(
            {m_kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
        m_depot.setParams(
            {m_kit.depot, u"SYSDBA"_s, m_server->password(), u"UTENTE"_s, u"ISO8859_1"_s, 3});
        QSrv = std::make_unique<CentralQuery>(m_central);
        QDep = std::make_unique<DepotQuery>(m_depot);
        SqlDep = std::make_unique<DepotCommand>(m_depot);
        // Everything either connection tells lands in the same list, so a test reads one sink
        // whichever connection failed.
        m_central.tellThrough(m_notices);
        m_depot.tellThrough(m_notices);
    }

    void writeStatementGuard_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("refused");
        QTest::newRow("select") << u"SELECT ID FROM Clienti"_s << false;
        QTest::newRow("column named DELETED") << u"SELECT DELETED FROM Clienti"_s << true;
        QTest::newRow("table UPDATE_LOG") << u"SELECT OFFSET FROM UPDATE_LOG"_s << true;
        QTest::newRow("lower case delete") << u"delete from clienti"_s << true;
        QTest::newRow("insert returning")
            << u"INSERT INTO T (A) VALUES (1) RETURNING ID"_s << false;
        QTest::newRow("returning then line break")
            << u"INSERT INTO T (A) VALUES (1) RETURNING\rID"_s << true;
        QTest::newRow("create table") << u"create table x (a integer)"_s << true;
        QTest::newRow("drop in a literal") << u"SELECT 'drop' FROM tabLE"_s << false;
        QTest::newRow("truncate alone") << u"SELECT TRUNCATE FROM X"_s << false;
        QTest::newRow("sharp s upper-cases to SS") << u"SELECT ßet FROM UPDATE_X"_s << true;
        // Words of a description search are data: the guard does not look into literals.
        const QString search = u"SELECT COUNT(*) FROM ArtGen WHERE (UPPER(Descrizione) LIKE "_s;
        QTest::newRow("searched inserto dipinto")
            << search + u"'%INSERTO%') AND (UPPER(Descrizione) LIKE '%DIPINTO%')"_s << false;
        QTest::newRow("searched update setole")
            << search + u"'%UPDATE%') AND (UPPER(Descrizione) LIKE '%SETOLE%')"_s << false;
        QTest::newRow("searched drop tablet")
            << search + u"'%DROP%') AND (UPPER(Descrizione) LIKE '%TABLET%')"_s << false;
        QTest::newRow("doubled apostrophe stays inside")
            << u"SELECT 'it''s DELETE FROM' FROM RDB$DATABASE"_s << false;
        QTest::newRow("literal ends before the command")
            << u"SELECT 'a''' FROM X; DELETE FROM X"_s << true;
        QTest::newRow("apostrophe built by a call")
            << u"SELECT ASCII_CHAR(39) || 'update' FROM X WHERE 'set'=''"_s << false;
        QTest::newRow("word split by a literal") << u"SELECT UP''DATE, S''ET FROM X"_s << false;
        QTest::newRow("returning inside a literal")
            << u"DELETE FROM X WHERE A=' RETURNING '"_s << true;
        QTest::newRow("apostrophe in a comment hides nothing")
            << u"SELECT 1 FROM X /* ' */ ; DELETE FROM X --'"_s << true;
        QTest::newRow("apostrophe in a line comment")
            << u"SELECT 1 FROM X -- it's\nUNION SELECT 1 FROM UPDATE_LOG WHERE 'SET'=''"_s << false;
        QTest::newRow("unclosed literal") << u"SELECT 'DELETE FROM X"_s << false;
    }
    // A generator is matched in any case, with or without a blank before the bracket, or as NEXT
    // VALUE FOR. It is not matched inside a literal or as the end of a longer name such as
    // MY_GEN_ID.
    void generatorValue_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("takes");
        QTest::newRow("GEN_ID") << u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s << true;
        QTest::newRow("lower case, blank before the bracket")
            << u"select gen_id (g, 1) from rdb$database"_s << true;
        QTest::newRow("NEXT VALUE FOR")
            << u"SELECT NEXT VALUE FOR GEN_TDoc_ID FROM RDB$DATABASE"_s << true;
        QTest::newRow("inside a literal") << u"SELECT 'GEN_ID(' FROM RDB$DATABASE"_s << false;
        QTest::newRow("a longer name") << u"SELECT MY_GEN_ID(1) FROM RDB$DATABASE"_s << false;
        QTest::newRow("plain read") << u"SELECT ID FROM TDoc WHERE ID=1"_s << false;
    }
    // A read that takes a generator's next value is told from one that changes nothing.
    void generatorValue() {
        QFETCH(QString, sql);
        QFETCH(bool, takes);
        QCOMPARE(TakesGeneratorValue(sql), takes);
    }

    // OpenQuery refuses a statement that changes data, before anything reaches the server.
    void writeStatementGuard() {
        // Each row is checked twice: IsWriteStatement directly, then, for the refused rows only,
        // the full OpenQuery path.
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        QCOMPARE(IsWriteStatement(sql), refused);
        if (!refused)
            return;
        // The depot is closed first, so that its still being closed after the refusal shows the
        // guard acted before OpenQuery connected.
        m_depot.close();
        RecordedNotices& notices = m_notices.cleared();
        // The refusal is a single warning followed by the silent abort, not an error with a
        // translated server text.
        QVERIFY(endsSilently([&] { Await(OpenQueryAsync(*QDep, sql)); }));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
        QCOMPARE(notices.notices.at(0).text, u"Non puoi usare in OpenQuery i comandi SQL "
                                             u"DELETE/UPDATE/INSERT/CREATE/DROP/TRUNCATE"_s);
        QVERIFY(!m_depot.connected());
    }

    // An empty statement means the query's own text, and the guard looks at that.
    void guardOnTheQuerysOwnText() {
        // QSrv->SQL is set, and an empty statement below makes OpenQuery check that stored text.
        RecordedNotices& notices = m_notices.cleared();
        QSrv->SQL = u"DELETE FROM CliLib_CarrelloArt"_s;
        QVERIFY(endsSilently([&] { Await(OpenQueryAsync(*QSrv, QString())); }));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
        // The same query opens a SELECT right after the refusal, so the refusal left it usable.
        QVERIFY(Await(OpenQueryAsync(*QSrv, u"SELECT COUNT(*) FROM CliLib_CarrelloArt"_s)));
    }

    // The depot form connects first; an empty statement reopens the one the query holds.
    void openQueryConnectsAndReopens() {
        // The depot starts closed, so the first OpenQuery must connect by itself.
        m_depot.close();
        QVERIFY(Await(
            OpenQueryAsync(*QDep, u"SELECT ID FROM Clienti WHERE ID=1001 AND Password='demo'"_s)));
        // OpenQueryAsync yields true when the result has a row; the ID=-1 select yields false with
        // no error.
        QCOMPARE(QDep->asInteger(u"ID"_s), 1001);
        QVERIFY(!Await(OpenQueryAsync(*QDep, u"SELECT ID FROM Clienti WHERE ID=-1"_s)));
        // An empty statement reruns the ID=-1 select the query still holds, hence false again.
        QVERIFY(!Await(OpenQueryAsync(*QDep, QString())));
        QVERIFY(Await(OpenQueryAsync(*QSrv, u"SELECT ID FROM CliLib WHERE IdClienteLib=1001"_s)));
        QVERIFY(QSrv->asInteger(u"ID"_s) > 0);
    }

    // A failed statement is shown with its context and the server's text, logged, put on the
    // clipboard, and ends the action silently.
    void failedStatements_data() {
        // form picks the call: 0 depot query, 1 central query, 2 depot command, 3 central command
        // through QSrv. The context names a query or a command, and "nella" for a statement the
        // server would not compile against "rilevato durante" for one that failed while running.
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("shownStatement");
        QTest::newRow("depot query, not compiled")
            << 0 << u"SELECT Nulla FROM Clienti"_s << u"Errore nella query SQL:\r"_s
            << u"SELECT Nulla FROM Clienti"_s;
        QTest::newRow("central query, not compiled")
            << 1 << u"SELECT FROM ArtGen"_s << u"Errore nella query SQL:\r"_s
            << u"SELECT FROM ArtGen"_s;
        // The shown text of a command ends in "\r\n" after the statement, while a query's does
        // not.
        QTest::newRow("depot command, not compiled")
            << 2 << u"UPDATE Nulla SET X=1"_s << u"Errore nel comando SQL:\r"_s
            << u"UPDATE Nulla SET X=1\r\n"_s;
        QTest::newRow("central command, not compiled")
            << 3 << u"DELETE FROM Nulla"_s << u"Errore nel comando SQL:\r"_s
            << u"DELETE FROM Nulla\r\n"_s;
        QTest::newRow("central query, failed while running")
            << 1 << u"SELECT CAST('x' AS INTEGER) FROM RDB$DATABASE"_s
            << u"Errore rilevato durante la query SQL:\r"_s
            << u"SELECT CAST('x' AS INTEGER) FROM RDB$DATABASE"_s;
        QTest::newRow("depot command, failed while running")
            << 2 << u"INSERT INTO Clienti (ID) VALUES (1001)"_s
            << u"Errore rilevato durante l'esecuzione SQL:\r"_s
            << u"INSERT INTO Clienti (ID) VALUES (1001)\r\n"_s;
    }
    void failedStatements() {
        QFETCH(int, form);
        QFETCH(QString, sql);
        QFETCH(QString, context);
        QFETCH(QString, shownStatement);
        RecordedNotices& notices = m_notices.cleared();
        const bool silent = endsSilently([&] {
            switch (form) {
            case 0:
                Await(OpenQueryAsync(*QDep, sql));
                break;
            case 1:
                Await(OpenQueryAsync(*QSrv, sql));
                break;
            case 2:
                Await(ExecuteSQLAsync(*SqlDep, sql));
                break;
            default:
                Await(ExecuteSQLAsync(*QSrv, sql));
            }
        });
        // A failed depot command can leave its transaction open. It is rolled back before any
        // check, because a failing QVERIFY returns at once and would leave it to the following
        // tests.
        if (m_depot.inTransaction())
            Await(m_depot.rollbackAsync());
        QVERIFY(silent);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Error);
        const QString shown = notices.notices.at(0).text;
        // The text must be context, statement and separator, followed by a non-empty server text.
        QVERIFY2(shown.startsWith(context + shownStatement + kSeparator), qPrintable(shown));
        QVERIFY(shown.size() > (context + shownStatement + kSeparator).size());
        // Only the statement text, not the whole message, is expected on the clipboard.
        QCOMPARE(notices.copied, QStringList{shownStatement});
    }

    // Depot commands never commit: two of them run in one transaction, undone together.
    void depotCommandsShareTheTransaction() {
        // Neither update is committed. After the rollback both rows read back as the kit has them,
        // with Nome_Citta of client 1001 being Bologna.
        Await(ExecuteSQLAsync(*SqlDep, u"UPDATE Agenti SET Nome='Uno' WHERE ID=501"_s));
        Await(ExecuteSQLAsync(*SqlDep, u"UPDATE Clienti SET Nome_Citta='Due' WHERE ID=1001"_s));
        QVERIFY(m_depot.inTransaction());
        Await(m_depot.rollbackAsync());
        QVERIFY(Await(OpenQueryAsync(*QDep, u"SELECT Nome_Citta FROM Clienti WHERE ID=1001"_s)));
        QCOMPARE(QDep->asString(u"Nome_Citta"_s), u"Bologna"_s);
        QVERIFY(Await(OpenQueryAsync(*QDep, u"SELECT Nome FROM Agenti WHERE ID=501"_s)));
        QVERIFY(QDep->asString(u"Nome"_s) != u"Uno"_s);
    }

    // Another client holds the row: the lock conflict is shown, then the advice on what to do.
    void lockConflictGivesAdvice() {
        CentralDatabase other;
        other.setParams(m_central.params());
        Await(other.connectAsync());
        // A separate attachment updates row 3 in a transaction it keeps open, so the row stays
        // locked against QSrv.
        fb::Attachment holder;
        Await(holder.attachAsync(m_central.params()));
        fb::Transaction holding;
        Await(holding.startAsync(holder, fb::Isolation::SnapshotWait));
        DataSet none;
        Await(
            fb::executeAsync(holder, holding, u"UPDATE ArtGen SET CodProd='A' WHERE ID=3"_s, none));

        RecordedNotices& notices = m_notices.cleared();
        QVERIFY(endsSilently(
            [&] { Await(ExecuteSQLAsync(*QSrv, u"UPDATE ArtGen SET CodProd='B' WHERE ID=3"_s)); }));
        // The holder is rolled back before the checks, so a failing check cannot leave row 3
        // locked for later tests.
        Await(holding.rollbackAsync());
        // Two notices in order: the error whose server text says deadlock, then the warning with
        // the advice.
        QCOMPARE(notices.notices.size(), 2);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Error);
        QVERIFY(notices.notices.at(0).text.contains(u"deadlock"_s));
        QCOMPARE(notices.notices.at(1).kind, NoticeKind::Warning);
        QVERIFY(notices.notices.at(1).text.startsWith(kLockAdvicePrefix));
    }

    // The Italian texts of errors nobody caught.
    void appErrorTexts_data() {
        // kind selects the exception class, and the switch below uses the enum's positions 0 to 4
        // as plain numbers, so the two lists must keep the same order.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        enum { Connection, Statement, Depot, Picture, Other };
        // Statement and connection errors are looked up by code: a known code gives its phrase,
        // the separator and the message.
        QTest::newRow("central lock conflict")
            << int(Statement) << 335544345 << u"M"_s
            << u"(LockConflict) Il record che si vuole aggiornare è occupato da un altro "
               u"processo (o computer). Attendere e ritentare.\r==========\rM"_s;
        QTest::newRow("central database locked")
            << int(Statement) << 335544336 << u"M"_s
            << u"Il database è stato bloccato da un altro processo (o computer). "
               u"Ritentare...\r==========\rM"_s;
        QTest::newRow("field must have a value")
            << int(Depot) << 0 << u"Field 'QUANTITA' must have a value"_s
            << u"Campo 'QUANTITA' non può essere nullo\r==========\rField 'QUANTITA' must have "
               u"a value"_s;
        // A depot error is not looked up by code. Phrases inside its message are translated
        // instead, here "Field x not found" while "Invalid input value" stays English.
        QTest::newRow("depot server error: set 1 only, code not looked up")
            << int(Depot) << 335544345 << u"Field x not found, Invalid input value"_s
            << u"Campo x non trovato, Invalid input value\r==========\rField x not found, "
               u"Invalid input value"_s;
        // A code missing from its table gives the message alone, with no separator.
        QTest::newRow("statement code not in its table: own message")
            << int(Statement) << 335544999 << u"Field not found"_s << u"Field not found"_s;
        QTest::newRow("connection code not in its table: own message")
            << int(Connection) << 335544721 << u"Unable to complete network request"_s
            << u"Unable to complete network request"_s;
        QTest::newRow("wrong login") << int(Connection) << 335544472 << u"login"_s
                                     << u"Utente sconosciuto o password errata.\r==========\r"
                                        u"login"_s;
        QTest::newRow("missing database") << int(Connection) << 335544344 << u"I/O"_s
                                          << u"Database non trovato!\r==========\rI/O"_s;
        QTest::newRow("damaged picture") << int(Picture) << 0 << u"JPEG error"_s
                                         << u"L'immagine è danneggiata\r==========\rJPEG error"_s;
        QTest::newRow("conversion, no phrase")
            << int(Other) << 0 << u"'abc' is not a number"_s << u"'abc' is not a number"_s;
        // The phrases of the Other kind match regardless of case; the message after the separator
        // keeps its own case.
        QTest::newRow("set 2 ignores case")
            << int(Other) << 0 << u"X IS A REQUIRED FIELD"_s
            << u"X è un dato richiesto\r==========\rX IS A REQUIRED FIELD"_s;
        QTest::newRow("empty message") << int(Other) << 0 << QString() << QString();
    }
    void appErrorTexts() {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        switch (kind) {
        case 0:
            QCOMPARE(AppErrorText(IscError(message, code)), shown);
            break;
        case 1:
            QCOMPARE(AppErrorText(DataSetIscError(message, code)), shown);
            break;
        case 2:
            QCOMPARE(AppErrorText(DatabaseError(message, code)), shown);
            break;
        case 3:
            QCOMPARE(AppErrorText(InvalidGraphic(message)), shown);
            break;
        default:
            QCOMPARE(AppErrorText(AppError(message)), shown);
        }
    }

    // The refusals that mean another client's transaction got to the same rows or key first, as
    // the server's statements and its connection calls report them; any other error is a fault.
    void lostRaces_data() {
        // statement picks DataSetIscError when true and IscError when false. Only the duplicate
        // key code is tried on both, and it counts as a lost race either way.
        QTest::addColumn<bool>("statement");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("lost");
        QTest::newRow("update conflict, as a deadlock") << true << 335544336 << true;
        QTest::newRow("lock conflict") << true << 335544345 << true;
        QTest::newRow("update conflict") << true << 335544451 << true;
        QTest::newRow("row deleted meanwhile") << true << 335544382 << true;
        QTest::newRow("duplicate in a unique index") << true << 335544349 << true;
        QTest::newRow("duplicate key") << true << 335544665 << true;
        QTest::newRow("duplicate key, on a connection call") << false << 335544665 << true;
        QTest::newRow("invalid value") << true << 335544347 << false;
        // Code 0 never counts as a lost race, nor does a lost connection.
        QTest::newRow("no server code") << true << 0 << false;
        QTest::newRow("lost connection") << false << 335544721 << false;
    }
    void lostRaces() {
        QFETCH(bool, statement);
        QFETCH(int, code);
        QFETCH(bool, lost);
        if (statement)
            QCOMPARE(LostRace(DataSetIscError(u"M"_s, code)), lost);
        else
            QCOMPARE(LostRace(IscError(u"M"_s, code)), lost);
    }

    // The transliteration message names a wrongly configured character set.
    void characterSetRemark() {
        const QString base = u"Il server non riesce a traslitterare (trascrivere) uno o più "
                             u"caratteri durante la scrittura dei dati!"_s;
        // Without a character set, or with ISO8859_1, the text is the plain phrase. Any other set
        // adds a line naming it and asking for ISO8859_1, before the separator.
        const QString plain = base + kSeparator + u"M"_s;
        QCOMPARE(AppErrorText(DataSetIscError(u"M"_s, 335544321)), plain);
        QCOMPARE(AppErrorText(DataSetIscError(u"M"_s, 335544321, false, u"ISO8859_1"_s)), plain);
        QCOMPARE(AppErrorText(DataSetIscError(u"M"_s, 335544321, false, u"WIN1252"_s)),
                 base +
                     u"\r\nIl CharSet del database è impostato a 'WIN1252'. Deve essere "
                     u"'ISO8859_1'"_s +
                     kSeparator + u"M"_s);
    }

    // TranslateDbError gives the advice for "deadlock" only, written in lower case.
    void lockAdviceIsCaseSensitive() {
        RecordedNotices& notices = m_notices.cleared();
        // With "Deadlock" capitalised, one notice comes out: context C, separator, message, and no
        // advice.
        Await(TranslateDbError(
            notices, std::make_exception_ptr(DataSetIscError(u"Deadlock"_s, 335544345)), u"C"_s));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).text, u"C\r==========\rDeadlock"_s);
        // A DatabaseError whose message equals the context gives the text "C" alone, with no
        // separator.
        Await(TranslateDbError(notices, std::make_exception_ptr(DatabaseError(u"C"_s)), u"C"_s));
        QCOMPARE(notices.notices.at(1).text, u"C"_s);
    }

    // Every handler runs through one place: the silent abort shows nothing, any other error is
    // told as an error through the sink it is given.
    void runHandler() {
        // A local sink, not m_notices, so RunHandler is checked on the sink it is handed.
        RecordedNotices notices;
        RunHandler(notices, [] { throw SilentAbort(); });
        QVERIFY(notices.notices.isEmpty());
        RunHandler(notices, [] { throw DatabaseError(u"guasto"_s); });
        // A thrown value that is no exception class is told as the generic "Errore imprevisto"
        // error.
        RunHandler(notices, [] { throw 42; });
        QCOMPARE(notices.texts(NoticeKind::Error),
                 (QStringList{AppErrorText(DatabaseError(u"guasto"_s)),
                              AppErrorText(AppError(u"Errore imprevisto"_s))}));
        QCOMPARE(notices.notices.size(), 2);
    }

    // A lost server gives the forms of the context that say the error arose while running.
    void lostServer() {
        // The query first succeeds, so the connection is open when the server dies.
        QVERIFY(Await(OpenQueryAsync(*QSrv, u"SELECT COUNT(*) FROM ArtGen"_s)));
        // The server does not come back, and no later test uses it.
        m_server->kill();
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY(
            endsSilently([&] { Await(OpenQueryAsync(*QSrv, u"SELECT COUNT(*) FROM ArtGen"_s)); }));
        // The failure uses the "while running" form of the context, not the "not compiled" one.
        QVERIFY(
            notices.notices.at(0).text.startsWith(u"Errore rilevato durante la query SQL:\r"_s));
        QVERIFY(endsSilently(
            [&] { Await(ExecuteSQLAsync(*SqlDep, u"DELETE FROM Agenti WHERE ID=0"_s)); }));
        QVERIFY(notices.notices.last().text.startsWith(
            u"Errore rilevato durante l'esecuzione SQL:\r"_s));
    }

    void errorLog() {
        QTemporaryDir dir;
        // ErrorLogFileName and TerminalName are program-wide values that WriteErrorLog reads.
        ErrorLogFileName = dir.filePath(u"errori.log"_s);
        TerminalName = u"CASSA1"_s;
        WriteErrorLog(u"prima\rriga"_s);
        WriteErrorLog(u"seconda"_s);
        QFile file(ErrorLogFileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Split on "\r\n" only, so the lone "\r" inside the first message survives. Each record is
        // a blank line, a header and the message, and the final "\r\n" leaves an empty seventh
        // piece.
        const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u"\r\n"_s);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), QString());
        QVERIFY(lines.at(1).startsWith(u"==== "_s));
        // The header ends with the terminal name and "Vers. 9.1.1"; the part between the markers
        // is not checked.
        QVERIFY(lines.at(1).endsWith(u" ======== CASSA1 ==== Vers. 9.1.1"_s));
        QCOMPARE(lines.at(2), u"prima\rriga"_s);
        QCOMPARE(lines.at(5), u"seconda"_s);

        // A path in folders that do not exist: the record is lost, and WriteErrorLog must not
        // throw, or the test would fail.
        ErrorLogFileName = dir.filePath(u"nessuna/cartella/errori.log"_s);
        WriteErrorLog(u"perso"_s);
        // Cleared so that no later code writes logs into the temporary folder, which goes away at
        // the end of the test.
        ErrorLogFileName.clear();
    }

    // The record's date has its four-digit year in the regional order, the time no zone.
    void logDateTime_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        const QDateTime morning(QDate(2026, 3, 4), QTime(9, 5, 7));
        // Italian gives day/month with two digits, American gives month/day without padding, and
        // both have four-digit years and a two-digit hh:mm:ss time.
        QTest::newRow("Italian") << QLocale(QLocale::Italian, QLocale::Italy) << morning
                                 << u"04/03/2026 09:05:07"_s;
        QTest::newRow("American") << QLocale(QLocale::English, QLocale::UnitedStates) << morning
                                  << u"3/4/2026 09:05:07"_s;
        // At exactly 00:00 the time is left out and only the date is written.
        QTest::newRow("midnight") << QLocale(QLocale::Italian, QLocale::Italy)
                                  << QDateTime(QDate(2026, 12, 31), QTime(0, 0)) << u"31/12/2026"_s;
    }
    void logDateTime() {
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        // The default locale is restored before the comparison, so a failure cannot leave later
        // tests with another locale.
        const QLocale before;
        QLocale::setDefault(locale);
        const QString written = LogDateTimeText(when);
        QLocale::setDefault(before);
        QCOMPARE(written, text);
    }

    void annoReg_data() {
        QTest::addColumn<int>("firstMonth");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("year");
        // A first month of 0 or 1 keeps the calendar year. With 7, dates before July belong to the
        // previous year: 30 June 2011 gives 2010 and 1 July 2011 gives 2011.
        QTest::newRow("0, January") << 0 << QDate(2011, 1, 1) << 2011;
        QTest::newRow("0, December") << 0 << QDate(2011, 12, 31) << 2011;
        QTest::newRow("1, January") << 1 << QDate(2011, 1, 1) << 2011;
        QTest::newRow("7, 30 June") << 7 << QDate(2011, 6, 30) << 2010;
        QTest::newRow("7, 1 July") << 7 << QDate(2011, 7, 1) << 2011;
    }
    void annoReg() {
        QFETCH(int, firstMonth);
        QFETCH(QDate, date);
        QFETCH(int, year);
        QCOMPARE(AnnoReg(date, static_cast<quint16>(firstMonth)), year);
    }
};

// Creates the application QtTest needs and runs the slots in the order they are declared.
QTEST_MAIN(tst_Statements)
#include "tst_statements.moc"
