#include "../search/ShopFixture.h"
#include "cart/MoneyText.h"
#include "cart/OrderedCartFile.h"
#include "forms/ArticleGrid.h"
#include "forms/InputData.h"
#include "forms/InputQuantita.h"
#include "forms/WaitWindow.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/ScriptedNotices.h"
#include "support/WhenOpen.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Cart = ShopFixture::Cart;

const QString kListingTitle = u"LISTA DEGLI ARTICOLI SELEZIONATI"_s;
const QString kReviewTitle = u"VERIFICA DEL CARRELLO PRIMA DI INVIARE L'ORDINE"_s;
const QString kSubmissionTitle = u"CONFERMA DEL CARRELLO E INVIO DELL'ORDINE"_s;
const QString kReviewInfo =
    u"Controlla l'ordine inserito quindi clicca nuovamente sul tasto \"Conferma\" per inviare "
    u"l'Ordine oppure sul tasto \"Ricerca\" per continuare lo scopping"_s;
const QString kCancelQuestion = u"Vuoi veramente annullare tutti gli ordini inseriti?"_s;

// Runs `answer` on the next dialog named `name`, whenever it opens: it may open
// inside whatever the test waits on next. A new answer replaces one that no dialog took.
template <typename Dialog>
void onNextDialog(const QString& name, std::function<void(Dialog&)> answer) {
    static QPointer<QTimer> pending;
    delete pending.data();
    auto* poll = new QTimer();
    pending = poll;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, name, answer] {
        Dialog* current = OpenWindow<Dialog>(name);
        if (!current)
            return;
        poll->stop();
        poll->deleteLater();
        answer(*current);
    });
    poll->start();
}

// Types `typed` into the next quantity dialog and confirms it with Enter; a null `typed` cancels
// it with Escape. `shown` takes the quantity it opened with.
void answerQuantity(const QString& typed, QString* shown = nullptr) {
    onNextDialog<TFInputQuantita>(u"FInputQuantita"_s, [typed, shown](TFInputQuantita& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(u"EditQuantita"_s);
        if (shown)
            *shown = edit->text();
        if (typed.isNull()) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        }
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// Records the wait window's message, or an empty text when none was open, at every notice.
class WaitWindowNotices : public ScriptedNotices {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        waitMessages << (FAttendere ? FAttendere->Messaggio->text() : QString());
        return ScriptedNotices::notify(kind, text);
    }
    QStringList waitMessages;
};

// How a text reaches a quantity box: typed key by key over the emptied box, or pasted over
// its selected text.
enum class Entry { Typed, Pasted };

void enterText(QLineEdit& box, const QString& text, Entry entry) {
    box.setFocus();
    box.selectAll();
    if (entry == Entry::Typed) {
        QTest::keyClick(&box, Qt::Key_Backspace);
        QTest::keyClicks(&box, text);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
}

// Confirms the next date dialog with `date`, or cancels it when there is none; `during` runs
// while the dialog is open, before it is answered.
void answerDate(std::optional<QDate> date, const std::function<void()>& during = {}) {
    onNextDialog<TFInputData>(u"FInputData"_s, [date, during](TFInputData& dialog) {
        if (during)
            during();
        auto* edit = dialog.findChild<QDateEdit*>(u"DateEdit"_s);
        if (!date) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        }
        edit->setDate(*date);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

} // namespace

// The cart and the order in the main window, on a real server: the cart cell and the typed
// quantity, the review with its total, the order, the cancellation.
class tst_CartWindow : public QObject {
    Q_OBJECT

    static constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit

    std::unique_ptr<ShopFixture> m_shop;
    QList<qint64> m_articles; // IdArtDep of the searched articles, in the grid's order
    qint64 m_lastDocument = 0;

    DataSet central(const QString& sql) { return m_shop->centralRows(sql); }
    DataSet depot(const QString& sql) { return m_shop->depotRows(sql); }

    void depotDdl(const QString& sql) { m_shop->depotWrite(sql); }

    Cart cart() { return m_shop->storedCart(); }

    void fillCart(const QList<qint64>& quantities) { m_shop->fillCart(m_articles, quantities); }

    // The documents written since the test began.
    DataSet newDocuments() {
        return depot(u"SELECT ID, IdControparte, IdAgente, Ordine_DataConsegna, (SELECT "
                     u"COUNT(*) FROM RDoc WHERE IdTDoc=TDoc.ID) FROM TDoc WHERE ID > %1"_s.arg(
                         m_lastDocument));
    }

    // Signs in as customer 1001, for agent `agent` when given, and searches the test's articles.
    TFMain& signIn(const QString& agent = {}) {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZCARRELLO"_s, u"1001"_s, agent);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("the main window is not active");
        return w;
    }

    static QModelIndex cell(const TFMain& w, int row, ArticleColumn column) {
        return DsArtGen(w)->index(row, ArticleTableModel::indexOf(column));
    }

    // The total with VAT of the three review rows, at their shown prices and quantities.
    static double reviewTotal(const DataSet& review) {
        double total = 0;
        for (int r = 0; r < 3; ++r) {
            const DataSet::Row& values = review.row(r);
            total += values.at(review.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble() *
                     double(shownQuantity(review, r)) *
                     (1 + values.at(review.fieldIndex(u"ALIQUOTAIVA"_s)).toDouble() / 100);
        }
        return total;
    }

    // 5 typed into the first row's quantity and Enter: the editor closes, the row stays in edit.
    static void typeFiveIntoTheFirstRow(TFMain& w) {
        DbGrid(w)->setFocus();
        DbGrid(w)->setCurrentIndex(cell(w, 0, ArticleColumn::Quantita));
        QTest::keyClick(DbGrid(w), '5');
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = CellEditor(*DbGrid(w))) != nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(DbGrid(w)));
    }

    // After a press that sent nothing, with the cart of 2 and 6 of the first two articles: still in
    // review with both rows and the cart kept; the next press with a date sends the order.
    void stillInReviewThenSent(TFMain& w, qsizetype before) {
        QCOMPARE(newDocuments().recordCount(), before);
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(reviewTable(w).recordCount(), 2);
        checkTitle(w, kSubmissionTitle, QColor(255, 0, 0), Qt::white);
        QCOMPARE(cart(), (Cart{{m_articles[0], 2}, {m_articles[1], 6}}));

        answerDate(QDate::currentDate());
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(newDocuments().recordCount(), before + 1);
        QCOMPARE(cart(), Cart{});
        checkNormalMode(w);
    }

    // Clicks the cart cell of `row`, or presses `key` on it.
    static void useCartCell(TFMain& w, int row, Qt::Key key) {
        ShopFixture::useCell(w, row, ArticleColumn::Carrello, key);
    }

    static qint64 shownQuantity(const DataSet& table, int row) {
        return table.row(row).at(table.fieldIndex(u"QUANTITA"_s)).toLongLong();
    }

    static void checkTitle(const TFMain& w, const QString& caption, const QColor& background,
                           const QColor& text) {
        QCOMPARE(PanelTitolo(w)->text(), caption);
        QCOMPARE(PanelTitolo(w)->palette().color(QPalette::Window), background);
        QCOMPARE(PanelTitolo(w)->palette().color(QPalette::WindowText), text);
    }

    void checkNormalMode(const TFMain& w) {
        QVERIFY(!DsArtGen(w)->reviewMode());
        QVERIFY(LabelImportoTotale(w)->isHidden());
        checkTitle(w, kListingTitle, QColor(0, 128, 0), Qt::white);
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(40);
        central(u"UPDATE ArtGen SET QMinAcq=0"_s);
        central(u"UPDATE ArtGen SET Descrizione='ZZCARRELLO ' || ID WHERE ID <= 4"_s);
        ScriptedNotices notices;
        TFMain& w = signIn();
        m_articles = shownArticles(w);
        QCOMPARE(m_articles.size(), 4);
        // The second article is sold by six.
        central(u"UPDATE ArtGen SET QMinAcq=6 WHERE IdArtDep="_s + QString::number(m_articles[1]));
        m_lastDocument = depot(u"SELECT MAX(ID) FROM TDoc"_s).row(0).at(0).toLongLong();
    }
    void init() { fillCart({}); }
    void cleanupTestCase() { m_shop.reset(); }

    // The cart cell by mouse or key: the dialog opens with the row's quantity; what it confirms
    // goes into the cart and the row once the rules accept it.
    void cartCell_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored"); // -1: no cart row
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("click, new article")
            << int(Qt::Key_unknown) << 0 << u"12"_s << 12LL << QStringList();
        QTest::newRow("Enter, a multiple of the minimum")
            << int(Qt::Key_Return) << 1 << u"18"_s << 18LL << QStringList();
        QTest::newRow("Space, below the minimum")
            << int(Qt::Key_Space) << 1 << u"4"_s << -1LL
            << QStringList{u"Quantità minima acquistabile: 6"_s};
        QTest::newRow("click, not a multiple")
            << int(Qt::Key_unknown) << 1 << u"8"_s << -1LL
            << QStringList{u"La quantità deve essere un multiplo di 6"_s};
        QTest::newRow("cancelled")
            << int(Qt::Key_unknown) << 2 << QString() << -1LL << QStringList();
    }
    void cartCell() {
        QFETCH(int, key);
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        QFETCH(QStringList, warnings);
        ScriptedNotices notices;
        TFMain& w = signIn();
        QString shown;
        answerQuantity(typed, &shown);
        useCartCell(w, row, Qt::Key(key));
        QTRY_VERIFY(!shown.isNull());
        QTRY_VERIFY(!OpenWindow<TFInputQuantita>(u"FInputQuantita"_s));
        QVERIFY(OperationEnds(w));
        QCOMPARE(shown, u"0"_s);
        QCOMPARE(notices.texts(NoticeKind::Warning), warnings);
        const Cart expected = stored < 0 ? Cart{} : Cart{{m_articles[row], stored}};
        QCOMPARE(cart(), expected);
        QCOMPARE(shownQuantity(pageQuery(w), row), stored < 0 ? 0 : stored);
        QCOMPARE(pageQuery(w).state(), DataSetState::Browse);

        // A second change of the same article updates its row.
        if (stored > 0) {
            answerQuantity(u"24"_s, &shown);
            useCartCell(w, row, Qt::Key(key));
            QTRY_VERIFY(!OpenWindow<TFInputQuantita>(u"FInputQuantita"_s) &&
                        shown == QString::number(stored));
            QVERIFY(OperationEnds(w));
            QTRY_COMPARE(cart(), (Cart{{m_articles[row], 24}}));
        }
    }

    // A quantity typed into the grid is written when the row is left or the grid loses the
    // focus; one the rules refuse keeps the row in edit state and writes nothing.
    void typedQuantity_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("leaveByRow");
        QTest::addColumn<qint64>("stored"); // -1: no cart row
        QTest::newRow("next row") << 0 << u"7"_s << true << 7LL;
        QTest::newRow("focus leaves the grid") << 1 << u"12"_s << false << 12LL;
        QTest::newRow("refused") << 1 << u"9"_s << true << -1LL;
    }
    void typedQuantity() {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(bool, leaveByRow);
        QFETCH(qint64, stored);
        ScriptedNotices notices;
        TFMain& w = signIn();
        DbGrid(w)->setFocus();
        DbGrid(w)->setCurrentIndex(cell(w, row, ArticleColumn::Quantita));
        // The first key opens the editor with itself, the others go to the editor.
        QTest::keyClick(DbGrid(w), typed.at(0).toLatin1());
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = CellEditor(*DbGrid(w))) != nullptr);
        QTest::keyClicks(editor, typed.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(DbGrid(w)));
        QCOMPARE(cart(), Cart{});
        if (leaveByRow)
            QTest::keyClick(DbGrid(w), Qt::Key_Down);
        else
            EditRighePerPagina(w)->setFocus();
        QVERIFY(OperationEnds(w));

        const Cart expected = stored < 0 ? Cart{} : Cart{{m_articles[row], stored}};
        QTRY_COMPARE(cart(), expected);
        QCOMPARE(pageQuery(w).state(), stored < 0 ? DataSetState::Edit : DataSetState::Browse);
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 stored < 0 ? QStringList{u"La quantità deve essere un multiplo di 6"_s}
                            : QStringList());
    }

    // A typed quantity is written to the cart as the grid's row is left, an operation of the
    // window: a click on Ricerca that arrives meanwhile is kept out like any click during an
    // operation, instead of starting a search inside the write.
    void clickDuringTheRowsCartWrite_data() {
        QTest::addColumn<bool>("leaveByRow");
        QTest::newRow("next row") << true;
        QTest::newRow("focus leaves the grid") << false;
    }
    void clickDuringTheRowsCartWrite() {
        QFETCH(bool, leaveByRow);
        ScriptedNotices notices;
        TFMain& w = signIn();
        typeFiveIntoTheFirstRow(w);
        QCOMPARE(pageQuery(w).state(), DataSetState::Edit);

        bool searchOpened = false;
        ShopFixture::cancelSearch(&searchOpened);
        QAbstractButton* search = BtnRicerca(w);
        const QPointF centre = QRectF(search->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QCoreApplication::postEvent(search,
                                        new QMouseEvent(type, centre, search->mapToGlobal(centre),
                                                        Qt::LeftButton, held, Qt::NoModifier));
        }
        // The server holds the write until the click has arrived.
        m_shop->server().freeze(true);
        if (leaveByRow)
            QTest::keyClick(DbGrid(w), Qt::Key_Down);
        else
            EditRighePerPagina(w)->setFocus();
        QCoreApplication::processEvents();
        m_shop->server().freeze(false);
        QVERIFY(OperationEnds(w));

        QCOMPARE(cart(), (Cart{{m_articles[0], 5}}));
        QCOMPARE(pageQuery(w).state(), DataSetState::Browse);
        QVERIFY(!searchOpened);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // A quantity typed into the next row while the first one's write waits for the server is
    // kept out like any input during an operation: no editor opens and the cell takes nothing;
    // the first quantity is written alone, and the grid is on the row it moved to.
    void typingDuringTheRowsCartWrite() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        typeFiveIntoTheFirstRow(w);

        // The server holds the write until the keys are in.
        m_shop->server().freeze(true);
        QTest::keyClick(DbGrid(w), Qt::Key_Down);
        const bool running = UserActionRunning(w);
        QTest::keyClick(DbGrid(w), '7');
        QTest::keyClick(DbGrid(w), Qt::Key_Return);
        const bool editorOpened = CellEditor(*DbGrid(w)) != nullptr;
        m_shop->server().freeze(false);
        QVERIFY(OperationEnds(w));
        QVERIFY(running);
        QVERIFY(!editorOpened);

        QCOMPARE(cart(), (Cart{{m_articles[0], 5}}));
        QCOMPARE(pageQuery(w).state(), DataSetState::Browse);
        QCOMPARE(shownQuantity(pageQuery(w), 0), qint64(5));
        QCOMPARE(shownQuantity(pageQuery(w), 1), qint64(0));
        QCOMPARE(pageQuery(w).recNo(), 1);
        QTRY_COMPARE(DbGrid(w)->currentIndex().row(), 1);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // What a text typed or pasted into a quantity box gives, in the grid's cell and in the
    // quantity dialog alike, for an article with 3 in the cart. The boxes take digits only: a
    // key that is not a digit is refused as it is typed, so the box shows what it gives; a
    // pasted text that is not all digits is refused whole and the box keeps its 3. A quantity
    // above the ceiling is refused with a warning: the cart keeps its 3 and the dialog stays
    // open.
    void quantityTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typedShows"); // the box after the text was typed
        QTest::addColumn<bool>("pasteTaken");    // the box takes the text pasted whole
        QTest::addColumn<qint64>("given");       // the cart's quantity once the box is confirmed
        QTest::addColumn<QString>("warning");
        const QString tooMany = u"Quantità massima ordinabile: 999999"_s;
        QTest::newRow("whole number") << u"12"_s << u"12"_s << true << 12LL << QString();
        QTest::newRow("2.5") << u"2.5"_s << u"25"_s << false << 25LL << QString();
        QTest::newRow("0.5") << u"0.5"_s << u"05"_s << false << 5LL << QString();
        QTest::newRow("1,5") << u"1,5"_s << u"15"_s << false << 15LL << QString();
        QTest::newRow("1e309") << u"1e309"_s << u"1309"_s << false << 1309LL << QString();
        QTest::newRow("-5") << u"-5"_s << u"5"_s << false << 5LL << QString();
        QTest::newRow("blank before") << u" 7"_s << u"7"_s << false << 7LL << QString();
        QTest::newRow("99999999999")
            << u"99999999999"_s << u"99999999999"_s << true << 3LL << tooMany;
        QTest::newRow("2147483647") << u"2147483647"_s << u"2147483647"_s << true << 3LL << tooMany;
        QTest::newRow("above the ceiling")
            << u"1000000"_s << u"1000000"_s << true << 3LL << tooMany;
        QTest::newRow("the ceiling") << u"999999"_s << u"999999"_s << true << 999999LL << QString();
        QTest::newRow("empty is 0") << QString() << QString() << true << 0LL << QString();
    }
    void quantityTexts() {
        QFETCH(QString, text);
        QFETCH(QString, typedShows);
        QFETCH(bool, pasteTaken);
        QFETCH(qint64, given);
        QFETCH(QString, warning);
        ScriptedNotices notices;
        TFMain& w = signIn();
        for (const Entry entry : {Entry::Typed, Entry::Pasted}) {
            const bool taken = entry == Entry::Typed || pasteTaken;
            const QString shows = entry == Entry::Typed ? typedShows : taken ? text : u"3"_s;
            const Cart expected{{m_articles[0], taken ? given : 3}};
            const QStringList warnings =
                taken && !warning.isEmpty() ? QStringList{warning} : QStringList();
            const QByteArray how = entry == Entry::Typed ? "typed" : "pasted";
            {
                // The grid's cell: F2 opens it, Enter closes it, the next row posts it.
                fillCart({3});
                Await(m_shop->session().firstPage());
                notices.notices.clear();
                DbGrid(w)->setFocus();
                DbGrid(w)->setCurrentIndex(cell(w, 0, ArticleColumn::Quantita));
                QTest::keyClick(DbGrid(w), Qt::Key_F2);
                QLineEdit* editor = nullptr;
                QTRY_VERIFY2((editor = CellEditor(*DbGrid(w))) != nullptr, how);
                QCOMPARE(editor->text(), u"3"_s);
                enterText(*editor, text, entry);
                QCOMPARE(editor->text(), shows);
                QTest::keyClick(editor, Qt::Key_Return);
                QTRY_COMPARE(notices.texts(NoticeKind::Warning), warnings);
                QTest::keyClick(DbGrid(w), Qt::Key_Down);
                QVERIFY2(OperationEnds(w), how);
                QCOMPARE(pageQuery(w).state(), DataSetState::Browse);
                QCOMPARE(cart(), expected);
                QCOMPARE(shownQuantity(pageQuery(w), 0), expected.at(m_articles[0]));
                QCOMPARE(notices.texts(NoticeKind::Warning), warnings);
            }
            {
                // The quantity dialog of the cart cell: a refused quantity keeps it open.
                fillCart({3});
                Await(m_shop->session().firstPage());
                notices.notices.clear();
                QString shown;
                bool answered = false;
                bool stayedOpen = false;
                onNextDialog<TFInputQuantita>(u"FInputQuantita"_s, [&](TFInputQuantita& dialog) {
                    auto* edit = dialog.findChild<QLineEdit*>(u"EditQuantita"_s);
                    enterText(*edit, text, entry);
                    shown = edit->text();
                    answered = true;
                    QTest::keyClick(edit, Qt::Key_Return);
                    stayedOpen = dialog.isVisible();
                    if (stayedOpen)
                        QTest::keyClick(edit, Qt::Key_Escape);
                });
                useCartCell(w, 0, Qt::Key_unknown);
                QTRY_VERIFY(answered && !OpenWindow<TFInputQuantita>(u"FInputQuantita"_s));
                QVERIFY(OperationEnds(w));
                QCOMPARE(shown, shows);
                QCOMPARE(stayedOpen, !warnings.isEmpty());
                QCOMPARE(notices.texts(NoticeKind::Warning), warnings);
                QCOMPARE(cart(), expected);
                QCOMPARE(shownQuantity(pageQuery(w), 0), expected.at(m_articles[0]));
            }
        }
    }

    // A click on another row's cart cell while the typed quantity is refused, in the page or in
    // the review: the row cannot be left, so the dialog does not open for a row the user did not
    // click, and the refusal is told once.
    void cartCellWhileAQuantityIsRefused_data() {
        QTest::addColumn<bool>("inReview");
        QTest::newRow("page") << false;
        QTest::newRow("review") << true;
    }
    void cartCellWhileAQuantityIsRefused() {
        QFETCH(bool, inReview);
        fillCart({2, 6, 4});
        ScriptedNotices notices;
        TFMain& w = signIn();
        if (inReview) {
            BtnConfermaCarrello(w)->click();
            QVERIFY(OperationEnds(w));
        }
        QCOMPARE(DsArtGen(w)->reviewMode(), inReview);
        const DataSet& shown = inReview ? reviewTable(w) : pageQuery(w);
        DsArtGen(w)->setData(cell(w, 1, ArticleColumn::Quantita), 9);
        bool opened = false;
        onNextDialog<TFInputQuantita>(u"FInputQuantita"_s, [&opened](TFInputQuantita& dialog) {
            opened = true;
            dialog.reject();
        });
        useCartCell(w, 2, Qt::Key_unknown);
        QVERIFY(!opened);
        QCOMPARE(shown.recNo(), 1);
        QCOMPARE(shown.state(), DataSetState::Edit);
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"La quantità deve essere un multiplo di 6"_s});
        QCOMPARE(cart(), (Cart{{m_articles[0], 2}, {m_articles[1], 6}, {m_articles[2], 4}}));
    }

    // Both presses, for a customer and for an agent: the first lists the cart with its total and
    // reviews it, the second asks for the delivery date, writes the document of the rows above 0,
    // empties the cart and goes back to searching.
    void twoPresses_data() {
        QTest::addColumn<QString>("agent");
        QTest::newRow("customer") << QString();
        QTest::newRow("agent") << u"501"_s;
    }
    void twoPresses() {
        QFETCH(QString, agent);
        fillCart({2, 0, 3});
        ScriptedNotices notices;
        TFMain& w = signIn(agent);
        const qsizetype before = newDocuments().recordCount();

        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        checkTitle(w, kReviewTitle, QColor(255, 255, 0), QColor(128, 0, 128));
        const DataSet& review = reviewTable(w);
        QCOMPARE(review.recordCount(), 2);
        QCOMPARE(DsArtGen(w)->rowCount(), 2);
        double total = 0;
        for (int r = 0; r < 2; ++r) {
            const DataSet::Row& values = review.row(r);
            total += values.at(review.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble() *
                     double(shownQuantity(review, r)) *
                     (1 + values.at(review.fieldIndex(u"ALIQUOTAIVA"_s)).toDouble() / 100);
        }
        QVERIFY(total > 0);
        QVERIFY(LabelImportoTotale(w)->isVisible());
        QCOMPARE(LabelImportoTotale(w)->text(), TotalLabelText(total));
        QVERIFY(LabelImportoTotale(w)->text().startsWith(u"Importo totale: "_s));
        QVERIFY(LabelImportoTotale(w)->text().endsWith(u" (Ivato)"_s));
        QCOMPARE(notices.texts(NoticeKind::Info).last(), kReviewInfo);
        // The review rows show their articles' notes and pictures, asked for by the rows' keys:
        // the notes cell has no value at all until they have arrived.
        for (int r = 0; r < 2; ++r)
            DsArtGen(w)->thumbnail(r, QSize(40, 40));
        for (int r = 0; r < 2; ++r) {
            const QModelIndex notes =
                DsArtGen(w)->index(r, ArticleTableModel::indexOf(ArticleColumn::Note));
            QTRY_VERIFY(notes.data(Qt::EditRole).isValid());
            const DataSet stored = central(u"SELECT Note, Immagine FROM ArtGen WHERE ID="_s +
                                           review.row(r).at(review.fieldIndex(u"ID"_s)).toString());
            QCOMPARE(notes.data().toString(), stored.asString(u"Note"_s));
            QCOMPARE(DsArtGen(w)->thumbnail(r, QSize(40, 40)).isNull(),
                     stored.isNull(u"Immagine"_s));
        }

        const QDate delivery = QDate::currentDate().addDays(3);
        bool searchOpened = false;
        answerDate(delivery);
        ShopFixture::cancelSearch(&searchOpened);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));

        const DataSet documents = newDocuments();
        QCOMPARE(documents.recordCount(), before + 1);
        const DataSet::Row& document = documents.row(documents.recordCount() - 1);
        QCOMPARE(document.at(1).toLongLong(), 1001);
        QCOMPARE(document.at(2).toLongLong(), agent.toLongLong());
        QCOMPARE(document.at(3).toDate(), delivery);
        QCOMPARE(document.at(4).toLongLong(), 2);
        QCOMPARE(cart(), Cart{});
        QVERIFY(notices.texts(NoticeKind::Info).last().startsWith(u"Ordine confermato: n. "_s));
        QVERIFY(searchOpened);
        checkNormalMode(w);
        QVERIFY(!reviewTable(w).isOpen());
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // An empty cart, or one of rows at 0 only, is not reviewed.
    void emptyCart_data() {
        QTest::addColumn<QList<qint64>>("quantities");
        QTest::newRow("no rows") << QList<qint64>{};
        QTest::newRow("rows at 0 and below") << QList<qint64>{0, 0, -2};
    }
    void emptyCart() {
        QFETCH(QList<qint64>, quantities);
        fillCart(quantities);
        ScriptedNotices notices;
        TFMain& w = signIn();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{u"Il carrello è vuoto!"_s});
        checkNormalMode(w);
        QCOMPARE(DsArtGen(w)->rowCount(), 4);
    }

    // A quantity typed and not posted when the button is pressed is posted first; a refused one
    // stops the button with the rule's warning alone.
    void pendingQuantityBeforeThePress_data() {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<bool>("reviewed");
        QTest::newRow("accepted") << 6 << true;
        QTest::newRow("refused") << 5 << false;
    }
    void pendingQuantityBeforeThePress() {
        QFETCH(int, quantity);
        QFETCH(bool, reviewed);
        ScriptedNotices notices;
        TFMain& w = signIn();
        DsArtGen(w)->setData(cell(w, 1, ArticleColumn::Quantita), quantity);
        QCOMPARE(pageQuery(w).state(), DataSetState::Edit);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(DsArtGen(w)->reviewMode(), reviewed);
        const Cart expected = reviewed ? Cart{{m_articles[1], quantity}} : Cart{};
        QCOMPARE(cart(), expected);
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 reviewed ? QStringList() : QStringList{u"Quantità minima acquistabile: 6"_s});
    }

    // A quantity that reaches the page row by another way than the boxes (which take digits
    // only) is still checked before the cart is written: below 0 or above the ceiling, the
    // warning, the row left in edit state and nothing written.
    void outOfRangeNeverWritten_data() {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("warning");
        QTest::newRow("negative") << -5 << u"La quantità non può essere negativa"_s;
        QTest::newRow("above the ceiling")
            << 2147483647 << u"Quantità massima ordinabile: 999999"_s;
    }
    void outOfRangeNeverWritten() {
        QFETCH(int, quantity);
        QFETCH(QString, warning);
        ScriptedNotices notices;
        TFMain& w = signIn();
        QVERIFY(DsArtGen(w)->setData(cell(w, 0, ArticleColumn::Quantita), quantity));
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(!DsArtGen(w)->reviewMode());
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{warning});
        QCOMPARE(pageQuery(w).state(), DataSetState::Edit);
        QCOMPARE(cart(), Cart{});
    }

    // The date dialog cancelled: nothing is written, the review stays with the submission's
    // title, and a new press sends the order.
    void dateCancelled() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        const qsizetype before = newDocuments().recordCount();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        answerDate(std::nullopt);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        stillInReviewThenSent(w, before);
    }

    // A submission that fails leaves the review as it was, so that the user can press again.
    void failedSubmissionStaysInReview() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        const qsizetype before = newDocuments().recordCount();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        depotDdl(u"CREATE EXCEPTION E_NO_ORDERS 'no orders today'"_s);
        depotDdl(u"CREATE TRIGGER T_NO_ORDERS FOR TDoc BEFORE INSERT AS BEGIN EXCEPTION "
                 u"E_NO_ORDERS; END"_s);
        answerDate(QDate::currentDate());
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        depotDdl(u"DROP TRIGGER T_NO_ORDERS"_s);
        depotDdl(u"DROP EXCEPTION E_NO_ORDERS"_s);
        const QStringList errors = notices.texts(NoticeKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(u"no orders today"_s), qPrintable(errors.first()));
        stillInReviewThenSent(w, before);
    }

    // An order whose server stops answering while it is sent, stopped by the user: nothing of it
    // is on the depot, the cart and the review stay, and the next press sends it.
    void stoppedSubmissionLeavesNothing() {
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        const qsizetype before = newDocuments().recordCount();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        answerDate(QDate::currentDate(), [this] { m_shop->server().freeze(true); });
        bool offered = false;
        QTimer stop;
        connect(&stop, &QTimer::timeout, [&offered] {
            if (offered || !FAttendere || !FAttendere->BtnInterrompi->isVisible())
                return;
            offered = true;
            FAttendere->BtnInterrompi->click();
        });
        stop.start(20);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        stop.stop();
        m_shop->server().freeze(false);
        QVERIFY(offered);
        QVERIFY(
            notices.texts(NoticeKind::Warning).contains(u"Operazione interrotta dall'utente."_s));
        QVERIFY(notices.texts(NoticeKind::Info).filter(u"Ordine confermato"_s).isEmpty());
        stillInReviewThenSent(w, before);
    }

    // While the order is being sent nothing else of the window runs: neither a second press,
    // even one that reaches the session, nor the search, cancel and close buttons, nor the
    // window's close button. One document is written.
    void nothingElseWhileSending() {
        fillCart({2});
        ScriptedNotices notices;
        notices.answers = {true, true};
        TFMain& w = signIn();
        const qsizetype before = newDocuments().recordCount();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());

        bool searchOpened = false;
        bool closeAccepted = true;
        answerDate(QDate::currentDate(), [this, &w, &closeAccepted] {
            BtnConfermaCarrello(w)->click();
            m_shop->session().confirmCart(*m_shop->session().account().signedIn());
            BtnAnnullaCarrello(w)->click();
            BtnRicerca(w)->click();
            BtnChiudi(w)->click();
            // The window manager's close button, as the window receives it.
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);
            QApplication::instance()->notify(&w, &close);
            closeAccepted = close.isAccepted();
        });
        ShopFixture::cancelSearch(&searchOpened);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));

        QVERIFY(w.isVisible());
        QVERIFY(!closeAccepted);
        QCOMPARE(newDocuments().recordCount(), before + 1);
        QCOMPARE(notices.texts(NoticeKind::Question), QStringList());
        QCOMPARE(notices.texts(NoticeKind::Info).filter(u"Ordine confermato"_s).size(), 1);
        QVERIFY(searchOpened);
        checkNormalMode(w);
    }

    // In the review the cart cell changes the clicked row of the order, after the rules, and
    // the total follows; the server cart stays as it was.
    void reviewCartCell_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("quantity"); // of the review row afterwards
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("click on the last row")
            << int(Qt::Key_unknown) << 2 << u"9"_s << 9LL << QStringList();
        QTest::newRow("Enter, a multiple of the minimum")
            << int(Qt::Key_Return) << 1 << u"12"_s << 12LL << QStringList();
        QTest::newRow("Space, below the minimum")
            << int(Qt::Key_Space) << 1 << u"3"_s << 6LL
            << QStringList{u"Quantità minima acquistabile: 6"_s};
        QTest::newRow("click, set to 0")
            << int(Qt::Key_unknown) << 0 << u"0"_s << 0LL << QStringList();
    }
    void reviewCartCell() {
        QFETCH(int, key);
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(qint64, quantity);
        QFETCH(QStringList, warnings);
        fillCart({2, 6, 4});
        ScriptedNotices notices;
        TFMain& w = signIn();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        const DataSet& review = reviewTable(w);
        const QList<qint64> before{2, 6, 4};

        QString shown;
        answerQuantity(typed, &shown);
        useCartCell(w, row, Qt::Key(key));
        QTRY_VERIFY(!shown.isNull());
        QTRY_VERIFY(!OpenWindow<TFInputQuantita>(u"FInputQuantita"_s));
        QVERIFY(OperationEnds(w));
        QCOMPARE(shown, QString::number(before[row]));
        for (int r = 0; r < 3; ++r)
            QCOMPARE(shownQuantity(review, r), r == row ? quantity : before[r]);
        QCOMPARE(notices.texts(NoticeKind::Warning), warnings);
        QCOMPARE(cart(), (Cart{{m_articles[0], 2}, {m_articles[1], 6}, {m_articles[2], 4}}));

        QCOMPARE(LabelImportoTotale(w)->text(), TotalLabelText(reviewTotal(review)));
    }

    // A quantity typed into a review row is checked as the row is left: refused, the rule's
    // warning, the row keeps it until Esc drops it and the total stays; accepted, the row takes
    // the price for it and the total follows, while the server cart keeps its quantities. What is
    // typed while the price is read is kept out.
    void typedQuantityInReview() {
        fillCart({2, 6, 4});
        ScriptedNotices notices;
        TFMain& w = signIn();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        const DataSet& review = reviewTable(w);
        const QString listedTotal = LabelImportoTotale(w)->text();
        notices.notices.clear();
        const auto typeQuantity = [&w](const QString& typed) {
            DbGrid(w)->setFocus();
            DbGrid(w)->setCurrentIndex(cell(w, 1, ArticleColumn::Quantita));
            QTest::keyClick(DbGrid(w), typed.at(0).toLatin1());
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = CellEditor(*DbGrid(w))) != nullptr);
            QTest::keyClicks(editor, typed.mid(1));
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(DbGrid(w)));
        };

        typeQuantity(u"9"_s);
        QTest::keyClick(DbGrid(w), Qt::Key_Up);
        QVERIFY(OperationEnds(w));
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"La quantità deve essere un multiplo di 6"_s});
        QTRY_COMPARE(DbGrid(w)->currentIndex().row(), 1);
        QCOMPARE(review.recNo(), 1);
        QCOMPARE(review.state(), DataSetState::Edit);
        QCOMPARE(shownQuantity(review, 1), qint64(9));
        QCOMPARE(LabelImportoTotale(w)->text(), listedTotal);
        QTest::keyClick(DbGrid(w), Qt::Key_Escape);
        QCOMPARE(review.state(), DataSetState::Browse);
        QCOMPARE(shownQuantity(review, 1), qint64(6));

        // While the server holds the price's read, what is typed into the row moved to is kept
        // out.
        typeQuantity(u"12"_s);
        m_shop->server().freeze(true);
        QTest::keyClick(DbGrid(w), Qt::Key_Up);
        const bool running = UserActionRunning(w);
        QTest::keyClick(DbGrid(w), '3');
        const bool editorOpened = CellEditor(*DbGrid(w)) != nullptr;
        m_shop->server().freeze(false);
        QVERIFY(OperationEnds(w));
        QVERIFY(running);
        QVERIFY(!editorOpened);
        QCOMPARE(shownQuantity(review, 0), qint64(2));
        QCOMPARE(review.state(), DataSetState::Browse);
        QCOMPARE(review.recNo(), 0);
        QCOMPARE(shownQuantity(review, 1), qint64(12));
        const DataSet price =
            central(u"SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(%1, 1001, 12)"_s.arg(
                review.row(1).at(review.fieldIndex(u"ID"_s)).toLongLong()));
        QCOMPARE(review.row(1).at(review.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble(),
                 price.asFloat(u"PrezzoVendita"_s));
        QCOMPARE(LabelImportoTotale(w)->text(), TotalLabelText(reviewTotal(review)));
        QVERIFY(LabelImportoTotale(w)->text() != listedTotal);
        QCOMPARE(cart(), (Cart{{m_articles[0], 2}, {m_articles[1], 6}, {m_articles[2], 4}}));
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // In an agent's review a description emptied or blanked in the grid is refused with a
    // warning and the row keeps the listed one, which the document then carries; a description
    // that says something is taken.
    void blankDescription_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("emptied") << QString();
        QTest::newRow("blanked") << u"   "_s;
    }
    void blankDescription() {
        QFETCH(QString, typed);
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn(u"501"_s);
        const qsizetype before = newDocuments().recordCount();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        const DataSet& review = reviewTable(w);
        const auto description = [&review](int row) {
            return review.row(row).at(review.fieldIndex(u"DESCRIZIONE"_s)).toString();
        };
        const QString listed = description(0);
        QVERIFY(!listed.trimmed().isEmpty());

        const auto typeDescription = [&w](int row, const QString& text) {
            DbGrid(w)->setFocus();
            DbGrid(w)->setCurrentIndex(cell(w, row, ArticleColumn::Descrizione));
            QTest::keyClick(DbGrid(w), Qt::Key_F2);
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = CellEditor(*DbGrid(w))) != nullptr);
            editor->selectAll();
            QTest::keyClick(editor, Qt::Key_Backspace);
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
        };
        typeDescription(0, typed);
        QTRY_COMPARE(notices.texts(NoticeKind::Warning), QStringList{kBlankDescription});
        QCOMPARE(description(0), listed);
        QCOMPARE(cell(w, 0, ArticleColumn::Descrizione).data().toString(), listed);
        typeDescription(1, u"PENNA ROSSA SCONTATA"_s);
        QTest::keyClick(DbGrid(w), Qt::Key_Up);
        QVERIFY(OperationEnds(w));
        QTRY_COMPARE(description(1), u"PENNA ROSSA SCONTATA"_s);

        answerDate(QDate::currentDate());
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        const DataSet documents = newDocuments();
        QCOMPARE(documents.recordCount(), before + 1);
        const DataSet rows =
            depot(u"SELECT Descrizione FROM RDoc WHERE IdTDoc=%1 ORDER BY Pos"_s.arg(
                documents.row(documents.recordCount() - 1).at(0).toLongLong()));
        QCOMPARE(rows.recordCount(), 2);
        QCOMPARE(rows.row(0).at(0).toString(), listed);
        QCOMPARE(rows.row(1).at(0).toString(), u"PENNA ROSSA SCONTATA"_s);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kBlankDescription});
    }

    // The delivery date: a day before today is refused with a warning and the dialog stays
    // open; the date then chosen is the one of the order.
    void pastDeliveryDate() {
        fillCart({2});
        ScriptedNotices notices;
        TFMain& w = signIn();
        const qsizetype before = newDocuments().recordCount();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        const QDate today = QDate::currentDate();
        bool stayedOpen = false;
        onNextDialog<TFInputData>(u"FInputData"_s, [&](TFInputData& dialog) {
            auto* edit = dialog.findChild<QDateEdit*>(u"DateEdit"_s);
            edit->setDate(today.addDays(-12));
            QTest::keyClick(edit, Qt::Key_Return);
            stayedOpen = dialog.isVisible();
            edit->setDate(today);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(stayedOpen);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kDateBeforeToday});
        const DataSet documents = newDocuments();
        QCOMPARE(documents.recordCount(), before + 1);
        QCOMPARE(documents.row(documents.recordCount() - 1).at(3).toDate(), today);
    }

    // The wait window tells that the order is being sent for the whole submission: while its
    // statement waits for the series row that another client holds, through the new try after
    // that client's commit made it lose the race, up to the end of the submission.
    void waitWindowWhileSending() {
        fillCart({2});
        WaitWindowNotices notices;
        TFMain& w = signIn();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());

        const qint32 year = QDate::currentDate().year();
        depotDdl(
            u"UPDATE OR INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione) "
            u"VALUES (%1, 'W', (SELECT COALESCE(MAX(NumDoc), 0) FROM TDoc WHERE SerieDoc='W' "
            u"AND F_AnnoReg(DataReg, 0)=%1), 'Ordini da Clienti') MATCHING (Anno, Serie)"_s.arg(
                year));
        const qint64 taken =
            depot(u"SELECT Numero + 1 FROM SerieDocumenti WHERE Anno=%1 AND Serie='W'"_s.arg(year))
                .row(0)
                .at(0)
                .toLongLong();

        // Another client takes the series row and holds it until the submission's update waits
        // for it (the window's thread waits with it); it then commits, and the submission loses
        // the race and tries again.
        const fb::ConnectionParams params = m_shop->depot().params();
        std::promise<void> holding;
        std::future<void> held = holding.get_future();
        std::optional<QString> messageWhileWaiting;
        QString blockerFailure;
        std::thread blocker([&] {
            try {
                DepotDatabase other;
                other.setParams(params);
                Await(other.executeAsync(
                    u"UPDATE SerieDocumenti SET Numero=Numero+1 WHERE Anno=%1 AND "
                    u"Serie='W'"_s.arg(year)));
                holding.set_value();
                const QDeadlineTimer deadline(60000);
                while (!deadline.hasExpired()) {
                    // The monitoring tables hold still for a transaction's life, and a
                    // connection keeps its reading transaction: each look takes a new one.
                    DepotDatabase monitor;
                    monitor.setParams(params);
                    DataSet waiting;
                    Await(monitor.openAsync(
                        u"SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE=1 AND "
                        u"MON$ATTACHMENT_ID<>CURRENT_CONNECTION AND MON$SQL_TEXT "
                        u"CONTAINING 'UPDATE SerieDocumenti SET Numero='"_s,
                        waiting));
                    if (waiting.row(0).at(0).toLongLong() > 0) {
                        // The window's thread is inside the statement: nothing of it moves.
                        if (FAttendere && FAttendere->isVisible())
                            messageWhileWaiting = FAttendere->Messaggio->text();
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                Await(other.commitAsync());
            } catch (const std::exception& error) {
                blockerFailure = QString::fromUtf8(error.what());
            }
        });
        const auto join = qScopeGuard([&blocker] {
            if (blocker.joinable())
                blocker.join();
        });
        held.wait();

        answerDate(QDate::currentDate());
        ShopFixture::cancelSearch();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));

        blocker.join();
        QVERIFY2(blockerFailure.isEmpty(), qPrintable(blockerFailure));
        QCOMPARE(messageWhileWaiting, std::optional<QString>(u"Invio dell'ordine in corso"_s));
        QVERIFY(notices.texts(NoticeKind::Info).last().startsWith(u"Ordine confermato: n. "_s));
        QCOMPARE(notices.waitMessages.last(), u"Invio dell'ordine in corso"_s);
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
        QVERIFY(!FAttendere);
        QCOMPARE(cart(), Cart{});
        // The number after the one the other client took: the submission tried again.
        const DataSet documents = newDocuments();
        const qint64 id = documents.row(documents.recordCount() - 1).at(0).toLongLong();
        QCOMPARE(depot(u"SELECT NumDoc FROM TDoc WHERE ID=%1"_s.arg(id)).row(0).at(0).toLongLong(),
                 taken + 1);
    }

    // The cancel button asks first; on Yes the cart is deleted and the window is back to the
    // search page in normal mode, from the review or not; on No nothing changes.
    void cancellation_data() {
        QTest::addColumn<bool>("inReview");
        QTest::addColumn<bool>("yes");
        QTest::newRow("normal, Yes") << false << true;
        QTest::newRow("normal, No") << false << false;
        QTest::newRow("review, Yes") << true << true;
        QTest::newRow("review, No") << true << false;
    }
    void cancellation() {
        QFETCH(bool, inReview);
        QFETCH(bool, yes);
        fillCart({2, 6});
        ScriptedNotices notices;
        notices.answers = {yes};
        TFMain& w = signIn();
        if (inReview) {
            BtnConfermaCarrello(w)->click();
            QVERIFY(OperationEnds(w));
        }
        QCOMPARE(DsArtGen(w)->reviewMode(), inReview);

        BtnAnnullaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(notices.texts(NoticeKind::Question), QStringList{kCancelQuestion});
        QCOMPARE(DsArtGen(w)->reviewMode(), inReview && !yes);
        if (!yes) {
            QCOMPARE(cart(), (Cart{{m_articles[0], 2}, {m_articles[1], 6}}));
            QCOMPARE(LabelImportoTotale(w)->isVisible(), inReview);
            return;
        }
        QCOMPARE(cart(), Cart{});
        checkNormalMode(w);
        QCOMPARE(DsArtGen(w)->rowCount(), 4);
        for (int r = 0; r < 4; ++r)
            QCOMPARE(shownQuantity(pageQuery(w), r), 0);
    }

    // The window manager's close button while the order's commit waits for the server: the
    // commit is no longer cut at once but gets its while, under the wait window that says the
    // order is being sent and offers no stop; the order is complete, cart included, and the
    // window closes once it is. Last: the program is closing from here on, so the servers are
    // read off the user-interface thread, whose waits would stop at once.
    void closeDuringTheCommit() {
        // The commit of a document waits until another client lets go of a row.
        depotDdl(u"CREATE TABLE TestGate (N INTEGER)"_s);
        depotDdl(u"INSERT INTO TestGate VALUES (0)"_s);
        depotDdl(u"GRANT ALL ON TestGate TO PUBLIC"_s);
        depotDdl(u"CREATE TRIGGER TestGateDoc FOR TDoc AFTER INSERT AS DECLARE VARIABLE Done "
                 u"INTEGER; BEGIN Done = RDB$SET_CONTEXT('USER_TRANSACTION', 'Gate', 'T'); END"_s);
        depotDdl(u"CREATE TRIGGER TestGateCommit ON TRANSACTION COMMIT AS BEGIN IF "
                 u"(RDB$GET_CONTEXT('USER_TRANSACTION', 'Gate') = 'T') THEN UPDATE TestGate SET "
                 u"N = N + 1; END"_s);
        fillCart({2, 6});
        ScriptedNotices notices;
        TFMain& w = signIn();
        const qsizetype before = newDocuments().recordCount();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());

        const fb::ConnectionParams params = m_shop->depot().params();
        std::promise<void> holding;
        std::promise<void> release;
        std::thread gate([&params, &holding, released = release.get_future()] {
            DepotDatabase other;
            other.setParams(params);
            Await(other.executeAsync(u"UPDATE TestGate SET N = -1"_s));
            holding.set_value();
            released.wait_for(std::chrono::seconds(30));
            Await(other.rollbackAsync());
        });
        const auto join = qScopeGuard([&] {
            if (!gate.joinable())
                return;
            try {
                release.set_value();
            } catch (const std::future_error&) {
                // Let go already.
            }
            gate.join();
        });
        holding.get_future().wait();

        std::optional<QString> message;
        bool stopOffered = true;
        // The statements before the commit take a moment; the commit waits for the gate.
        QElapsedTimer shown;
        QTimer close;
        connect(&close, &QTimer::timeout, [&] {
            if (message || !FAttendere || !FAttendere->isVisible())
                return;
            if (!shown.isValid())
                shown.start();
            if (shown.elapsed() < 3000)
                return;
            message = FAttendere->Messaggio->text();
            stopOffered = FAttendere->BtnInterrompi->isVisible();
            QCloseEvent event;
            QSpontaneKeyEvent::setSpontaneous(&event);
            QApplication::instance()->notify(&w, &event);
            QTimer::singleShot(2000, [&release] { release.set_value(); });
        });
        close.start(20);
        answerDate(QDate::currentDate());
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        close.stop();
        gate.join();

        QCOMPARE(message, std::optional<QString>(u"Invio dell'ordine in corso"_s));
        QVERIFY(!stopOffered);
        QTRY_VERIFY(!w.isVisible());
        const auto read = [](auto query) { return std::async(std::launch::async, query).get(); };
        QCOMPARE(read([this] { return newDocuments().recordCount(); }), before + 1);
        QCOMPARE(read([this] { return cart(); }), Cart{});
        QVERIFY(!QFile::exists(OrderedCartFile::DefaultPath()));
    }
};

QTEST_MAIN(tst_CartWindow)
#include "tst_cartwindow.moc"
