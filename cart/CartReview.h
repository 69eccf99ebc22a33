#pragma once

#include "cart/CartStatements.h"
#include "cart/CartSummary.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

class CentralQuery;
class DataSet;
class NoticeSink;

// The review of the cart before the order is sent: a copy of the cart listing in the review
// table, from which the order is written. Quantities changed there obey the quantity rules and
// change the order, not the server cart. A changed quantity takes the unit price the server's
// price procedure gives the customer for it before the row is kept, as the listing took the
// price for the cart's quantity: an article's price may drop from some quantity on. The totals
// come from the review rows, so that the totals shown are those of what will be ordered; so do
// they when a row is ticked as a free gift.
class CartReview {
public:
    // Gives `reviewTable` its fields and its calculated line amount; the prices of changed
    // quantities are read with `prices`, a query of the central database.
    CartReview(NoticeSink& notices, DataSet& reviewTable, CentralQuery& prices);
    ~CartReview();
    CartReview(const CartReview&) = delete;
    CartReview& operator=(const CartReview&) = delete;

    DataSet& table() const noexcept { return m_table; }
    bool active() const noexcept;

    // Starts the review of a cart with the rows of its listing (the page query in cart mode):
    // every row, fields matched by name, not a free gift, the first row current. The rows are
    // loaded, not kept as changes, so the rules check none of them. An empty listing starts
    // nothing: false is returned, and the caller tells the user.
    bool Begin(const DataSet& cartListing);
    // Ends the review: the table is closed.
    void End();

    // The cart rows as the review listed them, with their stored quantities: what an order of
    // this review takes out of the server cart, whatever became of them in the review.
    const QList<CartStatements::CartLine>& Listed() const noexcept { return m_listed; }
    // What tells this review from every other, of this copy of the program or another: made new
    // by every Begin.
    const QString& Identity() const noexcept { return m_identity; }

    // The cart's rows of articles the server no longer has, found as the review began: the order
    // leaves them out, and the review shows them apart until they are taken out of the cart.
    void SetUnavailable(QList<CartSummaryLine> lines) { m_unavailable = std::move(lines); }
    const QList<CartSummaryLine>& Unavailable() const noexcept { return m_unavailable; }
    // Article `idArtDep` was taken out of the server cart.
    void TakenOut(qint64 idArtDep);

    // The lines and totals of the review rows with a quantity above 0, as the order will store
    // them, and the cart's rows the order leaves out for their articles have gone.
    CartSummary Summary() const;
    // The VAT-inclusive total of Summary.
    double Total() const { return Summary().total; }

    // The quantity of review row `row`, 0 when empty: what the quantity dialog opens with.
    qint32 QuantityAt(qsizetype row) const;
    // The change of the review row in edit state (a quantity or a description typed into it, its
    // free gift ticked) kept: the quantity rules on its quantity, then, for a quantity the row's
    // price does not belong to yet, the unit price the server gives customer `idCliente` for it.
    // A refused quantity is warned about, a price that cannot be read is shown, and either ends
    // the action with SilentAbort, the row staying in edit state with its change. True when a
    // change was kept, and the totals follow it; false when no row had one (an edit that changed
    // nothing is dropped).
    QCoro::Task<bool> KeepRow(qint64 idCliente);
    // The quantity confirmed in the quantity dialog for review row `row`: nothing happens when
    // it equals the row's; a quantity the rules refuse is warned about and ends the action with
    // SilentAbort, leaving the row as it was. Otherwise the row takes it and is kept as KeepRow
    // keeps it. True when it changed.
    QCoro::Task<bool> SetQuantity(qsizetype row, qint32 quantity, qint64 idCliente);

    // What the cancel button did.
    enum class Cancelled { No, Listing, Review };
    // The cancel button: asks "Vuoi veramente annullare tutti gli ordini inseriti?"; on Yes
    // deletes with `scratch` the cart of the owner that `owner` gives (nothing when it gives 0:
    // no cart is the user's) and leaves the review when it was active (Review). No when the user
    // answered No; the failed delete passes on.
    QCoro::Task<Cancelled> CancelCart(CentralQuery& scratch,
                                      std::function<QCoro::Task<qint64>()> owner);

private:
    // The unit price for the quantity of the row in edit state, read for customer `idCliente`
    // unless the row's price already belongs to it or the row orders nothing.
    QCoro::Task<void> PriceForQuantity(qint64 idCliente);

    NoticeSink& m_notices;
    DataSet& m_table;
    CentralQuery& m_prices;
    QList<CartStatements::CartLine> m_listed;
    QList<CartSummaryLine> m_unavailable;
    QString m_identity;
};
