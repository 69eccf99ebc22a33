#pragma once

#include "cart/CartEntry.h"
#include "cart/CartReview.h"
#include "cart/CartSummary.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleLookup.h"
#include "shop/ArticleTableModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>

class AccountFlow;
class CatalogueFlow;
class NoticeSink;
class ShopCoordinator;
struct Credentials;
struct Databases;

// The cart of the customer signed in: the quantities put in from the grid's cells, typed or
// asked, and by the quick order; the cart panel; the review of the cart before the order and the
// order it sends; the cancellation of the cart. The pages it changes are the catalogue's, asked
// of the catalogue flow it was given.
class CartFlow {
public:
    // The orders' cart rows wait for their deletion in the file `orderedCartPath`.
    // The pages it changes are `catalogue`'s, which may be made after it.
    CartFlow(ShopCoordinator& shop, NoticeSink& notices, Databases& db, AccountFlow& account,
             CatalogueFlow& catalogue, const QString& orderedCartPath);

    // The writes of quantities into the server cart, which the history's reorders use too.
    CartEntry& entry() noexcept { return m_entry; }

    // A click, Enter or Space on the cart cell of grid row `row`, the current one: the quantity
    // dialog, and the quantity confirmed written into the cart, or into the order under review.
    QCoro::Task<void> cartCellClick(int row);
    // A quantity typed into the grid, handed over as its row or the grid is left; `typed.row` must
    // be the page's current row, showing article `typed.idArtDep`, or nothing happens (false).
    // The rules check it (a refused one is warned about and ends the operation with SilentAbort,
    // the row keeping what was typed); the cart takes it as CartEntry::WriteQuantity writes it,
    // the row shows it and the cart panel follows. True once it is in the cart.
    QCoro::Task<bool> storeTypedQuantity(TypedQuantity typed);
    // A quantity typed into the page and not stored yet goes into the cart as storeTypedQuantity
    // stores it, before any other cart write; an edit of the page that changed nothing is
    // dropped. A refused quantity ends the operation with SilentAbort.
    QCoro::Task<void> keepTypedQuantity();
    // The change of review row `row`, the current one, handed over as its row is left or its free
    // gift ticked: a quantity the rules refuse is warned about and ends the operation with
    // SilentAbort; otherwise the row takes the price of its quantity, read from the server, and
    // the totals and the cart panel follow. True once the order has it.
    QCoro::Task<bool> keepReviewRow(int row);

    // The cart panel shown or hidden, and listed at once when shown.
    QCoro::Task<void> showCartPanel(bool shown);
    // The cart panel after a change of the cart or of the review: the order under review, or the
    // server cart of the customer signed in read again. Every cart write ends with it.
    QCoro::Task<void> refreshCartSummary();
    // The cart panel's button on the row of article `idArtDep`, which the server no longer has:
    // the row taken out of the cart.
    QCoro::Task<void> takeOutUnavailable(qint64 idArtDep);
    // The key of the cart of the customer signed in (AccountFlow::lookUpCartOwner) before the cart
    // listing, with the connection of the cart's total made beside it when it is not yet (a
    // failure to make it is the total's read's to tell), and the cart's rows of articles the
    // server no longer has, which the listing cannot show, read there.
    QCoro::Task<void> lookUpCartOwnerForListing();

    // The cart-confirm button: the first press lists the cart for review, the second sends it as
    // an order and searches again with `credentials`.
    QCoro::Task<void> confirmCart(Credentials credentials);
    // The review's end: the grid shows the page query again, and the status bar its figures.
    void endReview();
    // The cart-cancel button: empties the cart after asking.
    QCoro::Task<void> cancelCart();

    // The quick order of the article that `code` names (barcode, catalogue code or ID Dep.): the
    // quantity dialog with one more minimum purchase quantity than the cart holds, and the
    // quantity confirmed into the cart. A review ends first, as a search ends it. The credentials
    // are checked only when no search has taken a customer yet. The box is emptied once the
    // article is in the cart; a code that names no article, or more than one, is warned about and
    // stays, as it does when the dialog is cancelled or the rules refuse the quantity.
    QCoro::Task<void> quickOrder(Credentials credentials, QString code);

    // Before a write into the cart from outside the grid: a quantity typed and not yet stored goes
    // first, the cart rows an earlier order took go, and the pages read ahead are dropped.
    QCoro::Task<void> beforeWrite();
    // After such a write: the page and the cart panel show the cart as it is now.
    QCoro::Task<void> written();
    // The start settles what the orders of an earlier run left in the ordered-cart file.
    QCoro::Task<void> settleOrdersAtStart();

private:
    // A quantity was refused for an article the server no longer has (ArticleGone): the page,
    // out of date, is read again without it, and the operation ends with SilentAbort.
    QCoro::Task<void> pageOutOfDate();
    // Into m_unavailable; never fails.
    QCoro::Task<void> readUnavailable();
    // The change of the review row in edit state, kept as keepReviewRow keeps it; false when
    // there was none.
    QCoro::Task<bool> keepReviewChange();
    // After a change of the order under review: its totals and the cart panel.
    QCoro::Task<void> reviewChanged();
    // The review's totals in the status bar.
    void showReviewTotals();
    // The cart's rows of articles the server no longer has, `lines`, as a review begins: told,
    // with the offer to take them out of the cart; those left are what the review shows apart.
    QCoro::Task<QList<CartSummaryLine>> offerTakingOutUnavailable(QList<CartSummaryLine> lines);
    // The review of the cart listed, with `unavailable` as offerTakingOutUnavailable offers them.
    QCoro::Task<bool> beginReview(QList<CartSummaryLine> unavailable);
    // Lists the cart for review; `explain` adds how to go on.
    QCoro::Task<void> reviewCart(bool explain = true);
    QCoro::Task<void> submitOrder(const Credentials& credentials);
    // The quick order's steps; true once the code's article has the quantity confirmed.
    QCoro::Task<bool> orderByCode(Credentials credentials, QString code);
    // After a cart write of article `idArtDep` outside the page's own rows: whatever shows the
    // cart follows it.
    QCoro::Task<void> cartChanged(qint64 idArtDep);

    ShopCoordinator& m_shop;
    NoticeSink& m_notices;
    Databases& m_db;
    AccountFlow& m_account;
    CatalogueFlow& m_catalogue;
    CartEntry m_entry;
    ArticleLookup m_lookup;
    CartReview m_review;
    OrderSubmission m_order;
    bool m_cartPanelShown = false;
    // The cart's rows of articles the server no longer has, read before the last cart listing, or
    // what their read failed with.
    struct UnavailableRead {
        QList<CartSummaryLine> lines;
        std::exception_ptr failure;
    };
    UnavailableRead m_unavailable;
};
