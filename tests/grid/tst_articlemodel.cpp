#include "ArticlePage.h"
#include "KeptEdits.h"
#include "cart/QuantityRules.h"
#include "data/DbErrors.h"
#include "shop/ArticleTableModel.h"
#include "support/RecordedNotices.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A page query and a review table shown by a model that is checked on every change.
struct Grid {
    // What the model and the session's stand-in tell.
    RecordedNotices notices;
    DataSet page;
    DataSet review;
    // The fields the program gives both before its model shows them.
    bool configured = [this] {
        ConfigurePageQuery(page);
        review.setFieldDefs(MDArtGenFieldDefs());
        return true;
    }();
    KeptEdits edits{notices, page, review};
    ArticleTableModel model{notices, page, review, edits};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    void openPage(const QList<Article>& articles) {
        QList<DataSet::Row> rows;
        for (const Article& a : articles)
            rows.append(pageRow(a));
        page.open(pageFields(), rows);
    }
    QModelIndex at(int row, ArticleColumn column) const {
        return model.index(row, ArticleTableModel::indexOf(column));
    }
    QVariant data(int row, ArticleColumn column, int role = Qt::DisplayRole) const {
        return at(row, column).data(role);
    }
};

QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DatabaseError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestArticleModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }

    // The 48-hour text and the background of every cell of the row, by availability.
    void availability_data() {
        QTest::addColumn<QVariant>("now");
        QTest::addColumn<QVariant>("in48h");
        QTest::addColumn<QString>("text48h");
        QTest::addColumn<QColor>("background");

        const QColor green = kAvailableNowColor;
        const QColor yellow = kAvailableIn48hColor;
        const QColor pink = kNotAvailableColor;
        QTest::newRow("nothing known") << QVariant() << QVariant() << QString() << pink;
        QTest::newRow("0.4 in 48h rounds to 0")
            << QVariant(0.0) << QVariant(0.4) << QString() << pink;
        QTest::newRow("0.6 in 48h") << QVariant(0.0) << QVariant(0.6) << u"0,6"_s << yellow;
        QTest::newRow("0.5 rounds to even 0")
            << QVariant(0.0) << QVariant(0.5) << QString() << pink;
        QTest::newRow("-0.5 rounds to even 0")
            << QVariant(0.0) << QVariant(-0.5) << QString() << pink;
        QTest::newRow("1.5 rounds to 2") << QVariant(0.0) << QVariant(1.5) << u"1,5"_s << yellow;
        QTest::newRow("2.5 rounds to 2") << QVariant(0.0) << QVariant(2.5) << u"2,5"_s << yellow;
        QTest::newRow("negative 48h") << QVariant(0.0) << QVariant(-3.0) << u"-3"_s << yellow;
        QTest::newRow("no thousands separator")
            << QVariant(0.0) << QVariant(1234.5) << u"1234,5"_s << yellow;
        QTest::newRow("available now") << QVariant(1.0) << QVariant(0.0) << QString() << green;
        QTest::newRow("now wins over 48h") << QVariant(1.0) << QVariant(7.0) << u"7"_s << green;
        QTest::newRow("a fraction now") << QVariant(0.25) << QVariant() << QString() << green;
        QTest::newRow("negative now, some in 48h")
            << QVariant(-2.0) << QVariant(3.0) << u"3"_s << yellow;
    }
    void availability() {
        QFETCH(QVariant, now);
        QFETCH(QVariant, in48h);
        QFETCH(QString, text48h);
        QFETCH(QColor, background);

        Grid grid;
        grid.openPage({{.qDisponibile = now, .qDisponibile48h = in48h, .quantity = 5}});
        QCOMPARE(grid.data(0, ArticleColumn::QDisponibile48hStr).toString(), text48h);
        // Without a signed-in customer every cell takes the row's colour, the description's
        // yellow style and the quantity's white one included.
        for (int column = 0; column < ArticleColumnCount; ++column) {
            QCOMPARE(grid.model.index(0, column).data(Qt::BackgroundRole).value<QColor>(),
                     background);
        }
    }

    // The quantity cell of a signed-in customer: white, with the quantity in red, an empty or
    // zero one not seen; it keeps these colours in the selected row.
    void quantityCell_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QVariant>("quantity");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("fontColor");
        QTest::addColumn<bool>("keepsColors");

        const QColor white = Qt::white;
        const QColor red(255, 0, 0);
        QTest::newRow("nobody signed in")
            << false << QVariant(5) << kNotAvailableColor << QColor(0, 0, 128) << false;
        QTest::newRow("5") << true << QVariant(5) << white << red << true;
        QTest::newRow("negative") << true << QVariant(-2) << white << red << true;
        QTest::newRow("0 is not seen") << true << QVariant(0) << white << white << true;
        QTest::newRow("empty is not seen") << true << QVariant() << white << white << true;
    }
    void quantityCell() {
        QFETCH(bool, signedIn);
        QFETCH(QVariant, quantity);
        QFETCH(QColor, background);
        QFETCH(QColor, fontColor);
        QFETCH(bool, keepsColors);

        Grid grid;
        grid.openPage({{.quantity = quantity}});
        grid.model.setCustomerSignedIn(signedIn);
        const QModelIndex cell = grid.at(0, ArticleColumn::Quantita);
        QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), background);
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), fontColor);
        QCOMPARE(cell.data(ArticleTableModel::KeepColorsSelectedRole).toBool(), keepsColors);
        // The rest of the row keeps the availability colour and the selection colours.
        QCOMPARE(grid.data(0, ArticleColumn::Descrizione, Qt::BackgroundRole).value<QColor>(),
                 kNotAvailableColor);
        QVERIFY(!grid.data(0, ArticleColumn::Descrizione, ArticleTableModel::KeepColorsSelectedRole)
                     .toBool());
    }

    // Captions, and the names the column widths are stored under.
    void columns_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");

        const QList<std::pair<const char16_t*, const char16_t*>> expected{
            {u"IDARTDEP", u"ID Dep."},
            {u"BARCODE", u"Barcode"},
            {u"DESCRIZIONE", u"Descrizione"},
            {u"MARCA", u"Marca"},
            {u"CODICEISP", u"Cod. Catal."},
            {u"CODPROD", u"Cod. Prod."},
            {u"ALIQUOTAIVA", u"IVA %"},
            {u"PEZZIPERCONFEZIONE", u"Pz. x conf."},
            {u"QMINACQ", u"Acquisto Minimo"},
            {u"PREZZODEPOSITO", u"Prezzo Dep.(*)"},
            {u"QDISPONIBILE", u"Disp. Immed."},
            {u"QDisponibile48hStr", u"Disp 48H"},
            {u"Immagine", u"IMMAGINE"},
            {u"NOTE", u"Note / Caratteristiche"},
            {u"Omaggio", u"Omaggio"},
            {u"QUANTITA", u"Q.tà Ord."},
            {u"Importo", u"Importo"},
            {u"Carrello", u""},
        };
        QCOMPARE(expected.size(), ArticleColumnCount);
        for (int column = 0; column < expected.size(); ++column) {
            const QString suffix = QString::fromUtf16(expected.at(column).first);
            QTest::addRow("%s", qPrintable(suffix))
                << column << u"DbGridDBTableView"_s + suffix
                << QString::fromUtf16(expected.at(column).second);
        }
    }
    void columns() {
        QFETCH(int, column);
        QFETCH(QString, name);
        QFETCH(QString, caption);

        Grid grid;
        QCOMPARE(grid.model.headerData(column, Qt::Horizontal).toString(), caption);
        QCOMPARE(grid.model.headerData(column, Qt::Horizontal, ArticleTableModel::ColumnNameRole)
                     .toString(),
                 name);
    }

    // Which cells the user can change: in the page only the quantity (the minimum purchase
    // quantity stays read-only); in the review also the free-gift flag, and the description for
    // agents. A refused change leaves the data set alone.
    void editableCells_data() {
        QTest::addColumn<int>("mode"); // 0 page, 1 review, 2 review by an agent
        QTest::addColumn<ArticleColumn>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("editable");

        QTest::newRow("page: quantity") << 0 << ArticleColumn::Quantita << QVariant(6) << true;
        QTest::newRow("page: minimum") << 0 << ArticleColumn::QMinAcq << QVariant(2.0) << false;
        QTest::newRow("page: description")
            << 0 << ArticleColumn::Descrizione << QVariant(u"X"_s) << false;
        QTest::newRow("page: barcode") << 0 << ArticleColumn::Barcode << QVariant(u"1"_s) << false;
        QTest::newRow("page: free gift has no field")
            << 0 << ArticleColumn::Omaggio << QVariant(int(Qt::Checked)) << false;
        QTest::newRow("page: 48h text")
            << 0 << ArticleColumn::QDisponibile48hStr << QVariant(u"9"_s) << false;
        QTest::newRow("review: quantity") << 1 << ArticleColumn::Quantita << QVariant(6) << true;
        QTest::newRow("review: free gift")
            << 1 << ArticleColumn::Omaggio << QVariant(int(Qt::Checked)) << true;
        QTest::newRow("review: description")
            << 1 << ArticleColumn::Descrizione << QVariant(u"X"_s) << false;
        QTest::newRow("review: minimum") << 1 << ArticleColumn::QMinAcq << QVariant(2.0) << false;
        QTest::newRow("agent review: description")
            << 2 << ArticleColumn::Descrizione << QVariant(u"X"_s) << true;
        QTest::newRow("agent review: price")
            << 2 << ArticleColumn::PrezzoDeposito << QVariant(3.0) << false;
    }
    void editableCells() {
        QFETCH(int, mode);
        QFETCH(ArticleColumn, column);
        QFETCH(QVariant, value);
        QFETCH(bool, editable);

        Grid grid;
        RecordedNotices& notices = grid.notices;
        grid.openPage({{.id = 1}, {.id = 2}});
        DataSet* shown = &grid.page;
        if (mode > 0) {
            grid.review.open();
            grid.review.appendRowsFrom(grid.page);
            grid.model.showReviewTable(mode == 2);
            shown = &grid.review;
        }
        const QModelIndex cell = grid.at(1, column);
        const Qt::ItemFlags flags = cell.flags();
        QCOMPARE(flags.testAnyFlags(Qt::ItemIsEditable | Qt::ItemIsUserCheckable), editable);

        const int role = column == ArticleColumn::Omaggio ? Qt::CheckStateRole : Qt::EditRole;
        const QVariant before = cell.data(Qt::EditRole);
        QCOMPARE(grid.model.setData(cell, value, role), editable);
        // A typed value waits for the row's post; a tick is kept at once.
        const bool pending = editable && role == Qt::EditRole;
        QCOMPARE(shown->state(), pending ? DataSetState::Edit : DataSetState::Browse);
        if (editable) {
            QCOMPARE(shown->recNo(), 1);
            QCOMPARE(cell.data(role), value);
        } else {
            QCOMPARE(cell.data(Qt::EditRole), before);
        }
        QVERIFY(notices.notices.isEmpty());
    }

    // A picture is decoded when its cell first asks for it, fitted into the cell's box with its
    // proportions, and kept while the box stays the same and the row is shown: a change of the row
    // keeps it, another box or the next page decodes anew. None for a row without a picture or
    // with bytes that are not one, nor for an empty box.
    void thumbnails() {
        Grid grid;
        const QByteArray picture = jpeg(QSize(40, 20));
        grid.openPage({{.id = 1, .picture = picture},
                       {.id = 2, .picture = "not a picture"},
                       {.id = 3},
                       {.id = 4, .picture = picture}});
        QCOMPARE(grid.model.decodedThumbnails(), 0);

        const QImage first = grid.model.thumbnail(0, QSize(30, 30));
        QCOMPARE(first.size(), QSize(30, 15));
        QCOMPARE(grid.model.decodedThumbnails(), 1);
        QCOMPARE(grid.data(0, ArticleColumn::Immagine).toString(), QString());
        QVERIFY(grid.model.thumbnail(1, QSize(30, 30)).isNull());
        QVERIFY(grid.model.thumbnail(2, QSize(30, 30)).isNull());
        QVERIFY(grid.model.thumbnail(3, QSize()).isNull());
        QVERIFY(grid.model.thumbnail(4, QSize(30, 30)).isNull());
        QCOMPARE(grid.model.decodedThumbnails(), 3);

        QCOMPARE(grid.model.thumbnail(0, QSize(30, 30)).cacheKey(), first.cacheKey());
        QVERIFY(grid.model.setData(grid.at(0, ArticleColumn::Quantita), 12));
        grid.page.post();
        QCOMPARE(grid.model.thumbnail(0, QSize(30, 30)).cacheKey(), first.cacheKey());

        const QImage taller = grid.model.thumbnail(0, QSize(100, 100));
        QCOMPARE(taller.size(), QSize(100, 50));
        QVERIFY(taller.cacheKey() != first.cacheKey());

        // The next page decodes its own pictures, and only when asked.
        grid.openPage({{.id = 1, .picture = picture}});
        QCOMPARE(grid.model.decodedThumbnails(), 0);
        QVERIFY(grid.model.thumbnail(0, QSize(100, 100)).cacheKey() != taller.cacheKey());
    }

    // A change is kept by post() and dropped by cancel(). A move to another row hands the change
    // over first and follows once it is kept; a refused change keeps the row current, in edit
    // state with the typed value, and cancel brings the stored value back.
    void postAndCancel_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void postAndCancel() {
        QFETCH(bool, refuse);

        Grid grid;
        RecordedNotices& notices = grid.notices;
        if (refuse)
            grid.edits.refusal = u"La quantità deve essere un multiplo di 6"_s;
        grid.openPage({{.id = 1, .quantity = 3}, {.id = 2}});

        QCOMPARE(errorOf([&] { grid.page.setValue(u"QUANTITA"_s, 4); }),
                 u"Dataset not in edit or insert mode"_s);
        grid.page.edit();
        QCOMPARE(errorOf([&] { grid.page.setValue(u"BARCODE"_s, u"1"_s); }),
                 u"Field 'BARCODE' cannot be modified"_s);
        grid.page.setValue(u"quantita"_s, u"12"_s);
        QCOMPARE(grid.data(0, ArticleColumn::Quantita), QVariant(u"12"_s));
        grid.page.cancel();
        QCOMPARE(grid.page.state(), DataSetState::Browse);
        QCOMPARE(grid.data(0, ArticleColumn::Quantita), QVariant(u"3"_s));

        QVERIFY(grid.model.setData(grid.at(0, ArticleColumn::Quantita), 12));
        QCOMPARE(grid.model.setCurrentRow(1), !refuse);
        QCOMPARE(grid.page.recNo(), refuse ? 0 : 1);
        QCOMPARE(grid.page.state(), refuse ? DataSetState::Edit : DataSetState::Browse);
        QCOMPARE(grid.page.row(0).at(grid.page.fieldIndex(u"QUANTITA"_s)).toInt(), 12);
        QCOMPARE(grid.edits.stored, refuse ? QList<QVariant>() : QList<QVariant>{qint64(12)});
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 refuse ? QStringList{grid.edits.refusal} : QStringList());

        if (refuse) {
            grid.page.cancel();
            QCOMPARE(grid.data(0, ArticleColumn::Quantita), QVariant(u"3"_s));
            QVERIFY(grid.model.setCurrentRow(1));
            QVERIFY(grid.edits.stored.isEmpty());
        }
    }

    // A failure of the session that is not a silent abort reaches the user through the error
    // handler, and the row stays in edit state.
    void failingPostIsShown() {
        Grid grid;
        RecordedNotices& notices = grid.notices;
        grid.edits.failure = [] { throw DatabaseError(u"Lock conflict"_s); };
        grid.openPage({{.id = 1}, {.id = 2}});
        QVERIFY(grid.model.setData(grid.at(0, ArticleColumn::Quantita), 6));
        QVERIFY(!grid.model.setCurrentRow(1));
        QCOMPARE(grid.page.state(), DataSetState::Edit);
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(notices.notices.first().text.contains(u"Lock conflict"_s));
    }

    // The session takes one thing at a time: while it runs an operation no cell takes an edit.
    // A change waiting to be handed over keeps its row: an edit of another row is refused, one of
    // the same row replaces it, and leaving the grid hands the change over without a move.
    void editsWaitTheirTurn() {
        Grid grid;
        RecordedNotices& notices = grid.notices;
        grid.openPage({{.id = 1}, {.id = 2}});
        grid.edits.busy = true;
        QVERIFY(!grid.model.setData(grid.at(0, ArticleColumn::Quantita), 6));
        QCOMPARE(grid.page.state(), DataSetState::Browse);
        grid.edits.busy = false;

        QVERIFY(grid.model.setData(grid.at(0, ArticleColumn::Quantita), 6));
        QVERIFY(!grid.model.setData(grid.at(1, ArticleColumn::Quantita), 18));
        QCOMPARE(grid.page.recNo(), 0);
        QVERIFY(!grid.page.row(1).at(grid.page.fieldIndex(u"QUANTITA"_s)).isValid());
        QVERIFY(grid.model.setData(grid.at(0, ArticleColumn::Quantita), 12));
        grid.model.keepChange();
        QCOMPARE(grid.edits.stored, QList<QVariant>{qint64(12)});
        QCOMPARE(grid.page.state(), DataSetState::Browse);
        QCOMPARE(grid.page.recNo(), 0);
        QVERIFY(notices.notices.isEmpty());
    }

    // The review table: the page's rows copied by field name, its own flags, rows appended
    // and cancelled, required fields checked on post.
    void reviewTable() {
        Grid grid;
        grid.openPage(
            {{.id = 1, .qDisponibile48h = 5.0, .quantity = 2}, {.id = 2, .barcode = QVariant()}});
        grid.review.open();
        grid.review.appendRowsFrom(grid.page);
        grid.model.showReviewTable(false);
        QCOMPARE(grid.model.rowCount(), 2);
        QCOMPARE(grid.data(0, ArticleColumn::Quantita).toString(), u"2"_s);
        QCOMPARE(grid.data(0, ArticleColumn::IdArtDep).toString(), u"15001"_s);
        QVERIFY(!grid.review.row(0).at(grid.review.fieldIndex(u"Omaggio"_s)).isValid());
        // No 48-hour text in the review.
        QCOMPARE(grid.data(0, ArticleColumn::QDisponibile48hStr).toString(), QString());

        // Every row gets its free-gift flag; a row without its required barcode is refused.
        grid.review.first();
        grid.review.edit();
        grid.review.setValue(u"OMAGGIO"_s, false);
        grid.review.next();
        QCOMPARE(grid.review.recNo(), 1);
        grid.review.edit();
        grid.review.setValue(u"Omaggio"_s, false);
        QCOMPARE(errorOf([&] { grid.review.post(); }), u"Field 'BARCODE' must have a value"_s);
        QCOMPARE(grid.review.state(), DataSetState::Edit);
        grid.review.cancel();
        QCOMPARE(errorOf([&] {
                     grid.review.edit();
                     grid.review.setValue(u"IMMAGINE"_s, QByteArray("x"));
                 }),
                 u"Field 'IMMAGINE' cannot be modified"_s);
        grid.review.cancel();
        QCOMPARE(grid.data(0, ArticleColumn::Omaggio, Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));

        grid.review.append();
        QCOMPARE(grid.model.rowCount(), 3);
        QCOMPARE(grid.model.currentRow(), 2);
        grid.review.cancel();
        QCOMPARE(grid.model.rowCount(), 2);
        QCOMPARE(grid.model.currentRow(), 1);

        grid.review.append();
        grid.review.setValue(u"ID"_s, 9);
        QCOMPARE(errorOf([&] { grid.review.post(); }), u"Field 'BARCODE' must have a value"_s);
        QCOMPARE(grid.review.state(), DataSetState::Insert);
        grid.review.cancel();

        // Back to the page: its rows and its 48-hour text again.
        grid.review.close();
        grid.model.showPageQuery();
        QCOMPARE(grid.model.rowCount(), 2);
        QCOMPARE(grid.data(0, ArticleColumn::QDisponibile48hStr).toString(), u"5"_s);
    }

    // The minimum shows as the whole number the quantity rules apply, halves to the even one.
    void minimumAsApplied_data() {
        QTest::addColumn<QVariant>("qMinAcq");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("refused"); // a quantity the rules refuse, 0 for none
        QTest::newRow("3.5") << QVariant(3.5) << u"4"_s << qint64(3);
        QTest::newRow("2.5") << QVariant(2.5) << u"2"_s << qint64(3);
        QTest::newRow("6") << QVariant(6.0) << u"6"_s << qint64(4);
        QTest::newRow("0.4, no rule") << QVariant(0.4) << u"0"_s << qint64(0);
        QTest::newRow("none") << QVariant() << QString() << qint64(0);
    }
    void minimumAsApplied() {
        QFETCH(QVariant, qMinAcq);
        QFETCH(QString, shown);
        QFETCH(qint64, refused);
        Grid grid;
        grid.openPage({{.id = 1, .qMinAcq = qMinAcq}});
        QCOMPARE(grid.data(0, ArticleColumn::QMinAcq).toString(), shown);
        if (refused > 0)
            QVERIFY(QuantityRules::Warning(qMinAcq, refused).endsWith(shown));
        // The shown minimum is accepted as it is.
        QVERIFY(QuantityRules::Warning(qMinAcq, shown.toLongLong()).isEmpty());
    }

    // A row keeps its availability colour in the review, which has no 48-hour text.
    void reviewKeepsRowColours_data() {
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("in48h");
        QTest::addColumn<QColor>("color");
        QTest::newRow("available now") << 2.0 << 0.0 << kAvailableNowColor;
        QTest::newRow("within 48 hours") << 0.0 << 5.0 << kAvailableIn48hColor;
        QTest::newRow("48 hours rounding to 0") << 0.0 << 0.4 << kNotAvailableColor;
        QTest::newRow("not available") << 0.0 << 0.0 << kNotAvailableColor;
    }
    void reviewKeepsRowColours() {
        QFETCH(double, now);
        QFETCH(double, in48h);
        QFETCH(QColor, color);
        Grid grid;
        grid.openPage({{.id = 1, .qDisponibile = now, .qDisponibile48h = in48h}});
        QCOMPARE(grid.data(0, ArticleColumn::Marca, Qt::BackgroundRole).value<QColor>(), color);
        grid.review.open();
        grid.review.appendRowsFrom(grid.page);
        grid.model.showReviewTable(false);
        QCOMPARE(grid.data(0, ArticleColumn::Marca, Qt::BackgroundRole).value<QColor>(), color);
        QCOMPARE(grid.data(0, ArticleColumn::QDisponibile, Qt::ToolTipRole).toString(),
                 AvailabilityMeaningOf(color));
    }

    // Calculated fields follow the values of the row being edited and come back with cancel.
    void calculatedFields() {
        DataSet table;
        Field calc{u"Doppio"_s, FieldType::Float};
        calc.calculated = true;
        table.setFieldDefs({{u"Valore"_s, FieldType::Float}, calc});
        int runs = 0;
        table.OnCalcFields = [&](DataSet& ds) {
            ++runs;
            QCOMPARE(ds.state(), DataSetState::CalcFields);
            if (!ds.isNull(u"VALORE"_s))
                ds.setValue(u"Doppio"_s, ds.asFloat(u"Valore"_s) * 2);
        };
        table.open();
        table.appendRow({1.5});
        table.appendRow({4.0});
        QCOMPARE(runs, 2);
        QCOMPARE(table.asFloat(u"Doppio"_s), 3.0);
        table.edit();
        QCOMPARE(errorOf([&] { table.setValue(u"Doppio"_s, 1.0); }),
                 u"Field 'Doppio' cannot be modified"_s);
        table.setValue(u"Valore"_s, u"2,25"_s);
        QCOMPARE(table.asFloat(u"Doppio"_s), 4.5);
        QCOMPARE(table.state(), DataSetState::Edit);
        table.setValue(u"Valore"_s, QString());
        QVERIFY(table.isNull(u"Doppio"_s));
        table.cancel();
        QCOMPARE(table.asFloat(u"Doppio"_s), 3.0);
        QCOMPARE(errorOf([&] {
                     table.edit();
                     table.setValue(u"Valore"_s, u"tre"_s);
                 }),
                 u"'tre' is not a valid floating point value"_s);
    }
};

QTEST_MAIN(TestArticleModel)
#include "tst_articlemodel.moc"
