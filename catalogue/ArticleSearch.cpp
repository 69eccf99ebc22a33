#include "catalogue/ArticleSearch.h"

#include "catalogue/ArticleQuery.h"
#include "catalogue/PageReadAhead.h"
#include "data/CentralDatabase.h"
#include "data/Queries.h"
#include "data/Statements.h"

using namespace Qt::StringLiterals;

ArticleSearch::ArticleSearch(CentralQuery& scratch, CentralQuery& page, CentralQuery& side)
    : m_scratch(scratch), m_page(page), m_side(side) {}

void ArticleSearch::Take(const SearchCriteria& criteria, const QString& searchOrder,
                         int rowsPerPage) {
    const SearchCondition condition = BuildSearchCondition(criteria);
    QString where = condition.where.isEmpty() ? QString() : u"WHERE "_s + condition.where;
    take(std::move(where), SearchedBarcode(criteria), rowsPerPage);
    m_searchOrder = searchOrder;
    m_rank.clear();
}

void ArticleSearch::TakeList(const QString& condition, const QString& rank, int rowsPerPage) {
    take(u"WHERE "_s + condition, std::nullopt, rowsPerPage);
    m_rank = rank;
}

void ArticleSearch::take(QString where, std::optional<QString> barcode, int rowsPerPage) {
    m_searchWhere = std::move(where);
    m_barcode = std::move(barcode);
    m_articleCount = 0;
    m_currentPage = 1;
    m_pageCount = 0;
    m_rowsShown = rowsPerPage;
    m_cartMode = false;
}

QString ArticleSearch::CountStatement() const {
    return ArticleQuery::CountStatement(m_searchWhere, m_barcode.has_value());
}

void ArticleSearch::Counted(qint32 articleCount) {
    m_articleCount = articleCount;
    m_pageCount = ArticleQuery::PageCountOf(m_articleCount, m_rowsShown);
}

void ArticleSearch::Forget() {
    m_searchWhere.clear();
    m_barcode.reset();
    m_rank.clear();
    m_articleCount = 0;
    m_currentPage = 0;
    m_pageCount = 0;
    m_rowsShown = 0;
}

void ArticleSearch::SetSort(const QString& searchOrder, bool descending) {
    m_searchOrder = searchOrder;
    m_descending = descending;
    m_rank.clear();
}

quint16 ArticleSearch::PagesShown() const {
    return m_rowsShown > 0 ? ArticleQuery::PageCountOf(m_articleCount, m_rowsShown) : m_pageCount;
}

void ArticleSearch::PageOfFirstRowShown(int rowsPerPage) {
    if (m_currentPage < 1 || m_rowsShown <= 0 || rowsPerPage <= 0)
        return;
    const qint64 firstRow = qint64{m_currentPage - 1} * m_rowsShown;
    m_currentPage = static_cast<quint16>(firstRow / rowsPerPage + 1);
}

void ArticleSearch::PriorPage() {
    if (m_currentPage > 1)
        --m_currentPage;
}

void ArticleSearch::NextPage() {
    if (HasNextPage())
        ++m_currentPage;
}

void ArticleSearch::LastPage(int rowsPerPage) {
    m_currentPage = ArticleQuery::PageCountOf(m_articleCount, rowsPerPage);
}

QCoro::Task<bool> ArticleSearch::OpenPage(int rowsPerPage, qint64 idCliente, qint64 idCliLib) {
    if (m_cartMode) {
        co_await openCartListing(idCliente, idCliLib);
        co_return true;
    }
    if (m_barcode)
        co_return co_await OpenQueryAsync(
            m_page, ArticleQuery::BarcodePageStatement(*m_barcode, idCliLib, idCliente));
    const quint16 shown = m_currentPage;
    m_currentPage = PageToOpen(rowsPerPage);
    try {
        const QString sql = *PageStatementOf(m_currentPage, rowsPerPage, idCliente, idCliLib);
        const bool found = co_await OpenQueryAsync(m_page, sql);
        m_rowsShown = rowsPerPage;
        co_return found;
    } catch (...) {
        m_currentPage = shown;
        throw;
    }
}

quint16 ArticleSearch::PageToOpen(int rowsPerPage) const {
    // A page past the last one at the rows per page of now would come back empty: the last one
    // is shown instead.
    const quint16 pages = ArticleQuery::PageCountOf(m_articleCount, rowsPerPage);
    return pages > 0 && m_currentPage > pages ? pages : m_currentPage;
}

std::optional<QString> ArticleSearch::PageStatementOf(quint16 page, int rowsPerPage,
                                                      qint64 idCliente, qint64 idCliLib) const {
    if (m_cartMode || m_barcode)
        return std::nullopt;
    const QString order = Ranked() ? ArticleQuery::RankOrderClause(m_rank)
                                   : ArticleQuery::OrderClause(m_searchOrder, m_descending);
    return ArticleQuery::PageStatement(m_searchWhere, order, idCliLib, idCliente, rowsPerPage,
                                       page);
}

bool ArticleSearch::OpenCopy(const QString& sql, const PageCopy& copy, int rowsPerPage) {
    m_currentPage = PageToOpen(rowsPerPage);
    m_page.Close();
    m_page.SQL = sql;
    m_page.open(copy.fields, copy.rows);
    m_page.first();
    m_rowsShown = rowsPerPage;
    return !m_page.isEmpty();
}

namespace {

// What the rows of a cart listing add up to, as the total statement adds them up: price times
// quantity with VAT.
double listedValue(const DataSet& listing) {
    const qsizetype priceAt = listing.fieldIndex(u"PREZZODEPOSITO"_s);
    const qsizetype quantityAt = listing.fieldIndex(u"QUANTITA"_s);
    const qsizetype vatAt = listing.fieldIndex(u"ALIQUOTAIVA"_s);
    double value = 0.0;
    for (qsizetype r = 0; r < listing.recordCount(); ++r) {
        const DataSet::Row& row = listing.row(r);
        value += row[priceAt].toDouble() * row[quantityAt].toDouble() *
                 (1 + row[vatAt].toDouble() / 100.0);
    }
    return value;
}

bool sameCents(double a, double b) {
    return qRound64(a * 100) == qRound64(b * 100);
}

} // namespace

QCoro::Task<void> ArticleSearch::openCartListing(qint64 idCliente, qint64 idCliLib) {
    const QString listing =
        ArticleQuery::CartListStatement(m_searchOrder, idCliLib, idCliente, m_descending);
    const QString total = ArticleQuery::CartTotalStatement(idCliLib, idCliente);
    m_page.Close();
    m_page.SQL = listing;
    m_side.Close();
    m_side.SQL = total;
    // Both reads are under way before either is awaited, and both are awaited to their end: a
    // stop ends both waits, and no answer comes after the listing is done with.
    std::exception_ptr totalFailure;
    std::exception_ptr listingFailure;
    QCoro::Task<void> totalRead = Settle(m_side.OpenAsync(), totalFailure);
    QCoro::Task<void> listingRead = Settle(m_page.OpenAsync(), listingFailure);
    co_await std::move(listingRead);
    co_await std::move(totalRead);
    // The listing's failure is told, as when it went first and the total never left.
    if (listingFailure)
        co_await ReportFailedQuery(m_page.database().notices(), listingFailure, listing);
    m_page.first();
    if (totalFailure)
        co_await ReportFailedQuery(m_side.database().notices(), totalFailure, total);
    m_side.first();
    double figure = m_side.asFloat(u"SUM"_s);
    // Two connections cannot share one view of the database: a cart or price change committed
    // while the two reads ran may have reached one of them and not the other. A total that does
    // not match the rows listed is then read again after the listing, as it would have been
    // read had it followed it.
    if (!sameCents(figure, listedValue(m_page))) {
        co_await OpenQueryAsync(m_scratch, total);
        figure = m_scratch.asFloat(u"SUM"_s);
    }
    m_cartTotal = figure;
}

QString ArticleCountText(qint32 articleCount) {
    return u"N. %1 articoli selezionati"_s.arg(articleCount);
}

QString FavouritesCountText(qint32 articleCount) {
    return u"N. %1 articoli tra i preferiti"_s.arg(articleCount);
}

QString RegularArticlesCountText(qint32 articleCount) {
    return u"N. %1 articoli abituali"_s.arg(articleCount);
}

QString PageText(quint16 currentPage, quint16 pageCount) {
    return u"Pagina %1/%2"_s.arg(currentPage).arg(pageCount);
}

QString PageLoadFailureText(const QString& centralServerName) {
    return u"Il programma non è riuscito ad accedere all'archivio generale degli articoli sul "
           u"server "_s +
           centralServerName + u"\rControlla la funzionalità di Internet e riprova."_s;
}
