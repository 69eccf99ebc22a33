#include "ShopConnections.h"
#include "cart/CartReview.h"
#include "cart/CartSummary.h"
#include "cart/MoneyText.h"
#include "cart/OrderHistory.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleSearch.h"
#include "data/Statements.h"
#include "support/Await.h"
#include "support/RecordedNotices.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The document as the depot holds it once the real submission has written it, read as the
// history and the confirmation read it.
struct Document {
    double taxable = 0.0;
    double total = 0.0;
    QList<PastOrderRow> rows;
};

const QLocale kItalian(QLocale::Italian, QLocale::Italy);

QString money(double amount) {
    return MoneyText(amount, kItalian);
}

} // namespace

// What the cart panel and the review show against what the order stores: a price with four
// decimals, a quantity break, a free gift and a quantity changed in the review, on a real server
// with the real submission.
class tst_CartSummary : public QObject {
    Q_OBJECT

    static constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit
    static constexpr qint64 kCustomer = 1001;

    std::unique_ptr<CartServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ShopConnections> m_shop;
    std::unique_ptr<CartReview> m_review;
    // IdArtDep and ArtGen.ID of three articles, in the order the cart lists them.
    QList<qint64> m_articles;
    QList<qint64> m_ids;

    // A cart of 5 of the first article, 12 of the second (its break starts at 10) and 6 of the
    // third; an article at 0, one below 0 and another customer's row that are no part of it.
    void fillCart() {
        m_server->central(u"DELETE FROM CliLib_CarrelloArt"_s);
        const QList<std::pair<qint64, int>> rows{
            {kCartOwner, 5}, {kCartOwner, 12}, {kCartOwner, 6}, {kCartOwner, 0}, {kCartOwner, -2}};
        for (qsizetype i = 0; i < rows.size(); ++i)
            m_server->central(
                u"INSERT INTO CliLib_CarrelloArt VALUES(%1, %2, %3)"_s.arg(rows[i].first)
                    .arg(m_articles[i])
                    .arg(rows[i].second));
        m_server->central(
            u"INSERT INTO CliLib_CarrelloArt VALUES(999999, %1, 40)"_s.arg(m_articles[0]));
    }

    double priceFor(qint64 id, int quantity) {
        return m_server
            ->central(
                u"SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(%1, 1001, %2)"_s.arg(id)
                    .arg(quantity))
            .asFloat(u"PrezzoVendita"_s);
    }

    // The first press: the cart listing into the review.
    void beginReview() {
        ArticleSearch search(m_shop->QSrv, m_shop->QArtGen, m_shop->QSide);
        search.SetCartMode(true);
        Await(search.OpenPage(100, kCustomer, kCartOwner));
        QVERIFY(m_review->Begin(m_shop->QArtGen));
    }

    // The second press, and the document it wrote.
    Document submit() {
        OrderSubmission order(m_shop->notices, *m_shop, m_folder->filePath(u"shop.Carrello"_s));
        const OrderSubmission::Run run = order.Begin();
        const SubmittedOrder sent =
            Await(order.Submit(run, *m_review, {kCustomer, 0, kCartOwner}, QDate(2026, 12, 14)));
        OrderHistory history(m_shop->QDep, m_shop->QSrv);
        Await(history.Open(kCustomer));
        for (const PastOrder& past : history.Page().documents) {
            if (past.id == sent.documentId)
                return {past.total, past.totalWithVat, Await(history.Rows(kCustomer, past.id))};
        }
        qFatal("the order is not in the history");
    }

    // Every figure shown equals the document's to the cent, line by line and in all.
    static void compare(const CartSummary& shown, const Document& stored) {
        QCOMPARE(shown.lines.size(), stored.rows.size());
        for (qsizetype i = 0; i < shown.lines.size(); ++i) {
            const CartSummaryLine& line = shown.lines[i];
            const PastOrderRow& row = stored.rows[i];
            QCOMPARE(line.idArtDep, row.idArtDep);
            QCOMPARE(static_cast<double>(line.quantity), row.quantity);
            QCOMPARE(line.unitPrice, row.unitPrice);
            QCOMPARE(line.freeGift, row.freeGift);
            QCOMPARE(money(line.amount),
                     money(LineAmount(row.quantity, row.unitPrice, row.freeGift)));
        }
        QCOMPARE(money(shown.taxable), money(stored.taxable));
        QCOMPARE(money(shown.total), money(stored.total));
        QCOMPARE(money(shown.vat), money(stored.total - stored.taxable));
        QVERIFY(std::abs(shown.total - stored.total) < 1e-9);
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<CartServer>(30);
        const DataSet first = m_server->central(
            u"SELECT FIRST 5 IdArtDep, ID FROM ArtGen ORDER BY Descrizione, ArtGen.ID"_s);
        for (qsizetype r = 0; r < first.recordCount(); ++r) {
            m_articles << first.row(r).at(0).toLongLong();
            m_ids << first.row(r).at(1).toLongLong();
        }
        // Prices of four decimals after the customer's discount: 1.1419, 2.6979 from 10 on
        // (3.0833 below), 0.9249; three VAT rates, the same on both servers.
        m_server->central(u"UPDATE ArtGen SET QMinAcq=0"_s);
        m_server->central(u"DELETE FROM ArtGenScaglioni"_s);
        m_server->central(u"DELETE FROM ClientiSconti WHERE IdCliente=1001"_s);
        m_server->central(u"INSERT INTO ClientiSconti VALUES(1001, 7.5)"_s);
        const QList<std::pair<QString, int>> prices{
            {u"1.2345"_s, 22}, {u"3.3333"_s, 10}, {u"0.9999"_s, 4}};
        for (qsizetype i = 0; i < prices.size(); ++i) {
            m_server->central(u"UPDATE ArtGen SET PrezzoListino=%1, AliquotaIVA=%2 WHERE ID=%3"_s
                                  .arg(prices[i].first)
                                  .arg(prices[i].second)
                                  .arg(m_ids[i]));
            m_server->depot(
                u"UPDATE Articoli SET AliquotaIVA=%1 WHERE ID=%2"_s.arg(prices[i].second)
                    .arg(m_articles[i]));
        }
        m_server->central(u"INSERT INTO ArtGenScaglioni VALUES(%1, 10, 12.5)"_s.arg(m_ids[1]));
    }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        m_shop = std::make_unique<ShopConnections>(*m_server);
        m_shop->QArtGen.setFieldDefs(QArtGenFieldDefs());
        m_review = std::make_unique<CartReview>(m_shop->notices, m_shop->MDArtGen, m_shop->QSrv);
        fillCart();
    }

    void cleanup() {
        m_review.reset();
        m_shop.reset();
        m_folder.reset();
    }

    // The panel's cart: the customer's rows above 0 at the price of their quantity, break
    // included, adding up to what the order then stores, where the prices rounded to the cents
    // they used to be shown with would not.
    void cartAgainstDocument() {
        const CartSummary cart = Await(ReadCartSummary(m_shop->QSrv, kCustomer));
        QCOMPARE(cart.lines.size(), 3);
        QCOMPARE(cart.pieces, 23);
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(cart.lines[i].idArtDep, m_articles[i]);
        QCOMPARE(cart.lines[0].unitPrice, 1.1419);
        QCOMPARE(UnitPriceText(cart.lines[0].unitPrice, kItalian), u"1,1419\u00A0€"_s);
        QCOMPARE(cart.lines[1].unitPrice, priceFor(m_ids[1], 12));
        QVERIFY(cart.lines[1].unitPrice < priceFor(m_ids[1], 9));

        double centsTaxable = 0.0;
        double centsTotal = 0.0;
        for (const CartSummaryLine& line : cart.lines) {
            const double shownPrice = std::round(line.unitPrice * 100.0) / 100.0;
            centsTaxable += shownPrice * static_cast<double>(line.quantity);
            centsTotal +=
                shownPrice * static_cast<double>(line.quantity) * (1.0 + line.vatRate / 100.0);
        }

        beginReview();
        // Nothing changed in the review: it shows what the panel showed.
        const CartSummary review = m_review->Summary();
        QCOMPARE(review.lines.size(), cart.lines.size());
        QCOMPARE(money(review.total), money(cart.total));
        const Document stored = submit();
        compare(cart, stored);
        QCOMPARE(money(cart.taxable), u"43,63\u00A0€"_s);
        QCOMPARE(money(cart.total), u"48,35\u00A0€"_s);
        QVERIFY(money(centsTaxable) != money(stored.taxable));
        QVERIFY(money(centsTotal) != money(stored.total));
    }

    // In the review the second article goes down to 8, below its break, and the third is ticked
    // as a free gift: the figures follow at once and are those of the document.
    void reviewAgainstDocument() {
        beginReview();
        QList<double> totals;
        const double before = m_review->Total();

        QVERIFY(Await(m_review->SetQuantity(1, 8, kCustomer)));
        totals << m_review->Total();
        QCOMPARE(m_review->Summary().lines[1].unitPrice, priceFor(m_ids[1], 8));
        DataSet& table = m_shop->MDArtGen;
        table.setRecNo(2);
        table.edit();
        table.setValue(u"Omaggio"_s, true);
        QVERIFY(Await(m_review->KeepRow(kCustomer)));
        totals << m_review->Total();

        const CartSummary review = m_review->Summary();
        QCOMPARE(totals.size(), 2);
        QCOMPARE(totals.last(), review.total);
        QVERIFY(review.total < before);
        // The gift is delivered: its pieces count, its money does not.
        QCOMPARE(review.pieces, 19);
        QVERIFY(review.lines[2].freeGift);
        QCOMPARE(review.lines[2].amount, 0.0);
        QCOMPARE(review.taxable, review.lines[0].amount + review.lines[1].amount);

        const Document stored = submit();
        compare(review, stored);
        QVERIFY(stored.rows[2].freeGift);
    }

    // A cart row of an article the server no longer has counts in no figure and is not left out:
    // the summary keeps it apart with its quantity (not a row of it at 0, nor another owner's),
    // the review shows it apart until it is taken out, and the order leaves it in the cart.
    void unavailableRowsApart() {
        const CartSummary before = Await(ReadCartSummary(m_shop->QSrv, kCustomer));
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, 987654, 5)"_s);
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, 987655, 0)"_s);
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(999999, 987656, 4)"_s);
        const CartSummary cart = Await(ReadCartSummary(m_shop->QSrv, kCustomer));
        QCOMPARE(cart.lines.size(), 3);
        QCOMPARE(cart.pieces, before.pieces);
        QCOMPARE(money(cart.total), money(before.total));
        QCOMPARE(cart.unavailable.size(), 1);
        QCOMPARE(cart.unavailable[0].idArtDep, 987654);
        QCOMPARE(cart.unavailable[0].quantity, 5);
        Await(OpenQueryAsync(m_shop->QSrv, UnavailableLinesStatement(kCustomer)));
        const QList<CartSummaryLine> apart = UnavailableLines(m_shop->QSrv);
        QCOMPARE(apart.size(), 1);
        QCOMPARE(apart[0].idArtDep, 987654);
        QCOMPARE(apart[0].quantity, 5);

        beginReview();
        m_review->SetUnavailable(apart);
        QCOMPARE(m_review->Summary().lines.size(), 3);
        QCOMPARE(m_review->Summary().unavailable.size(), 1);
        // Taken out of the cart during the review, it is shown no more.
        m_review->TakenOut(987654);
        QVERIFY(m_review->Summary().unavailable.isEmpty());
        const Document stored = submit();
        QCOMPARE(stored.rows.size(), 3);
        const DataSet left = m_server->central(
            u"SELECT Quantita FROM CliLib_CarrelloArt WHERE IdCliLib=5001 AND IdArtDep=987654"_s);
        QCOMPARE(left.recordCount(), 1);
        QCOMPARE(left.asInteger(u"Quantita"_s), 5);
    }

    void unitPriceText_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << u"3,00\u00A0€"_s;
        QTest::newRow("cents") << 12.5 << u"12,50\u00A0€"_s;
        QTest::newRow("four decimals") << 1.2345 << u"1,2345\u00A0€"_s;
        QTest::newRow("five decimals") << 0.99999 << u"0,99999\u00A0€"_s;
        QTest::newRow("beyond what is stored") << 1.234567 << u"1,23457\u00A0€"_s;
        QTest::newRow("thousands") << 1234.1 << u"1.234,10\u00A0€"_s;
    }
    void unitPriceText() {
        QFETCH(double, price);
        QFETCH(QString, text);
        QCOMPARE(UnitPriceText(StoredUnitPrice(price), kItalian), text);
    }

    // Lines at 0 or below order nothing; a gift is pieces without money; prices count as stored.
    void summaryOfLines() {
        const CartSummary summary = SummaryOf({
            {1, u"A"_s, 3, 1.234567, 22.0, false},
            {2, u"B"_s, 0, 5.0, 22.0, false},
            {3, u"C"_s, -4, 5.0, 22.0, false},
            {4, u"D"_s, 2, 7.0, 10.0, true},
        });
        QCOMPARE(summary.lines.size(), 2);
        QCOMPARE(summary.pieces, 5);
        QCOMPARE(summary.lines[0].unitPrice, 1.23457);
        QCOMPARE(summary.lines[0].amount, 3 * 1.23457);
        QCOMPARE(summary.lines[1].amount, 0.0);
        QCOMPARE(summary.taxable, 3 * 1.23457);
        QCOMPARE(summary.total, 3 * 1.23457 * 1.22);
        QCOMPARE(summary.vat, summary.total - summary.taxable);
    }
};

QTEST_GUILESS_MAIN(tst_CartSummary)
#include "tst_cartsummary.moc"
