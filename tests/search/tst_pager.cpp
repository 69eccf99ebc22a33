#include "ShopFixture.h"
#include "cart/MoneyText.h"
#include "data/ErrorTranslation.h"
#include "forms/ArticleGrid.h"
#include "forms/WaitWindow.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/ProgramConnections.h"
#include "support/ScriptedNotices.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Records whether the wait window was open when each notice came.
class WaitWindowWatch : public ScriptedNotices {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        waitWindowOpen << (FAttendere != nullptr);
        return ScriptedNotices::notify(kind, text);
    }
    QList<bool> waitWindowOpen;
};

// Runs `action` while a notice is up, as a user who clicks on while the program speaks.
class ActionDuringNotice : public ScriptedNotices {
public:
    explicit ActionDuringNotice(std::function<void()> action) : m_action(std::move(action)) {}
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        if (kind == NoticeKind::Warning)
            m_action();
        return ScriptedNotices::notify(kind, text);
    }

private:
    std::function<void()> m_action;
};

} // namespace

// Searching and paging through the catalogue on a real server.
class tst_Pager : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;

    // Signs in as `customer` and searches the description `words` with `rows` rows per page.
    TFMain& search(const QString& customer, const QString& words, int rows) {
        return m_shop->startAndSearch(u"EditDescrizione"_s, words, customer, {}, rows);
    }

    // What the user was warned of or shown as an error, leaving out the credentials notice.
    static QStringList problems(const ScriptedNotices& notices) {
        QStringList texts;
        for (const auto& notice : notices.notices) {
            if (notice.kind != NoticeKind::Info)
                texts << notice.text;
        }
        return texts;
    }

    static QString pageLabel(const TFMain& w) { return LabelCountPag(w)->text(); }
    static int col(ArticleColumn column) { return ArticleTableModel::indexOf(column); }
    // The article keys of the page shown, in the grid's order.
    static QList<qint64> shownIds(const TFMain& w) {
        QList<qint64> ids;
        for (int row = 0; row < rows(w); ++row)
            ids << pageQuery(w).row(row).at(pageQuery(w).fieldIndex(u"ID"_s)).toLongLong();
        return ids;
    }
    // The keys of the first page of ZZTRENTA as the server orders them by `order`.
    QList<qint64> serverIds(const QString& order) {
        const DataSet rows = m_shop->centralRows(
            u"SELECT FIRST 10 ID FROM ArtGen WHERE Descrizione='ZZTRENTA' ORDER BY "_s + order);
        QList<qint64> ids;
        for (qsizetype row = 0; row < rows.recordCount(); ++row)
            ids << rows.row(row).at(0).toLongLong();
        return ids;
    }
    static std::pair<int, bool> sortShown(const TFMain& w) {
        const auto* header = static_cast<const ArticleGridHeader*>(DbGrid(w)->horizontalHeader());
        return {header->sortSection(), header->sortDescending()};
    }
    static void clickHeader(TFMain& w, ArticleColumn column) {
        ArticleGrid& grid = *DbGrid(w);
        grid.scrollTo(DsArtGen(w)->index(0, col(column)));
        QHeaderView* header = grid.horizontalHeader();
        const int section = col(column);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                   header->height() / 2));
        QVERIFY(OperationEnds(w));
    }
    static int rows(const TFMain& w) { return DsArtGen(w)->rowCount(); }
    static QList<bool> buttons(const TFMain& w) {
        return {BtnFirstPage(w)->isEnabled(), BtnPriorPage(w)->isEnabled(),
                BtnNextPage(w)->isEnabled(), BtnLastPage(w)->isEnabled()};
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(60);
        DataSet none;
        // Two sets of articles whose descriptions hold a word of their own, some of them alike.
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZVENTICINQUE ' || MOD(ID, 4) "
            u"WHERE ID <= 25"_s,
            none));
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZTRENTA' WHERE ID > 25 AND ID "
            u"<= 55"_s,
            none));
    }
    void cleanupTestCase() { m_shop.reset(); }

    // 25 articles by ten: three pages, the last of five rows; the buttons follow the page.
    void twentyFiveByTen() {
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZVENTICINQUE"_s, 10);
        QCOMPARE(LabelCountRec(w)->text(), u"N. 25 articoli selezionati"_s);
        QCOMPARE(pageLabel(w), u"Pagina 1/3"_s);
        QCOMPARE(buttons(w), (QList<bool>{false, false, true, true}));
        QSet<qint64> seen;
        for (int page = 1; page <= 3; ++page) {
            for (int row = 0; row < rows(w); ++row)
                seen << pageQuery(w).row(row).at(pageQuery(w).fieldIndex(u"ID"_s)).toLongLong();
            if (page < 3) {
                BtnNextPage(w)->click();
                QVERIFY(OperationEnds(w));
            }
        }
        QCOMPARE(pageLabel(w), u"Pagina 3/3"_s);
        QCOMPARE(rows(w), 5);
        QCOMPARE(buttons(w), (QList<bool>{true, true, false, false}));
        QCOMPARE(seen.size(), 25);
        BtnFirstPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(pageLabel(w), u"Pagina 1/3"_s);
        QVERIFY(problems(notices).isEmpty());
    }

    void thirtyByTen() {
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 10);
        QCOMPARE(pageLabel(w), u"Pagina 1/3"_s);
        BtnLastPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(pageLabel(w), u"Pagina 3/3"_s);
        QCOMPARE(rows(w), 10);
    }

    // Nothing found: no page, every page button off, and the user is told.
    void nothingFound() {
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZNESSUNO"_s, 10);
        QCOMPARE(pageLabel(w), u"Pagina 1/0"_s);
        QCOMPARE(buttons(w), (QList<bool>{false, false, false, false}));
        QCOMPARE(rows(w), 0);
        QCOMPARE(
            problems(notices),
            QStringList{
                u"Nessun articolo sul server Travilo soddisfa i parametri di ricerca inseriti!"_s});
    }

    // Rows per page changed after the search: the pages use the new size, the page count of the
    // search stays until the next search, the last page follows the new size, and the page label
    // counts the pages of the size shown.
    void rowsPerPageChangedAfterSearch() {
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZVENTICINQUE"_s, 10);
        EditRighePerPagina(w)->setValue(5);
        BtnNextPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(rows(w), 5);
        QCOMPARE(pageLabel(w), u"Pagina 2/5"_s);
        BtnLastPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(pageLabel(w), u"Pagina 5/5"_s);
        QCOMPARE(rows(w), 5);
        QCOMPARE(buttons(w), (QList<bool>{true, true, false, false}));
    }

    // Enter in the rows per page shows the page at the new size, from the page that holds the
    // first article shown, and opens no search dialog.
    void rowsPerPageEnter() {
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 5);
        BtnNextPage(w)->click();
        QVERIFY(OperationEnds(w));
        BtnNextPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(pageLabel(w), u"Pagina 3/6"_s);
        const qint64 firstShown =
            pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"ID"_s)).toLongLong();
        bool searchOpened = false;
        ShopFixture::cancelSearch(&searchOpened);
        QSpinBox* rowsPerPage = EditRighePerPagina(w);
        rowsPerPage->setFocus();
        rowsPerPage->selectAll();
        QTest::keyClicks(rowsPerPage, u"20"_s);
        QTest::keyClick(rowsPerPage, Qt::Key_Return);
        QVERIFY(OperationEnds(w));
        QCOMPARE(rows(w), 20);
        QCOMPARE(pageLabel(w), u"Pagina 1/2"_s);
        QList<qint64> shown;
        for (int row = 0; row < rows(w); ++row)
            shown << pageQuery(w).row(row).at(pageQuery(w).fieldIndex(u"ID"_s)).toLongLong();
        QVERIFY(shown.contains(firstShown));
        QCOMPARE(buttons(w), (QList<bool>{false, false, true, true}));
        QTest::qWait(100);
        QVERIFY(!searchOpened);
        QVERIFY(problems(notices).isEmpty());
        // The answer waiting for a dialog that never came must not outlive `searchOpened`.
        ShopFixture::cancelSearch();
    }

    // More rows per page make fewer pages: the label and the buttons count them, and a page past
    // the new last one shows the last one instead of nothing.
    void rowsPerPageRaisedAfterSearch_data() {
        QTest::addColumn<bool>("fromLast"); // the change made on the last page, or on the first
        QTest::addColumn<int>("button");    // pressed after the change: 0 first ... 3 last
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("last") << false << 3 << u"Pagina 3/3"_s
                              << QList<bool>{true, true, false, false};
        QTest::newRow("next") << false << 2 << u"Pagina 2/3"_s
                              << QList<bool>{true, true, true, true};
        QTest::newRow("prior, past the last")
            << true << 1 << u"Pagina 3/3"_s << QList<bool>{true, true, false, false};
        QTest::newRow("first") << true << 0 << u"Pagina 1/3"_s
                               << QList<bool>{false, false, true, true};
    }
    void rowsPerPageRaisedAfterSearch() {
        QFETCH(bool, fromLast);
        QFETCH(int, button);
        QFETCH(QString, label);
        QFETCH(QList<bool>, enabled);
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 5);
        if (fromLast) {
            BtnLastPage(w)->click();
            QVERIFY(OperationEnds(w));
            QCOMPARE(pageLabel(w), u"Pagina 6/6"_s);
        }
        EditRighePerPagina(w)->setValue(10);
        const QList<QAbstractButton*> pageButtons{BtnFirstPage(w), BtnPriorPage(w), BtnNextPage(w),
                                                  BtnLastPage(w)};
        QVERIFY(pageButtons.at(button)->isEnabled());
        pageButtons.at(button)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(pageLabel(w), label);
        QCOMPARE(buttons(w), enabled);
        QCOMPARE(rows(w), 10);
        QVERIFY(problems(notices).isEmpty());
    }

    // A customer without a cart owner row has no cart: the rows left under owner key 0 are
    // nobody's, and the page shows no quantity of them.
    void customerWithoutCartOwner() {
        ScriptedNotices notices;
        const auto firstArticle = [](const TFMain& w) {
            return pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"IDARTDEP"_s)).toLongLong();
        };
        const qint64 first = firstArticle(search(u"1002"_s, u"ZZTRENTA"_s, 10));
        DataSet none;
        Await(m_shop->central().runAsync(
            u"INSERT INTO CliLib_CarrelloArt (IdCliLib, IdArtDep, Quantita) "
            u"VALUES (0, %1, 7)"_s.arg(first),
            none));
        const auto removed = qScopeGuard([&] {
            Await(m_shop->central().runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=0"_s,
                                             none));
        });
        TFMain& w = search(u"1002"_s, u"ZZTRENTA"_s, 10);
        QCOMPARE(rows(w), 10);
        QCOMPARE(firstArticle(w), first);
        QVERIFY(pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"QUANTITA"_s)).isNull());
        QVERIFY(problems(notices).isEmpty());
    }

    // The review shows a copy of the listed rows, none a free gift; the description can be
    // changed only by an agent; the end of the review shows the page query again.
    void review_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("descriptionEditable");
        QTest::newRow("customer") << QString() << false;
        QTest::newRow("agent") << u"501"_s << true;
    }
    void review() {
        QFETCH(QString, agent);
        QFETCH(bool, descriptionEditable);
        ScriptedNotices notices;
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZTRENTA"_s, u"1001"_s, agent);
        QCOMPARE(rows(w), 10);

        // The page's articles in the customer's cart; the first press of the cart-confirm button
        // lists them for review.
        DataSet none;
        for (qsizetype r = 0; r < pageQuery(w).recordCount(); ++r)
            Await(m_shop->central().runAsync(
                u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, 1)"_s.arg(
                    pageQuery(w).row(r).at(pageQuery(w).fieldIndex(u"IDARTDEP"_s)).toLongLong()),
                none));
        const auto emptyCart = qScopeGuard([this, &none] {
            Await(m_shop->central().runAsync(
                u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s, none));
        });
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(reviewTable(w).recordCount(), 10);
        QCOMPARE(reviewTable(w).recNo(), 0);
        for (reviewTable(w).first(); !reviewTable(w).eof(); reviewTable(w).next())
            QCOMPARE(reviewTable(w).value(u"Omaggio"_s).toBool(), false);
        reviewTable(w).first();
        QCOMPARE(reviewTable(w).asString(u"DESCRIZIONE"_s), u"ZZTRENTA"_s);
        const QModelIndex description =
            DsArtGen(w)->index(0, ArticleTableModel::indexOf(ArticleColumn::Descrizione));
        QCOMPARE(DsArtGen(w)->flags(description).testFlag(Qt::ItemIsEditable), descriptionEditable);

        // Ricerca ends the review.
        ShopFixture::answerSearch([](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(!DsArtGen(w)->reviewMode());
        QVERIFY(!reviewTable(w).isOpen());
        QCOMPARE(rows(w), 10);
        QVERIFY(problems(notices).isEmpty());
    }

    // A barcode that two articles hold lists both with the searched barcode.
    void sharedBarcode() {
        DataSet code;
        Await(m_shop->central().runAsync(
            u"SELECT Barcode FROM BarGen WHERE IdArtDep=(SELECT IdArtDep FROM "
            u"ArtGen WHERE ID=4)"_s,
            code));
        const QString barcode = code.asString(u"Barcode"_s);
        ScriptedNotices notices;
        TFMain& w = m_shop->startAndSearch(u"EditBarcode"_s, barcode);
        QCOMPARE(LabelCountRec(w)->text(), u"N. 2 articoli selezionati"_s);
        QCOMPARE(rows(w), 2);
        for (int row = 0; row < 2; ++row)
            QCOMPARE(pageQuery(w).row(row).at(pageQuery(w).fieldIndex(u"Barcode"_s)).toString(),
                     barcode);
        // The barcode listing has no order: a header sorts nothing here.
        const auto shown = sortShown(w);
        clickHeader(w, ArticleColumn::Marca);
        QCOMPARE(sortShown(w), shown);
    }

    // A page that cannot be read: the statement's error, then the page-load error naming the
    // central server with the wait window already closed; the search ends there.
    void pageLoadFailure() {
        // The price of customer 1002 overflows on the server: the count works, the page fails.
        DataSet none;
        Await(m_shop->central().runAsync(
            u"UPDATE OR INSERT INTO ClientiSconti (IdCliente, Sconto) VALUES "
            u"(1002, 1e308) MATCHING (IdCliente)"_s,
            none));

        WaitWindowWatch notices;
        TFMain& w = m_shop->startAndSearch(u"EditID"_s, u"59"_s, u"1002"_s);
        Await(
            m_shop->central().runAsync(u"DELETE FROM ClientiSconti WHERE IdCliente=1002"_s, none));
        const QStringList shownProblems = problems(notices);
        QCOMPARE(shownProblems.size(), 2);
        QVERIFY(shownProblems.at(0).startsWith(u"Errore rilevato durante la query SQL:\r"_s));
        const QString shown = shownProblems.at(1);
        const QString before =
            u"Il programma non è riuscito ad accedere all'archivio generale degli articoli sul "
            u"server "_s;
        const QString after = u"\rControlla la funzionalità di Internet e riprova."_s;
        QVERIFY2(shown.startsWith(before) && shown.endsWith(after), qPrintable(shown));
        QVERIFY(shown.size() > before.size() + after.size());
        QCOMPARE(notices.waitWindowOpen.size(), notices.notices.size());
        QCOMPARE(notices.waitWindowOpen.last(), false);
        QVERIFY(!FAttendere);
        // The count was done; the page label of the page that failed never came.
        QCOMPARE(LabelCountRec(w)->text(), u"N. 1 articoli selezionati"_s);
        QVERIFY(LabelCountPag(w)->text().isEmpty());
    }

    // A page that cannot be read leaves the page number where it was: the label and the buttons
    // stay those of the page still shown, and once the server answers again the next press
    // shows the page after it. The central database goes offline as page 2 shows, before the
    // pages beside it are read ahead; page 2 is reached from the last page when the button goes
    // back, so that the page the button goes to is not the one shown before it.
    void failedPageKeepsThePageNumber_data() {
        QTest::addColumn<int>("button"); // 0 first, 1 prior, 2 next, 3 last
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("fromTheLast");
        QTest::newRow("next") << 2 << u"Pagina 3/3"_s << false;
        QTest::newRow("prior") << 1 << u"Pagina 1/3"_s << true;
        QTest::newRow("first") << 0 << u"Pagina 1/3"_s << true;
        QTest::newRow("last") << 3 << u"Pagina 3/3"_s << false;
    }
    void failedPageKeepsThePageNumber() {
        QFETCH(int, button);
        QFETCH(QString, after);
        QFETCH(bool, fromTheLast);
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 10);
        if (fromTheLast) {
            BtnLastPage(w)->click();
            QVERIFY(OperationEnds(w));
        }
        bool offline = false;
        const QMetaObject::Connection goesOffline =
            connect(DsArtGen(w), &QAbstractItemModel::modelReset, this, [&] {
                if (offline || rows(w) == 0)
                    return;
                offline = true;
                m_shop->setCentralOnline(false);
            });
        (fromTheLast ? BtnPriorPage(w) : BtnNextPage(w))->click();
        QVERIFY(OperationEnds(w));
        disconnect(goesOffline);
        QVERIFY(offline);
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);
        const QList<QAbstractButton*> pageButtons{BtnFirstPage(w), BtnPriorPage(w), BtnNextPage(w),
                                                  BtnLastPage(w)};

        pageButtons[button]->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(problems(notices).size(), 1);
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);
        QCOMPARE(buttons(w), (QList<bool>{true, true, true, true}));

        m_shop->setCentralOnline(true);
        pageButtons[button]->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(pageLabel(w), after);
        QCOMPARE(problems(notices).size(), 1);
    }

    // In the review the grid shows the order and nothing else changes it: the page buttons and
    // the rows per page are disabled, a page move asked of the session all the same does nothing,
    // the status bar gives the total of the order and not the last search's pages; the total
    // follows a quantity changed in the review. Leaving the review by a new search brings them
    // back.
    void reviewShowsOnlyTheOrder() {
        DataSet none;
        Await(m_shop->central().runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                         none));
        Await(m_shop->central().runAsync(
            u"INSERT INTO CliLib_CarrelloArt (IdCliLib, IdArtDep, Quantita) "
            u"SELECT 5001, IdArtDep, 2 FROM ArtGen WHERE ID IN (26, 27)"_s,
            none));
        Await(m_shop->central().runAsync(u"UPDATE ArtGen SET QMinAcq=0 WHERE ID IN (26, 27)"_s,
                                         none));
        const auto emptyCart = qScopeGuard([this] {
            DataSet rows;
            Await(m_shop->central().runAsync(
                u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s, rows));
        });
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 10);
        BtnNextPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);

        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        DataSet& review = reviewTable(w);
        QCOMPARE(review.recordCount(), 2);
        const auto reviewTotal = [&review] {
            double total = 0;
            for (qsizetype r = 0; r < review.recordCount(); ++r) {
                const DataSet::Row& values = review.row(r);
                total += values.at(review.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble() *
                         values.at(review.fieldIndex(u"QUANTITA"_s)).toDouble() *
                         (1 + values.at(review.fieldIndex(u"ALIQUOTAIVA"_s)).toDouble() / 100);
            }
            return TotalLabelText(total);
        };
        QCOMPARE(buttons(w), (QList<bool>{false, false, false, false}));
        QVERIFY(!EditRighePerPagina(w)->isEnabled());
        QVERIFY(LabelCountRec(w)->isHidden());
        QVERIFY(LabelCountPag(w)->isHidden());
        QCOMPARE(LabelImportoTotale(w)->text(), reviewTotal());

        ShopSession& session = m_shop->session();
        for (QCoro::Task<void> (ShopSession::*move)() :
             {&ShopSession::nextPage, &ShopSession::priorPage, &ShopSession::firstPage,
              &ShopSession::lastPage})
            Await((session.*move)());
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(DsArtGen(w)->rowCount(), 2);
        QCOMPARE(LabelImportoTotale(w)->text(), reviewTotal());

        QVERIFY(DsArtGen(w)->setData(
            DsArtGen(w)->index(0, ArticleTableModel::indexOf(ArticleColumn::Quantita)), 5));
        DsArtGen(w)->keepChange();
        QVERIFY(OperationEnds(w));
        QCOMPARE(review.state(), DataSetState::Browse);
        QCOMPARE(LabelImportoTotale(w)->text(), reviewTotal());
        QVERIFY(LabelImportoTotale(w)->isVisible());

        ShopFixture::answerSearch([](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(!DsArtGen(w)->reviewMode());
        QCOMPARE(buttons(w), (QList<bool>{false, false, true, true}));
        QVERIFY(EditRighePerPagina(w)->isEnabled());
        QVERIFY(!LabelCountRec(w)->isHidden());
        QVERIFY(!LabelCountPag(w)->isHidden());
        QCOMPARE(pageLabel(w), u"Pagina 1/3"_s);
        QVERIFY(problems(notices).isEmpty());
    }

    // The first search dialog cancelled: the first press of the cart button lists the cart all
    // the same, as the start timer's sign-in and the Conferma button leave it.
    void cartListedWithoutASearch_data() {
        QTest::addColumn<bool>("byTimer");
        QTest::newRow("start timer") << true;
        QTest::newRow("Conferma") << false;
    }
    void cartListedWithoutASearch() {
        QFETCH(bool, byTimer);
        DataSet none;
        Await(m_shop->central().runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                         none));
        Await(m_shop->central().runAsync(
            u"INSERT INTO CliLib_CarrelloArt (IdCliLib, IdArtDep, Quantita) "
            u"SELECT 5001, IdArtDep, 4 FROM ArtGen WHERE ID IN (3, 30, 40)"_s,
            none));
        const auto emptyCart = qScopeGuard([this] {
            DataSet rows;
            Await(m_shop->central().runAsync(
                u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s, rows));
        });
        ScriptedNotices notices;
        bool searched = false;
        ShopFixture::cancelSearch(&searched);
        TFMain* window = nullptr;
        if (byTimer) {
            window = &m_shop->start(u"1001"_s, u"demo"_s);
        } else {
            window = &m_shop->start();
            EditIDCliente(*window)->setText(u"1001"_s);
            EditPassword(*window)->setText(u"demo"_s);
            BtnConferma(*window)->click();
        }
        TFMain& w = *window;
        QTRY_VERIFY(searched);
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(!PanelToolbar(w)->isHidden());
        QCOMPARE(DsArtGen(w)->rowCount(), 0);
        QCOMPARE(pageLabel(w), QString());

        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(reviewTable(w).recordCount(), 3);
        QVERIFY(LabelImportoTotale(w)->isVisible());
        QVERIFY(problems(notices).isEmpty());

        // Cancelled in the review, the cart leaves no listing behind: there is no page to show.
        notices.answers = {true};
        BtnAnnullaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(!DsArtGen(w)->reviewMode());
        QCOMPARE(DsArtGen(w)->rowCount(), 0);
        QVERIFY(LabelImportoTotale(w)->isHidden());
        QCOMPARE(pageLabel(w), QString());
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{u"Il carrello è vuoto!"_s});
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // A count that fails ends the search: the labels and the rows stay those of the last one.
    void countFailureKeepsTheLayout() {
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 10);
        QCOMPARE(rows(w), 10);
        m_shop->setCentralOnline(false);
        ShopFixture::answerSearch([](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZVENTICINQUE"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        m_shop->setCentralOnline(true);
        QCOMPARE(problems(notices).size(), 1);
        QVERIFY(!FAttendere);
        QCOMPARE(LabelCountRec(w)->text(), u"N. 30 articoli selezionati"_s);
        QCOMPARE(pageLabel(w), u"Pagina 1/3"_s);
        QCOMPARE(rows(w), 10);
        QVERIFY(PanelPassword(w)->isHidden());
    }

    // An error nobody caught (here: while the cart-confirm button tells that the cart is empty)
    // is shown and drops both connections; the next search connects again.
    void unexpectedErrorDropsTheConnections() {
        bool failing = false;
        ActionDuringNotice notices([&failing] {
            if (failing)
                throw std::runtime_error("guasto");
        });
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 10);
        // The notes and pictures reader counts until its statement is prepared.
        QTRY_COMPARE(ProgramConnections(m_shop->central()), 1);
        QCOMPARE(ProgramConnections(m_shop->depot()), 1);
        failing = true;
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        failing = false;
        QCOMPARE(notices.notices.last().kind, NoticeKind::Error);
        QCOMPARE(notices.notices.last().text, AppErrorText(std::runtime_error("guasto")));
        // The goodbyes are handed to the connections' threads without waiting: the servers see
        // them a moment after the operation has ended.
        QTRY_COMPARE(ProgramConnections(m_shop->central()), 0);
        QTRY_COMPARE(ProgramConnections(m_shop->depot()), 0);
        ShopFixture::answerSearch([](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZVENTICINQUE"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(LabelCountRec(w)->text(), u"N. 25 articoli selezionati"_s);
        QCOMPARE(ProgramConnections(m_shop->central()), 1);
        QCOMPARE(problems(notices).size(), 1);
    }

    // While a search runs (here: while it tells that nothing was found) the window takes no
    // second action: a click on Ricerca and keys in the grid do nothing.
    void secondActionKeptOut() {
        TFMain* window = nullptr;
        bool dialogOpened = false;
        int actionsTried = 0;
        ActionDuringNotice notices([&] {
            if (!window || actionsTried++ > 0)
                return;
            ShopFixture::cancelSearch(&dialogOpened);
            BtnRicerca(*window)->click();
            QTest::mouseClick(BtnRicerca(*window), Qt::LeftButton);
            QTest::keyClick(EditRighePerPagina(*window), Qt::Key_Up);
            QTest::qWait(200);
        });
        TFMain& w = m_shop->start();
        window = &w;
        EditIDCliente(w)->setText(u"1001"_s);
        EditPassword(w)->setText(u"demo"_s);
        EditRighePerPagina(w)->setValue(10);
        ShopFixture::answerSearch([](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZNESSUNO"_s);
        });
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(actionsTried, 1);
        QVERIFY(!dialogOpened);
        QCOMPARE(EditRighePerPagina(w)->value(), 10);
        // Once the search has ended, the window answers again.
        bool searched = false;
        ShopFixture::cancelSearch(&searched);
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(searched);
    }

    // A click on a column's header sorts the pages on the server by that column, then by the
    // description and the key, from the first page; a second click sorts the other way round;
    // the arrow follows. The picture and the notes sort nothing. Ctrl+O in a cell sorts by its
    // column. The search dialog then shows the sort, and the next search keeps it.
    void headerSort() {
        ScriptedNotices notices;
        TFMain& w = search(u"1001"_s, u"ZZTRENTA"_s, 10);
        const auto* header = static_cast<const ArticleGridHeader*>(DbGrid(w)->horizontalHeader());
        QCOMPARE(sortShown(w), (std::pair{col(ArticleColumn::Descrizione), false}));
        BtnNextPage(w)->click();
        QVERIFY(OperationEnds(w));

        clickHeader(w, ArticleColumn::Marca);
        QCOMPARE(pageLabel(w), u"Pagina 1/3"_s);
        QCOMPARE(shownIds(w), serverIds(u"Marca, Descrizione, ID"_s));
        QCOMPARE(sortShown(w), (std::pair{col(ArticleColumn::Marca), false}));
        clickHeader(w, ArticleColumn::Marca);
        QCOMPARE(shownIds(w), serverIds(u"Marca DESC, Descrizione, ID"_s));
        QCOMPARE(sortShown(w), (std::pair{col(ArticleColumn::Marca), true}));
        QVERIFY(shownIds(w) != serverIds(u"Marca, Descrizione, ID"_s));

        BtnNextPage(w)->click();
        QVERIFY(OperationEnds(w));

        const QList<qint64> second = shownIds(w);
        for (const ArticleColumn column : {ArticleColumn::Immagine, ArticleColumn::Note}) {
            clickHeader(w, column);
            QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);
            QCOMPARE(shownIds(w), second);
            QCOMPARE(sortShown(w), (std::pair{col(ArticleColumn::Marca), true}));
        }

        // The keyboard's way: Ctrl+O in a cell of the availability.
        const QModelIndex cell = DsArtGen(w)->index(0, col(ArticleColumn::QDisponibile));
        DbGrid(w)->setFocus();
        DbGrid(w)->setCurrentIndex(cell);
        QTest::keyClick(DbGrid(w), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(OperationEnds(w));
        QCOMPARE(shownIds(w), serverIds(u"QDisponibile, Descrizione, ID"_s));
        QTest::keyClick(DbGrid(w), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(OperationEnds(w));
        QCOMPARE(shownIds(w), serverIds(u"QDisponibile DESC, Descrizione, ID"_s));
        QCOMPARE(header->sortSection(), col(ArticleColumn::QDisponibile));

        // The dialog opens on the grid's sort under the grid's caption; the search keeps it.
        QString offered;
        ShopFixture::answerSearch([&offered](QWidget& dialog) {
            offered = dialog.findChild<QComboBox*>(u"CBoxOrder"_s)->currentText();
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(offered, u"DISP. IMMED."_s);
        QCOMPARE(shownIds(w), serverIds(u"QDisponibile DESC, Descrizione, ID"_s));
        QCOMPARE(sortShown(w), (std::pair{col(ArticleColumn::QDisponibile), true}));

        // Another column chosen in the dialog sorts from the lowest value up.
        ShopFixture::answerSearch([](QWidget& dialog) {
            auto* sort = dialog.findChild<QComboBox*>(u"CBoxOrder"_s);
            sort->setCurrentIndex(sort->findText(u"Descrizione"_s));
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(shownIds(w), serverIds(u"Descrizione, ID"_s));
        QCOMPARE(sortShown(w), (std::pair{col(ArticleColumn::Descrizione), false}));
        QVERIFY(problems(notices).isEmpty());
    }
};

QTEST_MAIN(tst_Pager)
#include "tst_pager.moc"
