#pragma once

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class CartEntry;
class CentralQuery;
class DepotQuery;

// One order document of the shop's causale, as the history lists it.
struct PastOrder {
    qint64 id = 0;
    qint32 number = 0;
    QString series;
    QDate date;
    QDate deliveryDate;
    qint64 idAgente = 0; // 0 for the customer's own order
    QString agentName;
    qint32 rows = 0;
    // What the order is worth, free gifts left out: before VAT and with it.
    double total = 0.0;
    double totalWithVat = 0.0;
};

// One row of an order document.
struct PastOrderRow {
    qint64 id = 0;
    qint32 position = 0;
    qint64 idArtDep = 0;
    QString description;
    double quantity = 0.0;
    double unitPrice = 0.0; // before VAT
    bool freeGift = false;
    // What the row is worth before VAT, as the order's value counts it: quantity × unit price, 0
    // for a free gift.
    double amount = 0.0;
};

// A page of the order history: its documents, newest first, and where it stands among the
// pages of the customer's orders.
struct OrderHistoryPage {
    QList<PastOrder> documents;
    qint32 documentCount = 0;
    quint16 currentPage = 0;
    quint16 pageCount = 0;
    bool hasPriorPage() const noexcept { return currentPage > 1; }
    bool hasNextPage() const noexcept { return currentPage < pageCount; }
};

// The number of a document as the history and every notice write it: the series, a slash and
// the number ("W/1"); the number alone without a series; empty for a document without number.
QString OrderNumberText(qint32 number, const QString& series);

// What "Ordina di nuovo" did: how many articles went into the cart, and a line for each one that
// did not, with the reason.
struct ReorderOutcome {
    int written = 0;
    QStringList refused;
};

// The one notice that tells the user what the re-order did.
QString ReorderNoticeText(const ReorderOutcome& outcome);
inline const QString kNoLongerInCatalogue = QStringLiteral("non è più nel catalogo");

// The statements of the order history: the customer's order documents on the depot database,
// newest first and a page at a time, their rows, and the catalogue row of an article on the
// central database. Line breaks inside them are single carriage returns.
namespace OrderHistoryStatements {
QString CountStatement(qint64 idCliente);
QString PageStatement(qint64 idCliente, int documentsPerPage, int page);
// The rows of the document, only when it is an order of that customer.
QString RowsStatement(qint64 idCliente, qint64 documentId);
QString CatalogueArticle(qint64 idArtDep);
// The `limit` articles the customer ordered most since `since`, the most ordered first: by the
// number of orders that hold them, then by the quantity ordered. Free gifts were not ordered.
QString RegularArticlesStatement(qint64 idCliente, QDate since, int limit);
} // namespace OrderHistoryStatements

inline const QString kNoRegularArticles =
    QStringLiteral("Nessun articolo ordinato negli ultimi dodici mesi");

// The order history of a customer, given at every read: the order documents the shop wrote for
// them (by the customer or by an agent for them), read from the depot a page at a time, the rows
// of one of them, and the re-order of a document's rows into the server cart. Reads only,
// through the statement functions: a failed statement is shown and ends the action with
// SilentAbort. Every read is a coroutine that completes once the server has answered; the
// customer and the document are taken by value, and `cart` must outlive the re-order.
class OrderHistory {
public:
    static constexpr int kDocumentsPerPage = 20;

    // Reads the depot with `qDep` and the catalogue with `qSrv`.
    OrderHistory(DepotQuery& qDep, CentralQuery& qSrv) : m_qDep(qDep), m_qSrv(qSrv) {}

    // Counts the orders of customer `idCliente` and reads the first page of them.
    QCoro::Task<void> Open(qint64 idCliente, int documentsPerPage = kDocumentsPerPage);
    // The page read last.
    const OrderHistoryPage& Page() const noexcept { return m_page; }
    // The page moves read the page they go to among the orders of customer `idCliente`, the one
    // opened; a page that cannot be read leaves the one shown.
    QCoro::Task<void> FirstPage(qint64 idCliente);
    QCoro::Task<void> PriorPage(qint64 idCliente);
    QCoro::Task<void> NextPage(qint64 idCliente);
    QCoro::Task<void> LastPage(qint64 idCliente);

    // The rows of document `documentId` in their order; none when it is no order of customer
    // `idCliente`.
    QCoro::Task<QList<PastOrderRow>> Rows(qint64 idCliente, qint64 documentId);

    // The rows of document `documentId` of customer `idCliente` into the cart of `idCliLib` with
    // `cart`, as quantities typed in the grid go there: the article must still be in the
    // catalogue and the quantity rules must accept the quantity, which then replaces the one in
    // the cart. An article on several rows goes in once with their sum. Rows refused are left out
    // and named in the outcome; nothing is shown here.
    QCoro::Task<ReorderOutcome> Reorder(qint64 idCliente, qint64 documentId, CartEntry& cart,
                                        qint64 idCliLib);
    // The same for the rows of the document whose IDs are `rowIds`, not for the others.
    QCoro::Task<ReorderOutcome> ReorderRows(qint64 idCliente, qint64 documentId,
                                            QList<qint64> rowIds, CartEntry& cart, qint64 idCliLib);

    // The regular articles of customer `idCliente`: the depot numbers of the articles ordered
    // most in the twelve months up to `today`, the most ordered first, at most kRegularArticles.
    static constexpr int kRegularArticles = 100;
    QCoro::Task<QList<qint64>> RegularArticles(qint64 idCliente, QDate today);

private:
    QCoro::Task<void> showPage(qint64 idCliente, quint16 page);
    QCoro::Task<ReorderOutcome> reorder(QList<PastOrderRow> rows, CartEntry& cart, qint64 idCliLib);

    DepotQuery& m_qDep;
    CentralQuery& m_qSrv;
    int m_documentsPerPage = kDocumentsPerPage;
    OrderHistoryPage m_page;
};
