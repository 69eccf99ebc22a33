#pragma once

#include "cart/OrderConfirmation.h"
#include "cart/OrderHistory.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class AccountFlow;
class CartEntry;
class ShopCoordinator;
struct Credentials;
struct Databases;

// The history's page buttons.
enum class HistoryMove { First, Prior, Next, Last };

// The orders sent for the customer signed in: the history's pages and rows, their rows put into
// the cart again, their confirmations, and the order sent last in this session.
class HistoryFlow {
public:
    HistoryFlow(ShopCoordinator& shop, Databases& db, AccountFlow& account, CartEntry& cart);

    // The credentials checked again as for a search, then the first page of the order documents
    // of the customer signed in. A cart under review goes back to the search page. False when
    // the credentials were refused.
    QCoro::Task<bool> open(Credentials credentials, int documentsPerPage);
    // The page that open read, or that a move read since.
    const OrderHistoryPage& page() const noexcept { return m_history.Page(); }
    // The page `move` goes to, read from the depot; a page that cannot be read leaves the one
    // shown. Completes with the page shown afterwards.
    QCoro::Task<OrderHistoryPage> move(HistoryMove move);
    // The rows of document `documentId`, in their order; none when it is no order of the customer
    // signed in.
    QCoro::Task<QList<PastOrderRow>> rows(qint64 documentId);
    // The rows of order document `documentId` into the cart, as OrderHistory::Reorder says; then
    // the page shows the cart's quantities and one notice tells how many articles went in and
    // which did not, and why.
    QCoro::Task<ReorderOutcome> reorder(qint64 documentId);
    // The same for the rows of document `documentId` whose IDs are `rowIds`.
    QCoro::Task<ReorderOutcome> reorderRows(qint64 documentId, QList<qint64> rowIds);
    // The confirmation of order document `documentId` of the page shown, with its rows read from
    // the depot; none, after a warning, when it is not there.
    QCoro::Task<std::optional<OrderConfirmation>> confirmationOf(qint64 documentId);
    // The same for the order sent last in this session, found among the customer's orders as the
    // history lists them; none before any order.
    QCoro::Task<std::optional<OrderConfirmation>> lastOrderConfirmation();
    // The articles the customer signed in ordered most in the last twelve months, the most
    // ordered first.
    QCoro::Task<QList<qint64>> regularArticles();
    // An order of the customer signed in was sent as document `documentId`.
    void orderSent(qint64 documentId);

private:
    QCoro::Task<std::optional<OrderConfirmation>> confirmation(qint64 idCliente, qint64 documentId);
    // A write of rows of the history into the cart, then the page and the one notice.
    QCoro::Task<ReorderOutcome> putIntoCart(std::function<QCoro::Task<ReorderOutcome>()> write);

    ShopCoordinator& m_shop;
    AccountFlow& m_account;
    CartEntry& m_cart;
    OrderHistory m_history;
    // The order sent last in this session: its customer and its document.
    struct SentOrder {
        qint64 idCliente = 0;
        qint64 documentId = 0;
    };
    std::optional<SentOrder> m_lastOrder;
};
