#pragma once

#include "data/DbErrors.h"

#include <QCoroTask>
#include <QString>

class CentralQuery;
class NoticeSink;

// The statements of the cart owners: the row of CliLib whose ID keys a customer's cart rows.
// Line breaks inside them are single carriage returns.
namespace CartOwnerStatements {
// What the central database offers for making an owner row: whether it has the generator
// GEN_CliLib_ID (Generatore) and whether a unique index on CliLib.IdClienteLib alone keeps one
// customer from getting two rows (Indice), each 0 or 1.
QString ServerStatement();
// A new owner row for customer `idCliente`, keyed by the generator.
QString InsertWithGenerator(qint64 idCliente);
// The same on a server without the generator: the key above every key there is (and above 0,
// the key of no owner), taken and written by one statement in one transaction of its own.
QString InsertNextKey(qint64 idCliente);
} // namespace CartOwnerStatements

// The cart is off for customer `idCliente` because the server cannot make their owner row: the
// notice says so and what the administrator must do.
QString CartOffWithoutIndexText(qint64 idCliente);
QString CartOffRefusedText(qint64 idCliente);

// Ends the action once the user has been told that the cart is off for the customer.
class CartOff : public SilentAbort {};

// The cart owners on the central database. A customer without an owner row has no cart: key 0
// (ArticleQuery::kNoCartOwner), under which rows of such customers may have been left, is no
// customer's, and nothing is ever written under it. Such a customer gets a row of their own the
// first time something goes into their cart. The statements run on the central scratch query; a
// failed one is shown and ends the action with SilentAbort, as every statement does.
class CartOwner {
public:
    CartOwner(NoticeSink& notices, CentralQuery& scratch)
        : m_notices(notices), m_scratch(scratch) {}

    // The key of the cart of customer `idCliente`; kNoCartOwner when they have no owner row.
    QCoro::Task<qint64> Find(qint64 idCliente);
    // The key for a write into the cart of customer `idCliente`: their owner row, made now when
    // they have none, with the generator or else with the next key. Two sessions of the customer
    // making it at once end with the same row; one that lost a key to another customer's tries
    // again. Only where the unique index keeps a customer to one row is a row made. Where the
    // server has no such index or refuses the row, the cart is off for the customer: the notice
    // says what the administrator must do (the server's answer goes to the error log), and the
    // action ends with CartOff, nothing written.
    QCoro::Task<qint64> ForWriting(qint64 idCliente);

private:
    // Tells that the cart is off for the customer, with `text`, and ends the action with CartOff.
    QCoro::Task<void> cartOff(QString text);

    NoticeSink& m_notices;
    CentralQuery& m_scratch;
};
