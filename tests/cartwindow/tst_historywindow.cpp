#include "../search/ShopFixture.h"
#include "forms/WaitWindow.h"
#include "shop/ShopTexts.h"
#include "support/DialogSteps.h"
#include "support/ScriptedNotices.h"
#include "support/WhenStopOffered.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kGoneArticle = 999999;
constexpr int kOrders = 23;

QString cellText(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// The order history window in the main window, on a real server: opened from the toolbar by a
// click and by its key, its pages and rows by keyboard, and "Ordina di nuovo".
class tst_HistoryWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    qint64 m_article = 0; // IdArtDep of the article every order holds

    TFMain& signIn() {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZSTORICO"_s);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("the main window is not active");
        return w;
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(40);
        m_shop->centralRows(u"UPDATE ArtGen SET QMinAcq=0"_s);
        m_shop->centralRows(u"UPDATE ArtGen SET Descrizione='ZZSTORICO' WHERE ID = 1"_s);
        m_article = m_shop->centralRows(u"SELECT IdArtDep FROM ArtGen WHERE ID = 1"_s)
                        .asInteger(u"IdArtDep"_s);
        // The orders of customer 1001, one a day in January 2024: order i holds i pieces of the
        // article; the last one also an article the catalogue no longer has.
        m_shop->depotWrite(u"DELETE FROM TDoc"_s);
        for (int i = 1; i <= kOrders; ++i) {
            const QString day = u"'01/%1/2024'"_s.arg(i);
            m_shop->depotWrite(
                u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, DataReg, "
                u"Controparte, IdControparte, IdAgente, Ordine_DataConsegna) VALUES (%1, 'ORC', 1, "
                u"'W', %2, %3, %3, 1, 1001, 0, %3)"_s.arg(1000 + i)
                    .arg(i)
                    .arg(day));
            m_shop->depotWrite(u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, "
                               u"Quantita, ImportoUnitInput, Omaggio) VALUES (%1, %2, 1, '', "
                               u"'ZZSTORICO', %3, 1.5, 'F')"_s.arg(1000 + i)
                                   .arg(m_article)
                                   .arg(i));
        }
        m_shop->depotWrite(u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, "
                           u"Quantita, ImportoUnitInput, Omaggio) VALUES (%1, %2, 2, '', "
                           u"'ARTICOLO TOLTO', 1, 2, 'F')"_s.arg(1000 + kOrders)
                               .arg(kGoneArticle));
    }
    void init() { m_shop->fillCart({}, {}); }
    void cleanupTestCase() { m_shop.reset(); }

    // A click on the toolbar's button opens the newest orders; Enter shows a document's rows,
    // the page keys move through the pages, Esc closes.
    void opensFromTheToolbar() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        auto* button = mainWindowPart<QAbstractButton>(w, "BtnStorico");
        QCOMPARE(button->toolTip(), u"Storico ordini"_s);
        bool used = false;
        onHistoryWindow([&used](QWidget& window) {
            used = true;
            auto* documents = part<QTableWidget>(window, u"GridDocumenti"_s);
            auto* rows = part<QTableWidget>(window, u"GridRighe"_s);
            auto* pages = part<QLabel>(window, u"LabelCountPag"_s);
            QCOMPARE(window.windowTitle(), u"Storico ordini"_s);
            QCOMPARE(part<QLabel>(window, u"LabelCountOrdini"_s)->text(), u"N. 23 ordini"_s);
            QCOMPARE(pages->text(), u"Pagina 1/2"_s);
            QCOMPARE(documents->rowCount(), 20);
            QCOMPARE(cellText(*documents, 0, 0), u"23"_s);
            QCOMPARE(cellText(*documents, 0, 2), u"23/01/2024"_s);
            QCOMPARE(cellText(*documents, 19, 0), u"4"_s);
            QCOMPARE(rows->rowCount(), 0);

            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTRY_COMPARE(QApplication::focusWidget(), documents);
            QTest::keyClick(documents, Qt::Key_Down);
            QTest::keyClick(documents, Qt::Key_Return);
            QVERIFY(OperationEnds(window));
            QVERIFY(window.isVisible());
            QCOMPARE(rows->rowCount(), 1);
            QCOMPARE(cellText(*rows, 0, 1), u"ZZSTORICO"_s);
            QCOMPARE(cellText(*rows, 0, 2), u"22"_s);
            // The row's amount, 22 pieces at 1,50, as the program writes money.
            QCOMPARE(rows->horizontalHeaderItem(4)->text(), u"Importo"_s);
            QCOMPARE(cellText(*rows, 0, 4), ShopTexts::Money(33.0));

            QTest::keyClick(documents, Qt::Key_PageDown);
            QVERIFY(OperationEnds(window));
            QCOMPARE(pages->text(), u"Pagina 2/2"_s);
            QCOMPARE(documents->rowCount(), 3);
            QCOMPARE(cellText(*documents, 2, 0), u"1"_s);
            QCOMPARE(rows->rowCount(), 0);
            QTest::keyClick(documents, Qt::Key_PageUp);
            QVERIFY(OperationEnds(window));
            QCOMPARE(pages->text(), u"Pagina 1/2"_s);
            QTest::keyClick(documents, Qt::Key_End, Qt::ControlModifier);
            QVERIFY(OperationEnds(window));
            QCOMPARE(pages->text(), u"Pagina 2/2"_s);
            QTest::keyClick(documents, Qt::Key_Home, Qt::ControlModifier);
            QVERIFY(OperationEnds(window));
            QCOMPARE(pages->text(), u"Pagina 1/2"_s);
            QVERIFY(!part<QPushButton>(window, u"BtnPriorPage"_s)->isEnabled());

            QTest::keyClick(documents, Qt::Key_Escape);
            QVERIFY(!window.isVisible());
        });
        button->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(used);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
        // Nothing went into the cart.
        QVERIFY(m_shop->storedCart().empty());
    }

    // Ctrl+H opens it from the main window, and "Ordina di nuovo" by its key puts the chosen
    // order into the cart: the page shows the quantity and one notice names the article that is
    // no longer in the catalogue.
    void opensByKeyboardAndOrdersAgain() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        bool closed = false;
        onHistoryWindow([&closed](QWidget& window) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            const QPointer<QWidget> open(&window);
            QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
            // The window goes once it has closed.
            QTRY_VERIFY(!open || !open->isVisible());
            closed = true;
        });
        QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(closed);
        QVERIFY(OperationEnds(w));

        QCOMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_article, kOrders}}));
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"1 articolo dell'ordine è stato messo nel carrello\r\r"
                             u"Non sono stati messi nel carrello:\r"
                             u"ID Dep. 999999 ARTICOLO TOLTO: non è più nel catalogo"_s});
        const DataSet& page = pageQuery(w);
        QCOMPARE(page.row(0).at(page.fieldIndex(u"QUANTITA"_s)).toLongLong(), qint64(kOrders));
    }

    // A stop while a page of the history is read, by the wait window's button or by Esc in the
    // history window, ends the read with the usual message: the page shown stays, the window stays
    // open, and the next press reads the page.
    void stopDuringARead_data() {
        QTest::addColumn<bool>("byEsc");
        QTest::newRow("stop button") << false;
        QTest::newRow("Esc") << true;
    }
    void stopDuringARead() {
        QFETCH(bool, byEsc);
        ScriptedNotices notices;
        TFMain& w = signIn();
        bool used = false;
        onHistoryWindow([&](QWidget& window) {
            used = true;
            auto* documents = part<QTableWidget>(window, u"GridDocumenti"_s);
            auto* pages = part<QLabel>(window, u"LabelCountPag"_s);
            auto* next = part<QPushButton>(window, u"BtnNextPage"_s);
            const WhenStopOffered stop([&window, byEsc] {
                if (byEsc)
                    QTest::keyClick(&window, Qt::Key_Escape);
                else
                    FAttendere->BtnInterrompi->click();
            });
            m_shop->server().freeze(true);
            QTest::mouseClick(next, Qt::LeftButton);
            const bool ended = OperationEnds(window);
            m_shop->server().freeze(false);
            QVERIFY(ended);
            QVERIFY(stop.offered);
            QCOMPARE(notices.texts(NoticeKind::Warning),
                     QStringList{u"Operazione interrotta dall'utente."_s});
            QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
            QVERIFY(window.isVisible());
            QCOMPARE(pages->text(), u"Pagina 1/2"_s);
            QCOMPARE(documents->rowCount(), 20);
            QCOMPARE(cellText(*documents, 0, 0), u"23"_s);
            QVERIFY(next->isEnabled());

            QTest::mouseClick(next, Qt::LeftButton);
            QVERIFY(OperationEnds(window));
            QCOMPARE(pages->text(), u"Pagina 2/2"_s);
            QCOMPARE(documents->rowCount(), 3);
            QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
        });
        mainWindowPart<QAbstractButton>(w, "BtnStorico")->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(used);
    }

    // While a page is read the history window takes no input: "Ordina di nuovo" by its key and a
    // click on Chiudi are not taken, and the read ends on the page it was asked for.
    void noInputWhileAReadRuns_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("Ordina di nuovo") << false;
        QTest::newRow("Chiudi") << true;
    }
    void noInputWhileAReadRuns() {
        QFETCH(bool, close);
        TFMain& w = signIn();
        ScriptedNotices notices;
        bool used = false;
        onHistoryWindow([&](QWidget& window) {
            used = true;
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            auto* documents = part<QTableWidget>(window, u"GridDocumenti"_s);
            auto* pages = part<QLabel>(window, u"LabelCountPag"_s);
            QTRY_COMPARE(QApplication::focusWidget(), documents);
            // The server holds the read back until the second press is over.
            m_shop->server().freeze(true);
            QTest::keyClick(documents, Qt::Key_PageDown);
            const bool reading = UserActionRunning(window);
            if (close)
                QTest::mouseClick(part<QPushButton>(window, u"BtnChiudi"_s), Qt::LeftButton);
            else
                QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
            m_shop->server().freeze(false);
            QVERIFY(reading);
            QVERIFY(OperationEnds(window));
            QVERIFY(window.isVisible());
            QCOMPARE(pages->text(), u"Pagina 2/2"_s);
            QCOMPARE(documents->rowCount(), 3);
        });
        mainWindowPart<QAbstractButton>(w, "BtnStorico")->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(used);
        QVERIFY(m_shop->storedCart().empty());
        QVERIFY(notices.notices.isEmpty());
    }
};

QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
