#pragma once

#include "data/Queries.h"

#include <QCoroTask>
#include <QString>

class CentralDatabase;

// The quick order's look-up: the article that a code typed or scanned names, by its barcode, its
// catalogue code ("Cod. Catal.") or its ID Dep., with the customer's price and cart quantity as
// the page shows them. It reads on a query of its own, so that the cart's statements on the
// scratch query leave the article found alone. A failed statement is shown and ends the action
// with SilentAbort.
class ArticleLookup {
public:
    explicit ArticleLookup(CentralDatabase& database) : m_found(database) {}

    enum class Outcome { Found, NotFound, Several };

    // Looks `code` up for customer `idCliente`, whose cart is `idCliLib`. The first criterion
    // that finds the code decides, in this order: barcode, catalogue code (in any case), ID Dep.;
    // when it finds more than one article the code names none of them for certain.
    QCoro::Task<Outcome> Find(QString code, qint64 idCliLib, qint64 idCliente);

    // The article found, as a row of the page: ID, IDARTDEP, DESCRIZIONE, QMINACQ, QUANTITA
    // (empty when it is not in the cart) and PREZZODEPOSITO.
    DataSet& Article() noexcept { return m_found; }

private:
    CentralQuery m_found;
};

// The warnings of a code that names no article, or more than one.
QString ArticleNotFoundText(const QString& code);
QString SeveralArticlesText(const QString& code);
