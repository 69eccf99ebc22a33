/*
 * Carries the signed-in customer's order history between the shop coordinator, the account and the
 * cart. `open` checks the credentials and reads the first page. `move` and the confirmation calls
 * work on the page that OrderHistory holds. Both reorder calls pass their write through
 * `putIntoCart`, which owns the cart and tells the outcome. `orderSent` keeps the customer
 * together with the document, so `lastOrderConfirmation` can reopen that customer's history later.
 */
#include "shop/HistoryFlow.h"

#include "data/Databases.h"
#include "data/Notices.h"
#include "shop/AccountFlow.h"
#include "shop/ShopCoordinator.h"
#include "shop/ShopView.h"

#include <QDate>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kReadingOrders = u"Lettura degli ordini inviati"_s;
const QString kReordering = u"Inserimento degli articoli nel carrello"_s;

} // namespace

HistoryFlow::HistoryFlow(ShopCoordinator& shop, Databases& db, AccountFlow& account,
                         CartEntry& cart)
    : m_shop(shop), m_account(account), m_cart(cart), m_history(db.QDep, db.QSrv) {}

QCoro::Task<bool> HistoryFlow::open(Credentials credentials, int documentsPerPage) {
    // When the check refuses, nothing is left or read, and the page shown stays as it was.
    const bool signedIn = co_await m_shop.signInCheck(std::move(credentials));
    if (!signedIn)
        co_return false;
    // The review has ended with the check: the grid goes back to the search page it came from.
    co_await m_shop.leaveCartListing();
    // The wait text shows only after leaving the cart listing and lasts to the end of the body, so
    // it covers just the history read.
    const WaitScope wait(m_shop.view(), kReadingOrders);
    co_await m_history.Open(m_account.customer(), documentsPerPage);
    co_return true;
}

QCoro::Task<OrderHistoryPage> HistoryFlow::move(HistoryMove move) {
    const qint64 customer = m_account.customer();
    switch (move) {
    case HistoryMove::First:
        co_await m_history.FirstPage(customer);
        break;
    case HistoryMove::Prior:
        co_await m_history.PriorPage(customer);
        break;
    case HistoryMove::Next:
        co_await m_history.NextPage(customer);
        break;
    case HistoryMove::Last:
        co_await m_history.LastPage(customer);
        break;
    }
    // Completes with a copy of whatever page OrderHistory holds after the move, which is the old
    // one when the read did not go through.
    co_return m_history.Page();
}

QCoro::Task<QList<PastOrderRow>> HistoryFlow::rows(qint64 documentId) {
    // The customer is read when the call is made; the task returned is OrderHistory's own.
    return m_history.Rows(m_account.customer(), documentId);
}

QCoro::Task<ReorderOutcome> HistoryFlow::reorder(qint64 documentId) {
    // The customer and cart owner are read only when `write` runs, after `lookUpCartOwner` and
    // `ownCart`, so the write uses the owner just looked up.
    return putIntoCart([this, documentId] {
        return m_history.Reorder(m_account.customer(), documentId, m_cart, m_account.cartOwner());
    });
}

QCoro::Task<ReorderOutcome> HistoryFlow::reorderRows(qint64 documentId, QList<qint64> rowIds) {
    // `rowIds` is copied into the lambda, which lives in `putIntoCart`'s frame for as long as the
    // write runs.
    return putIntoCart([this, documentId, rowIds] {
        return m_history.ReorderRows(m_account.customer(), documentId, rowIds, m_cart,
                                     m_account.cartOwner());
    });
}

QCoro::Task<ReorderOutcome>
HistoryFlow::putIntoCart(std::function<QCoro::Task<ReorderOutcome>()> write) {
    co_await m_shop.beforeCartWrite();
    ReorderOutcome outcome;
    {
        // The inner block ends the wait before `cartWritten` refreshes the page and before the
        // notice shows.
        const WaitScope wait(m_shop.view(), kReordering);
        co_await m_account.lookUpCartOwner();
        co_await m_account.ownCart();
        outcome = co_await write();
    }
    co_await m_shop.cartWritten();
    const QString notice = ReorderNoticeText(outcome);
    // The text is the same either way; only its kind changes, to a warning once any article was
    // refused.
    if (outcome.refused.isEmpty())
        co_await TellInfo(m_shop.notices(), notice);
    else
        co_await TellWarning(m_shop.notices(), notice);
    co_return outcome;
}

QCoro::Task<std::optional<OrderConfirmation>> HistoryFlow::confirmationOf(qint64 documentId) {
    return confirmation(m_account.customer(), documentId);
}

QCoro::Task<std::optional<OrderConfirmation>> HistoryFlow::lastOrderConfirmation() {
    // With no order sent this session, nothing is read and no warning is shown.
    if (!m_lastOrder)
        co_return std::nullopt;
    // Reopens the history for the stored customer, so the search in `confirmation` looks at the
    // page this read gives, not the one shown.
    co_await m_history.Open(m_lastOrder->idCliente);
    std::optional<OrderConfirmation> confirmation =
        co_await this->confirmation(m_lastOrder->idCliente, m_lastOrder->documentId);
    co_return confirmation;
}

QCoro::Task<std::optional<OrderConfirmation>> HistoryFlow::confirmation(qint64 idCliente,
                                                                        qint64 documentId) {
    std::optional<PastOrder> found;
    // Looks only at the documents of the page held now; an order on another page ends in the
    // not-found warning.
    for (const PastOrder& order : m_history.Page().documents) {
        if (order.id == documentId) {
            found = order;
            break;
        }
    }
    if (!found) {
        co_await TellWarning(m_shop.notices(), kOrderNotFound);
        co_return std::nullopt;
    }
    // The rows are read only once the document was found on the page.
    const QList<PastOrderRow> rows = co_await m_history.Rows(idCliente, documentId);
    co_return MakeOrderConfirmation(idCliente, *found, rows);
}

QCoro::Task<QList<qint64>> HistoryFlow::regularArticles() {
    return m_history.RegularArticles(m_account.customer(), QDate::currentDate());
}

void HistoryFlow::orderSent(qint64 documentId) {
    // Replaces any earlier order; the customer is stored now, so a later sign-in by someone else
    // does not change whose order is confirmed.
    m_lastOrder = SentOrder{m_account.customer(), documentId};
}
