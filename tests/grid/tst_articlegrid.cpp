#include "ArticlePage.h"
#include "KeptEdits.h"
#include "catalogue/ArticleBlobs.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/Notices.h"
#include "data/UserLocale.h"
#include "forms/ArticleGrid.h"
#include "forms/BaseWindow.h"
#include "forms/ImageList24.h"
#include "support/Await.h"
#include "support/KitDatabases.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

int col(ArticleColumn column) {
    return ArticleTableModel::indexOf(column);
}

// The main window as far as the grid sees it: the grid with its model and navigator, and another
// control to take the focus.
struct Window {
    DataSet page;
    DataSet review;
    // The fields the program gives both before its model shows them.
    bool configured = [this] {
        ConfigurePageQuery(page);
        review.setFieldDefs(MDArtGenFieldDefs());
        return true;
    }();
    KeptEdits edits{ShownNotices(), page, review};
    QWidget window;
    ArticleGrid* grid = new ArticleGrid(&window);
    ArticleTableModel* model = new ArticleTableModel(ShownNotices(), page, review, edits, grid);
    RowNavigator* navigator = new RowNavigator(&window);
    QLineEdit* other = new QLineEdit(&window);

    explicit Window(const QList<Article>& articles = {}) {
        window.setObjectName(u"FMain"_s);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(navigator);
        layout->addWidget(grid, 1);
        layout->addWidget(other);
        grid->setModel(model);
        navigator->setGrid(grid);
        openPage(articles);
        window.resize(1500, 700);
    }

    void openPage(const QList<Article>& articles) {
        QList<DataSet::Row> rows;
        for (const Article& a : articles)
            rows.append(pageRow(a));
        page.open(pageFields(), rows);
    }

    bool show() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QModelIndex at(int row, ArticleColumn column) const { return model->index(row, col(column)); }
    QRect cellRect(int row, ArticleColumn column) const {
        return grid->visualRect(at(row, column));
    }
    void focusCell(int row, ArticleColumn column) {
        grid->setFocus();
        grid->setCurrentIndex(at(row, column));
    }
    QVariant quantity(const DataSet& dataSet, int row) const {
        return dataSet.row(row).at(dataSet.fieldIndex(u"QUANTITA"_s));
    }
};

// The editor open in the grid, null when there is none.
QWidget* openEditor(const ArticleGrid* grid) {
    for (QWidget* child : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

void moveMouse(QWidget* widget, const QPoint& at) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// A page like the one the program asks for: the first rows by description, with the barcode,
// the cart quantity of owner `owner` and the price for customer `customer`.
QString pageStatement(int rows, qint64 owner, qint64 customer) {
    const QString k = QString::number(owner);
    const QString u = QString::number(customer);
    return u"SELECT first "_s + QString::number(rows) + u" skip 0"_s +
           u"       IIF(EXISTS(SELECT Barcode FROM BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep),\r"
           u"           (SELECT First 1 Barcode FROM BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep "
           u"ORDER BY Tipo),\r"
           u"           '') AS Barcode,\r"
           u"       (SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib="_s +
           k +
           u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep) AS Quantita,\r"
           u"       ArtGen.Id, ArtGen.IdArtDep, CodArtDep, Descrizione, Marca, CodiceISP, CodProd, "
           u"AliquotaIVA, PezziPerConfezione, UMis, QDisponibile, QDisponibile48H, Note, Immagine, "
           u"Img, QMinAcq,\r"
           u"       (SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "_s +
           u + u", (SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib="_s +
           k +
           u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep))) AS PrezzoDeposito\r"
           u"  FROM ArtGen\r ORDER BY Descrizione"_s;
}

} // namespace

class TestArticleGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_registry.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_registry.path());
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    }

    // The track bar's value × 10 pixels is the height of every row and the width of the
    // picture column, and the picture grows with it.
    void rowHeightFollowsTrackBar_data() {
        QTest::addColumn<int>("value");
        QTest::newRow("lowest") << 2;
        QTest::newRow("design") << 10;
        QTest::newRow("highest") << 17;
    }
    void rowHeightFollowsTrackBar() {
        QFETCH(int, value);
        const QColor blue(30, 120, 200);
        Window w({{.id = 1}, {.id = 2, .picture = jpeg(QSize(64, 64), blue)}, {.id = 3}});
        QSlider trackBar;
        trackBar.setRange(2, 17);
        trackBar.setValue(5);
        QObject::connect(&trackBar, &QSlider::valueChanged, w.grid,
                         &ArticleGrid::TrackBarPropertiesChange);
        QVERIFY(w.show());
        trackBar.setValue(value);

        const int size = value * 10;
        for (int row = 0; row < 3; ++row)
            QCOMPARE(w.grid->rowHeight(row), size);
        // As wide as a row is high, but never too narrow for the caption "IMMAGINE".
        const int caption =
            QFontMetrics(w.grid->horizontalHeader()->font()).horizontalAdvance(u"IMMAGINE"_s) + 5;
        const int width = w.grid->columnWidth(col(ArticleColumn::Immagine));
        QVERIFY(width >= size);
        QVERIFY(width >= caption);
        if (size >= caption + 1)
            QCOMPARE(width, size);
        // The square picture fills the square of the row's height in the middle of its cell but
        // for a pixel on each side.
        w.grid->scrollTo(w.at(1, ArticleColumn::Immagine));
        const QImage shot = w.grid->viewport()->grab().toImage();
        const QRect cell = w.cellRect(1, ArticleColumn::Immagine);
        QRect square(0, 0, size, size);
        square.moveCenter(cell.center());
        QVERIFY(near(shot.pixelColor(square.left() + 2, cell.top() + 2), blue, 12));
        QVERIFY(near(shot.pixelColor(square.right() - 3, cell.bottom() - 3), blue, 12));
        // Rows read in later get the chosen height too.
        w.openPage({{.id = 4}});
        QCOMPARE(w.grid->rowHeight(0), size);
    }

    // The colours as painted: the row's availability colour, the highlight colour in the
    // selected row but for the focused cell and a customer's quantity cell, the thumbnail in
    // its cell and nothing for a picture that cannot be decoded.
    void cellColours_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<ArticleColumn>("column");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("centre"); // where the cell is sampled: centre or a bottom corner
        QTest::addColumn<QColor>("expected");

        const QColor highlight =
            QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        const QColor white = Qt::white;
        const bool nobody = false;
        const bool customer = true;
        // Row 1 (light pink, quantity 5) is selected; its description is the focused cell.
        QTest::newRow("focused cell")
            << 1 << ArticleColumn::Descrizione << nobody << false << kNotAvailableColor;
        QTest::newRow("selected row") << 1 << ArticleColumn::Marca << nobody << false << highlight;
        QTest::newRow("selected row, cart cell")
            << 1 << ArticleColumn::Carrello << nobody << false << highlight;
        QTest::newRow("selected row, quantity of nobody")
            << 1 << ArticleColumn::Quantita << nobody << false << highlight;
        QTest::newRow("selected row, quantity of a customer")
            << 1 << ArticleColumn::Quantita << customer << false << white;
        QTest::newRow("available now")
            << 0 << ArticleColumn::Marca << nobody << false << kAvailableNowColor;
        QTest::newRow("description of a row available now")
            << 0 << ArticleColumn::Descrizione << nobody << false << kAvailableNowColor;
        QTest::newRow("quantity of a customer")
            << 0 << ArticleColumn::Quantita << customer << false << white;
        QTest::newRow("available in 48 hours, cart cell")
            << 2 << ArticleColumn::Carrello << nobody << false << kAvailableIn48hColor;
        QTest::newRow("picture") << 2 << ArticleColumn::Immagine << nobody << true
                                 << QColor(30, 120, 200);
        QTest::newRow("picture that cannot be decoded")
            << 3 << ArticleColumn::Immagine << nobody << true << kNotAvailableColor;
    }
    void cellColours() {
        QFETCH(int, row);
        QFETCH(ArticleColumn, column);
        QFETCH(bool, signedIn);
        QFETCH(bool, centre);
        QFETCH(QColor, expected);

        Window w({{.id = 1, .qDisponibile = 3.0},
                  {.id = 2, .quantity = 5},
                  {.id = 3, .qDisponibile48h = 4.0, .picture = jpeg(QSize(50, 50))},
                  {.id = 4, .picture = "broken"}});
        w.model->setCustomerSignedIn(signedIn);
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(6);
        w.focusCell(1, ArticleColumn::Descrizione);
        w.grid->scrollTo(w.at(row, column));

        const QImage shot = w.grid->viewport()->grab().toImage();
        const QRect cell = w.cellRect(row, column);
        const QPoint sample = centre ? cell.center() : cell.bottomLeft() + QPoint(5, -5);
        QVERIFY2(near(shot.pixelColor(sample), expected, 12),
                 qPrintable(shot.pixelColor(sample).name() + u" instead of "_s + expected.name()));
    }

    // The cart picture sits one pixel in from the left, centred on the row height.
    void cartPicture_data() {
        QTest::addColumn<int>("trackBar");
        QTest::newRow("design height") << 17;
        QTest::newRow("low rows") << 3;
    }
    void cartPicture() {
        QFETCH(int, trackBar);
        Window w({{.id = 1}, {.id = 2}});
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(trackBar);
        w.focusCell(0, ArticleColumn::Descrizione);
        w.grid->scrollTo(w.at(1, ArticleColumn::Carrello));

        const QRect cell = w.cellRect(1, ArticleColumn::Carrello);
        const QRect picture(cell.left() + 1, cell.top() + (cell.height() - 24) / 2, 24, 24);
        QImage expected(24, 24, QImage::Format_ARGB32_Premultiplied);
        expected.fill(kNotAvailableColor);
        QPainter(&expected).drawPixmap(0, 0, ImageList24(Image24::CartCell));
        const QImage shot = w.grid->viewport()->grab().toImage().copy(picture);
        QCOMPARE(shot.convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));
    }

    // The hand over picture and cart cells, the arrow everywhere else.
    void handCursor_data() {
        QTest::addColumn<ArticleColumn>("column");
        QTest::addColumn<Qt::CursorShape>("shape");
        QTest::newRow("picture") << ArticleColumn::Immagine << Qt::PointingHandCursor;
        QTest::newRow("cart") << ArticleColumn::Carrello << Qt::PointingHandCursor;
        QTest::newRow("quantity") << ArticleColumn::Quantita << Qt::ArrowCursor;
        QTest::newRow("description") << ArticleColumn::Descrizione << Qt::ArrowCursor;
    }
    void handCursor() {
        QFETCH(ArticleColumn, column);
        QFETCH(Qt::CursorShape, shape);
        Window w({{.id = 1}, {.id = 2}});
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(5);
        QWidget* viewport = w.grid->viewport();
        // Coming from the other kind of cell, so that the cursor has to change.
        const ArticleColumn before =
            shape == Qt::PointingHandCursor ? ArticleColumn::Barcode : ArticleColumn::Carrello;
        w.grid->scrollTo(w.at(1, before));
        moveMouse(viewport, w.cellRect(1, before).center());
        w.grid->scrollTo(w.at(1, column));
        moveMouse(viewport, w.cellRect(1, column).center());
        QCOMPARE(viewport->cursor().shape(), shape);
        // Below the last row there is no cell.
        moveMouse(viewport, QPoint(w.cellRect(1, column).center().x(), viewport->height() - 2));
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
    }

    // A click on a data cell, and Enter or Space on a focused picture or cart cell, tell the
    // window which column and row. Insert and Delete neither add nor remove rows, nor open the
    // quantity's editor.
    void cellClicks_data() {
        QTest::addColumn<ArticleColumn>("column");
        QTest::addColumn<int>("key"); // 0: a mouse click
        QTest::addColumn<bool>("emitted");
        QTest::newRow("click on cart") << ArticleColumn::Carrello << 0 << true;
        QTest::newRow("click on picture") << ArticleColumn::Immagine << 0 << true;
        QTest::newRow("click on quantity") << ArticleColumn::Quantita << 0 << true;
        QTest::newRow("Enter on picture") << ArticleColumn::Immagine << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter on cart")
            << ArticleColumn::Carrello << int(Qt::Key_Enter) << true;
        QTest::newRow("Space on cart") << ArticleColumn::Carrello << int(Qt::Key_Space) << true;
        QTest::newRow("Space on picture") << ArticleColumn::Immagine << int(Qt::Key_Space) << true;
        QTest::newRow("Enter on description")
            << ArticleColumn::Descrizione << int(Qt::Key_Return) << false;
        QTest::newRow("letter on cart") << ArticleColumn::Carrello << int(Qt::Key_A) << false;
        QTest::newRow("Insert on quantity")
            << ArticleColumn::Quantita << int(Qt::Key_Insert) << false;
        QTest::newRow("Delete on quantity")
            << ArticleColumn::Quantita << int(Qt::Key_Delete) << false;
        QTest::newRow("Delete on cart") << ArticleColumn::Carrello << int(Qt::Key_Delete) << false;
    }
    void cellClicks() {
        QFETCH(ArticleColumn, column);
        QFETCH(int, key);
        QFETCH(bool, emitted);
        Window w({{.id = 1}, {.id = 2}, {.id = 3, .quantity = 12}});
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(5);
        QSignalSpy clicks(w.grid, &ArticleGrid::cellClicked);
        // A click comes from another cell: the first click on a cell opens no editor.
        w.focusCell(key == 0 ? 0 : 2, key == 0 ? ArticleColumn::Descrizione : column);
        w.grid->scrollTo(w.at(2, column));
        if (key == 0)
            QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {},
                              w.cellRect(2, column).center());
        else
            QTest::keyClick(w.grid, Qt::Key(key));
        QCOMPARE(clicks.size(), emitted ? 1 : 0);
        if (emitted) {
            QCOMPARE(clicks.first().at(0).value<ArticleColumn>(), column);
            QCOMPARE(clicks.first().at(1).toInt(), 2);
        }
        QVERIFY(!openEditor(w.grid));
        QCOMPARE(w.model->rowCount(), 3);
        QCOMPARE(w.page.state(), DataSetState::Browse);
        QCOMPARE(w.quantity(w.page, 2).toInt(), 12);
        QCOMPARE(w.grid->currentIndex().row(), 2);
    }

    // Leaving the grid hands a quantity typed into the page over to the session: its checks may
    // refuse it, and then the row stays in edit state with the typed value. The review table is
    // left alone, and so is a dialog opened over the window.
    void exitPostsPendingEdit_data() {
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<DataSetState>("state");
        QTest::addColumn<int>("posts"); // the changes kept
        QTest::newRow("accepted") << false << false << DataSetState::Browse << 1;
        QTest::newRow("refused by the checks") << false << true << DataSetState::Edit << 0;
        QTest::newRow("review table") << true << false << DataSetState::Edit << 0;
    }
    void exitPostsPendingEdit() {
        QFETCH(bool, review);
        QFETCH(bool, refuse);
        QFETCH(DataSetState, state);
        QFETCH(int, posts);

        ScriptedNotices notices;
        Window w({{.id = 1}, {.id = 2}});
        if (refuse)
            w.edits.refusal = u"La quantità deve essere un multiplo di 4"_s;
        const auto posted = [&w] {
            return static_cast<int>(w.edits.stored.size()) + w.edits.reviewRowsKept;
        };
        DataSet* edited = &w.page;
        if (review) {
            w.review.open();
            w.review.appendRowsFrom(w.page);
            w.model->showReviewTable(false);
            edited = &w.review;
        }
        QVERIFY(w.show());
        w.focusCell(1, ArticleColumn::Quantita);
        QTest::keyClick(w.grid, Qt::Key_6);
        QVERIFY(openEditor(w.grid));
        QCOMPARE(edited->state(), DataSetState::Browse);

        // A dialog over the window does not take the focus away from the grid.
        QWidget dialog;
        auto* field = new QLineEdit(&dialog);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        field->setFocus();
        QCOMPARE(posted(), 0);
        dialog.close();
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));

        w.other->setFocus();
        QTRY_VERIFY(w.other->hasFocus());
        QCOMPARE(edited->state(), state);
        QCOMPARE(posted(), posts);
        QCOMPARE(w.quantity(*edited, 1).toInt(), 6);
        QCOMPARE(notices.notices.size(), refuse ? 1 : 0);
        if (refuse) {
            // Escape in the grid gives the stored quantity back.
            w.grid->setFocus();
            QTest::keyClick(w.grid, Qt::Key_Escape);
            QCOMPARE(w.page.state(), DataSetState::Browse);
            QVERIFY(!w.quantity(w.page, 1).isValid());
        }
    }

    // Moving to another row hands the typed quantity over; when the checks refuse it, the grid
    // goes back to the row, which keeps the typed value.
    void refusedPostKeepsTheRow_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void refusedPostKeepsTheRow() {
        QFETCH(bool, refuse);
        ScriptedNotices notices;
        Window w({{.id = 1}, {.id = 2}, {.id = 3}});
        if (refuse)
            w.edits.refusal = u"Quantità minima acquistabile: 12"_s;
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(4);
        w.focusCell(1, ArticleColumn::Quantita);
        QTest::keyClick(w.grid, Qt::Key_6);
        QVERIFY(openEditor(w.grid));
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {},
                          w.cellRect(2, ArticleColumn::Marca).center());
        const int row = refuse ? 1 : 2;
        QTRY_COMPARE(w.grid->currentIndex().row(), row);
        QCOMPARE(w.grid->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(w.grid->selectionModel()->selectedRows().first().row(), row);
        QCOMPARE(w.page.recNo(), row);
        QCOMPARE(w.page.state(), refuse ? DataSetState::Edit : DataSetState::Browse);
        QCOMPARE(w.quantity(w.page, 1).toInt(), 6);
        QCOMPARE(notices.notices.size(), refuse ? 1 : 0);
    }

    // The first click on a cell focuses it, the second opens its editor; a zero typed into an
    // empty quantity is kept, while opening and closing the editor leaves the quantity empty.
    void secondClickOpensEditor() {
        Window w({{.id = 1}, {.id = 2}});
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(5);
        w.focusCell(0, ArticleColumn::Descrizione);
        const QPoint quantity = w.cellRect(1, ArticleColumn::Quantita).center();
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, quantity);
        QCOMPARE(w.grid->currentIndex(), w.at(1, ArticleColumn::Quantita));
        QVERIFY(!openEditor(w.grid));
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, quantity);
        QVERIFY(openEditor(w.grid));
        QVERIFY(qobject_cast<QLineEdit*>(openEditor(w.grid)));

        w.other->setFocus();
        QTRY_VERIFY(w.other->hasFocus());
        QCOMPARE(w.page.state(), DataSetState::Browse);
        QVERIFY(!w.quantity(w.page, 1).isValid());

        w.focusCell(1, ArticleColumn::Quantita);
        QTest::keyClick(w.grid, Qt::Key_0);
        w.other->setFocus();
        QTRY_VERIFY(w.other->hasFocus());
        QCOMPARE(w.page.state(), DataSetState::Browse);
        QCOMPARE(w.quantity(w.page, 1), QVariant(qint64(0)));
    }

    // Every figure of the grid is written with the prices' decimal separator, the user's, whatever
    // the default locale of the program: the immediate and the 48-hour availability as the price.
    void oneDecimalSeparator_data() {
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("in48h");
        QTest::newRow("both with decimals") << 12.5 << 85.8;
        QTest::newRow("within 48 hours only") << 0.0 << 0.6;
        QTest::newRow("negative") << 1.5 << -3.25;
    }
    void oneDecimalSeparator() {
        QFETCH(double, available);
        QFETCH(double, in48h);
        const QString separator = UserLocale().decimalPoint();
        // A default locale with the other separator, as a program started in the C locale has
        // beside the Italian one its money is written in.
        const QLocale before;
        QLocale::setDefault(separator == u","_s ? QLocale::c()
                                                : QLocale(QLocale::Italian, QLocale::Italy));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        Window w({{.id = 1, .qDisponibile = available, .qDisponibile48h = in48h}});
        const auto written = [&separator](double value) {
            return QString::number(value, 'g', 15).replace(u'.', separator);
        };
        const QString price = w.at(0, ArticleColumn::PrezzoDeposito).data().toString();
        QVERIFY2(price.contains(separator), qPrintable(price));
        QCOMPARE(w.at(0, ArticleColumn::QDisponibile48hStr).data().toString(), written(in48h));
        QCOMPARE(w.at(0, ArticleColumn::QDisponibile).data().toString(), written(available));
    }

    // The review has no 48-hour text: its column is hidden there and shown again on the page.
    void reviewHidesThe48HourColumn() {
        Window w({{.id = 1, .qDisponibile48h = 5.0}});
        QVERIFY(w.show());
        const int column = col(ArticleColumn::QDisponibile48hStr);
        QVERIFY(!w.grid->isColumnHidden(column));
        w.review.open();
        w.review.appendRowsFrom(w.page);
        w.model->showReviewTable(false);
        QVERIFY(w.grid->isColumnHidden(column));
        w.review.close();
        w.model->showPageQuery();
        QVERIFY(!w.grid->isColumnHidden(column));
        QCOMPARE(w.at(0, ArticleColumn::QDisponibile48hStr).data().toString(), u"5"_s);
    }

    // In the review the free-gift check box, drawn in the middle of its cell, is ticked and
    // unticked there; a click beside it changes nothing.
    void freeGiftCheckBox() {
        Window w({{.id = 1}, {.id = 2}});
        w.review.open();
        w.review.appendRowsFrom(w.page);
        w.model->showReviewTable(false);
        w.grid->setOmaggioVisible(true);
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(4);
        w.grid->scrollTo(w.at(1, ArticleColumn::Omaggio));
        const QRect cell = w.cellRect(1, ArticleColumn::Omaggio);
        const auto gift = [&] { return w.review.row(1).at(w.review.fieldIndex(u"Omaggio"_s)); };
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(1, 1));
        QVERIFY(!gift().isValid());
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(gift(), QVariant(true));
        // A tick is a whole change: kept at once.
        QCOMPARE(w.review.state(), DataSetState::Browse);
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(gift(), QVariant(false));
    }

    // Tab moves from cell to cell over the visible columns and on to the next row.
    void tabMovesCellToCell_data() {
        QTest::addColumn<ArticleColumn>("from");
        QTest::addColumn<int>("toRow");
        QTest::addColumn<ArticleColumn>("to");
        QTest::newRow("next cell") << ArticleColumn::Barcode << 0 << ArticleColumn::Descrizione;
        QTest::newRow("over the hidden free gift")
            << ArticleColumn::Note << 0 << ArticleColumn::Quantita;
        QTest::newRow("on to the next row")
            << ArticleColumn::Carrello << 1 << ArticleColumn::IdArtDep;
    }
    void tabMovesCellToCell() {
        QFETCH(ArticleColumn, from);
        QFETCH(int, toRow);
        QFETCH(ArticleColumn, to);
        Window w({{.id = 1}, {.id = 2}});
        QVERIFY(w.show());
        w.focusCell(0, from);
        QTest::keyClick(w.grid, Qt::Key_Tab);
        QCOMPARE(w.grid->currentIndex(), w.at(toRow, to));
        QCOMPARE(w.page.recNo(), toRow);
    }

    // The navigator moves the grid's row, and with it the data set's.
    void navigator_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("first") << u"NavFirst"_s << u"Primo rigo"_s << 2 << 0;
        QTest::newRow("prior") << u"NavPrior"_s << u"Rigo precedente"_s << 2 << 1;
        QTest::newRow("next") << u"NavNext"_s << u"Rigo successivo"_s << 0 << 1;
        QTest::newRow("last") << u"NavLast"_s << u"Ultimo rigo"_s << 0 << 3;
        QTest::newRow("prior on the first row") << u"NavPrior"_s << u"Rigo precedente"_s << 0 << 0;
        QTest::newRow("next on the last row") << u"NavNext"_s << u"Rigo successivo"_s << 3 << 3;
    }
    void navigator() {
        QFETCH(QString, button);
        QFETCH(QString, hint);
        QFETCH(int, from);
        QFETCH(int, to);
        Window w({{.id = 1}, {.id = 2}, {.id = 3}, {.id = 4}});
        QVERIFY(w.show());
        QCOMPARE(w.navigator->objectName(), u"cxDBNavigator1"_s);
        auto* b = w.navigator->findChild<QToolButton*>(button);
        QVERIFY(b);
        QCOMPARE(b->toolTip(), hint);
        w.focusCell(from, ArticleColumn::Marca);
        QCOMPARE(b->isEnabled(), from != to);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(w.grid->currentIndex(), w.at(to, ArticleColumn::Marca));
        QCOMPARE(w.page.recNo(), to);
    }

    // The availability cells say what their row's colour means.
    void availabilityHints_data() {
        QTest::addColumn<QVariant>("now");
        QTest::addColumn<QVariant>("in48h");
        QTest::addColumn<QString>("hint");
        QTest::newRow("available now")
            << QVariant(3.0) << QVariant(0.0) << u"Verde: disponibile subito"_s;
        QTest::newRow("within 48 hours")
            << QVariant(0.0) << QVariant(5.0)
            << u"Giallo: non disponibile subito, disponibile entro 48 ore"_s;
        QTest::newRow("not available")
            << QVariant(0.0) << QVariant(0.4) << u"Rosa: non disponibile"_s;
    }
    void availabilityHints() {
        QFETCH(QVariant, now);
        QFETCH(QVariant, in48h);
        QFETCH(QString, hint);
        Window w({{.id = 1, .qDisponibile = now, .qDisponibile48h = in48h}});
        for (const ArticleColumn column :
             {ArticleColumn::QDisponibile, ArticleColumn::QDisponibile48hStr})
            QCOMPARE(w.at(0, column).data(Qt::ToolTipRole).toString(), hint);
        QVERIFY(w.at(0, ArticleColumn::Descrizione).data(Qt::ToolTipRole).isNull());
    }

    // A click on a header that sorts asks for the sort, with its arrow shown once the pages are
    // sorted; the picture's and the notes' headers ask for nothing.
    void headerClickAsksForSort_data() {
        QTest::addColumn<ArticleColumn>("column");
        QTest::addColumn<bool>("asked");
        QTest::newRow("brand") << ArticleColumn::Marca << true;
        QTest::newRow("price") << ArticleColumn::PrezzoDeposito << true;
        QTest::newRow("48 hours") << ArticleColumn::QDisponibile48hStr << true;
        QTest::newRow("picture") << ArticleColumn::Immagine << false;
        QTest::newRow("notes") << ArticleColumn::Note << false;
        QTest::newRow("cart") << ArticleColumn::Carrello << false;
    }
    void headerClickAsksForSort() {
        QFETCH(ArticleColumn, column);
        QFETCH(bool, asked);
        Window w({{.id = 1}, {.id = 2}});
        QVERIFY(w.show());
        QList<ArticleColumn> requests;
        QObject::connect(w.grid, &ArticleGrid::sortRequested,
                         [&requests](ArticleColumn c) { requests << c; });
        w.grid->scrollTo(w.at(0, column));
        QHeaderView* header = w.grid->horizontalHeader();
        const int section = col(column);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                   header->height() / 2));
        w.focusCell(1, column);
        QTest::keyClick(w.grid, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(requests, asked ? (QList<ArticleColumn>{column, column}) : QList<ArticleColumn>{});

        // The arrow, drawn in the caption's colour at the right of the sorted header only.
        w.grid->setSortShown(column, true);
        const QImage shot = header->viewport()->grab().toImage();
        const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
        const QPoint tip(right - 8, header->height() / 2);
        int dark = 0;
        for (int x = tip.x() - 3; x <= tip.x() + 3; ++x)
            dark += shot.pixelColor(x, tip.y()).lightness() < 100;
        QVERIFY(dark > 0);
        w.grid->setSortShown(std::nullopt, false);
        QCOMPARE(static_cast<ArticleGridHeader*>(header)->sortSection(), -1);
    }

    // The base window keeps the grid's column widths under the columns' names.
    void columnWidthsKeptByBaseWindow() {
        {
            Window w(QList<Article>{{.id = 1}});
            w.grid->setColumnWidth(col(ArticleColumn::Note), 321);
            TFormZub::LoadSaveLayout(LayoutSave, &w.window);
        }
        QVERIFY(FormRegistry()->contains(u"FMain/DbGridDBTableViewNOTE/Width"_s));
        Window w;
        QCOMPARE(w.grid->columnWidth(col(ArticleColumn::Note)), 143);
        TFormZub::LoadSaveLayout(LayoutLoad, &w.window);
        QCOMPARE(w.grid->columnWidth(col(ArticleColumn::Note)), 321);
        QCOMPARE(w.grid->columnWidth(col(ArticleColumn::Descrizione)), 261);
    }

    // Only the pictures of the rows painted are decoded, each at its cell's size, centred with
    // its proportions in the cell; scrolling decodes the rows it brings into view.
    void picturesDecodedWhenPainted() {
        const QColor blue(30, 120, 200);
        QList<Article> articles;
        for (int id = 1; id <= 40; ++id)
            articles.append({.id = id, .qDisponibile = 1.0, .picture = jpeg(QSize(40, 20), blue)});
        Window w(articles);
        QCOMPARE(w.model->decodedThumbnails(), 0);
        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(5);
        w.focusCell(0, ArticleColumn::Descrizione);
        w.grid->scrollToTop();

        QImage shot = w.grid->viewport()->grab().toImage();
        const int shown = w.grid->rowAt(w.grid->viewport()->height() - 1) + 1;
        QVERIFY(shown > 1 && shown < 20);
        QCOMPARE(w.model->decodedThumbnails(), shown);

        // A 40×20 picture in a 48×48 box: 48×24 in the middle, the cell's colour above and below
        // (a row that is not selected).
        const QRect cell = w.cellRect(1, ArticleColumn::Immagine);
        const QPoint centre = cell.center();
        QVERIFY2(near(shot.pixelColor(centre), blue, 12),
                 qPrintable(shot.pixelColor(centre).name()));
        for (const QPoint& at :
             {QPoint(centre.x(), centre.y() - 10), QPoint(cell.left() + 3, centre.y())})
            QVERIFY2(near(shot.pixelColor(at), blue, 12), qPrintable(shot.pixelColor(at).name()));
        for (const QPoint& at :
             {QPoint(centre.x(), cell.top() + 4), QPoint(centre.x(), cell.bottom() - 4)})
            QVERIFY2(near(shot.pixelColor(at), kAvailableNowColor, 12),
                     qPrintable(shot.pixelColor(at).name()));

        w.grid->scrollToBottom();
        shot = w.grid->viewport()->grab().toImage();
        const int first = w.grid->rowAt(0);
        QVERIFY(first >= shown);
        QCOMPARE(w.model->decodedThumbnails(), shown + (40 - first));
        const QRect last = w.cellRect(39, ArticleColumn::Immagine);
        QVERIFY(near(shot.pixelColor(last.center()), blue, 12));
    }

    // The page query leaves every blob on the server. The rows the grid paints ask for their
    // notes and pictures, which arrive by the article's key and show in their cells; rows never
    // shown are never read. A picture replaced after the page was read shows as it is now.
    void notesAndPicturesArriveWhenShown() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const KitDatabases kit = KitDatabases::createEmbedded(dir.path(), 40);
        CentralDatabase central;
        central.setParams({kit.central, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet none;
        Await(central.runAsync(u"UPDATE ArtGen SET Img = Immagine"_s, none));

        Window w;
        ArticleBlobs blobs(central);
        w.model->setBlobs(&blobs);
        Await(central.runAsync(pageStatement(40, 0, 1001), w.page));
        DataSet plain;
        Await(central.runAsync(pageStatement(40, 0, 1001), plain));
        QCOMPARE(w.page.recordCount(), 40);
        for (int row = 0; row < 40; ++row) {
            for (const QString& blob : {u"IMMAGINE"_s, u"NOTE"_s, u"IMG"_s})
                QVERIFY(w.page.row(row).at(w.page.fieldIndex(blob)).isNull());
        }
        const qint64 firstId = plain.row(0).at(plain.fieldIndex(u"ID"_s)).toLongLong();
        const QColor red(220, 20, 20);
        Await(central.runAsync(u"UPDATE ArtGen SET Immagine = x'"_s +
                                   QString::fromLatin1(jpeg(QSize(40, 40), red).toHex()) +
                                   u"' WHERE ID = "_s + QString::number(firstId),
                               none));

        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(5);
        w.focusCell(0, ArticleColumn::Descrizione);
        w.grid->scrollToTop();
        w.grid->viewport()->grab();
        const int shown = w.grid->rowAt(w.grid->viewport()->height() - 1) + 1;
        QVERIFY(shown > 1 && shown < 20);
        QCOMPARE(w.model->decodedThumbnails(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);

        const QImage shot = w.grid->viewport()->grab().toImage();
        QVERIFY(near(shot.pixelColor(w.cellRect(0, ArticleColumn::Immagine).center()), red, 40));
        int pictures = 0;
        for (int row = 0; row < 40; ++row) {
            const qint64 id = plain.row(row).at(plain.fieldIndex(u"ID"_s)).toLongLong();
            QCOMPARE(blobs.find(id) != nullptr, row < shown);
            if (row >= shown || row == 0)
                continue;
            const QVariant picture = plain.row(row).at(plain.fieldIndex(u"IMMAGINE"_s));
            QCOMPARE(w.model->thumbnail(row, QSize(60, 60)).isNull(), picture.isNull());
            QCOMPARE(w.at(row, ArticleColumn::Note).data().toString(),
                     plain.row(row).at(plain.fieldIndex(u"NOTE"_s)).toString());
            pictures += picture.isNull() ? 0 : 1;
        }
        QVERIFY(pictures > 0);
    }

    // A page of the kit's catalogue read by the page statement: every column finds its field,
    // the pictures decode, the 48-hour text is computed for the server's rows. With
    // QUELLAN_GRID_SCREENSHOT set, the window is saved there as a picture.
    void kitPage() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const KitDatabases kit = KitDatabases::createEmbedded(dir.path(), 30);
        CentralDatabase central;
        central.setParams({kit.central, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet none;
        Await(central.runAsync(
            u"INSERT INTO CliLib_CarrelloArt (IdCliLib, IdArtDep, Quantita) SELECT 0, "
            u"IdArtDep, 6 FROM ArtGen ORDER BY Descrizione ROWS 2 TO 2"_s,
            none));

        Window w;
        ArticleBlobs blobs(central);
        w.model->setBlobs(&blobs);
        w.model->setCustomerSignedIn(true);
        Await(central.runAsync(pageStatement(12, 0, 1001), w.page));
        DataSet plain;
        Await(central.runAsync(pageStatement(12, 0, 1001), plain));
        QCOMPARE(w.model->rowCount(), 12);
        for (int row = 0; row < w.model->rowCount(); ++row)
            QVERIFY(w.model->thumbnail(row, QSize(60, 60)).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        int pictures = 0;
        for (int row = 0; row < w.model->rowCount(); ++row) {
            const DataSet::Row& values = w.page.row(row);
            const QVariant blob = plain.row(row).at(plain.fieldIndex(u"IMMAGINE"_s));
            const QImage picture = w.model->thumbnail(row, QSize(60, 60));
            QCOMPARE(picture.isNull(), blob.isNull());
            pictures += picture.isNull() ? 0 : 1;
            QCOMPARE(w.at(row, ArticleColumn::QDisponibile48hStr).data().toString(),
                     Disponibile48hText(values.at(w.page.fieldIndex(u"QDISPONIBILE48H"_s))));
            QCOMPARE(w.at(row, ArticleColumn::IdArtDep).data().toString(),
                     values.at(w.page.fieldIndex(u"IDARTDEP"_s)).toString());
            QVERIFY(!w.at(row, ArticleColumn::Descrizione).data().toString().isEmpty());
            QVERIFY(!w.at(row, ArticleColumn::PrezzoDeposito).data().toString().isEmpty());
        }
        QVERIFY(pictures > 0);
        QCOMPARE(w.at(1, ArticleColumn::Quantita).data().toString(), u"6"_s);
        QCOMPARE(w.at(0, ArticleColumn::Quantita).data().toString(), QString());

        QVERIFY(w.show());
        w.grid->TrackBarPropertiesChange(9);
        w.focusCell(1, ArticleColumn::Descrizione);
        const QString screenshot = qEnvironmentVariable("QUELLAN_GRID_SCREENSHOT");
        if (!screenshot.isEmpty())
            QVERIFY(w.window.grab().save(screenshot));
    }

private:
    QTemporaryDir m_registry;
};

QTEST_MAIN(TestArticleGrid)
#include "tst_articlegrid.moc"
