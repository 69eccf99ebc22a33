#pragma once

#include "catalogue/ArticleSearch.h"
#include "shop/ShopValues.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class AccountFlow;
class CentralDatabase;

// While the search dialog is open, the first page of the search it shows is prepared on the
// central connection once the user has paused (kTypingPauseMs) and the cart owner is known, so
// that "OK" finds its statement ready on the server. The dialog tells what it shows (shown); each
// change waits for a new pause; one prepare runs at a time, and the criteria shown when it ends
// are prepared next.
class SearchAhead {
public:
    // Prepares on `central` the pages that `search`, as the dialog changes it, would open for the
    // customer signed in with `account`.
    SearchAhead(CentralDatabase& central, const AccountFlow& account, const ArticleSearch& search);
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

    // Takes the search that the dialog's `criteria` and `order` ask for into `search` at
    // `rowsPerPage`, as "OK" takes it; `shownOrder` is the sort of the pages shown when the dialog
    // opened.
    static void Take(ArticleSearch& search, const SearchCriteria& criteria, const QString& order,
                     const QString& shownOrder, int rowsPerPage);

    // The dialog opens on the pages shown sorted by `shownOrder`, at `rowsPerPage`.
    void watch(const QString& shownOrder, int rowsPerPage);
    // What the dialog shows now.
    void shown(const SearchCriteria& criteria, const QString& order);
    // The customer's check has let them in and their cart owner is known: their pages can be
    // written.
    void cartOwnerKnown();
    // The dialog has closed: nothing more is prepared.
    void stopWatching();
    // Once the search is over: the prepare under way ended, what was prepared and not run freed.
    QCoro::Task<void> ends();

private:
    // Starts preparing the page of the criteria shown, unless a prepare runs.
    void prepareShown();
    // Nobody awaits the prepares until the search is over: once this object has gone, the one
    // that ends touches nothing of it.
    QCoro::Task<void> preparingShown();
    // The first page's statement of the criteria shown, when one is to be prepared now.
    std::optional<QString> shownFirstPage() const;

    CentralDatabase& m_central;
    const AccountFlow& m_account;
    const ArticleSearch& m_search;
    // What the search dialog shows while it is open, and the pause after its last change.
    struct ShownSearch {
        SearchCriteria criteria;
        QString order;
    };
    bool m_watching = false;
    QString m_shownOrder;
    int m_rowsPerPage = 0;
    std::optional<ShownSearch> m_shownSearch;
    bool m_cartOwnerKnown = false;
    QTimer m_typingPause;
    // The prepare under way, and the statement it prepared last (or tried to).
    std::optional<QCoro::Task<void>> m_preparing;
    QString m_preparedText;
    // What a prepare that ends looks at first: whether this object is still there.
    std::shared_ptr<const bool> m_lasts = std::make_shared<const bool>(true);
};
