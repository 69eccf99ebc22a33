#include "ShopConnections.h"
#include "cart/CartReview.h"
#include "cart/MoneyText.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/ArticleTableModel.h"
#include "data/DbErrors.h"
#include "support/ScriptedNotices.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The review of the cart: the listing with its total, the copy that the order is written from,
// quantities changed there, and the cancellation, on a real server.
class tst_CartReview : public QObject {
    Q_OBJECT

    static constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit
    static constexpr qint64 kCustomer = 1001;

    std::unique_ptr<CartServer> m_server;
    std::unique_ptr<ShopConnections> m_shop;
    std::unique_ptr<CartReview> m_review;
    QList<qint64> m_articles; // IdArtDep of three articles, in the listing's order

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

    // The first press's listing and total, as the window loads them in cart mode.
    double loadListing() {
        ArticleSearch search(m_shop->QSrv, m_shop->QArtGen);
        search.setCustomer(kCustomer);
        search.LookUpCartOwner();
        search.setCartMode(true);
        search.OpenPage(100);
        return search.CartTotal();
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<CartServer>(30);
        const DataSet first = m_server->central(
            u"SELECT FIRST 3 IdArtDep FROM ArtGen ORDER BY Descrizione, ArtGen.ID"_s);
        for (qsizetype r = 0; r < first.recordCount(); ++r)
            m_articles << first.row(r).at(0).toLongLong();
        m_server->central(u"UPDATE ArtGen SET QMinAcq=0"_s);
        m_server->central(u"UPDATE ArtGen SET QMinAcq=6 WHERE IdArtDep="_s +
                          QString::number(m_articles[1]));
    }

    void init() {
        m_shop = std::make_unique<ShopConnections>(*m_server);
        m_shop->QArtGen.setFieldDefs(QArtGenFieldDefs());
        m_review = std::make_unique<CartReview>(m_shop->MDArtGen);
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

    // Rows of 0 are no cart: the warning, and no review.
    void emptyCart() {
        fillCart({0, 0});
        ScriptedNotices notices;
        QCOMPARE(loadListing(), 0.0);
        QVERIFY(!m_review->Begin(m_shop->QArtGen));
        QVERIFY(!m_review->active());
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Warning);
        QCOMPARE(notices.notices[0].text, u"Il carrello è vuoto!"_s);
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
    // it is: starting the review neither warns nor recomputes the total.
    void beginChecksNothing() {
        fillCart({2, 4});
        loadListing();
        int totals = 0;
        m_review->TotalChanged = [&totals](double) { ++totals; };
        ScriptedNotices notices;
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        QCOMPARE(m_shop->MDArtGen.recordCount(), 2);
        QCOMPARE(m_review->QuantityAt(1), 4);
        QVERIFY(notices.notices.isEmpty());
        QCOMPARE(totals, 0);
    }

    // A typed quantity obeys the rules; an accepted one changes the order and the total, never
    // the server cart.
    void typedQuantityInReview() {
        fillCart({2, 6});
        loadListing();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        QList<double> totals;
        m_review->TotalChanged = [&totals](double total) { totals << total; };
        ScriptedNotices notices;
        DataSet& table = m_shop->MDArtGen;
        table.setRecNo(1);
        const double price = table.asFloat(u"PREZZODEPOSITO"_s);
        const double vat = table.asFloat(u"ALIQUOTAIVA"_s);
        const double before = m_review->Total();

        table.edit();
        table.setValue(u"QUANTITA"_s, 8);
        QVERIFY_THROWS_EXCEPTION(SilentAbort, table.post());
        QCOMPARE(table.state(), DataSetState::Edit);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].text, u"La quantità deve essere un multiplo di 6"_s);
        QVERIFY(totals.isEmpty());

        table.setValue(u"QUANTITA"_s, 12);
        table.post();
        QCOMPARE(totals.size(), 1);
        QCOMPARE(totals[0], m_review->Total());
        QCOMPARE(m_review->Total(), before + price * 6 * (1 + vat / 100.0));

        // Down to 0: the row no longer counts.
        table.edit();
        table.setValue(u"QUANTITA"_s, 0);
        table.post();
        QCOMPARE(totals.last(), before - price * 6 * (1 + vat / 100.0));
        QCOMPARE(m_server
                     ->central(u"SELECT Quantita FROM CliLib_CarrelloArt WHERE "
                               u"IdCliLib=5001 AND IdArtDep="_s +
                               QString::number(m_articles[1]))
                     .asInteger(u"Quantita"_s),
                 6);
    }

    // The dialog in review mode acts on the clicked row, not on the first one.
    void dialogQuantityInReview() {
        fillCart({2, 6, 3});
        loadListing();
        QVERIFY(m_review->Begin(m_shop->QArtGen));
        ScriptedNotices notices;
        QCOMPARE(m_review->QuantityAt(1), 6);
        QVERIFY(!m_review->SetQuantity(1, 6));
        QVERIFY_THROWS_EXCEPTION(SilentAbort, m_review->SetQuantity(1, 3));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].text, u"Quantità minima acquistabile: 6"_s);
        QCOMPARE(m_review->QuantityAt(1), 6);

        QVERIFY(m_review->SetQuantity(1, 18));
        QCOMPARE(m_review->QuantityAt(0), 2);
        QCOMPARE(m_review->QuantityAt(1), 18);
        QCOMPARE(m_review->QuantityAt(2), 3);
        QCOMPARE(m_shop->MDArtGen.state(), DataSetState::Browse);
    }

    void cancelAnsweredNo() {
        fillCart({2, 6});
        ScriptedNotices notices;
        notices.answers = {false};
        bool reloaded = false;
        QVERIFY(!m_review->CancelCart(*m_shop, kCartOwner, [&](bool) { reloaded = true; }));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Question);
        QCOMPARE(notices.notices[0].text, u"Vuoi veramente annullare tutti gli ordini inseriti?"_s);
        QVERIFY(!reloaded);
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
        ScriptedNotices notices;
        notices.answers = {true};
        QList<bool> reloads;
        QVERIFY(m_review->CancelCart(*m_shop, kCartOwner,
                                     [&](bool wasReviewing) { reloads << wasReviewing; }));
        QCOMPARE(reloads, QList<bool>{reviewing});
        QVERIFY(!m_review->active());
        QCOMPARE(cartRows(), 0);
        QCOMPARE(notices.notices.size(), 1);

        // The next first press finds the cart empty.
        loadListing();
        QVERIFY(m_shop->QArtGen.isEmpty());
    }

    // A delete the server refuses is shown, drops both connections and ends the action quietly.
    void cancelFails() {
        fillCart({2});
        m_server->central(u"CREATE EXCEPTION TestNoDelete 'no delete'"_s);
        m_server->central(u"CREATE TRIGGER TestNoDelete FOR CliLib_CarrelloArt BEFORE DELETE AS "
                          u"BEGIN EXCEPTION TestNoDelete; END"_s);
        ScriptedNotices notices;
        notices.answers = {true};
        m_shop->DbDep.connect();
        loadListing();
        bool reloaded = false;
        QVERIFY(m_review->CancelCart(*m_shop, kCartOwner, [&](bool) { reloaded = true; }));
        m_server->central(u"DROP TRIGGER TestNoDelete"_s);
        m_server->central(u"DROP EXCEPTION TestNoDelete"_s);
        QVERIFY(!reloaded);
        QCOMPARE(notices.notices.size(), 2);
        QCOMPARE(notices.notices[1].kind, NoticeKind::Error);
        QVERIFY(notices.notices[1].text.contains(u"DELETE FROM CliLib_CarrelloArt"_s));
        QVERIFY(!m_shop->DbTravilo.connected());
        QVERIFY(!m_shop->DbDep.connected());
        QCOMPARE(cartRows(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_CartReview)
#include "tst_cartreview.moc"
