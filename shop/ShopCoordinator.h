#pragma once

#include "shop/AccountFlow.h"
#include "shop/ShopView.h"

#include <QCoroTask>

class NoticeSink;

// What a flow of the shop asks of the session that runs the flows: the view and the notices of the
// moment, and the steps that span several flows. A flow reaches another flow only through here or
// through the reference it was given when it was made.
class ShopCoordinator {
public:
    // The view of the moment; an operation needs one.
    virtual ShopView& view() const = 0;
    // The notices of the session: the view's, the log's while there is none.
    virtual NoticeSink& notices() = 0;
    // The check of the credentials an operation begins with: the servers, the brands, the end of a
    // review and a typed quantity stored first, then the check under its wait window and the
    // account it lets in (or the warning). False when nobody was let in.
    virtual QCoro::Task<bool> signInCheck(Credentials credentials) = 0;
    // A cart listed for a review that a check has ended gives way to the search page it came from.
    virtual QCoro::Task<void> leaveCartListing() = 0;
    // Before a write into the cart from outside the grid: a quantity typed and not yet stored goes
    // first, the cart rows an earlier order took go, and the pages read ahead are dropped.
    virtual QCoro::Task<void> beforeCartWrite() = 0;
    // After such a write: the page and the cart panel show the cart as it is now.
    virtual QCoro::Task<void> cartWritten() = 0;
    // What comes before a check of the credentials: the servers, the brands, the end of a
    // review, a typed quantity stored. False when the servers cannot be used.
    virtual QCoro::Task<bool> beforeCheck() = 0;
    // The check of a search, which runs while its dialog is open: the depot's verdict on
    // `credentials` with no wait window of its own, and the account it lets in (or the warning).
    // False when nobody was let in.
    virtual QCoro::Task<bool> signInWhileAsking(Credentials credentials) = 0;
    // The search dialog opens (`asking`) or has closed. While it is open the first notice closes
    // it before it shows, and the waits that last are kept from the view; once it has closed,
    // those still running show. True when a notice closed the dialog since it opened.
    virtual bool askingSearch(bool asking) = 0;
    // The identity, the toolbar and the article area, with the counts in the status bar.
    virtual void showWorkingLayout() = 0;
    // What the session shows, and the parts of it that changed shown now.
    virtual ShopState& state() = 0;
    virtual void render(ShopState::Parts changed) = 0;
    // The grid's model: whether it shows the review, and its current row.
    virtual ArticleTableModel& model() noexcept = 0;
    // An order of the customer signed in was sent as document `documentId`.
    virtual void orderSent(qint64 documentId) = 0;
    // What a cart listing needs before its page is read: the key of the cart and the cart's rows
    // of articles the server no longer has.
    virtual QCoro::Task<void> lookUpCartOwnerForListing() = 0;

protected:
    ~ShopCoordinator() = default;
};
