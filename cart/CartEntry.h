#pragma once

#include <QCoroTask>
#include <QtGlobal>

class CentralQuery;
class NoticeSink;
class DataSet;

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
    // writes it, and the row is kept showing it. `pageQuery` must outlive the task.
    QCoro::Task<void> StoreTypedQuantity(qint64 idCliLib, DataSet& pageQuery);
    // `quantity` of article `idArtDep` into the cart of `idCliLib`, checked by the caller:
    // inserted when the article is not in the cart yet, updated when the stored quantity
    // differs, else left alone.
    QCoro::Task<void> WriteQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity);

    // The quantity the quantity dialog opens with: the row's QUANTITA, 0 when empty.
    static qint32 ShownQuantity(const DataSet& row);

    // The quantity confirmed in the quantity dialog for the current row of `pageQuery`: nothing
    // happens when it equals the shown one; a quantity out of range or refused by the rules is
    // warned about and ends the action with SilentAbort, leaving cart and row alone. Otherwise
    // the cart row is updated or inserted and the page row is kept with the quantity. True when
    // the cart was written. `pageQuery` must outlive the task.
    QCoro::Task<bool> SetQuantity(qint64 idCliLib, DataSet& pageQuery, qint32 quantity);

private:
    NoticeSink& m_notices;
    CentralQuery& m_qSrv;
};
