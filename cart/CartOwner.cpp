/*
 * Finds or makes the CliLib row whose ID keys a customer's cart rows, and builds the notices that
 * say the cart is off when no such row can be made. Find reads the row through the shared scratch
 * query; ForWriting calls Find first and, only on a miss, reads what the server offers, refuses
 * outright when no unique index guards the customer column, then tries the insert in a loop. Every
 * try is followed by another Find, so a row found then is taken as the key, whichever session made
 * it. All reads share m_scratch, so each value is taken from it before the next statement reopens
 * it.
 */
#include "cart/CartOwner.h"

#include "catalogue/ArticleQuery.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/ErrorLog.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/Queries.h"
#include "data/Statements.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Tries of a new key: each one lost took a key that another customer's row holds now.
constexpr int kMakeTries = 5;

QString number(qint64 value) {
    return QString::number(value);
}

// `why` finishes the sentence about the missing row and `what` is the first of the administrator's
// two choices; the carriage return splits the notice into two lines.
QString cartOffText(qint64 idCliente, const QString& why, const QString& what) {
    return u"Il carrello non è disponibile per il cliente "_s + number(idCliente) +
           u": sul server centrale il cliente non ha una riga nella tabella CliLib e "_s + why +
           u".\rL'amministratore del server deve "_s + what +
           u", oppure aggiungere la riga del cliente in CliLib."_s;
}

} // namespace

namespace CartOwnerStatements {

// Both counts come back in one row over RDB$DATABASE, so the statement always yields exactly one
// row. A unique index only counts when it is active and has IdClienteLib as its single segment, so
// a composite unique index on that column counts 0.
QString ServerStatement() {
    return u"SELECT (SELECT COUNT(*) FROM RDB$GENERATORS"_s
           u" WHERE RDB$GENERATOR_NAME='GEN_CLILIB_ID') AS Generatore,\r"_s
           u"       (SELECT COUNT(*) FROM RDB$INDICES i"_s
           u" WHERE i.RDB$RELATION_NAME='CLILIB' AND i.RDB$UNIQUE_FLAG=1"_s
           u" AND COALESCE(i.RDB$INDEX_INACTIVE, 0)=0 AND i.RDB$SEGMENT_COUNT=1"_s
           u" AND EXISTS(SELECT 1 FROM RDB$INDEX_SEGMENTS s"_s
           u" WHERE s.RDB$INDEX_NAME=i.RDB$INDEX_NAME AND s.RDB$FIELD_NAME='IDCLIENTELIB')) AS Indice\r"_s
           u"  FROM RDB$DATABASE"_s;
}

QString InsertWithGenerator(qint64 idCliente) {
    return u"INSERT INTO CliLib (ID, IdClienteLib) VALUES (NEXT VALUE FOR GEN_CliLib_ID, "_s +
           number(idCliente) + u')';
}

// MAXVALUE keeps the new key at 1 or above: an empty table gives COALESCE 0 and key 1; keys {-3}
// give MAX -3, MAXVALUE 0, key 1; keys {4, 9} give 10.
QString InsertNextKey(qint64 idCliente) {
    return u"INSERT INTO CliLib (ID, IdClienteLib)\rSELECT MAXVALUE(COALESCE(MAX(ID), 0), 0) + 1, "_s +
           number(idCliente) + u" FROM CliLib"_s;
}

} // namespace CartOwnerStatements

QString CartOffWithoutIndexText(qint64 idCliente) {
    return cartOffText(
        idCliente,
        u"il programma non può aggiungerla senza un indice univoco su CliLib.IdClienteLib"_s,
        u"creare l'indice (CREATE UNIQUE INDEX CliLib_IdClienteLib ON CliLib (IdClienteLib))"_s);
}

QString CartOffRefusedText(qint64 idCliente) {
    return cartOffText(idCliente, u"il server non ha permesso al programma di aggiungerla"_s,
                       u"permettere al programma di scrivere nella tabella CliLib (la risposta "
                       u"del server è nel registro degli errori)"_s);
}

QCoro::Task<qint64> CartOwner::Find(qint64 idCliente) {
    const bool found =
        co_await OpenQueryAsync(m_scratch, ArticleQuery::CartOwnerStatement(idCliente));
    co_return found ? m_scratch.asInteger(u"ID"_s) : ArticleQuery::kNoCartOwner;
}

QCoro::Task<qint64> CartOwner::ForWriting(qint64 idCliente) {
    const qint64 found = co_await Find(idCliente);
    if (found != ArticleQuery::kNoCartOwner)
        co_return found;

    // The flags are read here, before the loop's Find reopens m_scratch; the choice of insert is
    // made once and reused for every try.
    co_await OpenQueryAsync(m_scratch, CartOwnerStatements::ServerStatement());
    const bool generator = m_scratch.asInteger(u"Generatore"_s) > 0;
    // Without the index two sessions of one customer could each make a row, and the cart would
    // be whichever of the two the server found first.
    if (m_scratch.asInteger(u"Indice"_s) == 0)
        co_await cartOff(CartOffWithoutIndexText(idCliente));

    // With the generator each try draws a fresh key; without it each try recomputes MAX(ID) + 1,
    // so a key lost to another customer's row is passed over next time.
    const QString insert = generator ? CartOwnerStatements::InsertWithGenerator(idCliente)
                                     : CartOwnerStatements::InsertNextKey(idCliente);
    // The loop has no exit test: it leaves through co_return with a found key or through cartOff,
    // which throws CartOff.
    for (int tries = 1;; ++tries) {
        // Only a DatabaseError is sorted into a lost key or a refusal; a stop, a lost connection
        // or any other exception leaves both flags false.
        std::exception_ptr failure;
        QString answer;
        bool taken = false;
        bool refused = false;
        // Run past the statement functions: a refusal is told as the cart being off.
        try {
            co_await m_scratch.database().executeAsync(insert);
        } catch (const StoppedError&) {
            failure = std::current_exception();
        } catch (const DatabaseError& error) {
            failure = std::current_exception();
            answer = error.message();
            // Another transaction took the key first.
            taken = LostRace(error);
            refused = !taken && !error.connectionLost();
        } catch (...) {
            failure = std::current_exception();
        }
        // A refusal is not shown here but told later as the cart being off, and a lost key is
        // retried without a notice.
        if (failure && !taken && !refused)
            co_await ReportFailedCommand(m_notices, failure, insert);

        // Made by this session, or by another of the customer's at the same moment.
        const qint64 made = co_await Find(idCliente);
        if (made != ArticleQuery::kNoCartOwner)
            co_return made;
        // With kMakeTries at 5, lost keys on tries 1 to 4 retry; a fifth lost key falls through to
        // the log and cartOff, as a refusal does.
        if (taken && tries < kMakeTries)
            continue;
        // `answer` is empty when no DatabaseError was caught, as when the insert ran yet Find
        // still finds no row.
        WriteErrorLog(u"Riga del cliente "_s + number(idCliente) +
                      u" in CliLib non aggiunta\r\n"_s + insert + u"\r\n"_s +
                      (answer.isEmpty() ? u"Nessuna riga aggiunta"_s : answer));
        co_await cartOff(CartOffRefusedText(idCliente));
    }
}

// It never completes normally: after the warning it throws CartOff, so a co_await cartOff(...)
// ends the caller's action there.
QCoro::Task<void> CartOwner::cartOff(QString text) {
    co_await TellWarning(m_notices, std::move(text));
    throw CartOff();
}
