#pragma once

#include "data/DbErrors.h"

#include <QCoroTask>
#include <QString>
#include <QtGlobal>

class CentralQuery;
class NoticeSink;
class DataSet;

// Ends the action once the user has been told that the article of a quantity is no longer on the
// server (ArticleGoneWarning): the page that showed it is out of date.
class ArticleGone : public SilentAbort {};

// "L'articolo ID Dep. 11078 non è più disponibile sul server Travilo: ...".
QString ArticleGoneWarning(qint64 idArtDep);

// Quantities of the page rows into the server cart of the central database. The page row is the
// current row of the page query; every statement runs on the central scratch query through the
// statement functions, so a failed one is shown and ends the action with SilentAbort.
class CartEntry {
public:
    CartEntry(NoticeSink& notices, CentralQuery& qSrv) : m_notices(notices), m_qSrv(qSrv) {}

    // The quantity typed into the current row of `pageQuery`, which is in edit state with it: no
    // quantity below 0 or above the ceiling of QuantityRules reaches the cart, and the quantity
    // rules hold on its QUANTITA and QMINACQ. A refused quantity is warned about and ends the
    // action with SilentAbort, and so does a failed write: the row stays in edit state with the
    // typed value. Otherwise the quantity goes into the cart of `idCliLib` as WriteQuantity
    // writes it, and the row is kept showing it; but no row is inserted for an article the
    // server no longer has: the user is warned (ArticleGoneWarning) and the action ends with
    // ArticleGone. `pageQuery` must outlive the task.
    QCoro::Task<void> StoreTypedQuantity(qint64 idCliLib, DataSet& pageQuery);
    // `quantity` of article `idArtDep` into the cart of `idCliLib`, checked by the caller, who has
    // just read the article in the catalogue: inserted when the article is not in the cart yet,
    // updated when the stored quantity differs, else left alone.
    QCoro::Task<void> WriteQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity);
    // Takes article `idArtDep` out of the cart of `idCliLib`, as a quantity of 0 does: for a row
    // of an article the server no longer has, which no page shows.
    QCoro::Task<void> TakeOut(qint64 idCliLib, qint64 idArtDep);

    // The quantity the quantity dialog opens with: the row's QUANTITA, 0 when empty.
    static qint32 ShownQuantity(const DataSet& row);

    // The quantity confirmed in the quantity dialog for the current row of `pageQuery`: nothing
    // happens when it equals the shown one; a quantity out of range or refused by the rules is
    // warned about and ends the action with SilentAbort, leaving cart and row alone. Otherwise
    // the cart row is updated or inserted (not for an article the server no longer has, as
    // StoreTypedQuantity says) and the page row is kept with the quantity. True when the cart was
    // written. `pageQuery` must outlive the task.
    QCoro::Task<bool> SetQuantity(qint64 idCliLib, DataSet& pageQuery, qint32 quantity);

private:
    // WriteQuantity's write; with `checkArticle`, the article is looked for in the catalogue
    // before it is inserted (RequireArticle).
    QCoro::Task<void> write(qint64 idCliLib, qint64 idArtDep, qint64 quantity, bool checkArticle);
    // Ends the action with ArticleGone, after the warning, when the server no longer has article
    // `idArtDep`: a cart row of it would be listed nowhere.
    QCoro::Task<void> RequireArticle(qint64 idArtDep);

    NoticeSink& m_notices;
    CentralQuery& m_qSrv;
};
