#include "../search/ShopFixture.h"
#include "data/Detached.h"
#include "forms/ArticleGrid.h"
#include "forms/BaseWindow.h"
#include "forms/ElidedLabel.h"
#include "forms/InputData.h"
#include "forms/InputQuantita.h"
#include "forms/OrderHistoryWindow.h"
#include "forms/SearchDialog.h"
#include "forms/WaitWindow.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

bool onScreen(const QWidget& part) {
    return part.isVisible() &&
           screenArea().contains(QRect(part.mapToGlobal(QPoint(0, 0)), part.size()));
}

// The grid's cell of `column` in the first row lies whole in the part of the grid on the screen.
bool columnInView(const ArticleGrid& grid, ArticleColumn column) {
    const QRect cell = grid.visualRect(grid.model()->index(0, ArticleTableModel::indexOf(column)));
    return grid.viewport()->rect().contains(QRect(cell.left(), 0, cell.width(), 1));
}

// A dialog shown modal by `open`, checked by `check` once it is on the screen and then closed.
void checkModal(const std::function<void()>& open, const std::function<void(QWidget&)>& check) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
        const auto shownModal = [] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && (top->isModal() || top->testAttribute(Qt::WA_ShowModal)))
                    return top;
            }
            return static_cast<QWidget*>(nullptr);
        };
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = shownModal()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        check(*dialog);
        checked = true;
        static_cast<QDialog*>(dialog)->reject();
    });
    open();
    QVERIFY(checked);
}

} // namespace

// The program on a laptop's screen of 1024 x 768 pixels, on a real server: the main window and
// every dialog fit on it, and nothing the user needs is off it.
class tst_LaptopFit : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;

    static void forgetPlacement() { FormRegistry()->remove(u"FMain"_s); }

    TFMain& searchAsAgent() {
        TFMain& w =
            m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZPORTATILE"_s, u"1001"_s, u"501"_s, 10);
        if (!QTest::qWaitForWindowExposed(&w))
            qFatal("the main window does not show");
        return w;
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
        m_shop = std::make_unique<ShopFixture>(30);
        DataSet none;
        // Long descriptions and notes, large numbers: the widest rows the grid shows.
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione = 'ZZPORTATILE ' || ID || "
            u"' articolo con una descrizione lunga', IdArtDep = 13300 + ID, "
            u"QDisponibile = 12345, QMinAcq = 1000 WHERE ID <= 12"_s,
            none));
    }
    void cleanupTestCase() { m_shop.reset(); }
    void cleanup() { m_shop->closeWindow(); }

    // The smallest main window, with everything an agent's review shows, fits the laptop with
    // its frame: at most 1000 x 700.
    void smallestSizeFits() {
        forgetPlacement();
        m_shop->fillCart({13301, 13302}, {1000, 2000});
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        QVERIFY(LabelImportoTotale(w)->isVisible());
        const QMargins frame = w.windowHandle()->frameMargins();
        const QSize smallest = w.minimumSize().grownBy(frame);
        QVERIFY2(smallest.width() <= 1000 && smallest.height() <= 700,
                 qPrintable(u"%1x%2"_s.arg(smallest.width()).arg(smallest.height())));
        // At that size the toolbar and the status bar still show every control whole, and the
        // counts and the total: only the captions beside the controls, the price note and the
        // legend (which says it all in its hint) are cut.
        w.showNormal();
        w.resize(w.minimumSize());
        QTRY_COMPARE(w.size(), w.minimumSize());
        for (QWidget* part : PanelToolbar(w)->findChildren<QWidget*>()) {
            if (!part->isVisible() || qobject_cast<ElidedLabel*>(part))
                continue;
            QVERIFY2(part->width() >= qMin(part->minimumSizeHint().width(), part->maximumWidth()),
                     qPrintable(part->objectName()));
        }
        QVERIFY(TrackBar(w)->width() >= 44);
        QVERIFY(EditRighePerPagina(w)->width() >= EditRighePerPagina(w)->minimumSizeHint().width());
        for (const QLabel* whole : {LabelCountRec(w), LabelCountPag(w), LabelImportoTotale(w)})
            QVERIFY2(whole->width() >= whole->sizeHint().width(), qPrintable(whole->text()));
        m_shop->fillCart({}, {});
    }

    // The first start on a laptop opens maximised: every control on the screen and the grid
    // showing the quantity and the cart without scrolling, the notes having given up their width.
    void firstStartMaximised() {
        forgetPlacement();
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        QTRY_VERIFY(w.isMaximized());
        QVERIFY(screenArea().contains(w.frameGeometry()));
        const QList<QWidget*> parts{BtnChiudi(w),          BtnRicerca(w), BtnConfermaCarrello(w),
                                    EditRighePerPagina(w), TrackBar(w),   PanelLegenda(w),
                                    LabelCountPag(w)};
        for (QWidget* part : parts)
            QVERIFY2(onScreen(*part), qPrintable(part->objectName()));
        ArticleGrid& grid = *DbGrid(w);
        QVERIFY(onScreen(*grid.viewport()));
        QCOMPARE(grid.horizontalScrollBar()->value(), 0);
        QVERIFY(!grid.isColumnHidden(ArticleTableModel::indexOf(ArticleColumn::Omaggio)));
        for (const ArticleColumn column : {ArticleColumn::Quantita, ArticleColumn::Carrello,
                                           ArticleColumn::Omaggio, ArticleColumn::PrezzoDeposito})
            QVERIFY2(columnInView(grid, column),
                     qPrintable(articleColumnDef(column).caption + u" not in view"_s));
        // The notes gave up width, the quantity and the cart none.
        const auto width = [&grid](ArticleColumn column) {
            return grid.columnWidth(ArticleTableModel::indexOf(column));
        };
        QVERIFY(width(ArticleColumn::Note) < articleColumnDef(ArticleColumn::Note).width);
        QVERIFY(width(ArticleColumn::Quantita) >= articleColumnDef(ArticleColumn::Quantita).width);
        QVERIFY(width(ArticleColumn::Carrello) >= articleColumnDef(ArticleColumn::Carrello).width);

        // Back in a wider window, the notes get their width back.
        w.showNormal();
        w.setGeometry(0, 0, 1600, 700);
        QTRY_COMPARE(w.width(), 1600);
        QTRY_COMPARE(width(ArticleColumn::Note), articleColumnDef(ArticleColumn::Note).width);
    }

    // Afterwards the window opens as the user left it, maximised or not.
    void laterStartAsLeft_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("a smaller window") << false;
        QTest::newRow("maximised") << true;
    }
    void laterStartAsLeft() {
        QFETCH(bool, maximised);
        forgetPlacement();
        {
            ScriptedNotices notices;
            TFMain& w = searchAsAgent();
            QTRY_VERIFY(w.isMaximized());
            if (!maximised) {
                w.showNormal();
                w.setGeometry(20, 60, 980, 600);
                QTRY_COMPARE(w.geometry(), QRect(20, 60, 980, 600));
            }
            m_shop->closeWindow();
        }
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        QCOMPARE(w.isMaximized(), maximised);
        if (!maximised)
            QCOMPARE(w.geometry(), QRect(20, 60, 980, 600));
    }

    // The dialogs open whole on the laptop's screen.
    void dialogsFit() {
        forgetPlacement();
        ScriptedNotices notices;
        TFMain& w = searchAsAgent();
        const auto whole = [](QWidget& dialog) {
            QVERIFY2(screenArea().contains(dialog.frameGeometry()),
                     qPrintable(dialog.objectName()));
            for (const auto* button : dialog.findChildren<QPushButton*>()) {
                if (button->isVisible())
                    QVERIFY2(onScreen(*button), qPrintable(button->objectName()));
            }
        };
        checkModal(
            [] {
                TFSelArtGen search({});
                SearchCriteria criteria;
                QString order;
                Await(search.Ask(criteria, order));
            },
            whole);
        checkModal(
            [] {
                qint32 quantity = 6;
                Await(TFInputQuantita::Ask(quantity, u"Inserire o modificare la quantità"_s));
            },
            whole);
        checkModal(
            [] {
                QDate date = QDate::currentDate();
                Await(TFInputData::Ask(date, u"Data consegna"_s,
                                       u"Immettere la Data prevista per la consegna"_s));
            },
            whole);
        // The history is read before its window opens.
        QVERIFY(Await(m_shop->session().openHistory({u"1001"_s, u"501"_s, u"agente"_s})));
        checkModal([&] { Await(TFStoricoOrdini::Show(m_shop->session(), &w)); }, whole);

        TFAttendere::Start(u"Lettura dati dall'archivio generale"_s, QString());
        QVERIFY(FAttendere);
        QVERIFY(QTest::qWaitForWindowExposed(FAttendere));
        QVERIFY(screenArea().contains(FAttendere->frameGeometry()));
        CloseWaitWindow();
        // Its paint, which nobody awaits, ends once the window has closed.
        QTRY_COMPARE(DetachedTasksRunning(), 0);
    }
};

int main(int argc, char** argv) {
    // The screen of the offscreen platform, before the application asks for it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUELLAN_SCREEN_CONFIG);
    QApplication app(argc, argv);
    tst_LaptopFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_laptopfit.moc"
