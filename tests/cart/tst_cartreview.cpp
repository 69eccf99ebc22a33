#include "ShopConnections.h"
#include "cart/CartReview.h"
#include "cart/MoneyText.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/ArticleSearch.h"
#include "data/DbErrors.h"
#include "support/Await.h"
#include "support/RecordedNotices.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The review of the cart: the listing with its total, the copy that the order is written from,
// quantities changed there with their prices, and the cancellation, on a real server.
class tst_CartReview : public QObject {
    Q_OBJECT

    static constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit

    // The cart owner the cancel asks for, known at once.
    static std::function<QCoro::Task<qint64>()> ownerIs(qint64 owner) {
        return [owner]() -> QCoro::Task<qint64> { co_return owner; };
    }
    static constexpr qint64 kCustomer = 1001;

    std::unique_ptr<CartServer> m_server;
    std::unique_ptr<ShopConnections> m_shop;
    std::unique_ptr<CartReview> m_review;
    QList<qint64> m_articles; // IdArtDep of three articles, in the listing's order
    qint64 m_firstId = 0;     // ArtGen.ID of the first

    // How a review quantity is changed.
    enum Change { Typed, InDialog, LeftUnposted };

    void fillCart(const QList<int>& quantities) {
        m_server->central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
        for (qsizetype i = 0; i < quantities.size(); ++i)
            m_server->central(
                u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, %2)"_s.arg(m_articles[i])
                    .arg(quantities[i]));
    }

    qint64 cartRows() {
        return m_server->central(u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s)
            .asInteger(u"COUNT"_s);
    }

    // Keeps the change of the review row in edit state as the session keeps it, and notes the
    // total that follows a kept one in `totals`.
    bool keepRow(QList<double>& totals) {
        const bool kept = Await(m_review->KeepRow(kCustomer));
        if (kept)
            totals << m_review->Total();
        return kept;
    }

    // The first press's listing and total, as the window loads them in cart mode.
    double loadListing() {
        ArticleSearch search(m_shop->QSrv, m_shop->QArtGen, m_shop->QSide);
        search.SetCartMode(true);
        Await(search.OpenPage(100, kCustomer, kCartOwner));
        return search.CartTotal();
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<CartServer>(30);
        const DataSet first = m_server->central(
            u"SELECT FIRST 3 IdArtDep, ID FROM ArtGen ORDER BY Descrizione, ArtGen.ID"_s);
        for (qsizetype r = 0; r < first.recordCount(); ++r)
            m_articles << first.row(r).at(0).toLongLong();
        m_firstId = first.row(0).at(1).toLongLong();
        m_server->central(u"UPDATE ArtGen SET QMinAcq=0"_s);
        // A price depends on the quantity only where a test gives its article a break.
        m_server->central(u"DELETE FROM ArtGenScaglioni"_s);
        m_server->central(u"UPDATE ArtGen SET QMinAcq=6 WHERE IdArtDep="_s +
                          QString::number(m_articles[1]));
    }

    void init() {
        m_shop = std::make_unique<ShopConnections>(*m_server);
        m_shop->QArtGen.setFieldDefs(QArtGenFieldDefs());
        m_review = std::make_unique<CartReview>(m_shop->notices, m_shop->MDArtGen, m_shop->QSrv);
    }

    void cleanup() {
        m_review.reset();
        m_shop.reset();
    }

    void money_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        const QLocale italian(QLocale::Italian, QLocale::Italy);
        QTest::newRow("Italian") << italian << 1234.56 << u"1.234,56\u00A0€"_s;
        QTest::newRow("Italian, zero") << italian << 0.0 << u"0,00\u00A0€"_s;
        QTest::newRow("Italian, rounded") << italian << 1234567.891 << u"1.234.567,89\u00A0€"_s;
        QTest::newRow("Italian, negative") << italian << -0.5 << u"-0,50\u00A0€"_s;
        QTest::newRow("German") << QLocale(u"de_DE"_s) << 1234.56 << u"1.234,56\u00A0€"_s;
        QTest::newRow("US English") << QLocale(u"en_US"_s) << 1234.56 << u"€1,234.56"_s;
    }
    void money() {
        QFETCH(QLocale, locale);
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(MoneyText(amount, locale), text);
    }

    void totalLabel() {
        QCOMPARE(TotalLabelText(1234.56, QLocale(QLocale::Italian, QLocale::Italy)),
                 u"Importo totale: 1.234,56\u00A0€ (Ivato)"_s);
    }

    // The listing and its total as the server receives them: the cart's rows above 0 with the
    // customer's price for the cart quantity, and the sum of price × quantity with VAT.
    void listingStatements_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("text");
        const QString barcode =
            u"IIF(EXISTS(SELECT Barcode FROM BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep),\r"
            u"           (SELECT First 1 Barcode FROM BarGen WHERE "
            u"BarGen.IdArtDep=ArtGen.IdArtDep ORDER BY Tipo),\r"
            u"           '') AS Barcode,\r"_s;
        const QString columns =
            u"       ArtGen.Id, ArtGen.IdArtDep, CodArtDep, Descrizione, Marca, CodiceISP, "
            u"CodProd, AliquotaIVA, PezziPerConfezione, UMis, QDisponibile, QDisponibile48H, "
            u"Note, Immagine, Img, QMinAcq,\r"_s;
        QTest::newRow("listing")
            << ArticleQuery::CartListStatement(u"DESCRIZIONE"_s, 5001, 1001)
            << u"SELECT "_s + barcode + columns +
                   u"       (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
                   u"CliLib_CarrelloArt.IdCliLib=5001 AND "
                   u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep) AS Quantita,\r"
                   u"       (SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "
                   u"1001, (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
                   u"CliLib_CarrelloArt.IdCliLib=5001 AND "
                   u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep))) AS PrezzoDeposito\r"
                   u"  FROM ArtGen\r"
                   u" WHERE (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
                   u"CliLib_CarrelloArt.IdCliLib=5001 AND "
                   u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep)>0 ORDER BY Descrizione, "
                   u"ArtGen.ID"_s;
        QTest::newRow("total")
            << ArticleQuery::CartTotalStatement(5001, 1001)
            << u"SELECT SUM((SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "
               u"1001, (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
               u"CliLib_CarrelloArt.IdCliLib=5001 AND "
               u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep))) * (SELECT Quantita FROM "
               u"CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib=5001 AND "
               u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep) * (1+AliquotaIVA/100.0))\r"
               u"  FROM ArtGen\r"
               u" WHERE (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
               u"CliLib_CarrelloArt.IdCliLib=5001 AND "
               u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep)>0"_s;
        // The rows left under key 0 are nobody's: without an owner the key matches none.
        QTest::newRow("total without a cart owner")
            << ArticleQuery::CartTotalStatement(ArticleQuery::kNoCartOwner, 1002)
            << u"SELECT SUM((SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "
               u"1002, (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
               u"CliLib_CarrelloArt.IdCliLib=NULL AND "
               u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep))) * (SELECT Quantita FROM "
               u"CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib=NULL AND "
               u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep) * (1+AliquotaIVA/100.0))\r"
               u"  FROM ArtGen\r"
               u" WHERE (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
               u"CliLib_CarrelloArt.IdCliLib=NULL AND "
               u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep)>0"_s;
    }
    void listingStatements() {
        QFETCH(QString, statement);
        QFETCH(QString, text);
        QCOMPARE(statement, text);
    }

    // Rows of 0 are no cart: no review, and the caller tells the user (the session's test).
    void emptyCart() {
        fillCart({0, 0});
        RecordedNotices& notices = m_shop->notices.cleared();
        QCOMPARE(loadListing(), 0.0);
        QVERIFY(!m_review->Begin(m_shop->QArtGen));
        QVERIFY(!m_review->active());
        QVERIFY(notices.notices.isEmpty());
    }

    // The review rows are the listing's, not free gifts, and total what the server totals.
    void beginCopiesListing() {
        fillCart({2, 6, 0});
        const double serverTotal = loadListing();
        QVERIFY(serverTotal > 0.0);
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        const DataSet& table = m_shop->MDArtGen;
        QCOMPARE(table.recordCount(), 2);
        QCOMPARE(table.recNo(), 0);
        const DataSet& listing = m_shop->QArtGen;
        for (qsizetype r = 0; r < 2; ++r) {
            for (const QString& field : {u"IDARTDEP"_s, u"DESCRIZIONE"_s, u"QUANTITA"_s,
                                         u"PREZZODEPOSITO"_s, u"ALIQUOTAIVA"_s, u"QMINACQ"_s}) {
                QCOMPARE(table.row(r).at(table.fieldIndex(field)),
                         listing.row(r).at(listing.fieldIndex(field)));
            }
            QCOMPARE(table.row(r).at(table.fieldIndex(u"Omaggio"_s)), QVariant(false));
        }
        QCOMPARE(table.row(0).at(table.fieldIndex(u"IDARTDEP"_s)).toLongLong(), m_articles[0]);
        QCOMPARE(m_review->Total(), serverTotal);
    }

    // A cart row that breaks the rules (its minimum was raised after it was stored) is loaded as
    // it is: starting the review neither warns nor leaves a change to keep.
    void beginChecksNothing() {
        fillCart({2, 4});
        loadListing();
        QList<double> totals;
        RecordedNotices& notices = m_shop->notices.cleared();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        QCOMPARE(m_shop->MDArtGen.recordCount(), 2);
        QCOMPARE(m_review->QuantityAt(1), 4);
        QCOMPARE(m_shop->MDArtGen.state(), DataSetState::Browse);
        QVERIFY(!keepRow(totals));
        QVERIFY(notices.notices.isEmpty());
        QVERIFY(totals.isEmpty());
    }

    // A typed quantity obeys the rules; an accepted one changes the order and the total, never
    // the server cart.
    void typedQuantityInReview() {
        fillCart({2, 6});
        loadListing();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        QList<double> totals;
        RecordedNotices& notices = m_shop->notices.cleared();
        DataSet& table = m_shop->MDArtGen;
        table.setRecNo(1);
        const double price = table.asFloat(u"PREZZODEPOSITO"_s);
        const double vat = table.asFloat(u"ALIQUOTAIVA"_s);
        const double before = m_review->Total();

        table.edit();
        table.setValue(u"QUANTITA"_s, 8);
        QVERIFY_THROWS_EXCEPTION(SilentAbort, keepRow(totals));
        QCOMPARE(table.state(), DataSetState::Edit);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].text, u"La quantità deve essere un multiplo di 6"_s);
        QVERIFY(totals.isEmpty());

        table.setValue(u"QUANTITA"_s, 12);
        QVERIFY(keepRow(totals));
        QCOMPARE(table.state(), DataSetState::Browse);
        QCOMPARE(totals.size(), 1);
        QCOMPARE(totals[0], m_review->Total());
        QCOMPARE(m_review->Total(), before + price * 6 * (1 + vat / 100.0));

        // Down to 0: the row no longer counts.
        table.edit();
        table.setValue(u"QUANTITA"_s, 0);
        QVERIFY(keepRow(totals));
        QCOMPARE(totals.last(), before - price * 6 * (1 + vat / 100.0));
        QCOMPARE(m_server
                     ->central(u"SELECT Quantita FROM CliLib_CarrelloArt WHERE "
                               u"IdCliLib=5001 AND IdArtDep="_s +
                               QString::number(m_articles[1]))
                     .asInteger(u"Quantita"_s),
                 6);
    }

    // The first article is 20% cheaper from 10 in the cart on. A quantity changed in the review,
    // typed or confirmed in the dialog, takes the price for the new quantity before the total
    // follows it, and the order is written with that price: also a typed one whose row is still
    // in edit state when the order is asked for, which the order's press keeps first.
    void priceFollowsQuantity_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<double>("factor"); // of the price for the listed 2
        QTest::newRow("typed, below the break") << int(Typed) << 9 << 1.0;
        QTest::newRow("typed, at the break") << int(Typed) << 10 << 0.8;
        QTest::newRow("dialog, above the break") << int(InDialog) << 25 << 0.8;
        QTest::newRow("typed 0: not ordered") << int(Typed) << 0 << 1.0;
        QTest::newRow("typed, kept as the order starts") << int(LeftUnposted) << 12 << 0.8;
    }
    void priceFollowsQuantity() {
        QFETCH(int, change);
        QFETCH(int, quantity);
        QFETCH(double, factor);
        const QString id = QString::number(m_firstId);
        m_server->central(u"DELETE FROM ArtGenScaglioni WHERE IdArtGen="_s + id);
        m_server->central(u"INSERT INTO ArtGenScaglioni VALUES("_s + id + u", 10, 20)"_s);
        const auto restore = qScopeGuard(
            [&] { m_server->central(u"DELETE FROM ArtGenScaglioni WHERE IdArtGen="_s + id); });
        fillCart({2, 6});
        loadListing();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        DataSet& table = m_shop->MDArtGen;
        const auto price = [&table](qsizetype row) {
            return table.row(row).at(table.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble();
        };
        const auto lineTotal = [&table, &price](qsizetype row, qint64 units) {
            return price(row) * double(units) *
                   (1 + table.row(row).at(table.fieldIndex(u"ALIQUOTAIVA"_s)).toDouble() / 100);
        };
        const double listed = price(0);
        QVERIFY(listed > 0);
        QList<double> totals;
        RecordedNotices& notices = m_shop->notices.cleared();

        if (change == InDialog) {
            QVERIFY(Await(m_review->SetQuantity(0, quantity, kCustomer)));
            totals << m_review->Total();
        } else {
            table.setRecNo(0);
            table.edit();
            table.setValue(u"QUANTITA"_s, quantity);
            if (change == Typed)
                QVERIFY(keepRow(totals));
        }
        if (change != LeftUnposted) {
            QVERIFY(qAbs(price(0) - listed * factor) < 0.0001);
            const double expected = (quantity > 0 ? lineTotal(0, quantity) : 0.0) + lineTotal(1, 6);
            QCOMPARE(totals, QList<double>{m_review->Total()});
            QVERIFY(qAbs(m_review->Total() - expected) < 1e-9);
        }
        QVERIFY(notices.notices.isEmpty());

        // The order carries the price of the quantity ordered.
        if (change == LeftUnposted)
            QVERIFY(keepRow(totals));
        const QTemporaryDir folder;
        OrderSubmission order(m_shop->notices, *m_shop, folder.filePath(u"shop.Carrello"_s));
        const OrderSubmission::Run run = order.Begin();
        const SubmittedOrder written =
            Await(order.Submit(run, *m_review, {kCustomer, 0, kCartOwner}, QDate::currentDate()));
        const DataSet rows = m_server->depot(
            u"SELECT IdArticolo, Quantita, ImportoUnitInput FROM RDoc WHERE IdTDoc="_s +
            QString::number(written.documentId) + u" ORDER BY Pos"_s);
        QCOMPARE(rows.recordCount(), quantity > 0 ? 2 : 1);
        if (quantity > 0) {
            QCOMPARE(rows.row(0).at(0).toLongLong(), m_articles[0]);
            QCOMPARE(rows.row(0).at(1).toLongLong(), quantity);
            QVERIFY(qAbs(rows.row(0).at(2).toDouble() - listed * factor) < 0.0001);
        }
    }

    // A changed quantity whose price cannot be read is not taken: the row stays in edit state
    // with its old price, and the total does not move.
    void priceUnreadable() {
        fillCart({2, 6});
        loadListing();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        DataSet& table = m_shop->MDArtGen;
        const double listedPrice =
            table.row(0).at(table.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble();
        QList<double> totals;
        RecordedNotices& notices = m_shop->notices.cleared();
        m_server->server().kill();
        table.setRecNo(0);
        table.edit();
        table.setValue(u"QUANTITA"_s, 10);
        QVERIFY_THROWS_EXCEPTION(SilentAbort, keepRow(totals));
        m_server->server().restart();
        QCOMPARE(table.state(), DataSetState::Edit);
        QCOMPARE(notices.texts(NoticeKind::Error).size(), 1);
        QVERIFY(totals.isEmpty());
        table.cancel();
        QCOMPARE(table.asFloat(u"PREZZODEPOSITO"_s), listedPrice);
        QCOMPARE(m_review->QuantityAt(0), 2);
    }

    // The dialog in review mode acts on the clicked row, not on the first one.
    void dialogQuantityInReview() {
        fillCart({2, 6, 3});
        loadListing();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        RecordedNotices& notices = m_shop->notices.cleared();
        QCOMPARE(m_review->QuantityAt(1), 6);
        QVERIFY(!Await(m_review->SetQuantity(1, 6, kCustomer)));
        QVERIFY_THROWS_EXCEPTION(SilentAbort, Await(m_review->SetQuantity(1, 3, kCustomer)));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].text, u"Quantità minima acquistabile: 6"_s);
        QCOMPARE(m_review->QuantityAt(1), 6);

        QVERIFY(Await(m_review->SetQuantity(1, 18, kCustomer)));
        QCOMPARE(m_review->QuantityAt(0), 2);
        QCOMPARE(m_review->QuantityAt(1), 18);
        QCOMPARE(m_review->QuantityAt(2), 3);
        QCOMPARE(m_shop->MDArtGen.state(), DataSetState::Browse);
    }

    void cancelAnsweredNo() {
        fillCart({2, 6});
        RecordedNotices& notices = m_shop->notices.cleared();
        notices.answers = {false};
        bool ownerAsked = false;
        const std::function<QCoro::Task<qint64>()> owner = [&ownerAsked]() -> QCoro::Task<qint64> {
            ownerAsked = true;
            co_return kCartOwner;
        };
        QCOMPARE(Await(m_review->CancelCart(m_shop->QSrv, owner)), CartReview::Cancelled::No);
        QVERIFY(!ownerAsked);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Question);
        QCOMPARE(notices.notices[0].text, u"Vuoi veramente annullare tutti gli ordini inseriti?"_s);
        QCOMPARE(cartRows(), 2);
    }

    void cancel_data() {
        QTest::addColumn<bool>("reviewing");
        QTest::newRow("in review") << true;
        QTest::newRow("searching") << false;
    }
    void cancel() {
        QFETCH(bool, reviewing);
        fillCart({2, 6, 0});
        loadListing();
        if (reviewing)
            QVERIFY(m_review->Begin(m_shop->QArtGen));
        RecordedNotices& notices = m_shop->notices.cleared();
        notices.answers = {true};
        QCOMPARE(Await(m_review->CancelCart(m_shop->QSrv, ownerIs(kCartOwner))),
                 reviewing ? CartReview::Cancelled::Review : CartReview::Cancelled::Listing);
        QVERIFY(!m_review->active());
        QCOMPARE(cartRows(), 0);
        QCOMPARE(notices.notices.size(), 1);

        // The next first press finds the cart empty.
        loadListing();
        QVERIFY(m_shop->QArtGen.isEmpty());
    }

    // A customer without an owner row has no cart to cancel: the rows under owner 0, which
    // belong to nobody signed in, stay, and so does every other cart.
    void cancelWithoutOwner() {
        fillCart({2});
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(0, 11, 4)"_s);
        const auto restore = qScopeGuard(
            [this] { m_server->central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=0"_s); });
        RecordedNotices& notices = m_shop->notices.cleared();
        notices.answers = {true};
        QCOMPARE(Await(m_review->CancelCart(m_shop->QSrv, ownerIs(0))),
                 CartReview::Cancelled::Listing);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(cartRows(), 1);
        QCOMPARE(m_server->central(u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib=0"_s)
                     .asInteger(u"COUNT"_s),
                 1);
    }

    // A delete the server refuses is shown and ends the action quietly; the cart and the review
    // stay as they were.
    void cancelFails() {
        fillCart({2});
        m_server->central(u"CREATE EXCEPTION TestNoDelete 'no delete'"_s);
        m_server->central(u"CREATE TRIGGER TestNoDelete FOR CliLib_CarrelloArt BEFORE DELETE AS "
                          u"BEGIN EXCEPTION TestNoDelete; END"_s);
        RecordedNotices& notices = m_shop->notices.cleared();
        notices.answers = {true};
        Await(m_shop->DbDep.connectAsync());
        loadListing();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        QVERIFY_THROWS_EXCEPTION(SilentAbort,
                                 Await(m_review->CancelCart(m_shop->QSrv, ownerIs(kCartOwner))));
        m_server->central(u"DROP TRIGGER TestNoDelete"_s);
        m_server->central(u"DROP EXCEPTION TestNoDelete"_s);
        QCOMPARE(notices.notices.size(), 2);
        QCOMPARE(notices.notices[1].kind, NoticeKind::Error);
        QVERIFY(notices.notices[1].text.contains(u"DELETE FROM CliLib_CarrelloArt"_s));
        QVERIFY(m_review->active());
        QCOMPARE(cartRows(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_CartReview)
#include "tst_cartreview.moc"
