#pragma once

#include "data/DataSet.h"
#include "data/DbErrors.h"
#include "data/Notices.h"
#include "shop/ArticleTableModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// Stands in for the shop session as the grid's model sees it: a change handed over is kept in its
// data set at once, as the session keeps it once the cart or the order has it, unless the test
// has the session refuse it (the rule's warning and SilentAbort) or fail.
class KeptEdits : public ArticleEdits {
public:
    KeptEdits(NoticeSink& notices, DataSet& page, DataSet& review)
        : m_notices(notices), m_page(page), m_review(review) {}

    bool operating() const noexcept override { return busy; }
    QCoro::Task<bool> storeTypedQuantity(TypedQuantity typed) override {
        keep(m_page);
        stored << typed.quantity;
        co_return true;
    }
    QCoro::Task<bool> keepReviewRow(int /*row*/) override {
        keep(m_review);
        ++reviewRowsKept;
        co_return true;
    }

    // The warning that refuses every change handed over; none: each is kept.
    QString refusal;
    // What the session throws instead of keeping a change; none: it keeps it.
    std::function<void()> failure;
    // An operation of the session runs: no edit is taken.
    bool busy = false;
    // The quantities of the page kept, and the review rows kept.
    QList<QVariant> stored;
    int reviewRowsKept = 0;

private:
    void keep(DataSet& shown) {
        if (failure)
            failure();
        if (!refusal.isEmpty()) {
            ShowWarning(m_notices, refusal);
            throw SilentAbort();
        }
        shown.post();
    }

    NoticeSink& m_notices;
    DataSet& m_page;
    DataSet& m_review;
};
