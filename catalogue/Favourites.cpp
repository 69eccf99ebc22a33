/*
 * Builds the favourites statements as text with the numbers written into them, and keeps for one
 * server whether its central database holds the favourites' table. Available asks once and caches
 * the answer in m_available until Forget clears it. Usable adds a single warning the first time
 * the answer is no. Stars reads the starred articles past the statement helpers, so a failed read
 * is only logged. Every call reuses m_scratch and its SQL.
 */
#include "catalogue/Favourites.h"

#include "data/DbErrors.h"
#include "data/ErrorLog.h"
#include "data/Notices.h"
#include "data/Queries.h"
#include "data/Statements.h"
#include "data/Waiting.h"

using namespace Qt::StringLiterals;

namespace FavouritesStatements {
namespace {

QString number(qint64 value) {
    return QString::number(value);
}

} // namespace

QString TableStatement() {
    return u"SELECT COUNT(*) AS Tabelle FROM RDB$RELATIONS"_s
           u" WHERE RDB$RELATION_NAME='CLILIB_PREFERITI'"_s;
}

QString ReadStatement(qint64 idCliente) {
    return u"SELECT IdArtDep FROM CliLib_Preferiti WHERE IdCliente="_s + number(idCliente);
}

QString AddStatement(qint64 idCliente, qint64 idArtDep) {
    return u"UPDATE OR INSERT INTO CliLib_Preferiti (IdCliente, IdArtDep)\rVALUES ("_s +
           number(idCliente) + u", "_s + number(idArtDep) + u") MATCHING (IdCliente, IdArtDep)"_s;
}

QString RemoveStatement(qint64 idCliente, qint64 idArtDep) {
    return u"DELETE FROM CliLib_Preferiti WHERE IdCliente="_s + number(idCliente) +
           u" AND IdArtDep="_s + number(idArtDep);
}

QString Condition(qint64 idCliente) {
    return u"ArtGen.IdArtDep IN (SELECT IdArtDep FROM CliLib_Preferiti WHERE IdCliente="_s +
           number(idCliente) + u')';
}

} // namespace FavouritesStatements

QCoro::Task<bool> Favourites::Available() {
    // An empty m_available means not asked yet or forgotten; a false answer is cached too, so a
    // server without the table is asked only once.
    if (!m_available) {
        co_await OpenQueryAsync(m_scratch, FavouritesStatements::TableStatement());
        m_available = m_scratch.asInteger(u"Tabelle"_s) > 0;
    }
    co_return *m_available;
}

QCoro::Task<bool> Favourites::Usable() {
    const bool available = co_await Available();
    if (available)
        co_return true;
    // m_told stays set until Forget, so the warning is shown once per server.
    if (!m_told) {
        m_told = true;
        co_await TellWarning(m_notices, kFavouritesUnavailable);
    }
    co_return false;
}

void Favourites::Forget() noexcept {
    m_available.reset();
    m_told = false;
}

QCoro::Task<QSet<qint64>> Favourites::Stars(qint64 idCliente) {
    QSet<qint64> stars;
    std::optional<StoppedError> stopped;
    // Read past the statement functions, which would tell a failure and end the action with it.
    try {
        // Same check as Available, but opened directly so that a failure throws into the handlers
        // below instead of being told.
        if (!m_available) {
            m_scratch.SQL = FavouritesStatements::TableStatement();
            co_await m_scratch.OpenAsync();
            m_scratch.first();
            m_available = m_scratch.asInteger(u"Tabelle"_s) > 0;
        }
        if (*m_available) {
            m_scratch.SQL = FavouritesStatements::ReadStatement(idCliente);
            co_await m_scratch.OpenAsync();
            for (m_scratch.first(); !m_scratch.eof(); m_scratch.next())
                stars.insert(m_scratch.asInteger(u"IdArtDep"_s));
        }
    } catch (const StoppedError& stop) {
        // Kept and reported after the try block, since co_await cannot be used inside a catch
        // handler.
        stopped = stop;
    } catch (const AppError& error) {
        WriteErrorLog(u"Lettura dei preferiti non riuscita\r\n"_s + m_scratch.SQL + u"\r\n"_s +
                      error.message());
        // Drops any ids read before the failure, so a failed read gives an empty set.
        stars.clear();
    }
    if (stopped)
        co_await ReportStop(m_notices, *stopped);
    co_return stars;
}

QCoro::Task<void> Favourites::Add(qint64 idCliente, qint64 idArtDep) {
    co_await ExecuteSQLAsync(m_scratch, FavouritesStatements::AddStatement(idCliente, idArtDep));
}

QCoro::Task<void> Favourites::Remove(qint64 idCliente, qint64 idArtDep) {
    co_await ExecuteSQLAsync(m_scratch, FavouritesStatements::RemoveStatement(idCliente, idArtDep));
}
