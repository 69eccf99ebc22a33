#pragma once

#include <QCoroTask>
#include <QtGlobal>

class CentralQuery;
class DataSet;

// Quantities of the page rows into the server cart of the central database. The page row is the
// current row of the page query; every statement runs on the central scratch query through the
// statement functions, so a failed one is shown and ends the action with SilentAbort.
class CartEntry {
public:
    explicit CartEntry(CentralQuery& qSrv) : m_qSrv(qSrv) {}

    // Before a page row is posted: no quantity below 0 or above the ceiling of QuantityRules
    // reaches the cart, and the quantity rules hold on its QUANTITA and QMINACQ. A refused
    // quantity is warned about and the post is stopped with SilentAbort, so the row stays in
    // edit state with the typed value.
    static void CheckRow(const DataSet& row);

    // After a page row was posted: its quantity into the cart of `idCliLib`, inserted when the
    // article is not in the cart yet, updated when the stored quantity differs, else left alone.
    // The data set's hook that calls it cannot await: it waits for the write with Waiting::Wait.
    void WritePostedRow(qint64 idCliLib, const DataSet& row);
    // The same for `quantity` of article `idArtDep`, checked by the caller.
    QCoro::Task<void> WriteQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity);

    // The quantity the quantity dialog opens with: the row's QUANTITA, 0 when empty.
    static qint32 ShownQuantity(const DataSet& row);

    // The quantity confirmed in the quantity dialog for the current row of `pageQuery`: nothing
    // happens when it equals the shown one; a quantity out of range or refused by the rules is
    // warned about and ends the action with SilentAbort, leaving cart and row alone. Otherwise
    // the cart row is updated or inserted and the page row takes the quantity through a post of
    // its own. True when the cart was written. `pageQuery` must outlive the task.
    QCoro::Task<bool> SetQuantity(qint64 idCliLib, DataSet& pageQuery, qint32 quantity);

private:
    CentralQuery& m_qSrv;
};
