/*
 * Reads a customer's shop orders from the depot one page at a time, reads a document's rows, lists
 * the articles ordered most often, and puts a past order's rows back into the server cart. Every
 * statement in OrderHistoryStatements keeps only documents of the shop's order causale whose
 * counterparty is the customer, so a document ID of another customer yields no rows. OrderHistory
 * keeps its page state in m_page. Open sets the documents per page and the page count, and every
 * page move goes through showPage. Reorder and ReorderRows read rows through Rows on m_qDep, then
 * check each article on the server through m_qSrv before CartEntry writes it.
 */
#include "cart/OrderHistory.h"

#include "cart/CartEntry.h"
#include "cart/CartStatements.h"
#include "cart/CartSummary.h"
#include "cart/QuantityRules.h"
#include "catalogue/ArticleQuery.h"
#include "data/Queries.h"
#include "data/SqlLiterals.h"
#include "data/Statements.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace OrderHistoryStatements {
namespace {

QString number(qint64 value) {
    return QString::number(value);
}

// The customer's documents of the shop's order causale.
QString customerOrders(const QString& table, qint64 idCliente) {
    // The causale is written as a quoted literal and the customer as plain decimal.
    return table + u".Codcausale="_s + TextToSqlLiteral(CartStatements::kOrderCausale) +
           u" AND "_s + table + u".IdControparte="_s + number(idCliente);
}

// A free gift costs the customer nothing: its rows are left out of the order's value.
QString chargedRows() {
    // IS DISTINCT FROM counts a row with a null Omaggio as charged, whereas a plain <> would drop
    // it.
    return u" WHERE RDoc.IdTDoc=TDoc.ID AND RDoc.Omaggio IS DISTINCT FROM "_s +
           TextToSqlLiteral(BoolToSqlFlag(true));
}

} // namespace

QString CountStatement(qint64 idCliente) {
    return u"SELECT COUNT(*) AS Ordini FROM TDoc WHERE "_s + customerOrders(u"TDoc"_s, idCliente);
}

QString PageStatement(qint64 idCliente, int documentsPerPage, int page) {
    // SKIP is worked out in 64 bits: page 3 at 20 per page reads FIRST 20 SKIP 40.
    return u"SELECT FIRST "_s + number(documentsPerPage) + u" SKIP "_s +
           number(static_cast<qint64>(page - 1) * documentsPerPage) +
           u" TDoc.ID, TDoc.NumDoc, TDoc.SerieDoc, TDoc.DataDoc, TDoc.Ordine_DataConsegna,"_s +
           u" TDoc.IdAgente,\r"_s +
           u"       (SELECT Nome FROM Agenti WHERE Agenti.ID=TDoc.IdAgente) AS NomeAgente,\r"_s +
           u"       (SELECT COUNT(*) FROM RDoc WHERE RDoc.IdTDoc=TDoc.ID) AS Righe,\r"_s +
           u"       (SELECT SUM(RDoc.Quantita*RDoc.ImportoUnitInput) FROM RDoc"_s + chargedRows() +
           u") AS Imponibile,\r"_s + u"       (SELECT SUM(RDoc.Quantita*RDoc.ImportoUnitInput"_s +
           u"*(1+COALESCE(Articoli.AliquotaIVA, 0)/100.0))\r"_s +
           u"          FROM RDoc LEFT JOIN Articoli ON Articoli.ID=RDoc.IdArticolo"_s +
           chargedRows() + u") AS Ivato\r"_s + u"  FROM TDoc\r WHERE "_s +
           customerOrders(u"TDoc"_s, idCliente) + u"\r ORDER BY TDoc.DataDoc DESC, TDoc.ID DESC"_s;
}

QString RowsStatement(qint64 idCliente, qint64 documentId) {
    return u"SELECT RDoc.ID, RDoc.Pos, RDoc.IdArticolo, RDoc.Descrizione, RDoc.Quantita,"_s +
           u" RDoc.ImportoUnitInput, RDoc.Omaggio\r"_s +
           u"  FROM RDoc JOIN TDoc ON TDoc.ID=RDoc.IdTDoc\r WHERE RDoc.IdTDoc="_s +
           number(documentId) + u" AND "_s + customerOrders(u"TDoc"_s, idCliente) +
           u"\r ORDER BY RDoc.Pos, RDoc.ID"_s;
}

QString CatalogueArticle(qint64 idArtDep) {
    return u"SELECT QMinAcq FROM ArtGen WHERE IdArtDep="_s + number(idArtDep);
}

QString RegularArticlesStatement(qint64 idCliente, QDate since, int limit) {
    // Articles are ranked by how many documents hold them, then by total quantity, then by ID, so
    // the order is stable.
    return u"SELECT FIRST "_s + number(limit) +
           u" RDoc.IdArticolo, COUNT(DISTINCT RDoc.IdTDoc) AS Ordini, SUM(RDoc.Quantita) AS "
           u"Quantita\r"_s +
           u"  FROM RDoc JOIN TDoc ON TDoc.ID=RDoc.IdTDoc\r WHERE "_s +
           customerOrders(u"TDoc"_s, idCliente) + u" AND TDoc.DataDoc>="_s +
           DateToSqlLiteral(since) +
           u"\r   AND RDoc.IdArticolo IS NOT NULL AND RDoc.Quantita>0 AND RDoc.Omaggio IS DISTINCT FROM "_s +
           TextToSqlLiteral(BoolToSqlFlag(true)) +
           u"\r GROUP BY RDoc.IdArticolo\r ORDER BY 2 DESC, 3 DESC, 1"_s;
}

} // namespace OrderHistoryStatements

QString OrderNumberText(qint32 number, const QString& series) {
    // Number 0 means the document has none. A series of "W " gives "W/1", and a blank series gives
    // just "1".
    if (number == 0)
        return {};
    const QString trimmed = series.trimmed();
    return trimmed.isEmpty() ? QString::number(number) : trimmed + u'/' + QString::number(number);
}

QString ReorderNoticeText(const ReorderOutcome& outcome) {
    // The singular wording is used only for exactly one article.
    QString text = outcome.written == 1
                       ? u"1 articolo dell'ordine è stato messo nel carrello"_s
                       : QString::number(outcome.written) +
                             u" articoli dell'ordine sono stati messi nel carrello"_s;
    if (!outcome.refused.isEmpty())
        text += u"\r\rNon sono stati messi nel carrello:\r"_s + outcome.refused.join(u'\r');
    return text;
}

QCoro::Task<void> OrderHistory::Open(qint64 idCliente, int documentsPerPage) {
    m_documentsPerPage = documentsPerPage;
    // The old documents are cleared and currentPage stays 0 until a page has been read.
    m_page.documents.clear();
    co_await OpenQueryAsync(m_qDep, OrderHistoryStatements::CountStatement(idCliente));
    m_page.documentCount = static_cast<qint32>(m_qDep.asInteger(u"Ordini"_s));
    m_page.pageCount = ArticleQuery::PageCountOf(m_page.documentCount, documentsPerPage);
    m_page.currentPage = 0;
    // A customer without orders has no page to read.
    if (m_page.pageCount > 0)
        co_await showPage(idCliente, 1);
}

QCoro::Task<void> OrderHistory::FirstPage(qint64 idCliente) {
    // The task is passed through without awaiting, so the caller awaits showPage itself.
    return showPage(idCliente, 1);
}

QCoro::Task<void> OrderHistory::PriorPage(qint64 idCliente) {
    if (m_page.hasPriorPage())
        co_await showPage(idCliente, static_cast<quint16>(m_page.currentPage - 1));
}

QCoro::Task<void> OrderHistory::NextPage(qint64 idCliente) {
    if (m_page.hasNextPage())
        co_await showPage(idCliente, static_cast<quint16>(m_page.currentPage + 1));
}

QCoro::Task<void> OrderHistory::LastPage(qint64 idCliente) {
    return showPage(idCliente, m_page.pageCount);
}

QCoro::Task<void> OrderHistory::showPage(qint64 idCliente, quint16 page) {
    // This guard covers an empty history, where pageCount is 0, as well as moves past either end.
    if (page < 1 || page > m_page.pageCount)
        co_return;
    co_await OpenQueryAsync(
        m_qDep, OrderHistoryStatements::PageStatement(idCliente, m_documentsPerPage, page));
    QList<PastOrder> documents;
    for (m_qDep.first(); !m_qDep.eof(); m_qDep.next()) {
        PastOrder order;
        order.id = m_qDep.asInteger(u"ID"_s);
        order.number = static_cast<qint32>(m_qDep.asInteger(u"NumDoc"_s));
        order.series = m_qDep.value(u"SerieDoc"_s).toString();
        order.date = m_qDep.value(u"DataDoc"_s).toDate();
        order.deliveryDate = m_qDep.value(u"Ordine_DataConsegna"_s).toDate();
        order.idAgente = m_qDep.asInteger(u"IdAgente"_s);
        order.agentName = m_qDep.value(u"NomeAgente"_s).toString();
        order.rows = static_cast<qint32>(m_qDep.asInteger(u"Righe"_s));
        order.total = m_qDep.asFloat(u"Imponibile"_s);
        order.totalWithVat = m_qDep.asFloat(u"Ivato"_s);
        documents.append(order);
    }
    // The documents and the current page are replaced together, once the whole page has been read.
    m_page.documents = documents;
    m_page.currentPage = page;
}

QCoro::Task<QList<PastOrderRow>> OrderHistory::Rows(qint64 idCliente, qint64 documentId) {
    QList<PastOrderRow> rows;
    const bool found = co_await OpenQueryAsync(
        m_qDep, OrderHistoryStatements::RowsStatement(idCliente, documentId));
    // The list is empty when the document is missing or belongs to another customer.
    if (!found)
        co_return rows;
    for (m_qDep.first(); !m_qDep.eof(); m_qDep.next()) {
        PastOrderRow row;
        row.id = m_qDep.asInteger(u"ID"_s);
        row.position = static_cast<qint32>(m_qDep.asInteger(u"Pos"_s));
        row.idArtDep = m_qDep.asInteger(u"IdArticolo"_s);
        row.description = m_qDep.value(u"Descrizione"_s).toString();
        row.quantity = m_qDep.asFloat(u"Quantita"_s);
        row.unitPrice = m_qDep.asFloat(u"ImportoUnitInput"_s);
        // Omaggio is text, compared against the true flag; a null compares false, so the row
        // counts as charged.
        row.freeGift = m_qDep.value(u"Omaggio"_s).toString() == BoolToSqlFlag(true);
        row.amount = LineAmount(row.quantity, row.unitPrice, row.freeGift);
        rows.append(row);
    }
    co_return rows;
}

QCoro::Task<ReorderOutcome> OrderHistory::Reorder(qint64 idCliente, qint64 documentId,
                                                  CartEntry& cart, qint64 idCliLib) {
    QList<PastOrderRow> rows = co_await Rows(idCliente, documentId);
    co_return co_await reorder(std::move(rows), cart, idCliLib);
}

QCoro::Task<ReorderOutcome> OrderHistory::ReorderRows(qint64 idCliente, qint64 documentId,
                                                      QList<qint64> rowIds, CartEntry& cart,
                                                      qint64 idCliLib) {
    QList<PastOrderRow> chosen = co_await Rows(idCliente, documentId);
    // IDs that are not rows of this document are ignored.
    chosen.removeIf([&rowIds](const PastOrderRow& row) { return !rowIds.contains(row.id); });
    co_return co_await reorder(std::move(chosen), cart, idCliLib);
}

QCoro::Task<QList<qint64>> OrderHistory::RegularArticles(qint64 idCliente, QDate today) {
    QList<qint64> articles;
    co_await OpenQueryAsync(m_qDep, OrderHistoryStatements::RegularArticlesStatement(
                                        idCliente, today.addMonths(-12), kRegularArticles));
    for (m_qDep.first(); !m_qDep.eof(); m_qDep.next())
        articles.append(m_qDep.asInteger(u"IdArticolo"_s));
    co_return articles;
}

QCoro::Task<ReorderOutcome> OrderHistory::reorder(QList<PastOrderRow> rows, CartEntry& cart,
                                                  qint64 idCliLib) {
    // The cart holds one row per article: an article on several rows goes in with their sum, at
    // the place of its first row.
    QList<PastOrderRow> articles;
    // For example, rows A 2, B 1, A 3 become A 5 and B 1. A keeps the description of its first
    // row. Negative rows lower the sum before the check below.
    for (const PastOrderRow& row : rows) {
        const auto same = std::find_if(articles.begin(), articles.end(), [&row](const auto& a) {
            return a.idArtDep == row.idArtDep;
        });
        if (same == articles.end())
            articles.append(row);
        else
            same->quantity += row.quantity;
    }

    ReorderOutcome outcome;
    for (const PastOrderRow& article : articles) {
        // Rows at 0 or below order nothing: the order itself left them out.
        if (!(article.quantity > 0.0))
            continue;
        const auto refuse = [&outcome, &article](const QString& reason) {
            outcome.refused.append(u"ID Dep. "_s + QString::number(article.idArtDep) + u" "_s +
                                   article.description + u": "_s + reason);
        };
        // The check runs on the summed quantity, so halves on two rows that add up to a whole
        // number pass.
        if (article.quantity != std::floor(article.quantity)) {
            refuse(QuantityRules::kNotAWholeNumber);
            continue;
        }
        // Beyond the ceiling the number is refused before it is turned into a whole one.
        if (article.quantity > QuantityRules::kMaxQuantity) {
            refuse(QuantityRules::TooManyWarning());
            continue;
        }
        const auto quantity = static_cast<qint64>(article.quantity);
        const bool found = co_await OpenQueryAsync(
            m_qSrv, OrderHistoryStatements::CatalogueArticle(article.idArtDep));
        // An article missing from ArtGen is refused and the remaining articles go on.
        if (!found) {
            refuse(kNoLongerInCatalogue);
            continue;
        }
        // An empty warning means the quantity is accepted.
        const QString warning = QuantityRules::Warning(m_qSrv.value(u"QMinAcq"_s), quantity);
        if (!warning.isEmpty()) {
            refuse(warning);
            continue;
        }
        // Writes are awaited one at a time, so written counts only the articles actually put in
        // the cart.
        co_await cart.WriteQuantity(idCliLib, article.idArtDep, quantity);
        ++outcome.written;
    }
    co_return outcome;
}
