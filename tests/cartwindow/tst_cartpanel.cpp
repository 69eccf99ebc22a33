#include "../search/ShopFixture.h"
#include "cart/CartSummary.h"
#include "cart/MoneyText.h"
#include "cart/OrderHistory.h"
#include "forms/InputData.h"
#include "shop/ArticleTableModel.h"
#include "support/DialogSteps.h"
#include "support/SavedArticle.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QFrame* PanelCarrello(const QWidget& w) {
    return mainWindowPart<QFrame>(w, "PanelCarrello");
}
QToolButton* BtnCarrello(const QWidget& w) {
    return mainWindowPart<QToolButton>(w, "BtnCarrello");
}
QTableWidget* GridCarrello(const QWidget& w) {
    return mainWindowPart<QTableWidget>(w, "GridCarrello");
}
QString panelText(const QWidget& w, const char* label) {
    return mainWindowPart<QLabel>(w, label)->text();
}
QString statusText(const QWidget& w, const char* label) {
    return mainWindowPart<QLabel>(w, label)->text();
}

// The grid's cell of `column` in the first row lies whole in the part of the grid on the screen.
bool columnInView(const ArticleGrid& grid, ArticleColumn column) {
    const QRect cell = grid.visualRect(grid.model()->index(0, ArticleTableModel::indexOf(column)));
    return grid.viewport()->rect().contains(QRect(cell.left(), 0, cell.width(), 1));
}

QModelIndex cell(const TFMain& w, int row, ArticleColumn column) {
    return DsArtGen(w)->index(row, ArticleTableModel::indexOf(column));
}

// Types `quantity` into the quantity cell of `row` and leaves the row, which writes the cart.
void typeQuantity(TFMain& w, int row, const QString& quantity) {
    DbGrid(w)->setFocus();
    DbGrid(w)->setCurrentIndex(cell(w, row, ArticleColumn::Quantita));
    QTest::keyClick(DbGrid(w), quantity.at(0).toLatin1());
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = CellEditor(*DbGrid(w))) != nullptr);
    QTest::keyClicks(editor, quantity.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(DbGrid(w), row == 0 ? Qt::Key_Down : Qt::Key_Up);
    QVERIFY(OperationEnds(w));
}

QString settingsText() {
    QFile file(QCoreApplication::applicationDirPath() + u'/' + QCoreApplication::applicationName() +
               u".Ini"_s);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The cart panel in the main window on a 1366-pixel laptop screen, on a real server: beside the
// grid from the first start, after the grid's cart writes, hidden and shown again, and in the
// review, where a free gift ticked changes the totals of the panel and of the status bar.
class tst_CartPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    QList<qint64> m_articles; // IdArtDep of the searched articles, in the grid's order

    TFMain& signIn(const QString& agent = {}) {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZPANNELLO"_s, u"1001"_s, agent);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("the main window is not active");
        return w;
    }

    // The price and VAT rate of page row `row`.
    static std::pair<double, double> priceAndVat(const TFMain& w, int row) {
        const DataSet& page = pageQuery(w);
        return {page.row(row).at(page.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble(),
                page.row(row).at(page.fieldIndex(u"ALIQUOTAIVA"_s)).toDouble()};
    }

    static QString panelCell(const TFMain& w, int row, int column) {
        const QTableWidgetItem* item = GridCarrello(w)->item(row, column);
        return item ? item->text() : QString();
    }

    // An article that no page of the tests lists, deleted from the catalogue as another session
    // would delete it while a cart holds it, and put back once the test is over; its IdArtDep
    // goes to `idArtDep`.
    std::unique_ptr<SavedArticle> deletedArticle(qint64& idArtDep) {
        constexpr qint64 kId = 20;
        idArtDep =
            m_shop->centralRows(u"SELECT IdArtDep FROM ArtGen WHERE ID="_s + QString::number(kId))
                .asInteger(u"IdArtDep"_s);
        auto saved = std::make_unique<SavedArticle>(
            [this](const QString& sql) { return m_shop->centralRows(sql); }, kId);
        m_shop->centralRows(u"DELETE FROM ArtGen WHERE ID="_s + QString::number(kId));
        return saved;
    }

    // The panel's row of the article the server no longer has: its text, quantity and button.
    static void showsUnavailable(const TFMain& w, int row, qint64 idArtDep, qint64 quantity) {
        QCOMPARE(panelCell(w, row, 0),
                 u"ID Dep. "_s + QString::number(idArtDep) + u": non più disponibile"_s);
        QCOMPARE(panelCell(w, row, 1), QString::number(quantity));
        auto* takeOut = qobject_cast<QToolButton*>(GridCarrello(w)->cellWidget(row, 3));
        QVERIFY(takeOut);
        QCOMPARE(takeOut->text(), u"Togli"_s);
    }

    static void pressTakeOut(TFMain& w, int row) {
        auto* takeOut = qobject_cast<QToolButton*>(GridCarrello(w)->cellWidget(row, 3));
        QVERIFY(takeOut);
        takeOut->click();
        QVERIFY(OperationEnds(w));
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
        m_shop = std::make_unique<ShopFixture>(30);
        m_shop->centralRows(u"UPDATE ArtGen SET QMinAcq=0"_s);
        m_shop->centralRows(u"UPDATE ArtGen SET Descrizione='ZZPANNELLO ' || ID WHERE ID <= 3"_s);
        ScriptedNotices notices;
        TFMain& w = signIn();
        for (int row = 0; row < DsArtGen(w)->rowCount(); ++row)
            m_articles
                << pageQuery(w).row(row).at(pageQuery(w).fieldIndex(u"IDARTDEP"_s)).toLongLong();
        QCOMPARE(m_articles.size(), 3);
    }
    void init() { m_shop->fillCart({}, {}); }
    void cleanup() { m_shop->closeWindow(); }
    void cleanupTestCase() { m_shop.reset(); }

    // On a screen wider than 1280 pixels the panel is there from the first start, and the grid
    // beside it still shows the quantity and the cart without scrolling; a quantity typed into
    // the grid is in the panel as soon as the row is left.
    void cellWrite() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        QVERIFY(BtnCarrello(w)->isChecked());
        QVERIFY(PanelCarrello(w)->isVisible());
        QTRY_VERIFY(w.isMaximized());
        for (const ArticleColumn column : {ArticleColumn::Quantita, ArticleColumn::Carrello})
            QVERIFY2(columnInView(*DbGrid(w), column),
                     qPrintable(articleColumnDef(column).caption));
        QCOMPARE(panelText(w, "LabelCarrello"), u"Carrello: vuoto"_s);
        QCOMPARE(GridCarrello(w)->rowCount(), 0);
        // The pages have no line amounts.
        QVERIFY(DbGrid(w)->isColumnHidden(ArticleTableModel::indexOf(ArticleColumn::Importo)));

        typeQuantity(w, 1, u"7"_s);
        QTRY_COMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[1], 7}}));
        const auto [price, vat] = priceAndVat(w, 1);
        const double amount = 7 * StoredUnitPrice(price);
        QCOMPARE(panelText(w, "LabelCarrello"), u"Carrello: 1 articolo"_s);
        QCOMPARE(GridCarrello(w)->rowCount(), 1);
        QCOMPARE(panelCell(w, 0, 0), u"ZZPANNELLO 2"_s);
        QCOMPARE(panelCell(w, 0, 1), u"7"_s);
        QCOMPARE(panelCell(w, 0, 2), UnitPriceText(StoredUnitPrice(price)));
        // The grid shows the same price, with the decimals the order keeps.
        QCOMPARE(cell(w, 1, ArticleColumn::PrezzoDeposito).data().toString(), panelCell(w, 0, 2));
        QCOMPARE(panelCell(w, 0, 3), MoneyText(amount));
        QCOMPARE(panelText(w, "LabelCarrelloPezzi"), u"7"_s);
        QCOMPARE(panelText(w, "LabelCarrelloImponibile"), MoneyText(amount));
        QCOMPARE(panelText(w, "LabelCarrelloIva"), MoneyText(amount * (1 + vat / 100.0) - amount));
        QCOMPARE(panelText(w, "LabelCarrelloTotale"), MoneyText(amount * (1 + vat / 100.0)));

        // A second article joins it; set back to 0 the first leaves the cart, and the panel.
        typeQuantity(w, 0, u"3"_s);
        QTRY_COMPARE(panelText(w, "LabelCarrello"), u"Carrello: 2 articoli"_s);
        QCOMPARE(panelText(w, "LabelCarrelloPezzi"), u"10"_s);
        typeQuantity(w, 1, u"0"_s);
        QTRY_COMPARE(m_shop->storedCart(),
                     (ShopFixture::Cart{{m_articles[0], 3}, {m_articles[1], 0}}));
        QCOMPARE(panelText(w, "LabelCarrello"), u"Carrello: 1 articolo"_s);
        QCOMPARE(panelText(w, "LabelCarrelloPezzi"), u"3"_s);

        // The cart cancelled: the panel is empty.
        notices.answers << true;
        BtnAnnullaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(m_shop->storedCart().empty());
        QCOMPARE(panelText(w, "LabelCarrello"), u"Carrello: vuoto"_s);
        QCOMPARE(panelText(w, "LabelCarrelloTotale"), MoneyText(0.0));
        QVERIFY(notices.texts(NoticeKind::Warning).isEmpty());
    }

    // A cart row of an article the server no longer has is no line of the cart's figures, and is
    // not left out in silence: the panel shows it as no longer available, and its button takes
    // it out of the cart.
    void unavailableArticle() {
        ScriptedNotices notices;
        qint64 gone = 0;
        const auto putBack = deletedArticle(gone);
        m_shop->fillCart({m_articles[0], gone}, {3, 5});
        TFMain& w = signIn();
        QTRY_COMPARE(panelText(w, "LabelCarrello"),
                     u"Carrello: 1 articolo, 1 non più disponibile"_s);
        QCOMPARE(GridCarrello(w)->rowCount(), 2);
        QCOMPARE(panelCell(w, 0, 0), u"ZZPANNELLO 1"_s);
        showsUnavailable(w, 1, gone, 5);
        QCOMPARE(panelText(w, "LabelCarrelloPezzi"), u"3"_s);

        pressTakeOut(w, 1);
        QCOMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[0], 3}, {gone, 0}}));
        QCOMPARE(panelText(w, "LabelCarrello"), u"Carrello: 1 articolo"_s);
        QCOMPARE(GridCarrello(w)->rowCount(), 1);
        QVERIFY(!GridCarrello(w)->cellWidget(0, 3));
        QVERIFY(notices.texts(NoticeKind::Warning).isEmpty());
        QVERIFY(notices.texts(NoticeKind::Error).isEmpty());
    }

    // The review begins with the question whether to take such rows out of the cart, as the
    // order leaves them out: taken out on Yes; on No they stay, shown apart in the review's panel,
    // and its button takes them out there.
    void unavailableArticleInTheReview_data() {
        QTest::addColumn<bool>("takeOut");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void unavailableArticleInTheReview() {
        QFETCH(bool, takeOut);
        ScriptedNotices notices;
        qint64 gone = 0;
        const auto putBack = deletedArticle(gone);
        m_shop->fillCart({m_articles[0], gone}, {3, 5});
        TFMain& w = signIn();
        notices.answers << takeOut;
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(notices.texts(NoticeKind::Question),
                 QStringList{u"Nel carrello ci sono articoli non più disponibili sul server "
                             u"Travilo, che l'ordine non comprende:\rID Dep. "_s +
                             QString::number(gone) + u", quantità 5\rToglierli dal carrello?"_s});
        QCOMPARE(reviewTable(w).recordCount(), 1);
        if (takeOut) {
            QCOMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[0], 3}, {gone, 0}}));
            QCOMPARE(panelText(w, "LabelCarrello"), u"Ordine da inviare: 1 articolo"_s);
            QCOMPARE(GridCarrello(w)->rowCount(), 1);
            return;
        }
        QCOMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[0], 3}, {gone, 5}}));
        QCOMPARE(panelText(w, "LabelCarrello"),
                 u"Ordine da inviare: 1 articolo, 1 non più disponibile"_s);
        showsUnavailable(w, 1, gone, 5);
        pressTakeOut(w, 1);
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[0], 3}, {gone, 0}}));
        QCOMPARE(panelText(w, "LabelCarrello"), u"Ordine da inviare: 1 articolo"_s);
        QCOMPARE(GridCarrello(w)->rowCount(), 1);
    }

    // Ctrl+K hides the panel and shows it again with the cart as it is now, also after writes
    // made while it was hidden; the choice goes into the settings with the window's close.
    void hiddenAndShown() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(PanelCarrello(w)->isHidden());
        QVERIFY(!BtnCarrello(w)->isChecked());

        typeQuantity(w, 0, u"3"_s);
        QTRY_COMPARE(m_shop->storedCart(), (ShopFixture::Cart{{m_articles[0], 3}}));
        QVERIFY(PanelCarrello(w)->isHidden());

        BtnCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(PanelCarrello(w)->isVisible());
        QCOMPARE(panelText(w, "LabelCarrello"), u"Carrello: 1 articolo"_s);
        QCOMPARE(panelText(w, "LabelCarrelloPezzi"), u"3"_s);

        QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(PanelCarrello(w)->isHidden());
        m_shop->closeWindow();
        QVERIFY(settingsText().contains(u"CarrelloVisibile=0"_s));
    }

    // An agent's review: the status bar shows the taxable amount, the VAT and the total of the
    // order, and so does the panel; ticking a free gift takes it out of both at once, and the
    // order sent holds the figures shown.
    void reviewTotalsAfterFreeGift() {
        ScriptedNotices notices;
        m_shop->fillCart({m_articles[0], m_articles[2]}, {4, 10});
        TFMain& w = signIn(u"501"_s);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(panelText(w, "LabelCarrello"), u"Ordine da inviare: 2 articoli"_s);

        const DataSet& review = reviewTable(w);
        const auto figure = [&review](int row, const char* field) {
            return review.row(row).at(review.fieldIndex(QString::fromLatin1(field))).toDouble();
        };
        const double first = 4 * StoredUnitPrice(figure(0, "PREZZODEPOSITO"));
        const double second = 10 * StoredUnitPrice(figure(1, "PREZZODEPOSITO"));
        const double firstVat = figure(0, "ALIQUOTAIVA");
        const double secondVat = figure(1, "ALIQUOTAIVA");
        const double total = first * (1 + firstVat / 100.0) + second * (1 + secondVat / 100.0);
        QVERIFY(mainWindowPart<QLabel>(w, "LabelImponibile")->isVisible());
        QCOMPARE(statusText(w, "LabelImponibile"), TaxableText(first + second));
        QCOMPARE(statusText(w, "LabelIva"), VatText(total - first - second));
        QCOMPARE(statusText(w, "LabelImportoTotale"), TotalLabelText(total));
        // The grid of the review shows the same line amounts as the panel.
        QVERIFY(!DbGrid(w)->isColumnHidden(ArticleTableModel::indexOf(ArticleColumn::Importo)));
        for (int row = 0; row < 2; ++row)
            QCOMPARE(cell(w, row, ArticleColumn::Importo).data().toString(), panelCell(w, row, 3));
        QCOMPARE(panelCell(w, 0, 3), MoneyText(first));

        // The free gift's check box in the middle of its cell.
        const QModelIndex gift = cell(w, 0, ArticleColumn::Omaggio);
        DbGrid(w)->scrollTo(gift);
        QTest::mouseClick(DbGrid(w)->viewport(), Qt::LeftButton, {},
                          DbGrid(w)->visualRect(gift).center());
        const double charged = second * (1 + secondVat / 100.0);
        QTRY_COMPARE(statusText(w, "LabelImportoTotale"), TotalLabelText(charged));
        QCOMPARE(statusText(w, "LabelImponibile"), TaxableText(second));
        QCOMPARE(statusText(w, "LabelIva"), VatText(charged - second));
        QCOMPARE(panelCell(w, 0, 3), u"Omaggio"_s);
        QCOMPARE(cell(w, 0, ArticleColumn::Importo).data().toString(), u"Omaggio"_s);
        QCOMPARE(panelText(w, "LabelCarrelloPezzi"), u"14"_s);
        QCOMPARE(panelText(w, "LabelCarrelloTotale"), MoneyText(charged));

        answerDateToday();
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(!DsArtGen(w)->reviewMode());
        const DataSet sent = m_shop->depotRows(OrderHistoryStatements::PageStatement(1001, 1, 1));
        QCOMPARE(MoneyText(sent.asFloat(u"Imponibile"_s)), MoneyText(second));
        QCOMPARE(MoneyText(sent.asFloat(u"Ivato"_s)), MoneyText(charged));
        // After the order the panel shows the emptied cart.
        QTRY_COMPARE(panelText(w, "LabelCarrello"), u"Carrello: vuoto"_s);

        // "Ordina di nuovo" of the order just sent (the history's first) fills it again.
        bool reordered = false;
        auto* poll = new QTimer(&w);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, [poll, &reordered] {
            // The key reaches the window's buttons once the window is the active one.
            QWidget* history = QApplication::activeModalWidget();
            if (!history || history->objectName() != u"FStoricoOrdini"_s ||
                QApplication::activeWindow() != history)
                return;
            poll->stop();
            QTest::keyClick(history, Qt::Key_O, Qt::AltModifier);
            reordered = true;
        });
        poll->start();
        mainWindowPart<QAbstractButton>(w, "BtnStorico")->click();
        QTRY_VERIFY(reordered);
        QVERIFY(OperationEnds(w));
        QTRY_COMPARE(panelText(w, "LabelCarrello"), u"Carrello: 2 articoli"_s);
        QCOMPARE(panelText(w, "LabelCarrelloPezzi"), u"14"_s);
    }
};

int main(int argc, char** argv) {
    // The screen of the offscreen platform, before the application asks for it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUELLAN_SCREEN_CONFIG);
    QApplication app(argc, argv);
    tst_CartPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cartpanel.moc"
