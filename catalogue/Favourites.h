#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <optional>

class CentralQuery;
class NoticeSink;

// The statements of the favourites: the articles a customer starred, kept on the central
// database per customer (the depot's customer ID), so that they follow the customer to any
// computer and to the agent who works for them. Line breaks inside them are single carriage
// returns.
namespace FavouritesStatements {
// Whether the central database holds the favourites' table: a server set up before it had none.
QString TableStatement();
QString ReadStatement(qint64 idCliente);
// Adding an article already there, from another computer, changes nothing.
QString AddStatement(qint64 idCliente, qint64 idArtDep);
QString RemoveStatement(qint64 idCliente, qint64 idArtDep);
// The articles of the customer's favourites, as a condition on ArtGen without "WHERE ".
QString Condition(qint64 idCliente);
} // namespace FavouritesStatements

inline const QString kFavouritesUnavailable = QStringLiteral(
    "I preferiti non sono disponibili su questo server: chiedere all'amministratore di "
    "aggiornarlo");
inline const QString kNoFavourites = QStringLiteral(
    "Non ci sono articoli tra i preferiti: Ctrl+D su un articolo della griglia lo aggiunge");

// A customer's favourites on the central database. A server without their table goes on
// without them: the first use tells the user once, every later one does nothing. A failed
// statement is shown and ends the action with SilentAbort, as every statement does, but for the
// read of the stars (Stars).
class Favourites {
public:
    Favourites(NoticeSink& notices, CentralQuery& scratch)
        : m_notices(notices), m_scratch(scratch) {}

    // True when the server holds the favourites; the first time it does not, after the warning.
    // The server is asked once.
    QCoro::Task<bool> Usable();
    // Whether the server holds them, asked once and without a word.
    QCoro::Task<bool> Available();
    // Other servers: asked again at the next use, and told again.
    void Forget() noexcept;

    // The stars of the grid: the articles the customer starred, when the server holds them. They
    // are an addition to the page, which goes on without them: a failure to read them is logged,
    // not told, and gives none. A stop of the wait is told and passes on as any statement's.
    QCoro::Task<QSet<qint64>> Stars(qint64 idCliente);
    QCoro::Task<void> Add(qint64 idCliente, qint64 idArtDep);
    QCoro::Task<void> Remove(qint64 idCliente, qint64 idArtDep);

private:
    NoticeSink& m_notices;
    CentralQuery& m_scratch;
    std::optional<bool> m_available;
    bool m_told = false;
};
