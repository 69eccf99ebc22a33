#include "EmbeddedShop.h"
#include "cart/CartSummary.h"
#include "cart/MoneyText.h"
#include "cart/OrderConfirmation.h"
#include "cart/OrderHistory.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "data/TIni.h"
#include "shop/ShopSession.h"
#include "support/Await.h"
#include "support/KitDatabases.h"
#include "support/RecordedNotices.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the main window: answers the search dialog with the test's articles, or cancels
// it, confirms the proposed delivery date plus one day, and keeps what it was asked to show.
class HistoryView : public ShopView {
public:
    // The session's notices and what it offers to the clipboard.
    RecordedNotices notices;
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        return notices.notify(kind, std::move(text));
    }
    void copyForUser(const QString& text) override { notices.copyForUser(text); }

    void render(const ShopState& state, ShopState::Parts /*changed*/) override { shown = state; }
    void showWait(const QString& message) override { waits << message; }
    void closeWait() override {}
    QCoro::Task<bool> askSearch(SearchCriteria& criteria, QString& searchOrder,
                                SearchShown /*shown*/) override {
        if (!searching)
            co_return false;
        criteria.descrizione = u"ZZSTORICO"_s;
        searchOrder = u"DESCRIZIONE"_s;
        co_return true;
    }
    QCoro::Task<bool> askQuantity(qint32& /*quantity*/) override { co_return false; }
    QCoro::Task<bool> askDeliveryDate(QDate& date) override {
        date = date.addDays(1);
        delivery = date;
        co_return true;
    }
    void emptyIdBoxes(bool /*customer*/, bool /*agent*/) override {}
    void focusCustomer() override {}
    void focusArticles() override {}
    // The test's settings name the servers: the dialog is never asked for.
    QCoro::Task<bool> askServerSettings() override { co_return false; }

    ShopState shown;
    QStringList waits;
    bool searching = true;
    QDate delivery;
};

const Credentials kCustomer{u"1001"_s, {}, u"demo"_s};
const Credentials kAgent{u"1001"_s, u"501"_s, u"agente"_s};
const Credentials kOtherCustomer{u"1002"_s, {}, u"demo"_s};

// An order sent in initTestCase: what went in, and what the session showed of it.
struct SentOrder {
    qint64 documentId = 0;
    QList<qint64> articles;
    QList<qint64> quantities;
    QString reviewTotal; // the total label of the review
    QDate delivery;
    bool byAgent = false;
    bool firstIsGift = false;
};

} // namespace

// The order history and "Ordina di nuovo" through the shop session, on the kit's databases on
// the embedded engine, with orders sent by the session itself.
class tst_OrderHistory : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    KitDatabases m_kit;
    std::unique_ptr<TIni> m_settings;
    HistoryView m_view;
    std::unique_ptr<ShopSession> m_session;
    QList<qint64> m_articles; // IdArtDep of the test's articles, in the search's order
    QList<SentOrder> m_sent;  // oldest first

    DataSet central(const QString& sql) { return EmbeddedCentralRows(m_kit, sql); }

    void depotWrite(const QString& sql) {
        DepotDatabase database;
        database.setParams({m_kit.depot, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        Await(database.executeAsync(sql));
        Await(database.commitAsync());
        database.close();
    }

    void newSession() {
        m_view = HistoryView();
        m_session = std::make_unique<ShopSession>(ShopPlaces::InFolder(
            *m_settings, m_data.path() + u'/', m_data.filePath(u"ordini.Carrello"_s)));
        m_session->setView(&m_view);
        QVERIFY(Await(m_session->start()));
    }

    // The cart of customer 1001: IdArtDep → quantity, rows above 0 only.
    std::map<qint64, qint64> storedCart() {
        std::map<qint64, qint64> cart;
        const DataSet rows = central(
            u"SELECT IdArtDep, Quantita FROM CliLib_CarrelloArt WHERE IdCliLib=5001 AND Quantita>0"_s);
        for (qsizetype r = 0; r < rows.recordCount(); ++r)
            cart[rows.row(r).at(0).toLongLong()] = rows.row(r).at(1).toLongLong();
        return cart;
    }

    // Sends `order` the way the user does: the search, the cart, the review (with the first row
    // marked as a free gift when asked) and the second press.
    void send(SentOrder& order) {
        const Credentials& who = order.byAgent ? kAgent : kCustomer;
        central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
        for (qsizetype i = 0; i < order.articles.size(); ++i)
            central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, %2)"_s.arg(order.articles[i])
                        .arg(order.quantities[i]));
        RecordedNotices& notices = m_view.notices.cleared();
        m_view.searching = true;
        Await(m_session->search(who));
        Await(m_session->confirmCart(who));
        QVERIFY(m_session->model().reviewMode());
        if (order.firstIsGift) {
            ArticleTableModel& model = m_session->model();
            QVERIFY(
                model.setData(model.index(0, ArticleTableModel::indexOf(ArticleColumn::Omaggio)),
                              Qt::Checked, Qt::CheckStateRole));
        }
        order.reviewTotal = m_view.shown.totalText;
        m_view.searching = false;
        Await(m_session->confirmCart(who));
        QVERIFY(notices.texts(NoticeKind::Info).last().startsWith(u"Ordine confermato: n. "_s));
        order.delivery = m_view.delivery;
        const DataSet last = depotRows(u"SELECT MAX(ID) AS ID FROM TDoc"_s);
        order.documentId = last.asInteger(u"ID"_s);
    }

    DataSet depotRows(const QString& sql) {
        DepotDatabase database;
        database.setParams({m_kit.depot, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet rows;
        Await(database.openAsync(sql, rows));
        database.close();
        return rows;
    }

private Q_SLOTS:
    void initTestCase() {
        m_kit = KitDatabases::createEmbedded(m_data.path(), 40);
        m_settings = EmbeddedShopSettings(m_kit, m_data.filePath(u"shop.Ini"_s));
        // The kit's past orders are not the session's: the history starts empty, and the year's
        // series starts again with the session's first order.
        depotWrite(u"DELETE FROM TDoc"_s);
        depotWrite(u"DELETE FROM SerieDocumenti"_s);
        central(u"UPDATE ArtGen SET Descrizione='ZZSTORICO', QMinAcq=0 WHERE ID <= 6"_s);
        const DataSet articles =
            central(u"SELECT IdArtDep FROM ArtGen WHERE ID <= 6 ORDER BY Descrizione, ID"_s);
        for (qsizetype r = 0; r < articles.recordCount(); ++r)
            m_articles << articles.row(r).at(0).toLongLong();
        QCOMPARE(m_articles.size(), 6);

        newSession();
        m_sent = {
            {0, {m_articles[0], m_articles[1]}, {2, 3}, {}, {}, false, false},
            {0, {m_articles[2]}, {4}, {}, {}, true, false},
            {0, {m_articles[3], m_articles[4], m_articles[5]}, {1, 5, 2}, {}, {}, true, true},
        };
        for (SentOrder& order : m_sent) {
            send(order);
            if (QTest::currentTestFailed())
                return;
        }
        m_session->close();
        m_session.reset();
    }

    void init() {
        newSession();
        central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
    }

    void cleanup() {
        m_session->close();
        m_session.reset();
    }

    // The customer's orders as the session sent them, newest first, two to a page, with their
    // numbers, dates, agent, rows and totals.
    void listsTheSentOrdersNewestFirst() {
        RecordedNotices& notices = m_view.notices.cleared();
        QVERIFY(Await(m_session->openHistory(kCustomer, 2)));
        QVERIFY(notices.notices.isEmpty());
        QVERIFY(m_view.waits.contains(u"Lettura degli ordini inviati"_s));
        using Move = ShopSession::HistoryMove;
        OrderHistoryPage page = m_session->historyPage();
        QCOMPARE(page.documentCount, 3);
        QCOMPARE(page.pageCount, quint16(2));
        QCOMPARE(page.currentPage, quint16(1));
        QVERIFY(!page.hasPriorPage());
        QVERIFY(page.hasNextPage());

        QList<qint64> shown;
        for (const PastOrder& order : page.documents)
            shown << order.id;
        page = Await(m_session->moveHistory(Move::Next));
        QCOMPARE(page.currentPage, quint16(2));
        QVERIFY(!page.hasNextPage());
        for (const PastOrder& order : page.documents)
            shown << order.id;
        QCOMPARE(shown,
                 (QList<qint64>{m_sent[2].documentId, m_sent[1].documentId, m_sent[0].documentId}));

        // The oldest: the customer's own, numbered first in the year's series.
        const PastOrder oldest = page.documents.at(0);
        QCOMPARE(oldest.number, 1);
        QCOMPARE(oldest.series, u"W"_s);
        QCOMPARE(oldest.date, QDate::currentDate());
        QCOMPARE(oldest.deliveryDate, m_sent[0].delivery);
        QCOMPARE(oldest.idAgente, qint64(0));
        QVERIFY(oldest.agentName.isEmpty());
        QCOMPARE(oldest.rows, 2);
        // The same total, with VAT, as the review showed before it was sent.
        QCOMPARE(TotalLabelText(oldest.totalWithVat), m_sent[0].reviewTotal);
        QVERIFY(oldest.total > 0.0 && oldest.total <= oldest.totalWithVat);

        QCOMPARE(Await(m_session->moveHistory(Move::Prior)).documents.at(0).number, 3);
        QCOMPARE(Await(m_session->moveHistory(Move::Last)).documents.size(), 1);
        page = Await(m_session->moveHistory(Move::First));
        QCOMPARE(page.documents.size(), 2);
        // The agent's orders name the agent.
        QCOMPARE(page.documents.at(1).idAgente, qint64(501));
        QVERIFY(!page.documents.at(1).agentName.isEmpty());
        QCOMPARE(TotalLabelText(page.documents.at(1).totalWithVat), m_sent[1].reviewTotal);
        // The page the history window opens on is the one moved to last.
        QCOMPARE(m_session->historyPage().currentPage, quint16(1));
    }

    // The session runs one operation at a time: while a page of the history is read, a second
    // press of the next page, and every other history operation, completes at once and does
    // nothing; the read goes on to the page it was asked for.
    void oneHistoryOperationAtATime_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("next page") << u"next page"_s;
        QTest::newRow("rows") << u"rows"_s;
        QTest::newRow("order again") << u"order again"_s;
        QTest::newRow("chosen rows") << u"chosen rows"_s;
        QTest::newRow("confirmation") << u"confirmation"_s;
        QTest::newRow("open") << u"open"_s;
    }
    void oneHistoryOperationAtATime() {
        QFETCH(QString, second);
        QVERIFY(Await(m_session->openHistory(kCustomer, 1)));
        QCOMPARE(m_session->historyPage().pageCount, quint16(3));
        const qint64 oldest = m_sent[0].documentId;
        QList<qint64> oldestRows;
        for (const PastOrderRow& row : Await(m_session->historyRows(oldest)))
            oldestRows << row.id;
        QCOMPARE(oldestRows.size(), 2);
        RecordedNotices& notices = m_view.notices.cleared();
        QCoro::Task<OrderHistoryPage> reading =
            m_session->moveHistory(ShopSession::HistoryMove::Next);
        // A read whose answer came back before the press returned leaves nothing to overlap: back
        // to the first page, and the press again.
        for (int tries = 0; reading.isReady() && tries < 20; ++tries) {
            Await(std::move(reading));
            Await(m_session->moveHistory(ShopSession::HistoryMove::First));
            reading = m_session->moveHistory(ShopSession::HistoryMove::Next);
        }
        QVERIFY(!reading.isReady());
        // Started now, the second operation must be over before the read has ended.
        const auto refusedAtOnce = [](auto task) {
            const bool ready = task.isReady();
            return std::pair(ready, Await(std::move(task)));
        };
        if (second == u"next page"_s) {
            const auto [ready, page] =
                refusedAtOnce(m_session->moveHistory(ShopSession::HistoryMove::Next));
            QVERIFY(ready);
            QCOMPARE(page.currentPage, quint16(1));
        } else if (second == u"rows"_s) {
            const auto [ready, rows] = refusedAtOnce(m_session->historyRows(oldest));
            QVERIFY(ready);
            QVERIFY(rows.isEmpty());
        } else if (second == u"order again"_s) {
            const auto [ready, outcome] = refusedAtOnce(m_session->reorder(oldest));
            QVERIFY(ready);
            QCOMPARE(outcome.written, 0);
        } else if (second == u"chosen rows"_s) {
            const auto [ready, outcome] = refusedAtOnce(m_session->reorderRows(oldest, oldestRows));
            QVERIFY(ready);
            QCOMPARE(outcome.written, 0);
        } else if (second == u"confirmation"_s) {
            const auto [ready, confirmation] = refusedAtOnce(m_session->confirmationOf(oldest));
            QVERIFY(ready);
            QVERIFY(!confirmation);
        } else {
            const auto [ready, opened] = refusedAtOnce(m_session->openHistory(kCustomer));
            QVERIFY(ready);
            QVERIFY(!opened);
        }
        const OrderHistoryPage page = Await(std::move(reading));
        QCOMPARE(page.currentPage, quint16(2));
        QCOMPARE(page.documents.size(), 1);
        QCOMPARE(page.documents.at(0).id, m_sent[1].documentId);
        QCOMPARE(m_session->historyPage().currentPage, quint16(2));
        QVERIFY(notices.notices.isEmpty());
        QVERIFY(storedCart().empty());
    }

    // The rows of a document as they were ordered; a free gift is shown as one and left out of
    // the order's value.
    void showsTheRowsOfADocument() {
        QVERIFY(Await(m_session->openHistory(kCustomer)));
        const SentOrder& sent = m_sent[2];
        const QList<PastOrderRow> rows = Await(m_session->historyRows(sent.documentId));
        QCOMPARE(rows.size(), sent.articles.size());
        double charged = 0.0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].position, qint32(i + 1));
            QCOMPARE(rows[i].idArtDep, sent.articles[i]);
            QCOMPARE(rows[i].quantity, double(sent.quantities[i]));
            QCOMPARE(rows[i].description, u"ZZSTORICO"_s);
            QVERIFY(rows[i].unitPrice > 0.0);
            QCOMPARE(rows[i].freeGift, i == 0);
            if (!rows[i].freeGift)
                charged += rows[i].quantity * rows[i].unitPrice;
        }
        const PastOrder newest = m_session->historyPage().documents.at(0);
        QCOMPARE(newest.id, sent.documentId);
        QCOMPARE(MoneyText(newest.total), MoneyText(charged));
    }

    // An agent sees the orders of the customer they work for, their own and the customer's; no
    // other customer sees them, not even by the document's ID.
    void agentAndOtherCustomer() {
        QVERIFY(Await(m_session->openHistory(kAgent)));
        QCOMPARE(m_session->historyPage().documentCount, 3);
        QCOMPARE(Await(m_session->historyRows(m_sent[0].documentId)).size(),
                 m_sent[0].articles.size());

        QVERIFY(Await(m_session->openHistory(kOtherCustomer)));
        QCOMPARE(m_session->historyPage().documentCount, 0);
        QCOMPARE(m_session->historyPage().pageCount, quint16(0));
        QVERIFY(m_session->historyPage().documents.isEmpty());
        QVERIFY(Await(m_session->historyRows(m_sent[0].documentId)).isEmpty());
    }

    // Credentials the depot refuses open no history.
    void refusedCredentials() {
        RecordedNotices& notices = m_view.notices.cleared();
        QVERIFY(!Await(m_session->openHistory({u"1001"_s, {}, u"sbagliata"_s})));
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
        QCOMPARE(m_view.shown.layout, ShopState::Layout::SignIn);
    }

    // A statement the depot refuses is shown with its text, as every failed statement is, and
    // ends the action: no history opens.
    void failedStatementIsShown() {
        depotWrite(u"ALTER TABLE RDoc ALTER COLUMN Omaggio TO OmaggioAltrove"_s);
        const auto restore = qScopeGuard(
            [&] { depotWrite(u"ALTER TABLE RDoc ALTER COLUMN OmaggioAltrove TO Omaggio"_s); });
        RecordedNotices& notices = m_view.notices.cleared();
        bool ended = false;
        try {
            Await(m_session->openHistory(kCustomer));
        } catch (const SilentAbort&) {
            ended = true;
        }
        QVERIFY(ended);
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY2(notices.notices[0].text.startsWith(u"Errore nella query SQL:\r"_s +
                                                    OrderHistoryStatements::PageStatement(
                                                        1001, OrderHistory::kDocumentsPerPage, 1)),
                 qPrintable(notices.notices[0].text));
    }

    // "Ordina di nuovo" puts every row in, as the grid would, replacing the cart's quantity;
    // the page then shows the cart's quantities and one notice says how many went in.
    void reorderPutsTheRowsInTheCart() {
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, 9)"_s.arg(m_articles[0]));
        m_view.searching = true;
        Await(m_session->search(kCustomer));
        QVERIFY(Await(m_session->openHistory(kCustomer)));
        RecordedNotices& notices = m_view.notices.cleared();
        const ReorderOutcome outcome = Await(m_session->reorder(m_sent[0].documentId));
        QCOMPARE(outcome.written, 2);
        QVERIFY(outcome.refused.isEmpty());
        QCOMPARE(notices.texts(NoticeKind::Info),
                 QStringList{u"2 articoli dell'ordine sono stati messi nel carrello"_s});
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(storedCart(), (std::map<qint64, qint64>{{m_articles[0], 2}, {m_articles[1], 3}}));
        // The page shows what the cart holds now.
        const DataSet& page = *m_session->model().pageQuery();
        QCOMPARE(page.row(0).at(page.fieldIndex(u"QUANTITA"_s)).toLongLong(), qint64(2));
    }

    // Rows of articles gone from the catalogue, and quantities the rules refuse now, stay out
    // and are named, with the reason, in the one notice; the others go in.
    void reorderLeavesOutWhatTheRulesRefuse_data() {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<QString>("reason");
        QTest::newRow("below the minimum") << 6.0 << u"Quantità minima acquistabile: 6"_s;
        QTest::newRow("not a multiple") << 2.0 << u"La quantità deve essere un multiplo di 2"_s;
    }
    void reorderLeavesOutWhatTheRulesRefuse() {
        QFETCH(double, minimum);
        QFETCH(QString, reason);
        // Of the newest order (1, 5 and 2 pieces), the first article leaves the catalogue and
        // the second gets a minimum that 5 does not meet.
        const qint64 gone = m_sent[2].articles[0];
        const qint64 refused = m_sent[2].articles[1];
        const qint64 accepted = m_sent[2].articles[2];
        central(u"UPDATE ArtGen SET IdArtDep=IdArtDep+900000 WHERE IdArtDep=%1"_s.arg(gone));
        central(u"UPDATE ArtGen SET QMinAcq=%1 WHERE IdArtDep=%2"_s.arg(minimum).arg(refused));
        const auto restore = qScopeGuard([&] {
            central(
                u"UPDATE ArtGen SET IdArtDep=%1 WHERE IdArtDep=%2"_s.arg(gone).arg(gone + 900000));
            central(u"UPDATE ArtGen SET QMinAcq=0 WHERE IdArtDep=%1"_s.arg(refused));
        });

        QVERIFY(Await(m_session->openHistory(kAgent)));
        RecordedNotices& notices = m_view.notices.cleared();
        const ReorderOutcome outcome = Await(m_session->reorder(m_sent[2].documentId));
        QCOMPARE(outcome.written, 1);
        QCOMPARE(outcome.refused,
                 (QStringList{u"ID Dep. %1 ZZSTORICO: non è più nel catalogo"_s.arg(gone),
                              u"ID Dep. %1 ZZSTORICO: %2"_s.arg(refused).arg(reason)}));
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"1 articolo dell'ordine è stato messo nel carrello\r\r"
                             u"Non sono stati messi nel carrello:\r"_s +
                             outcome.refused.join(u'\r')});
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(storedCart(), (std::map<qint64, qint64>{{accepted, 2}}));
    }

    // Conferma d'ordine of the order just sent, by an agent with a free gift: who, the number as
    // the history writes it, the dates, the rows and the totals as the depot holds them, and a
    // page that says them all. A free gift costs nothing. Sent last, so that the orders the other
    // tests count stay three.
    void confirmationOfTheOrderSent() {
        QVERIFY(!Await(m_session->lastOrderConfirmation()));
        SentOrder order{0, {m_articles[1], m_articles[2]}, {3, 2}, {}, {}, true, true};
        send(order);
        RecordedNotices& notices = m_view.notices.cleared();
        const std::optional<OrderConfirmation> confirmation =
            Await(m_session->lastOrderConfirmation());
        QVERIFY(confirmation);
        const DataSet written =
            depotRows(u"SELECT NumDoc, TRIM(SerieDoc) AS Serie FROM TDoc WHERE ID=%1"_s.arg(
                order.documentId));
        const QString number =
            written.asString(u"Serie"_s) + u'/' + QString::number(written.asInteger(u"NumDoc"_s));
        QCOMPARE(confirmation->number, number);
        QCOMPARE(confirmation->idCliente, qint64(1001));
        QCOMPARE(confirmation->idAgente, qint64(501));
        QVERIFY(!confirmation->agentName.isEmpty());
        QCOMPARE(confirmation->date, QDate::currentDate());
        QCOMPARE(confirmation->deliveryDate, order.delivery);
        QCOMPARE(confirmation->lines.size(), 2);
        const OrderConfirmationLine& gift = confirmation->lines.at(0);
        QVERIFY(gift.freeGift);
        QCOMPARE(gift.idArtDep, m_articles[1]);
        QCOMPARE(gift.amount, 0.0);
        const OrderConfirmationLine& charged = confirmation->lines.at(1);
        QVERIFY(!charged.freeGift);
        QCOMPARE(charged.idArtDep, m_articles[2]);
        QCOMPARE(charged.quantity, 2.0);
        QVERIFY(charged.unitPrice > 0.0);
        QCOMPARE(charged.amount, 2.0 * charged.unitPrice);
        QCOMPARE(MoneyText(confirmation->taxable), MoneyText(charged.amount));
        QVERIFY(confirmation->vat > 0.0);
        QCOMPARE(MoneyText(confirmation->taxable + confirmation->vat),
                 MoneyText(confirmation->total));

        const QString page = OrderConfirmationHtml(*confirmation);
        for (const QString& part : QStringList{
                 u"Conferma d'ordine n. "_s + number + u" del "_s +
                     QDate::currentDate().toString(u"dd/MM/yyyy"_s),
                 u"1001"_s, confirmation->agentName, order.delivery.toString(u"dd/MM/yyyy"_s),
                 u"Omaggio"_s, UnitPriceText(charged.unitPrice).toHtmlEscaped(),
                 MoneyText(confirmation->taxable).toHtmlEscaped(),
                 MoneyText(confirmation->vat).toHtmlEscaped(),
                 MoneyText(confirmation->total).toHtmlEscaped()})
            QVERIFY2(page.contains(part), qPrintable(part));
        QVERIFY(notices.notices.isEmpty());

        // The same from the history's page.
        QVERIFY(Await(m_session->openHistory(kAgent)));
        const std::optional<OrderConfirmation> fromHistory =
            Await(m_session->confirmationOf(order.documentId));
        QVERIFY(fromHistory);
        QCOMPARE(OrderConfirmationHtml(*fromHistory), page);
    }
};

QTEST_GUILESS_MAIN(tst_OrderHistory)
#include "tst_orderhistory.moc"
