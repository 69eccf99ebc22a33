#include "shop/SearchAhead.h"

#include "data/CentralDatabase.h"
#include "shop/AccountFlow.h"
#include "shop/ShopTexts.h"

#include <exception>
#include <utility>

namespace {

// How long the search dialog's criteria must stay as they are before their first page is
// prepared: longer than the gap between two keys of someone typing a word (about 100 to 150 ms),
// so that a word costs one prepare rather than one a key, and short enough that the prepare,
// one exchange with the server, has ended when "OK" follows a moment after the last key.
constexpr int kTypingPauseMs = 200;

} // namespace

SearchAhead::SearchAhead(CentralDatabase& central, const AccountFlow& account,
                         const ArticleSearch& search)
    : m_central(central), m_account(account), m_search(search) {
    m_typingPause.setSingleShot(true);
    m_typingPause.setInterval(kTypingPauseMs);
    m_typingPause.callOnTimeout([this] { prepareShown(); });
}

void SearchAhead::Take(ArticleSearch& search, const SearchCriteria& criteria, const QString& order,
                       const QString& shownOrder, int rowsPerPage) {
    search.Take(criteria, order, rowsPerPage);
    // Another column chosen in the dialog sorts from the lowest value up.
    if (order != shownOrder)
        search.SetSort(order, false);
}

void SearchAhead::watch(const QString& shownOrder, int rowsPerPage) {
    m_watching = true;
    m_shownOrder = shownOrder;
    m_rowsPerPage = rowsPerPage;
    m_shownSearch.reset();
    m_cartOwnerKnown = false;
    m_preparedText.clear();
}

void SearchAhead::shown(const SearchCriteria& criteria, const QString& order) {
    if (!m_watching)
        return;
    m_shownSearch = ShownSearch{criteria, order};
    m_typingPause.start();
}

void SearchAhead::cartOwnerKnown() {
    m_cartOwnerKnown = true;
    prepareShown();
}

void SearchAhead::prepareShown() {
    if (m_preparing && !m_preparing->isReady())
        return;
    if (!shownFirstPage())
        return;
    m_preparing = preparingShown();
}

QCoro::Task<void> SearchAhead::preparingShown() {
    const std::weak_ptr<const bool> lasts = m_lasts;
    for (;;) {
        const std::optional<QString> page = shownFirstPage();
        if (!page || *page == m_preparedText)
            co_return;
        m_preparedText = *page;
        try {
            co_await m_central.prepareReadAsync(*page);
        } catch (const std::exception&) {
            // Not told: the user has asked for nothing yet. "OK" sends the statement again,
            // prepared with its run, and tells its failure then as every page's; a lost connection
            // has been dropped, and that statement connects again.
        }
        if (lasts.expired())
            co_return;
    }
}

std::optional<QString> SearchAhead::shownFirstPage() const {
    if (!m_watching || !m_cartOwnerKnown || !m_shownSearch || m_typingPause.isActive() ||
        !m_account.account())
        return std::nullopt;
    // Criteria the dialog refuses never reach a statement.
    if (!ShopTexts::SearchRefusal(m_shownSearch->criteria).isEmpty())
        return std::nullopt;
    // The statement "OK" sends, written as it writes it, on a copy of the search.
    ArticleSearch search = m_search;
    Take(search, m_shownSearch->criteria, m_shownSearch->order, m_shownOrder, m_rowsPerPage);
    return search.PageStatementOf(search.PageToOpen(m_rowsPerPage), m_rowsPerPage,
                                  m_account.customer(), m_account.cartOwner());
}

void SearchAhead::stopWatching() {
    m_watching = false;
    m_shownSearch.reset();
    m_typingPause.stop();
}

QCoro::Task<void> SearchAhead::ends() {
    stopWatching();
    if (m_preparing) {
        QCoro::Task<void> preparing = std::move(*m_preparing);
        m_preparing.reset();
        co_await std::move(preparing);
    }
    m_central.dropPreparedRead();
}
