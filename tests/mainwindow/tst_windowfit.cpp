#include "../search/ShopFixture.h"
#include "forms/ArticleGrid.h"
#include "forms/BaseWindow.h"
#include "forms/InputData.h"
#include "forms/InputQuantita.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/DialogSteps.h"
#include "support/ScriptedNotices.h"
#include "support/WhenOpen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window with its frame, as the user sees it on the screen.
QRect onScreen(const QWidget& window) {
    return window.frameGeometry();
}

// The width a text needs in `font`, with the margins a cell or a header caption keeps around it.
int needed(const QFont& font, const QString& text, int margins) {
    return QFontMetrics(font).horizontalAdvance(text) + margins;
}

// The columns of numbers and codes, which do not wrap.
const QList<ArticleColumn> kNumberColumns{
    ArticleColumn::IdArtDep,     ArticleColumn::Barcode,
    ArticleColumn::AliquotaIva,  ArticleColumn::PezziPerConfezione,
    ArticleColumn::QMinAcq,      ArticleColumn::PrezzoDeposito,
    ArticleColumn::QDisponibile, ArticleColumn::QDisponibile48hStr,
    ArticleColumn::Quantita};

// The codes, which wrap at their spaces only.
const QList<ArticleColumn> kCodeColumns{ArticleColumn::CodiceIsp, ArticleColumn::CodProd};

} // namespace

// The main window on a screen of 1280 x 800 pixels, on a real server: it opens whole on the
// screen, its captions and numbers show whole in the fonts of this system, and every column can
// be reached with the tallest rows.
class tst_WindowFit : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;

    // The stored placement of the main window, none when `rect` is null.
    static void storePlacement(const QRect& rect) {
        const auto registry = FormRegistry();
        registry->remove(u"FMain"_s);
        if (rect.isNull())
            return;
        registry->beginGroup(u"FMain"_s);
        registry->setValue(u"Left"_s, rect.x());
        registry->setValue(u"Top"_s, rect.y());
        registry->setValue(u"Width"_s, rect.width());
        registry->setValue(u"Height"_s, rect.height());
        registry->setValue(u"State"_s, 0);
    }

    TFMain& searchAsAgent() {
        TFMain& w =
            m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZLARGHEZZA"_s, u"1001"_s, u"501"_s, 10);
        if (!QTest::qWaitForWindowExposed(&w))
            qFatal("the main window does not show");
        return w;
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(screenArea(), QRect(0, 0, 1280, 800));
        m_shop = std::make_unique<ShopFixture>(30);
        DataSet none;
        // Five-digit depot numbers, prices and availabilities of several digits.
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET IdArtDep = 13300 + ID, Descrizione = "
            u"'ZZLARGHEZZA ' || ID, QDisponibile = 12345, QDisponibile48H = "
            u"2345.5, QMinAcq = 1000 WHERE ID <= 12"_s,
            none));
    }
    void cleanupTestCase() { m_shop.reset(); }
    void cleanup() { m_shop->closeWindow(); }

    // Without a stored placement the window opens maximised on a screen this small, whole on
    // it, toolbar included, and the grid shows the quantity and the cart without scrolling.
    void opensMaximised() {
        storePlacement({});
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        QTRY_VERIFY(w.isMaximized());
        QVERIFY(screenArea().contains(onScreen(w)));
        QVERIFY(
            screenArea().contains(BtnChiudi(w)->mapToGlobal(BtnChiudi(w)->rect().bottomRight())));
        const ArticleGrid& grid = *DbGrid(w);
        QCOMPARE(grid.horizontalScrollBar()->value(), 0);
        for (const ArticleColumn column : {ArticleColumn::Quantita, ArticleColumn::Carrello}) {
            const QRect cell =
                grid.visualRect(DsArtGen(w)->index(0, ArticleTableModel::indexOf(column)));
            QVERIFY(grid.viewport()->rect().contains(QRect(cell.left(), 0, cell.width(), 1)));
        }
    }

    // A placement stored on a screen that has gone, or on a larger one, comes back whole onto
    // this screen; one that lies on it stays where it was.
    void storedPlacement_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("on a second screen, now gone") << QRect(1500, 100, 1150, 600) << false;
        QTest::newRow("on a larger screen") << QRect(0, 0, 1900, 1150) << false;
        QTest::newRow("partly above and left") << QRect(-300, -200, 1150, 600) << false;
        QTest::newRow("on this screen") << QRect(16, 60, 1240, 620) << true;
    }
    void storedPlacement() {
        QFETCH(QRect, stored);
        QFETCH(bool, kept);
        storePlacement(stored);
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        QVERIFY(screenArea().contains(onScreen(w)));
        QCOMPARE(w.geometry() == stored, kept);
    }

    // Every caption shows its words whole, with the sort arrow's room where a click sorts, and
    // every number of the rows shows whole, every code word by word: at the rows' first height
    // and with the agent's columns.
    void captionsAndNumbersReadable() {
        storePlacement({});
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        QCOMPARE(TrackBar(w)->value(), 5);
        const ArticleGrid& grid = *DbGrid(w);
        const ArticleTableModel& model = *DsArtGen(w);
        QCOMPARE(model.rowCount(), 10);
        const int cellMargins =
            2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
        for (int column = 0; column < ArticleColumnCount; ++column) {
            if (grid.isColumnHidden(column))
                continue;
            const ArticleColumn articleColumn = ArticleTableModel::columnOf(column);
            const int width = grid.columnWidth(column);
            const QString caption = model.headerData(column, Qt::Horizontal).toString();
            const int captionMargins = 5 + (IsHeaderSortable(articleColumn) ? 9 : 0);
            for (const QString& word : caption.split(u' ', Qt::SkipEmptyParts))
                QVERIFY2(needed(grid.horizontalHeader()->font(), word, captionMargins) <= width,
                         qPrintable(caption));
            const bool codes = kCodeColumns.contains(articleColumn);
            if (!kNumberColumns.contains(articleColumn) && !codes)
                continue;
            const QFont font = articleColumnDef(articleColumn).style().font;
            for (int row = 0; row < model.rowCount(); ++row) {
                const QString text = model.index(row, column).data().toString();
                // A code wraps at its spaces: each of its words shows whole.
                const QStringList parts =
                    codes ? text.split(u' ', Qt::SkipEmptyParts) : QStringList{text};
                for (const QString& part : parts)
                    QVERIFY2(needed(font, part, cellMargins) <= width, qPrintable(text));
            }
        }
        // The depot numbers have five digits here.
        QCOMPARE(model.index(0, ArticleTableModel::indexOf(ArticleColumn::IdArtDep))
                     .data()
                     .toString()
                     .size(),
                 5);
        QVERIFY(!grid.isColumnHidden(ArticleTableModel::indexOf(ArticleColumn::Omaggio)));
    }

    // The quantity dialog's prompt shows whole, beside the box, never under it.
    void quantityPromptReadable() {
        bool checked = false;
        QTimer::singleShot(0, [&checked] {
            TFInputQuantita* dialog = nullptr;
            QTRY_VERIFY((dialog = OpenWindow<TFInputQuantita>(u"FInputQuantita"_s)));
            const auto* prompt = dialog->findChild<QLabel*>(u"LabelPrompt"_s);
            const auto* box = dialog->findChild<QLineEdit*>(u"EditQuantita"_s);
            QCOMPARE(prompt->text(), u"Nuova quantità"_s);
            QVERIFY(prompt->width() >=
                    QFontMetrics(prompt->font()).horizontalAdvance(prompt->text()));
            QVERIFY(prompt->geometry().right() < box->geometry().left());
            for (const auto* button : dialog->findChildren<QPushButton*>())
                QVERIFY(dialog->rect().contains(button->geometry()));
            checked = true;
            dialog->reject();
        });
        qint32 quantity = 6;
        QVERIFY(!Await(
            TFInputQuantita::Ask(quantity, u"Inserire o modificare la quantità da ordinare"_s)));
        QVERIFY(checked);
    }

    // With the tallest rows in the narrowest window the grid is wider than the window: its scroll
    // bar, and the keys that move along a row, bring every column into view on the screen.
    void everyColumnReachable() {
        storePlacement({});
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        TrackBar(w)->setValue(TrackBar(w)->maximum());
        w.showNormal();
        w.resize(w.minimumSizeHint().width(), w.height());
        ArticleGrid& grid = *DbGrid(w);
        QCOMPARE(grid.dataRowHeight(), 170);
        QTRY_VERIFY(grid.horizontalScrollBar()->maximum() > 0);
        const QRect viewport(grid.viewport()->mapToGlobal(QPoint(0, 0)), grid.viewport()->size());
        QVERIFY(screenArea().contains(viewport));
        for (int column = 0; column < ArticleColumnCount; ++column) {
            if (grid.isColumnHidden(column))
                continue;
            const QModelIndex cell = DsArtGen(w)->index(0, column);
            grid.scrollTo(cell);
            const QRect rect = grid.visualRect(cell);
            QVERIFY2(grid.viewport()->rect().contains(QRect(rect.left(), 0, rect.width(), 1)),
                     qPrintable(QString::number(column)));
        }

        // From the first cell, End goes to the cart cell and shows it.
        grid.setFocus();
        grid.setCurrentIndex(DsArtGen(w)->index(0, 0));
        QTest::keyClick(&grid, Qt::Key_End);
        const QModelIndex last = grid.currentIndex();
        QCOMPARE(ArticleTableModel::columnOf(last.column()), ArticleColumn::Carrello);
        QVERIFY(grid.viewport()->rect().contains(grid.visualRect(last).center()));
    }

    // The review's total and then the document an order wrote leave the window whole on the
    // screen, the legend and the note of the status bar included.
    void orderKeepsTheWindowOnScreen() {
        storePlacement({});
        m_shop->fillCart({13301, 13302}, {1000, 2000});
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        QVERIFY(LabelImportoTotale(w)->isVisible());
        QVERIFY(screenArea().contains(onScreen(w)));
        answerDateToday();
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(!DsArtGen(w)->reviewMode());
        QVERIFY(LabelOrdineInviato(w)->isVisible());
        QVERIFY(LabelOrdineInviato(w)->text().startsWith(u"Ordine n. "_s));
        QVERIFY(screenArea().contains(onScreen(w)));
        for (const QWidget* part : {static_cast<const QWidget*>(PanelLegenda(w)),
                                    static_cast<const QWidget*>(LabelOrdineInviato(w))})
            QVERIFY(screenArea().contains(part->mapToGlobal(part->rect().bottomRight())));
    }

    // A window the user placed on the screen stays whole on it when a key in the customer box
    // brings the sign-in bar back, and when the sign-in takes it away again.
    void signInBarKeepsTheWindowOnScreen() {
        storePlacement(QRect(16, 60, 1240, 620));
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        const QRect placed = w.geometry();
        QTest::keyClick(EditIDCliente(w), Qt::Key_Backspace);
        QTest::keyClick(EditIDCliente(w), Qt::Key_1);
        QTRY_VERIFY(PanelPassword(w)->isVisible());
        QCOMPARE(w.geometry(), placed);

        EditPassword(w)->setText(u"agente"_s);
        ShopFixture::cancelSearch();
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(PanelToolbar(w)->isVisible());
        QCOMPARE(w.geometry(), placed);
        QVERIFY(screenArea().contains(onScreen(w)));
    }

    // The status bar says what the rows' colours mean, and the availability headers too.
    void colourLegend() {
        storePlacement({});
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        const QList<QLabel*> swatches = PanelLegenda(w)->findChildren<QLabel*>();
        QCOMPARE(swatches.size(), 3);
        const QList<QPair<QColor, QString>> expected{{kAvailableNowColor, u"Disponibile subito"_s},
                                                     {kAvailableIn48hColor, u"Entro 48 ore"_s},
                                                     {kNotAvailableColor, u"Non disponibile"_s}};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(swatches.at(i)->text(), expected.at(i).second);
            QVERIFY(swatches.at(i)->isVisible());
            QCOMPARE(swatches.at(i)->grab().toImage().pixelColor(1, 1), expected.at(i).first);
        }
        const QString legend = PanelLegenda(w)->toolTip();
        QVERIFY(legend.contains(u"Giallo: non disponibile subito, disponibile entro 48 ore"_s));
        for (const ArticleColumn column :
             {ArticleColumn::QDisponibile, ArticleColumn::QDisponibile48hStr})
            QCOMPARE(DsArtGen(w)
                         ->headerData(ArticleTableModel::indexOf(column), Qt::Horizontal,
                                      Qt::ToolTipRole)
                         .toString(),
                     legend);
        QVERIFY(screenArea().contains(
            PanelLegenda(w)->mapToGlobal(PanelLegenda(w)->rect().bottomRight())));
    }
};

int main(int argc, char** argv) {
    // The screen of the offscreen platform, before the application asks for it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUELLAN_SCREEN_CONFIG);
    QApplication app(argc, argv);
    tst_WindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"
