/*
 * Drives the main window through a shared ShopFixture. The suite gives four articles the
 * description ZZSTELLA once, then each test searches for them. One test checks the quick bar's
 * layout; the other checks what the Ctrl+D, Alt+P and Alt+A keys do. Results are checked both in
 * the central database and in the window, read back through pageQuery and the article model. The
 * IdArtDep list read in initTestCase, ordered by ID, is the reference every listing is compared
 * with.
 */
#include "../search/ShopFixture.h"
#include "catalogue/Favourites.h"
#include "support/ScriptedNotices.h"

#include <QHBoxLayout>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

// The favourites and the regular articles in the main window, on a real server: the buttons of
// the quick bar with their keys, Ctrl+D on the grid's row and the star it shows.
class tst_FavouritesWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    QList<qint64> m_articles; // IdArtDep of the articles ZZSTELLA, in the search's order

    // Reads IDARTDEP from each record of the page the window last loaded, in record order, so a
    // whole listing can be compared with m_articles at once.
    QList<qint64> shownArticles(TFMain& w) {
        const DataSet& page = pageQuery(w);
        QList<qint64> articles;
        for (qsizetype r = 0; r < page.recordCount(); ++r)
            articles << page.row(r).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        return articles;
    }

    // Reads the description cell as the model presents it, which is where the favourite mark shows
    // as a prefix.
    static QString description(TFMain& w, int row) {
        const ArticleTableModel& model = *DsArtGen(w);
        return model.data(model.index(row, ArticleTableModel::indexOf(ArticleColumn::Descrizione)))
            .toString();
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(40);
        // Only the first four IDs get this description, so the ZZSTELLA search in each test finds
        // just these articles.
        m_shop->centralRows(u"UPDATE ArtGen SET Descrizione='ZZSTELLA' WHERE ID <= 4"_s);
        const DataSet articles =
            m_shop->centralRows(u"SELECT IdArtDep FROM ArtGen WHERE ID <= 4 ORDER BY ID"_s);
        for (qsizetype r = 0; r < articles.recordCount(); ++r)
            m_articles << articles.row(r).at(0).toLongLong();
        // Emptying TDoc clears the order history, so Alt+A can list only the order inserted later
        // in starsAndListsByKeyboard.
        m_shop->depotWrite(u"DELETE FROM TDoc"_s);
    }
    void cleanupTestCase() { m_shop.reset(); }

    // The three buttons stand in the quick bar before its stretch, each with its key in its hint.
    void buttonsInTheQuickBar() {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZSTELLA"_s);
        auto* bar = mainWindowPart<QFrame>(w, "PanelRapido");
        auto* layout = qobject_cast<QHBoxLayout*>(bar->layout());
        QVERIFY(layout);
        int stretch = 0;
        // Stops at the first spacer item; if none exists, stretch equals count and the next check
        // fails.
        while (stretch < layout->count() && !layout->itemAt(stretch)->spacerItem())
            ++stretch;
        QVERIFY(stretch < layout->count());
        const QStringList names{u"BtnPreferito"_s, u"BtnPreferiti"_s, u"BtnAbituali"_s};
        const QStringList keys{u"(Ctrl+D)"_s, u"(Alt+P)"_s, u"(Alt+A)"_s};
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto* button = bar->findChild<QToolButton*>(names[i]);
            QVERIFY(button);
            // With three names, i=0 must sit at stretch-3, i=1 at stretch-2 and i=2 at stretch-1,
            // so the buttons are adjacent, in this order, right before the stretch.
            QCOMPARE(layout->indexOf(button), stretch - static_cast<int>(names.size() - i));
            QVERIFY2(button->toolTip().endsWith(keys[i]), qPrintable(button->toolTip()));
            QVERIFY(button->isVisible());
        }
        m_shop->closeWindow();
    }

    // Ctrl+D on the grid's row stars its article and shows the star; Alt+P lists the favourites
    // and Alt+A the articles ordered in the last twelve months, as a search would.
    void starsAndListsByKeyboard() {
        // Empties the favourites, so the single row counted below can only be the one starred
        // here.
        m_shop->centralRows(u"DELETE FROM CliLib_Preferiti"_s);
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZSTELLA"_s);
        w.activateWindow();
        // Key clicks reach the focused widget of the active window, so activation must finish
        // first.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ScriptedNotices notices;
        QCOMPARE(shownArticles(w), m_articles);
        ArticleGrid* grid = DbGrid(w);
        grid->setFocus();
        // Row 2 holds m_articles[2], the article the checks below expect in the favourites.
        grid->setCurrentIndex(DsArtGen(w)->index(2, 0));
        QTest::keyClick(grid, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(OperationEnds(w));
        // Retries until the favourite row appears for client 1001 rather than reading once.
        QTRY_COMPARE(
            m_shop->centralRows(u"SELECT IdArtDep FROM CliLib_Preferiti WHERE IdCliente=1001"_s)
                .recordCount(),
            1);
        QCOMPARE(m_shop->centralRows(u"SELECT IdArtDep FROM CliLib_Preferiti"_s)
                     .asInteger(u"IdArtDep"_s),
                 m_articles[2]);
        QCOMPARE(description(w, 2), kFavouriteMark + u"ZZSTELLA"_s);
        // The neighbouring row stays unmarked, so the mark follows only the starred article.
        QCOMPARE(description(w, 1), u"ZZSTELLA"_s);

        QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
        QVERIFY(OperationEnds(w));
        QTRY_COMPARE(shownArticles(w), (QList<qint64>{m_articles[2]}));
        QCOMPARE(mainWindowPart<QLabel>(w, "LabelCountRec")->text(),
                 u"N. 1 articoli tra i preferiti"_s);

        // An order dated today for client 1001, with one row for m_articles[3], so Alt+A has
        // exactly one article to list.
        m_shop->depotWrite(
            u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, DataReg, "
            u"Controparte, IdControparte, IdAgente, Ordine_DataConsegna) VALUES (4001, 'ORC', 1, "
            u"'W', 1, CURRENT_DATE, CURRENT_DATE, 1, 1001, 0, CURRENT_DATE)"_s);
        m_shop->depotWrite(u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, "
                           u"Quantita, ImportoUnitInput, Omaggio) VALUES (4001, %1, 1, '', "
                           u"'ZZSTELLA', 3, 1, 'F')"_s.arg(m_articles[3]));
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        QVERIFY(OperationEnds(w));
        QTRY_COMPARE(shownArticles(w), (QList<qint64>{m_articles[3]}));
        QCOMPARE(mainWindowPart<QLabel>(w, "LabelCountRec")->text(), u"N. 1 articoli abituali"_s);
        // Neither listing raised any notice through ScriptedNotices.
        QVERIFY(notices.notices.isEmpty());
        m_shop->closeWindow();
    }
};

QTEST_MAIN(tst_FavouritesWindow)
#include "tst_favouriteswindow.moc"
