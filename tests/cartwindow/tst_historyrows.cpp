#include "../search/ShopFixture.h"
#include "forms/UserActions.h"
#include "support/DialogSteps.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDocument = 3001;

// A click on the row's first cell, with `modifiers` (Ctrl or Shift to choose more rows).
void clickRow(QTableWidget& grid, int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect cell = grid.visualRect(grid.model()->index(row, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
}

} // namespace

// Single rows of an order into the cart from the order history window, on a real server: the
// rows chosen with the mouse, "Metti nel carrello" by its key, the rules and the notice of
// "Ordina di nuovo", and the window left open for more.
class tst_HistoryRows : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    QList<qint64> m_articles; // IdArtDep of the document's rows, in their order

    TFMain& signIn() {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZRIGHE"_s);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("the main window is not active");
        return w;
    }

    qint64 pageQuantity(TFMain& w, qint64 idArtDep) {
        const DataSet& page = pageQuery(w);
        for (qsizetype r = 0; r < page.recordCount(); ++r) {
            if (page.row(r).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong() == idArtDep)
                return page.row(r).at(page.fieldIndex(u"QUANTITA"_s)).toLongLong();
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(40);
        m_shop->centralRows(u"UPDATE ArtGen SET QMinAcq=0"_s);
        m_shop->centralRows(u"UPDATE ArtGen SET Descrizione='ZZRIGHE' WHERE ID <= 3"_s);
        // The second article is sold by 6 now: the 4 ordered then are refused.
        m_shop->centralRows(u"UPDATE ArtGen SET QMinAcq=6 WHERE ID = 2"_s);
        const DataSet articles =
            m_shop->centralRows(u"SELECT IdArtDep FROM ArtGen WHERE ID <= 3 ORDER BY ID"_s);
        for (qsizetype r = 0; r < articles.recordCount(); ++r)
            m_articles << articles.row(r).at(0).toLongLong();
        QCOMPARE(m_articles.size(), 3);

        m_shop->depotWrite(u"DELETE FROM TDoc"_s);
        m_shop->depotWrite(
            u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, DataReg, "
            u"Controparte, IdControparte, IdAgente, Ordine_DataConsegna) VALUES (%1, 'ORC', 1, "
            u"'W', 1, '01/15/2024', '01/15/2024', 1, 1001, 0, '01/16/2024')"_s.arg(kDocument));
        const QList<int> quantities{2, 4, 5};
        for (int i = 0; i < 3; ++i)
            m_shop->depotWrite(u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, "
                               u"Quantita, ImportoUnitInput, Omaggio) VALUES (%1, %2, %3, '', "
                               u"'ZZRIGHE', %4, 1.5, 'F')"_s.arg(kDocument)
                                   .arg(m_articles[i])
                                   .arg(i + 1)
                                   .arg(quantities[i]));
    }
    void init() { m_shop->fillCart({}, {}); }
    void cleanupTestCase() { m_shop.reset(); }

    // One row, then two more chosen with Shift, go into the cart by Alt+M: each as if typed in
    // the grid, the refused one named in the one notice; the rest of the order stays out, and
    // the window stays open for rows of other orders.
    void chosenRowsIntoTheCart() {
        TFMain& w = signIn();
        ScriptedNotices notices;
        bool used = false;
        onHistoryWindow([&](QWidget& window) {
            used = true;
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            auto* documents = part<QTableWidget>(window, u"GridDocumenti"_s);
            auto* rows = part<QTableWidget>(window, u"GridRighe"_s);
            auto* button = part<QPushButton>(window, u"BtnMettiNelCarrello"_s);
            QVERIFY(button->toolTip().contains(u"(Alt+M"_s));
            QVERIFY(!button->isEnabled());
            QTest::keyClick(documents, Qt::Key_Return);
            QVERIFY(OperationEnds(window));
            QCOMPARE(rows->rowCount(), 3);
            // Nothing chosen yet: the key puts nothing in.
            QVERIFY(!button->isEnabled());
            QTest::keyClick(&window, Qt::Key_M, Qt::AltModifier);
            QVERIFY(m_shop->storedCart().empty());

            clickRow(*rows, 0);
            QVERIFY(button->isEnabled());
            QTest::keyClick(&window, Qt::Key_M, Qt::AltModifier);
            QTRY_COMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[0], 2}}));
            // The rows go in before the action has ended; what the user does next waits for it.
            QTRY_VERIFY(!UserActionRunning(window));
            QCOMPARE(notices.texts(NoticeKind::Info),
                     QStringList{u"1 articolo dell'ordine è stato messo nel carrello"_s});
            QVERIFY(window.isVisible());

            clickRow(*rows, 1);
            clickRow(*rows, 2, Qt::ShiftModifier);
            QCOMPARE(rows->selectionModel()->selectedRows().size(), 2);
            // The wait windows of the rows put in give the activation back to the dialog, not to
            // the main window it blocks.
            QTRY_COMPARE(QApplication::activeWindow(), &window);
            QTest::keyClick(&window, Qt::Key_M, Qt::AltModifier);
            QTRY_COMPARE(m_shop->storedCart(),
                         (ShopFixture::Cart{{m_articles[0], 2}, {m_articles[2], 5}}));
            QTRY_COMPARE(notices.texts(NoticeKind::Warning),
                         QStringList{u"1 articolo dell'ordine è stato messo nel carrello\r\r"
                                     u"Non sono stati messi nel carrello:\r"
                                     u"ID Dep. %1 ZZRIGHE: Quantità minima acquistabile: 6"_s.arg(
                                         m_articles[1])});
            QTRY_VERIFY(!UserActionRunning(window));
            QVERIFY(window.isVisible());
            // Another page of documents forgets the rows chosen.
            QTest::keyClick(documents, Qt::Key_Home, Qt::ControlModifier);
            QVERIFY(OperationEnds(window));
            QVERIFY(!button->isEnabled());
        });
        mainWindowPart<QAbstractButton>(w, "BtnStorico")->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(used);
        // The page behind shows what went in.
        QCOMPARE(pageQuantity(w, m_articles[0]), qint64(2));
        QCOMPARE(pageQuantity(w, m_articles[2]), qint64(5));
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // The keyboard alone: Enter shows the rows, Tab goes to them and chooses the first, Shift+Down
    // the second too, Alt+M puts them in.
    void chosenRowsByKeyboard() {
        TFMain& w = signIn();
        ScriptedNotices notices;
        bool used = false;
        onHistoryWindow([&](QWidget& window) {
            used = true;
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            auto* documents = part<QTableWidget>(window, u"GridDocumenti"_s);
            auto* rows = part<QTableWidget>(window, u"GridRighe"_s);
            QTRY_COMPARE(QApplication::focusWidget(), documents);
            QTest::keyClick(documents, Qt::Key_Return);
            QVERIFY(OperationEnds(window));
            QTest::keyClick(documents, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), rows);
            // Tab chooses the first row; Shift+Down adds the second.
            QCOMPARE(rows->selectionModel()->selectedRows().size(), 1);
            QCOMPARE(rows->currentRow(), 0);
            QTest::keyClick(rows, Qt::Key_Down, Qt::ShiftModifier);
            QCOMPARE(rows->selectionModel()->selectedRows().size(), 2);
            QTest::keyClick(rows, Qt::Key_M, Qt::AltModifier);
            QTRY_COMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[0], 2}}));
            // The cart is written before the warning of the row left out is told.
            QTRY_COMPARE(notices.texts(NoticeKind::Warning).size(), 1);
            QVERIFY(notices.texts(NoticeKind::Warning)
                        .constFirst()
                        .endsWith(u"ZZRIGHE: Quantità minima acquistabile: 6"_s));
        });
        mainWindowPart<QAbstractButton>(w, "BtnStorico")->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(used);
    }
};

QTEST_MAIN(tst_HistoryRows)
#include "tst_historyrows.moc"
