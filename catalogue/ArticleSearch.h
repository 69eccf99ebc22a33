#pragma once

#include "catalogue/SearchCondition.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class CentralQuery;
struct PageCopy;

// A search through the catalogue and its pages. It keeps the criteria as the user gave them until
// the statements are written, writes the statement that counts the matching articles (the caller
// runs it beside the first page and hands the number back), and opens one page at a time on the
// page query with the prices of the customer and the quantities of the cart it is given. The same
// page loader lists the whole cart while it is reviewed (CartMode), with the cart's total read
// beside the listing on another connection to the central database.
//
// Rows per page are passed at each use: a page load takes the value shown at that moment. The
// page count stays the one of the last search, while the pages the user moves through are those
// of the rows per page of the page shown: with more rows per page there are fewer pages, and the
// page shown is never one past the last.
class ArticleSearch {
public:
    // `side` is a query of a connection to the central database other than the page query's.
    ArticleSearch(CentralQuery& scratch, CentralQuery& page, CentralQuery& side);

    // Takes the articles that `criteria` find as the search, from its first page, out of cart
    // mode; they are counted beside the first page (CountStatement, Counted), which does not
    // depend on the count. The page itself is opened by OpenPage.
    void Take(const SearchCriteria& criteria, const QString& searchOrder, int rowsPerPage);
    // A listing that the search dialog does not make, taken, counted and paged as a search is:
    // the articles that `condition` (without "WHERE ") finds, in the order of the expression
    // `rank` (lowest first) until the user sorts them by a column; by the sort of the last search
    // when `rank` is empty.
    void TakeList(const QString& condition, const QString& rank, int rowsPerPage);
    // The statement that counts the articles of the search taken; its result's column is COUNT.
    QString CountStatement() const;
    // The count of the search taken has arrived: the pages follow it.
    void Counted(qint32 articleCount);
    // No search any more: a search whose count failed leaves no pages behind.
    void Forget();
    // The pages follow a listing's rank, not a column.
    bool Ranked() const noexcept { return !m_rank.isEmpty(); }
    const QString& Rank() const noexcept { return m_rank; }
    // Back to the rank of the listing, after a sort by a column that could not be shown.
    void SetRank(const QString& rank) { m_rank = rank; }
    // False before the first search: then no search page can be loaded; the cart listing can.
    bool HasSearch() const noexcept { return !m_searchWhere.isEmpty(); }
    // A barcode search lists its articles in no order and on one page.
    bool BarcodeListing() const noexcept { return m_barcode.has_value(); }

    const QString& SearchWhere() const noexcept { return m_searchWhere; }
    const QString& SearchOrder() const noexcept { return m_searchOrder; }
    // The sort of the pages and of the cart listing: a column of ArticleQuery::SortColumns, from
    // the highest value down when `descending`. A search keeps the direction. A ranked listing
    // is sorted by the column from now on.
    void SetSort(const QString& searchOrder, bool descending);
    bool SortDescending() const noexcept { return m_descending; }
    qint32 ArticleCount() const noexcept { return m_articleCount; }
    quint16 CurrentPage() const noexcept { return m_currentPage; }
    quint16 PageCount() const noexcept { return m_pageCount; }
    // The pages of the search at the rows per page of the page shown.
    quint16 PagesShown() const;

    // The cart listing replaces the pages while the cart is reviewed.
    bool CartMode() const noexcept { return m_cartMode; }
    void SetCartMode(bool cartMode) { m_cartMode = cartMode; }

    // The page buttons.
    void FirstPage() { m_currentPage = 1; }
    void PriorPage();
    void NextPage();
    // The last page for the rows per page of now; the page count stays the search's.
    void LastPage(int rowsPerPage);
    // The page that holds the first article of the page shown, at `rowsPerPage` rows a page.
    void PageOfFirstRowShown(int rowsPerPage);
    // Back to `page`, the one still shown when loading another one failed.
    void SetCurrentPage(quint16 page) { m_currentPage = page; }
    bool HasPriorPage() const noexcept { return m_currentPage > 1; }
    bool HasNextPage() const { return m_currentPage < PagesShown(); }

    // Opens the current page, the barcode listing or the cart listing on the page query, with the
    // prices of customer `idCliente` (0 for none) and the quantities of cart `idCliLib` (0 for
    // none). False when a search page or barcode listing found nothing; the cart listing always
    // counts as found, and comes with the cart's total (CartTotal).
    QCoro::Task<bool> OpenPage(int rowsPerPage, qint64 idCliente, qint64 idCliLib);
    // The page OpenPage opens: the current one, or the last one at `rowsPerPage` rows a page when
    // the current one is past it.
    quint16 PageToOpen(int rowsPerPage) const;
    // The statement that OpenPage sends for page `page` of the search, with the prices of customer
    // `idCliente` and the quantities of cart `idCliLib`; none for the cart listing and a barcode
    // listing.
    std::optional<QString> PageStatementOf(quint16 page, int rowsPerPage, qint64 idCliente,
                                           qint64 idCliLib) const;
    // Opens on the page query, as OpenPage would have opened it, `copy`: what `sql`, the statement
    // of the page to open (PageStatementOf(PageToOpen)), returned when it was read ahead. False
    // when it holds no article.
    bool OpenCopy(const QString& sql, const PageCopy& copy, int rowsPerPage);
    // The value with VAT of the cart that OpenPage listed last, at the prices it listed it with; 0
    // for an empty cart.
    double CartTotal() const noexcept { return m_cartTotal; }

private:
    // The cart listing on the page query and its total on the side query, side by side.
    QCoro::Task<void> openCartListing(qint64 idCliente, qint64 idCliLib);
    // Takes the articles of `where` as the pages to show, from the first, not counted yet.
    void take(QString where, std::optional<QString> barcode, int rowsPerPage);

    CentralQuery& m_scratch;
    CentralQuery& m_page;
    CentralQuery& m_side;
    QString m_searchWhere;
    QString m_searchOrder;
    QString m_rank;
    std::optional<QString> m_barcode;
    qint32 m_articleCount = 0;
    quint16 m_currentPage = 0;
    quint16 m_pageCount = 0;
    int m_rowsShown = 0; // rows per page of the page shown
    double m_cartTotal = 0.0;
    bool m_descending = false;
    bool m_cartMode = false;
};

// The texts the window shows for a search.
QString ArticleCountText(qint32 articleCount);
QString FavouritesCountText(qint32 articleCount);
QString RegularArticlesCountText(qint32 articleCount);
QString PageText(quint16 currentPage, quint16 pageCount);
inline const QString kNothingFound =
    QStringLiteral("Nessun articolo sul server Travilo soddisfa i parametri di ricerca inseriti!");
// Shown when a page cannot be read; names the central server.
QString PageLoadFailureText(const QString& centralServerName);
