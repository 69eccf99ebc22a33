#include "EmbeddedShop.h"
#include "cart/CartSummary.h"
#include "catalogue/ArticleLookup.h"
#include "catalogue/SignIn.h"
#include "data/DbErrors.h"
#include "data/SqlLiterals.h"
#include "shop/ShopSession.h"
#include "support/Await.h"
#include "support/RecordedNotices.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the main window: answers the search dialog with the test's words and the quick
// order's quantity dialog as the test scripts it, and keeps what it was asked.
class QuickOrderView : public ShopView {
public:
    // The session's notices and what it offers to the clipboard.
    RecordedNotices notices;
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        return notices.notify(kind, std::move(text));
    }
    void copyForUser(const QString& text) override { notices.copyForUser(text); }

    void render(const ShopState& state, ShopState::Parts changed) override {
        shown = state;
        if (changed & ShopState::QuickOrderPart)
            boxRendered = true;
    }
    void showWait(const QString& message) override { waits << message; }
    void closeWait() override {}
    QCoro::Task<bool> askSearch(SearchCriteria& criteria, QString& searchOrder,
                                SearchShown /*shown*/) override {
        criteria.descrizione = u"ZZRAPIDO"_s;
        searchOrder = u"DESCRIZIONE"_s;
        co_return true;
    }
    QCoro::Task<bool> askQuantity(qint32& /*quantity*/) override {
        ++cellDialogs;
        co_return false;
    }
    QCoro::Task<bool> askArticleQuantity(QString article, qint32& quantity) override {
        asked << article;
        proposed << quantity;
        if (!answer)
            co_return false;
        if (*answer >= 0)
            quantity = *answer;
        co_return true;
    }
    QCoro::Task<bool> askDeliveryDate(QDate& /*date*/) override { co_return false; }
    void emptyIdBoxes(bool /*customer*/, bool /*agent*/) override {}
    void focusCustomer() override {}
    void focusArticles() override {}
    QCoro::Task<bool> askServerSettings() override { co_return false; }

    ShopState shown;
    bool boxRendered = false;
    QStringList waits;
    QStringList asked;
    QList<qint32> proposed;
    int cellDialogs = 0;
    // The quantity typed into the dialog; -1 confirms the one proposed, none cancels it.
    std::optional<qint32> answer = -1;
};

const Credentials kCustomer{u"1001"_s, {}, u"demo"_s};
constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit

using Cart = std::map<qint64, qint64>;

} // namespace

// The quick order through the shop session, on the kit's databases on the embedded engine: the
// code found by barcode, catalogue code or ID Dep., the quantity proposed, the rules and the
// write of the cart cell, the page that follows.
class tst_QuickOrder : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    KitDatabases m_kit;
    std::unique_ptr<TIni> m_settings;
    QuickOrderView m_view;
    std::unique_ptr<ShopSession> m_session;

    DataSet central(const QString& sql) { return EmbeddedCentralRows(m_kit, sql); }

    QString text(const QString& sql) { return central(sql).row(0).at(0).toString(); }
    qint64 number(const QString& sql) { return central(sql).row(0).at(0).toLongLong(); }

    Cart cart() {
        Cart stored;
        const DataSet rows =
            central(u"SELECT IdArtDep, Quantita FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(
                kCartOwner));
        for (qsizetype r = 0; r < rows.recordCount(); ++r)
            stored[rows.row(r).at(0).toLongLong()] = rows.row(r).at(1).toLongLong();
        return stored;
    }

    // The article whose key in the catalogue is `id`: its ID Dep.
    qint64 idArtDep(int id) { return number(u"SELECT IdArtDep FROM ArtGen WHERE ID=%1"_s.arg(id)); }

    // The article with a barcode of its own (stored twice when `twice`).
    qint64 ownBarcodeArticle(bool twice) {
        return number(u"SELECT FIRST 1 b.IdArtDep FROM BarGen b WHERE (SELECT COUNT(DISTINCT "
                      u"o.IdArtDep) FROM BarGen o WHERE o.Barcode=b.Barcode)=1 GROUP BY "
                      u"b.IdArtDep, b.Barcode HAVING COUNT(*) %1 ORDER BY b.IdArtDep"_s.arg(
                          twice ? u"> 1"_s : u"= 1"_s));
    }

    QString barcodeOf(qint64 article) {
        return text(u"SELECT FIRST 1 Barcode FROM BarGen WHERE IdArtDep=%1"_s.arg(article));
    }

    // The page row of article `article`: its QUANTITA and PREZZODEPOSITO.
    std::optional<std::pair<qint64, double>> pageRow(qint64 article) {
        const DataSet& page = *m_session->model().pageQuery();
        for (qsizetype r = 0; r < page.recordCount(); ++r) {
            const DataSet::Row& row = page.row(r);
            if (row.at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong() == article)
                return std::pair{row.at(page.fieldIndex(u"QUANTITA"_s)).toLongLong(),
                                 row.at(page.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble()};
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() {
        m_kit = KitDatabases::createEmbedded(m_data.path(), 40);
        m_settings = EmbeddedShopSettings(m_kit, m_data.filePath(u"shop.Ini"_s));
        central(u"UPDATE ArtGen SET QMinAcq=0"_s);
        // The search lists the first five articles; the first has quantity breaks at 10 and 50.
        central(u"UPDATE ArtGen SET Descrizione='ZZRAPIDO ' || ID WHERE ID <= 5"_s);
    }

    void init() {
        central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(kCartOwner));
        m_view = QuickOrderView();
        m_session = std::make_unique<ShopSession>(ShopPlaces::InFolder(
            *m_settings, m_data.path() + u'/', m_data.filePath(u"ordini.Carrello"_s)));
        m_session->setView(&m_view);
        QVERIFY(Await(m_session->start()));
        Await(m_session->search(kCustomer));
    }

    void cleanup() {
        m_session->close();
        m_session.reset();
        central(u"UPDATE ArtGen SET QMinAcq=0"_s);
    }

    // Each kind of code finds its article: the dialog names it with its price and proposes its
    // minimum, and the quantity confirmed goes into the cart; the box is emptied.
    void findsTheArticle_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("barcode") << u"barcode"_s;
        QTest::newRow("barcode stored twice") << u"barcode twice"_s;
        QTest::newRow("catalogue code") << u"catalogue"_s;
        QTest::newRow("catalogue code in small letters, between blanks") << u"catalogue lower"_s;
        QTest::newRow("ID Dep.") << u"ID Dep."_s;
    }
    void findsTheArticle() {
        QFETCH(QString, kind);
        qint64 article = kind.startsWith(u"barcode"_s)
                             ? ownBarcodeArticle(kind.endsWith(u"twice"_s))
                             : idArtDep(7);
        QString code;
        if (kind.startsWith(u"barcode"_s))
            code = barcodeOf(article);
        else if (kind == u"catalogue"_s)
            code = text(u"SELECT CodiceISP FROM ArtGen WHERE IdArtDep=%1"_s.arg(article));
        else if (kind == u"catalogue lower"_s)
            code =
                u"  "_s +
                text(u"SELECT CodiceISP FROM ArtGen WHERE IdArtDep=%1"_s.arg(article)).toLower() +
                u" "_s;
        else
            code = QString::number(article);
        QVERIFY(!code.trimmed().isEmpty());
        // Sold by 3.5: the rule takes 4. A description too long for the dialog's line.
        central(u"UPDATE ArtGen SET QMinAcq=3.5 WHERE IdArtDep=%1"_s.arg(article));
        const QString description =
            text(u"SELECT Descrizione FROM ArtGen WHERE IdArtDep=%1"_s.arg(article));
        central(u"UPDATE ArtGen SET Descrizione='SCATOLA PORTADOCUMENTI IN CARTONE RINFORZATO "
                u"CON ELASTICO' WHERE IdArtDep=%1"_s.arg(article));
        const auto restore = qScopeGuard([&] {
            central(u"UPDATE ArtGen SET Descrizione=%1 WHERE IdArtDep=%2"_s
                        .arg(TextToSqlLiteral(description))
                        .arg(article));
        });
        const double price =
            central(u"SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan((SELECT ID FROM "
                    u"ArtGen WHERE IdArtDep=%1), 1001, NULL)"_s.arg(article))
                .row(0)
                .at(0)
                .toDouble();

        RecordedNotices& notices = m_view.notices.cleared();
        Await(m_session->quickOrder(kCustomer, code));
        QCOMPARE(notices.notices.size(), 0);
        QCOMPARE(m_view.proposed, QList<qint32>{4});
        QCOMPARE(m_view.asked, QStringList{u"SCATOLA PORTADOCUMENTI IN CARTONE RINFO…"_s +
                                           u"\rID Dep. "_s + QString::number(article) + u" - "_s +
                                           UnitPriceText(StoredUnitPrice(price)) + u" - non ancora nel carrello"_s});
        QCOMPARE(cart(), (Cart{{article, 4}}));
        QVERIFY(m_view.boxRendered);
        QCOMPARE(m_view.shown.quickOrderCode, QString());
        QVERIFY(m_view.waits.contains(u"Ricerca dell'articolo"_s));
        QCOMPARE(m_view.cellDialogs, 0);
    }

    // The first criterion that finds the code decides: a barcode before a catalogue code, a
    // catalogue code before an ID Dep.
    void firstCriterionDecides_data() {
        QTest::addColumn<bool>("barcodeFirst");
        QTest::newRow("barcode over catalogue code") << true;
        QTest::newRow("catalogue code over ID Dep.") << false;
    }
    void firstCriterionDecides() {
        QFETCH(bool, barcodeFirst);
        const qint64 first = barcodeFirst ? ownBarcodeArticle(false) : idArtDep(8);
        const qint64 other = idArtDep(9);
        QVERIFY(first != other);
        const QString code = barcodeFirst ? barcodeOf(first) : QString::number(other);
        // The code is also the catalogue code of the article of the next criterion.
        const qint64 shadowed = barcodeFirst ? other : first;
        const QString catalogueCode =
            text(u"SELECT CodiceISP FROM ArtGen WHERE IdArtDep=%1"_s.arg(shadowed));
        central(u"UPDATE ArtGen SET CodiceISP='%1' WHERE IdArtDep=%2"_s.arg(code).arg(shadowed));
        const auto restore = qScopeGuard([&] {
            central(u"UPDATE ArtGen SET CodiceISP='%1' WHERE IdArtDep=%2"_s.arg(catalogueCode)
                        .arg(shadowed));
        });
        RecordedNotices& notices = m_view.notices.cleared();
        Await(m_session->quickOrder(kCustomer, code));
        QCOMPARE(notices.notices.size(), 0);
        QCOMPARE(cart(), (Cart{{first, 1}}));
    }

    // A code that names no article, or more than one, says so, opens no dialog, writes nothing
    // and stays in the box as typed.
    void codeNamesNoArticle_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("warning");
        QTest::newRow("unknown") << u"NONESISTE"_s
                                 << u"Articolo non trovato: nessun articolo ha il codice a barre, "
                                    u"il codice catalogo o l'ID Dep. \"NONESISTE\""_s;
        QTest::newRow("a quote") << u"X'Y"_s
                                 << u"Articolo non trovato: nessun articolo ha il codice a barre, "
                                    u"il codice catalogo o l'ID Dep. \"X'Y\""_s;
        QTest::newRow("a number beyond any ID Dep.")
            << u"99999999999999999999"_s
            << u"Articolo non trovato: nessun articolo ha il codice a barre, il codice catalogo o "
               u"l'ID Dep. \"99999999999999999999\""_s;
        const QString longest(50, u'7');
        QTest::newRow("as long as the box takes")
            << longest
            << u"Articolo non trovato: nessun articolo ha il codice a barre, il codice catalogo o "
               u"l'ID Dep. \""_s +
                   longest + u'"';
        QTest::newRow("a barcode of two articles") << u"shared"_s << QString();
    }
    void codeNamesNoArticle() {
        QFETCH(QString, code);
        QFETCH(QString, warning);
        if (code == u"shared"_s) {
            code = text(u"SELECT FIRST 1 Barcode FROM BarGen GROUP BY Barcode HAVING "
                        u"COUNT(DISTINCT IdArtDep) > 1"_s);
            warning = u"Il codice \""_s + code +
                      u"\" appartiene a più articoli: cercare quello da ordinare con \"Ricerca "
                      u"articoli\""_s;
        }
        RecordedNotices& notices = m_view.notices.cleared();
        Await(m_session->quickOrder(kCustomer, code + u' '));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{warning});
        QVERIFY(m_view.asked.isEmpty());
        QCOMPARE(cart(), Cart{});
        QCOMPARE(m_view.shown.quickOrderCode, code + u' ');
    }

    // A quantity the rules refuse is warned about as in the cart cell and writes nothing; the
    // code stays for another try, as it does when the dialog is cancelled.
    void refusedQuantity_data() {
        QTest::addColumn<std::optional<qint32>>("answer");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("below the minimum")
            << std::optional<qint32>(4) << QStringList{u"Quantità minima acquistabile: 6"_s};
        QTest::newRow("not a multiple")
            << std::optional<qint32>(8)
            << QStringList{u"La quantità deve essere un multiplo di 6"_s};
        QTest::newRow("above the ceiling") << std::optional<qint32>(1000002)
                                           << QStringList{u"Quantità massima ordinabile: 999999"_s};
        QTest::newRow("cancelled") << std::optional<qint32>() << QStringList();
    }
    void refusedQuantity() {
        QFETCH(std::optional<qint32>, answer);
        QFETCH(QStringList, warnings);
        const qint64 article = idArtDep(10);
        central(u"UPDATE ArtGen SET QMinAcq=6 WHERE IdArtDep=%1"_s.arg(article));
        m_view.answer = answer;
        RecordedNotices& notices = m_view.notices.cleared();
        try {
            Await(m_session->quickOrder(kCustomer, QString::number(article)));
            QVERIFY(warnings.isEmpty());
        } catch (const SilentAbort&) {
            QVERIFY(!warnings.isEmpty());
        }
        QCOMPARE(m_view.proposed, QList<qint32>{6});
        QCOMPARE(notices.texts(NoticeKind::Warning), warnings);
        QCOMPARE(cart(), Cart{});
        QCOMPARE(m_view.shown.quickOrderCode, QString::number(article));
    }

    // An article already in the cart: the dialog says how many and proposes one more minimum on
    // top; what it confirms is the article's quantity in the cart, as in the cart cell.
    void articleAlreadyInTheCart_data() {
        QTest::addColumn<qint32>("answer");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("one more minimum") << -1 << 12LL;
        QTest::newRow("a quantity typed replaces") << 18 << 18LL;
        QTest::newRow("the same quantity") << 6 << 6LL;
    }
    void articleAlreadyInTheCart() {
        QFETCH(qint32, answer);
        QFETCH(qint64, stored);
        const qint64 article = idArtDep(11);
        central(u"UPDATE ArtGen SET QMinAcq=6 WHERE IdArtDep=%1"_s.arg(article));
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(%1, %2, 6)"_s.arg(kCartOwner).arg(article));
        m_view.answer = answer;
        Await(m_session->quickOrder(kCustomer, QString::number(article)));
        QCOMPARE(m_view.proposed, QList<qint32>{12});
        QVERIFY(m_view.asked.value(0).endsWith(u" - nel carrello: 6"_s));
        QCOMPARE(cart(), (Cart{{article, stored}}));
        QCOMPARE(m_view.shown.quickOrderCode, QString());
    }

    // The page that lists the article shows its new quantity and its price for that quantity,
    // as a page load gives them.
    void pageShowsTheNewQuantity() {
        const qint64 article = idArtDep(1);
        const std::optional<std::pair<qint64, double>> before = pageRow(article);
        QVERIFY(before);
        QCOMPARE(before->first, 0);
        m_view.answer = 10;
        Await(m_session->quickOrder(kCustomer, QString::number(article)));
        const std::optional<std::pair<qint64, double>> after = pageRow(article);
        QVERIFY(after);
        QCOMPARE(after->first, 10);
        // The break at 10 pieces lowers the price.
        QVERIFY(after->second < before->second);
        QCOMPARE(m_session->model().pageQuery()->state(), DataSetState::Browse);
    }

    // A quantity typed in the grid and not yet stored goes into the cart first, as before any
    // other cart write; one the rules refuse stops the quick order before it looks anything up.
    void typedQuantityGoesFirst_data() {
        QTest::addColumn<qint32>("typed");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("accepted") << 12 << QStringList();
        QTest::newRow("refused") << 5 << QStringList{u"Quantità minima acquistabile: 6"_s};
    }
    void typedQuantityGoesFirst() {
        QFETCH(qint32, typed);
        QFETCH(QStringList, warnings);
        const qint64 inGrid = idArtDep(1);
        const qint64 ordered = idArtDep(2);
        central(u"UPDATE ArtGen SET QMinAcq=6 WHERE IdArtDep=%1"_s.arg(inGrid));
        Await(m_session->firstPage());
        DataSet& page = *m_session->model().pageQuery();
        page.setRecNo(0);
        QCOMPARE(page.asInteger(u"IDARTDEP"_s), inGrid);
        page.edit();
        page.setValue(u"QUANTITA"_s, typed);
        RecordedNotices& notices = m_view.notices.cleared();
        m_view.waits.clear();
        try {
            Await(m_session->quickOrder(kCustomer, QString::number(ordered)));
            QVERIFY(warnings.isEmpty());
        } catch (const SilentAbort&) {
            QVERIFY(!warnings.isEmpty());
        }
        QCOMPARE(notices.texts(NoticeKind::Warning), warnings);
        if (warnings.isEmpty()) {
            QCOMPARE(cart(), (Cart{{inGrid, 12}, {ordered, 1}}));
            return;
        }
        QCOMPARE(cart(), Cart{});
        QVERIFY(!m_view.waits.contains(u"Ricerca dell'articolo"_s));
        QCOMPARE(page.state(), DataSetState::Edit);
        QCOMPARE(m_view.shown.quickOrderCode, QString::number(ordered));
    }

    // A quick order while the cart is reviewed ends the review, as a search does, and the grid
    // shows the search page with the new quantity.
    void endsTheReview() {
        const qint64 reviewed = idArtDep(2);
        const qint64 ordered = idArtDep(3);
        central(
            u"INSERT INTO CliLib_CarrelloArt VALUES(%1, %2, 2)"_s.arg(kCartOwner).arg(reviewed));
        Await(m_session->confirmCart(kCustomer));
        QVERIFY(m_session->model().reviewMode());
        Await(m_session->quickOrder(kCustomer, QString::number(ordered)));
        QVERIFY(!m_session->model().reviewMode());
        QVERIFY(!m_view.shown.totalShown);
        QCOMPARE(m_view.shown.title, ShopState::Title::Listing);
        QCOMPARE(cart(), (Cart{{reviewed, 2}, {ordered, 1}}));
        QCOMPARE(m_session->model().rowCount(), 5);
        QCOMPARE(pageRow(ordered)->first, 1);
    }

    // Before any search has taken a customer the credentials are checked as a search checks
    // them: the customer's own cart and prices, or the sign-in's warning and nothing written.
    void checksTheCredentialsBeforeTheFirstSearch_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("right") << u"demo"_s << QStringList();
        QTest::newRow("wrong") << u"sbagliata"_s << QStringList{kWrongCustomerPassword};
    }
    void checksTheCredentialsBeforeTheFirstSearch() {
        QFETCH(QString, password);
        QFETCH(QStringList, warnings);
        m_session->close();
        m_view = QuickOrderView();
        m_session = std::make_unique<ShopSession>(ShopPlaces::InFolder(
            *m_settings, m_data.path() + u'/', m_data.filePath(u"ordini.Carrello"_s)));
        m_session->setView(&m_view);
        QVERIFY(Await(m_session->start()));
        const qint64 article = idArtDep(4);
        RecordedNotices& notices = m_view.notices.cleared();
        Await(m_session->quickOrder({u"1001"_s, {}, password}, QString::number(article)));
        QCOMPARE(notices.texts(NoticeKind::Warning), warnings);
        QVERIFY(m_view.waits.contains(u"Verifica delle credenziali"_s));
        QCOMPARE(cart(), (warnings.isEmpty() ? Cart{{article, 1}} : Cart{}));
        // Once a customer is taken, the next code checks nothing.
        if (warnings.isEmpty()) {
            m_view.waits.clear();
            Await(m_session->quickOrder({u"1001"_s, {}, u"sbagliata"_s},
                                        QString::number(idArtDep(5))));
            QVERIFY(!m_view.waits.contains(u"Verifica delle credenziali"_s));
            QCOMPARE(cart(), (Cart{{article, 1}, {idArtDep(5), 1}}));
        }
    }

    // An empty box, or blanks alone, does nothing.
    void emptyCodeDoesNothing() {
        RecordedNotices& notices = m_view.notices.cleared();
        m_view.waits.clear();
        Await(m_session->quickOrder(kCustomer, u"   "_s));
        QVERIFY(notices.notices.isEmpty());
        QVERIFY(m_view.waits.isEmpty());
        QVERIFY(m_view.asked.isEmpty());
        QCOMPARE(m_view.shown.quickOrderCode, u"   "_s);
    }
};

QTEST_GUILESS_MAIN(tst_QuickOrder)
#include "tst_quickorder.moc"
