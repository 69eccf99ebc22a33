#include "../search/ShopFixture.h"
#include "cart/OrderSubmission.h"
#include "cart/OrderedCartFile.h"
#include "forms/InputData.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/DialogSteps.h"
#include "support/ScriptedNotices.h"
#include "support/WhenStopOffered.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Cart = ShopFixture::Cart;

// Runs `use` on the top-level window named `name` once it is shown, polling for it.
void whenShown(const QString& name, const std::function<void(QWidget& window)>& use) {
    auto* poll = new QTimer();
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, name, use] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == name && top->isVisible()) {
                poll->stop();
                poll->deleteLater();
                use(*top);
                return;
            }
        }
    });
    poll->start();
}

// Cancels the next delivery date dialog with Escape.
void cancelDate() {
    whenShown(u"FInputData"_s, [](QWidget& dialog) {
        QTest::keyClick(dialog.findChild<QDateEdit*>(u"DateEdit"_s), Qt::Key_Escape);
    });
}

} // namespace

// An order's cart rows in the main window, on a real server: they leave the cart once, even when
// the deletion fails after the document was committed or the program ended before it, and no
// review of them happens in between.
class tst_OrderWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    QList<qint64> m_articles; // IdArtDep of the searched articles, in the grid's order
    qint64 m_lastDocument = 0;

    DataSet central(const QString& sql) { return m_shop->centralRows(sql); }
    DataSet depot(const QString& sql) { return m_shop->depotRows(sql); }
    void depotWrite(const QString& sql) { m_shop->depotWrite(sql); }

    Cart cart() { return m_shop->storedCart(); }

    void fillCart(const QList<qint64>& quantities) { m_shop->fillCart(m_articles, quantities); }

    qint64 newDocuments() {
        return depot(u"SELECT COUNT(*) FROM TDoc WHERE ID > %1"_s.arg(m_lastDocument))
            .row(0)
            .at(0)
            .toLongLong();
    }

    TFMain& signIn() {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZORDINE"_s);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("the main window is not active");
        return w;
    }

    static bool orderedCartWaits() { return QFile::exists(OrderedCartFile::DefaultPath()); }

private Q_SLOTS:
    void initTestCase() {
        QFile::remove(OrderedCartFile::DefaultPath());
        m_shop = std::make_unique<ShopFixture>(40);
        central(u"UPDATE ArtGen SET QMinAcq=0"_s);
        central(u"UPDATE ArtGen SET Descrizione='ZZORDINE ' || ID WHERE ID <= 3"_s);
        ScriptedNotices notices;
        TFMain& w = signIn();
        m_articles = shownArticles(w);
        QCOMPARE(m_articles.size(), 3);
        m_lastDocument = depot(u"SELECT MAX(ID) FROM TDoc"_s).row(0).at(0).toLongLong();
    }
    void init() { fillCart({}); }
    void cleanup() { QFile::remove(OrderedCartFile::DefaultPath()); }
    void cleanupTestCase() { m_shop.reset(); }

    // The central server refuses to commit the claim of the cart's rows: no document is written,
    // the failure names the commit (not the claim's statements, which ran well), the cart and the
    // review stay as they were, and nothing waits; once the server lets the claim through, the
    // next press sends the order.
    void claimCommitRefused() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        const qint64 before = newDocuments();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());

        central(u"CREATE EXCEPTION E_NO_DELETE 'no delete'"_s);
        central(u"CREATE TRIGGER T_DELETED FOR CliLib_CarrelloArt AFTER DELETE AS DECLARE "
                u"VARIABLE Done INTEGER; BEGIN Done = RDB$SET_CONTEXT('USER_TRANSACTION', "
                u"'Deleted', 'T'); END"_s);
        central(u"CREATE TRIGGER T_NO_DELETE ON TRANSACTION COMMIT AS BEGIN IF "
                u"(RDB$GET_CONTEXT('USER_TRANSACTION', 'Deleted') = 'T') THEN EXCEPTION "
                u"E_NO_DELETE; END"_s);
        bool dropped = false;
        const auto drop = [&] {
            if (std::exchange(dropped, true))
                return;
            central(u"DROP TRIGGER T_NO_DELETE"_s);
            central(u"DROP TRIGGER T_DELETED"_s);
            central(u"DROP EXCEPTION E_NO_DELETE"_s);
        };
        const auto restore = qScopeGuard(drop);
        // The server reads its database triggers as a connection begins.
        m_shop->session().close();
        answerDateToday();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(newDocuments(), before);
        QVERIFY(DsArtGen(w)->reviewMode());
        QVERIFY(!notices.texts(NoticeKind::Info).join(u'\n').contains(u"Ordine confermato"_s));
        const QStringList errors = notices.texts(NoticeKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(u"COMMIT"_s), qPrintable(errors[0]));
        QVERIFY2(!errors[0].contains(u"DELETE FROM CliLib_CarrelloArt"_s), qPrintable(errors[0]));
        QCOMPARE(cart(), (Cart{{m_articles[0], 2}, {m_articles[1], 6}}));
        QVERIFY(!orderedCartWaits());

        drop();
        notices.notices.clear();
        answerDateToday();
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(!DsArtGen(w)->reviewMode());
        QCOMPARE(newDocuments(), before + 1);
        QCOMPARE(cart(), Cart{});
        QVERIFY(!orderedCartWaits());
        QVERIFY(notices.texts(NoticeKind::Info).last().startsWith(u"Ordine confermato: n. "_s));
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // Another copy of the program holds the order record's lock: the review waits for it under
    // the wait window, whose stop ends the wait with the user's message and reviews nothing.
    void recordLockWaitShown() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        const OrderedCartFile file(OrderedCartFile::DefaultPath());
        std::optional<OrderedCartFile::Lock> held(Await(OrderedCartFile::Lock::Take(file)));
        const WhenStopOffered stop([] { FAttendere->BtnInterrompi->click(); });
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(stop.offered);
        QVERIFY(!DsArtGen(w)->reviewMode());
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"Operazione interrotta dall'utente."_s});
        held.reset();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
    }

    // After an order the list's title names the document it wrote, with the number, the series and
    // the date the depot holds, until the next search.
    void statusLineNamesTheDocument() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        QVERIFY(LabelOrdineInviato(w)->isHidden());
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        answerDateToday();
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));

        const DataSet written =
            depot(u"SELECT NumDoc, TRIM(SerieDoc), DataDoc FROM TDoc WHERE ID=(SELECT MAX(ID) "
                  u"FROM TDoc)"_s);
        const qint64 number = written.row(0).at(0).toLongLong();
        QVERIFY(number > 0);
        // The notice and the label write the number as the history does: series/number.
        const QString documentNumber =
            written.row(0).at(1).toString() + u'/' + QString::number(number);
        QCOMPARE(notices.texts(NoticeKind::Info).last(),
                 u"Ordine confermato: n. "_s + documentNumber);
        const QString expected = u"Ordine n. %1 del %2 inviato"_s.arg(documentNumber)
                                     .arg(written.row(0).at(2).toDate().toString(u"dd/MM/yyyy"_s));
        QVERIFY(LabelOrdineInviato(w)->isVisible());
        QCOMPARE(LabelOrdineInviato(w)->text(), expected);

        // A search cancelled leaves it; a search made takes it away.
        ShopFixture::cancelSearch();
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(LabelOrdineInviato(w)->text(), expected);
        ShopFixture::answerSearch([](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZORDINE"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(LabelOrdineInviato(w)->isHidden());
    }

    // The document's name leaves the title with the next review, before the review's title and
    // the red title of the order that follows it come: it never stays over them.
    void orderLabelLeavesWithTheNextReview() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        answerDateToday();
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(LabelOrdineInviato(w)->isVisible());

        fillCart({0, 0, 3});
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(PanelTitolo(w)->text(), u"VERIFICA DEL CARRELLO PRIMA DI INVIARE L'ORDINE"_s);
        QVERIFY(LabelOrdineInviato(w)->isHidden());
        QVERIFY(LabelOrdineInviato(w)->text().isEmpty());

        // The delivery date refused: the red title stays, alone.
        cancelDate();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(PanelTitolo(w)->text(), u"CONFERMA DEL CARRELLO E INVIO DELL'ORDINE"_s);
        QVERIFY(LabelOrdineInviato(w)->isHidden());
    }

    // A review that ends without an order takes its figures out of the status bar: the taxable
    // amount and the VAT go, and the total left is the cart listing's, shown while the grid shows
    // that listing (the search dialog cancelled) and gone with it (a search made).
    void reviewFiguresLeaveWithTheReview_data() {
        QTest::addColumn<bool>("searched");
        QTest::newRow("search cancelled") << false;
        QTest::newRow("search made") << true;
    }
    void reviewFiguresLeaveWithTheReview() {
        QFETCH(bool, searched);
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        const auto* taxable = mainWindowPart<QLabel>(w, "LabelImponibile");
        const auto* vat = mainWindowPart<QLabel>(w, "LabelIva");
        QVERIFY(taxable->isVisible() && vat->isVisible());
        const QString reviewTotal = LabelImportoTotale(w)->text();
        // A quantity changed in the review changes its figures, not the cart's listing.
        DbGrid(w)->setFocus();
        DbGrid(w)->setCurrentIndex(
            DsArtGen(w)->index(0, ArticleTableModel::indexOf(ArticleColumn::Quantita)));
        QTest::keyClick(DbGrid(w), '8');
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = CellEditor(*DbGrid(w))) != nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(DbGrid(w)));
        QTest::keyClick(DbGrid(w), Qt::Key_Down);
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(LabelImportoTotale(w)->text() != reviewTotal);

        if (searched) {
            ShopFixture::answerSearch([](QWidget& dialog) {
                ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZORDINE"_s);
            });
        } else {
            ShopFixture::cancelSearch();
        }
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(!DsArtGen(w)->reviewMode());
        QVERIFY(taxable->isHidden());
        QVERIFY(vat->isHidden());
        QCOMPARE(LabelImportoTotale(w)->isVisible(), !searched);
        if (!searched)
            QCOMPARE(LabelImportoTotale(w)->text(), reviewTotal);
        QCOMPARE(cart(), (Cart{{m_articles[0], 2}, {m_articles[1], 6}}));
    }

    // Conferma d'ordine after an order: the page of the order just written, saved as a PDF file
    // through the file dialog.
    void confirmationSavedAsPdf() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        auto* confirm = w.findChild<QAbstractButton*>(u"BtnConfermaOrdine"_s);
        QVERIFY(confirm && !confirm->isEnabled());
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        answerDateToday();
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(confirm->isEnabled());
        const DataSet written = depot(u"SELECT NumDoc, TRIM(SerieDoc) FROM TDoc WHERE ID=(SELECT "
                                      u"MAX(ID) FROM TDoc)"_s);
        const QString documentNumber = written.row(0).at(1).toString() + u'/' +
                                       QString::number(written.row(0).at(0).toLongLong());

        QTemporaryDir folder;
        const QString path = folder.filePath(u"conferma.pdf"_s);
        QString shown;
        whenShown(u"FConfermaOrdine"_s, [&shown, path](QWidget& window) {
            shown = window.findChild<QTextBrowser*>(u"MemoConferma"_s)->toPlainText();
            whenShown(u"DialogSalvaPdf"_s, [path](QWidget& dialog) {
                // Typed into the dialog's name box, as a user does.
                auto* name = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
                name->setText(path);
                QTest::keyClick(name, Qt::Key_Return);
            });
            window.findChild<QPushButton*>(u"BtnSalvaPdf"_s)->click();
            QVERIFY(OperationEnds(window));
            static_cast<QDialog&>(window).reject();
        });
        confirm->click();
        QVERIFY(OperationEnds(w));
        QVERIFY2(shown.contains(u"Conferma d'ordine n. "_s + documentNumber), qPrintable(shown));
        QVERIFY(shown.contains(u"Cliente"_s) && shown.contains(u"1001"_s));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5).startsWith("%PDF"));
        QCOMPARE(notices.texts(NoticeKind::Info).last(),
                 u"Conferma d'ordine salvata in "_s + QDir::toNativeSeparators(path));
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // The program ended after the claim of the cart's rows, before the depot's commit answered:
    // the record it left is settled at the next start, before anyone can review the cart. A
    // document on the depot is the order; one that never reached it gives the rows back.
    void nextStart_data() {
        QTest::addColumn<bool>("committed");
        QTest::newRow("document committed") << true;
        QTest::newRow("document not committed") << false;
    }
    void nextStart() {
        QFETCH(bool, committed);
        fillCart({});
        const qint64 documentId =
            depot(u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s).row(0).at(0).toLongLong();
        if (committed)
            depotWrite(u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, "
                       u"DataReg, IdControparte) VALUES (%1, 'ORC', 1, 'W', 0, CURRENT_DATE, "
                       u"CURRENT_DATE, 1001)"_s.arg(documentId));
        OrderedCartFile(OrderedCartFile::DefaultPath())
            .Add({documentId,
                  5001,
                  {{m_articles[0], 2}, {m_articles[1], 6}},
                  u"revisione"_s,
                  OrderedCart::Claim::Taken});

        ScriptedNotices notices;
        TFMain& w = signIn();
        QVERIFY(!orderedCartWaits());
        const Cart whole{{m_articles[0], 2}, {m_articles[1], 6}};
        QCOMPARE(cart(), committed ? Cart{} : whole);
        QVERIFY(notices.texts(NoticeKind::Info)
                    .contains(committed ? kEarlierOrderWritten : kEarlierOrderNotWritten));
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(DsArtGen(w)->reviewMode(), !committed);
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 committed ? QStringList{u"Il carrello è vuoto!"_s} : QStringList());
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
        if (!committed)
            QCOMPARE(reviewTable(w).recordCount(), 2);
    }
};

QTEST_MAIN(tst_OrderWindow)
#include "tst_orderwindow.moc"
