#pragma once

#include "shop/AccountFlow.h"

#include <QCoroTask>

class NoticeSink;
class ShopView;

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

protected:
    ~ShopCoordinator() = default;
};
