#include "cart/CartReview.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/SignIn.h"
#include "data/Databases.h"
#include "data/DbErrors.h"
#include "data/ProgramValues.h"
#include "data/Queries.h"
#include "data/Statements.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"
#include "support/RecordedNotices.h"

#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The sign-in and the search with its pages as the window drives them, on a real server and
// without a window.
class tst_SearchFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    std::unique_ptr<Databases> m_db;
    // What the connections and the flows tell.
    RecordedNotices m_notices;

    static SearchCriteria words(const QString& text) {
        SearchCriteria criteria;
        criteria.descrizione = text;
        return criteria;
    }

    // The key of the cart of customer `idCliente`, as a page load reads it first.
    qint64 cartOwner(qint64 idCliente) {
        return Await(OpenQueryAsync(m_db->QSrv, ArticleQuery::CartOwnerStatement(idCliente)))
                   ? m_db->QSrv.asInteger(u"ID"_s)
                   : 0;
    }

    // `criteria` taken as the search, then counted as the session counts it (on the scratch query
    // here).
    void searched(ArticleSearch& search, const SearchCriteria& criteria, const QString& order) {
        search.Take(criteria, order, 10);
        Await(OpenQueryAsync(m_db->QSrv, search.CountStatement()));
        search.Counted(static_cast<qint32>(m_db->QSrv.asInteger(u"COUNT"_s)));
    }

    QSet<qint64> pageIds() {
        QSet<qint64> ids;
        for (m_db->QArtGen.first(); !m_db->QArtGen.eof(); m_db->QArtGen.next())
            ids << m_db->QArtGen.asInteger(u"ID"_s);
        return ids;
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<FirebirdServer>();
        const KitDatabases kit = KitDatabases::createOnServer(*m_server, 60);
        m_db = std::make_unique<Databases>();
        m_db->tellThrough(m_notices);
        m_db->setCentralParams(
            {kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
        m_db->DbDep.setParams(
            {kit.depot, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
        m_db->MDArtGen.setFieldDefs(MDArtGenFieldDefs());
        DataSet none;
        Await(m_db->DbTravilo.runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZVENTICINQUE ' || MOD(ID, 4) "
            u"WHERE ID <= 25"_s,
            none));
    }
    void cleanupTestCase() {
        m_db.reset();
        m_server.reset();
    }

    // The outcome of a check for the boxes as the user left them.
    void signIn_data() {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<qint64>("idCliente");
        QTest::addColumn<qint64>("idAgente");
        QTest::addColumn<bool>("emptyCustomer");
        QTest::addColumn<bool>("emptyAgent");
        QTest::addColumn<QString>("city");
        const QString noAgent = kWrongAgentPassword;
        const QString noCustomer = kWrongCustomerPassword;
        QTest::newRow("customer") << u"1001"_s << QString() << u"demo"_s << true << QString()
                                  << qint64(1001) << qint64(0) << false << true << u"Bologna"_s;
        QTest::newRow("wrong password") << u"1001"_s << QString() << u"Demo"_s << false
                                        << noCustomer << qint64(1001) << qint64(0) << false
                                        << true << QString();
        QTest::newRow("blanks count") << u"1001"_s << QString() << u" demo"_s << false
                                      << noCustomer << qint64(1001) << qint64(0) << false
                                      << true << QString();
        QTest::newRow("agent") << u"1001"_s << u"501"_s << u"agente"_s << true << QString()
                               << qint64(1001) << qint64(501) << false << false << u"Bologna"_s;
        QTest::newRow("agent, customer's password")
            << u"1001"_s << u"501"_s << u"demo"_s << false << noAgent << qint64(1001)
            << qint64(501) << false << false << QString();
        QTest::newRow("agent for an unknown customer")
            << u"424242"_s << u"501"_s << u"agente"_s << true << QString() << qint64(424242)
            << qint64(501) << false << false << QString();
        QTest::newRow("agent -5 is the customer") << u"1001"_s << u"-5"_s << u"demo"_s << true
                                                  << QString() << qint64(1001) << qint64(-5)
                                                  << false << false << u"Bologna"_s;
        QTest::newRow("agent abc is none") << u"1001"_s << u"abc"_s << u"demo"_s << true
                                           << QString() << qint64(1001) << qint64(0) << false
                                           << true << u"Bologna"_s;
        QTest::newRow("customer abc") << u"abc"_s << QString() << u"demo"_s << false
                                      << noCustomer << qint64(0) << qint64(0) << true << true
                                      << QString();
    }
    void signIn() {
        QFETCH(QString, customer);
        QFETCH(QString, agent);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QFETCH(QString, warning);
        QFETCH(qint64, idCliente);
        QFETCH(qint64, idAgente);
        QFETCH(bool, emptyCustomer);
        QFETCH(bool, emptyAgent);
        QFETCH(QString, city);

        RecordedNotices& notices = m_notices.cleared();
        SignIn flow(m_db->QDep);
        const SignIn::Outcome outcome = Await(flow.Check(customer, agent, password));
        QCOMPARE(outcome.account.has_value(), accepted);
        QCOMPARE(outcome.warning, warning);
        QCOMPARE(outcome.emptyCustomerBox, emptyCustomer);
        QCOMPARE(outcome.emptyAgentBox, emptyAgent);
        if (accepted) {
            QCOMPARE(outcome.account->idCliente(), idCliente);
            QCOMPARE(outcome.account->idAgente(), idAgente);
            QCOMPARE(outcome.account->freeGifts(), idAgente > 0);
            QCOMPARE(outcome.account->caption(), u"Travilo QUELLAN SHOP - Vers. 9.01 - "_s + city);
        }
        // The flow says what went wrong; telling the user is the window's.
        QVERIFY(notices.notices.isEmpty());
    }

    // 25 articles by ten: three pages; the page buttons stop at the ends; every article shows
    // once; rows per page changed later count for the pages and the last page, not the count.
    void pages() {
        RecordedNotices& notices = m_notices.cleared();
        ArticleSearch search(m_db->QSrv, m_db->QArtGen, m_db->QSide);
        QVERIFY(!search.HasSearch());
        searched(search, words(u"ZZVENTICINQUE"_s), u"DESCRIZIONE"_s);
        QVERIFY(search.HasSearch());
        QCOMPARE(search.ArticleCount(), 25);
        QCOMPARE(search.PageCount(), 3);
        QCOMPARE(search.CurrentPage(), 1);
        QVERIFY(!search.HasPriorPage());
        QVERIFY(search.HasNextPage());
        QVERIFY(search.SearchWhere().startsWith(u"WHERE "_s));

        const qint64 owner = cartOwner(1001);
        QCOMPARE(owner, 5001);
        QSet<qint64> seen;
        for (int page = 1; page <= 3; ++page) {
            QVERIFY(Await(search.OpenPage(10, 1001, owner)));
            seen += pageIds();
            search.NextPage();
        }
        QCOMPARE(seen.size(), 25);
        QCOMPARE(search.CurrentPage(), 3);
        QVERIFY(!search.HasNextPage());

        search.LastPage(5);
        QCOMPARE(search.CurrentPage(), 5);
        QCOMPARE(search.PageCount(), 3);
        QVERIFY(Await(search.OpenPage(5, 1001, owner)));
        QCOMPARE(m_db->QArtGen.recordCount(), 5);
        search.PriorPage();
        search.FirstPage();
        search.PriorPage();
        QCOMPARE(search.CurrentPage(), 1);
        QVERIFY(notices.notices.isEmpty());
    }

    // Nothing found: no page, and OpenPage says so.
    void nothingFound() {
        ArticleSearch search(m_db->QSrv, m_db->QArtGen, m_db->QSide);
        searched(search, words(u"ZZNESSUNO"_s), QString());
        QCOMPARE(search.ArticleCount(), 0);
        QCOMPARE(search.PageCount(), 0);
        QVERIFY(!Await(search.OpenPage(10, 1001, cartOwner(1001))));
        QCOMPARE(PageText(search.CurrentPage(), search.PageCount()), u"Pagina 1/0"_s);
    }

    // A barcode search is known from its criterion: it counts barcode rows and lists every
    // article with the searched barcode, apostrophes and all.
    void barcodeSearch() {
        DataSet none;
        Await(m_db->DbTravilo.runAsync(u"UPDATE BarGen SET Barcode='80''77' WHERE IdArtDep=(SELECT "
                                       u"IdArtDep FROM ArtGen WHERE ID=7)"_s,
                                       none));
        ArticleSearch search(m_db->QSrv, m_db->QArtGen, m_db->QSide);
        SearchCriteria criteria;
        criteria.barcode = u"80'77"_s;
        searched(search, criteria, QString());
        QVERIFY(search.ArticleCount() >= 1);
        QVERIFY(Await(search.OpenPage(10, 1001, cartOwner(1001))));
        QVERIFY(pageIds().contains(7));
        for (m_db->QArtGen.first(); !m_db->QArtGen.eof(); m_db->QArtGen.next())
            QCOMPARE(m_db->QArtGen.asString(u"Barcode"_s), u"80'77"_s);

        // The same letters in a description are words of the description.
        searched(search, words(u"BARCODE='80'"_s), QString());
        QCOMPARE(search.ArticleCount(), 0);
    }

    // The first page of a search opens before its count, which it does not need; the count then
    // gives the pages. A search forgotten (its count failed) leaves no page to move to.
    void firstPageBeforeTheCount() {
        RecordedNotices& notices = m_notices.cleared();
        ArticleSearch search(m_db->QSrv, m_db->QArtGen, m_db->QSide);
        search.Take(words(u"ZZVENTICINQUE"_s), u"DESCRIZIONE"_s, 10);
        QVERIFY(search.HasSearch());
        QCOMPARE(search.CurrentPage(), 1);
        QVERIFY(!search.HasNextPage());
        QVERIFY(Await(search.OpenPage(10, 1001, cartOwner(1001))));
        QCOMPARE(m_db->QArtGen.recordCount(), 10);
        QCOMPARE(search.CurrentPage(), 1);
        search.Counted(25);
        QCOMPARE(search.PagesShown(), 3);
        QVERIFY(search.HasNextPage());

        search.Forget();
        QVERIFY(!search.HasSearch());
        QVERIFY(!search.HasPriorPage());
        QVERIFY(!search.HasNextPage());
        QVERIFY(notices.notices.isEmpty());
    }

    // The cart listing shows the cart whatever page the search was on, with its total; the
    // review copies it, none a free gift, and ends empty.
    void cartListingAndReview() {
        DataSet none;
        Await(m_db->DbTravilo.runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                       none));
        Await(m_db->DbTravilo.runAsync(
            u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita) "
            u"SELECT 5001, IdArtDep, 2 FROM ArtGen WHERE ID IN (3, 30, 50)"_s,
            none));
        ArticleSearch search(m_db->QSrv, m_db->QArtGen, m_db->QSide);
        searched(search, words(u"ZZVENTICINQUE"_s), QString());
        search.NextPage();
        search.SetCartMode(true);
        QVERIFY(Await(search.OpenPage(10, 1001, cartOwner(1001))));
        QCOMPARE(pageIds(), (QSet<qint64>{3, 30, 50}));
        double expected = 0;
        for (m_db->QArtGen.first(); !m_db->QArtGen.eof(); m_db->QArtGen.next())
            expected += m_db->QArtGen.asFloat(u"PrezzoDeposito"_s) * 2 *
                        (1 + m_db->QArtGen.asFloat(u"AliquotaIVA"_s) / 100.0);
        QVERIFY(expected > 0);
        QCOMPARE(qRound64(search.CartTotal() * 100), qRound64(expected * 100));

        CartReview review(m_notices, m_db->MDArtGen, m_db->QSrv);
        QVERIFY(review.Begin(m_db->QArtGen));
        QCOMPARE(m_db->MDArtGen.recordCount(), 3);
        QCOMPARE(m_db->MDArtGen.recNo(), 0);
        for (m_db->MDArtGen.first(); !m_db->MDArtGen.eof(); m_db->MDArtGen.next()) {
            QCOMPARE(m_db->MDArtGen.value(u"Omaggio"_s).toBool(), false);
            QCOMPARE(m_db->MDArtGen.asInteger(u"QUANTITA"_s), 2);
        }
        review.End();
        QVERIFY(!m_db->MDArtGen.isOpen());

        // A customer without a cart owner has an empty cart.
        QCOMPARE(cartOwner(1002), 0);
        QVERIFY(Await(search.OpenPage(10, 1002, 0)));
        QCOMPARE(m_db->QArtGen.recordCount(), 0);
        QCOMPARE(search.CartTotal(), 0.0);
        Await(m_db->DbTravilo.runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                       none));
    }

    // The cart's total is read beside its listing on the other connection. A total that does not
    // match the rows listed (a cart or price change committed between the two reads) is read
    // again after the listing, on the listing's connection: the total given is what the listed
    // rows add up to, and nothing is told. Here the other connection reads a copy of the
    // catalogue whose cart is empty.
    void totalNotMatchingTheListingIsReadAgain() {
        const KitDatabases other = KitDatabases::createOnServer(*m_server, 60);
        CentralDatabase& side = m_db->DbTraviloSide;
        const fb::ConnectionParams params = side.params();
        fb::ConnectionParams elsewhere = params;
        elsewhere.database = other.central;
        side.disconnect();
        side.setParams(elsewhere);
        const auto back = qScopeGuard([&side, &params] {
            side.disconnect();
            side.setParams(params);
        });
        DataSet none;
        Await(side.runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s, none));
        Await(m_db->DbTravilo.runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                       none));
        Await(m_db->DbTravilo.runAsync(
            u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita) "
            u"SELECT 5001, IdArtDep, 3 FROM ArtGen WHERE ID IN (4, 31)"_s,
            none));
        RecordedNotices& notices = m_notices.cleared();

        ArticleSearch search(m_db->QSrv, m_db->QArtGen, m_db->QSide);
        search.SetCartMode(true);
        QVERIFY(Await(search.OpenPage(10, 1001, cartOwner(1001))));
        QCOMPARE(pageIds(), (QSet<qint64>{4, 31}));
        double expected = 0;
        for (m_db->QArtGen.first(); !m_db->QArtGen.eof(); m_db->QArtGen.next())
            expected += m_db->QArtGen.asFloat(u"PrezzoDeposito"_s) * 3 *
                        (1 + m_db->QArtGen.asFloat(u"AliquotaIVA"_s) / 100.0);
        QVERIFY(expected > 0);
        QCOMPARE(m_db->QSide.asFloat(u"SUM"_s), 0.0);
        QCOMPARE(qRound64(search.CartTotal() * 100), qRound64(expected * 100));
        QVERIFY(notices.notices.isEmpty());
        Await(m_db->DbTravilo.runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                       none));
    }
};

QTEST_GUILESS_MAIN(tst_SearchFlow)
#include "tst_searchflow.moc"
