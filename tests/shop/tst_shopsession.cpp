#include "EmbeddedShop.h"
#include "cart/CartOwner.h"
#include "cart/MoneyText.h"
#include "catalogue/ArticleQuery.h"
#include "data/CentralDatabase.h"
#include "data/DepotDatabase.h"
#include "data/ErrorTranslation.h"
#include "data/ProgramValues.h"
#include "data/TIni.h"
#include "shop/ShopSession.h"
#include "support/Await.h"
#include "support/KitDatabases.h"
#include "support/ProgramConnections.h"
#include "support/RecordedNotices.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Resumes its awaiter once `timer` has fired, from the event loop. Not qCoro's awaiter of the
// signal, which takes the signal's private argument by reference: the timer passes none.
class TimerFired {
public:
    explicit TimerFired(QTimer& timer) : m_timer(timer) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        m_fired = QObject::connect(
            &m_timer, &QTimer::timeout, &m_timer,
            [this, waiter] {
                QObject::disconnect(m_fired);
                waiter.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    QTimer& m_timer;
    QMetaObject::Connection m_fired;
};

// Stands in for the main window: keeps what it was asked to show and answers the dialogs as the
// test scripts them.
class RecordingView : public ShopView {
public:
    // The session's notices and what it offers to the clipboard.
    RecordedNotices notices;
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        closedAtNotice = searchesClosed;
        return notices.notify(kind, std::move(text));
    }
    void copyForUser(const QString& text) override { notices.copyForUser(text); }

    void render(const ShopState& state, ShopState::Parts /*changed*/) override {
        shown = state;
        if (rendered)
            rendered();
    }
    void showWait(const QString& message) override { waits << message; }
    void closeWait() override {}
    QCoro::Task<bool> askSearch(SearchCriteria& criteria, QString& searchOrder,
                                SearchShown /*shown*/) override {
        ++searchesAsked;
        if (searchFails)
            throw std::runtime_error("guasto");
        // The user answers once the test lets the timer go, or the session closes the dialog.
        if (searchAnsweredAt)
            co_await TimerFired(*searchAnsweredAt);
        if (!searchAnswer)
            co_return false;
        criteria = *searchAnswer;
        searchOrder = u"DESCRIZIONE"_s;
        co_return true;
    }
    void closeSearch() override {
        ++searchesClosed;
        // A press of OK that crossed the close: its answer still comes.
        if (searchAnsweredAt)
            searchAnsweredAt->start(0);
    }
    QCoro::Task<bool> askQuantity(qint32& quantity) override {
        ++quantitiesAsked;
        // The user answers once the test lets the timer go.
        if (quantityAnsweredAt)
            co_await TimerFired(*quantityAnsweredAt);
        if (!quantityAnswer)
            co_return false;
        quantity = *quantityAnswer;
        co_return true;
    }
    QCoro::Task<bool> askDeliveryDate(QDate& date) override {
        date = date.addDays(1);
        co_return true;
    }
    void emptyIdBoxes(bool customer, bool agent) override {
        emptiedCustomer = customer;
        emptiedAgent = agent;
    }
    void focusCustomer() override {}
    void focusArticles() override {}
    QCoro::Task<bool> askServerSettings() override {
        ++serverSettingsAsked;
        co_return serverSettingsAnswer&& serverSettingsAnswer();
    }

    ShopState shown;
    // What the user does as the window shows a render, while the operation that rendered runs.
    std::function<void()> rendered;
    QStringList waits;
    int searchesAsked = 0;
    int serverSettingsAsked = 0;
    // Stands in for the user in the dialog of the servers: true for a save. None: cancelled.
    std::function<bool()> serverSettingsAnswer;
    std::optional<SearchCriteria> searchAnswer;
    QTimer* searchAnsweredAt = nullptr;
    int searchesClosed = 0;
    // The closes of the search dialog when the last notice came.
    int closedAtNotice = -1;
    // The search dialog fails with an error nobody expects.
    bool searchFails = false;
    std::optional<qint32> quantityAnswer;
    QTimer* quantityAnsweredAt = nullptr;
    int quantitiesAsked = 0;
    bool emptiedCustomer = false;
    bool emptiedAgent = false;
};

SearchCriteria described(const QString& words) {
    SearchCriteria criteria;
    criteria.descrizione = words;
    return criteria;
}

const Credentials kCustomer{u"1001"_s, {}, u"demo"_s};

} // namespace

// The shop session without a window: the sequences the main window runs, on the kit's databases
// on the embedded engine, as the window's view would see them.
class tst_ShopSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    KitDatabases m_kit;
    std::unique_ptr<TIni> m_settings;
    RecordingView m_view;
    std::unique_ptr<ShopSession> m_session;

    void central(const QString& sql) { EmbeddedCentralRows(m_kit, sql); }

    // The connections the sessions hold on the kit's central and depot database. The notes and
    // pictures reader, which a search connects on a thread of its own, counts on the central one
    // until its statement is prepared: a count there waits for that.
    int centralConnections() const { return ProgramConnections(kitDatabase(m_kit.central)); }
    int depotConnections() const { return ProgramConnections(kitDatabase(m_kit.depot)); }
    static fb::ConnectionParams kitDatabase(const QString& path) {
        return {path, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3};
    }

    // A started session signed in as the customer, with the search `words` at `rows` rows per
    // page.
    void searched(const QString& words, int rows = 10) {
        m_session->setRowsPerPage(rows);
        m_view.searchAnswer = described(words);
        Await(m_session->search(kCustomer));
    }

    qint64 cartRows(qint64 owner) {
        CentralDatabase database;
        database.setParams({m_kit.central, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet rows;
        Await(database.runAsync(
            u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(owner), rows));
        database.disconnect();
        return rows.row(0).at(0).toLongLong();
    }

    // Plays the grid's part for the session's model: the commands its edits turn into are kept
    // here as they start, for the test to await them.
    struct StartedCommands {
        ArticleTableModel& model;
        std::vector<QCoro::Task<void>> tasks;
        explicit StartedCommands(ArticleTableModel& shown) : model(shown) {
            model.setCommandRunner(
                [this](std::function<QCoro::Task<void>()> start) { tasks.push_back(start()); });
        }
        ~StartedCommands() { model.setCommandRunner({}); }
        StartedCommands(const StartedCommands&) = delete;
        StartedCommands& operator=(const StartedCommands&) = delete;
        QCoro::Task<void> next() {
            QCoro::Task<void> first = std::move(tasks.front());
            tasks.erase(tasks.begin());
            return first;
        }
    };

    // Sets the minimum purchase quantity of article `idArtDep` to `minimum` until the guard it
    // gives goes.
    auto minimumFor(qint64 idArtDep, qint64 minimum) {
        const DataSet stored = EmbeddedCentralRows(
            m_kit, u"SELECT QMinAcq FROM ArtGen WHERE IdArtDep=%1"_s.arg(idArtDep));
        const QString before = stored.isNull(u"QMinAcq"_s)
                                   ? u"NULL"_s
                                   : QString::number(stored.asFloat(u"QMinAcq"_s), 'g', 17);
        central(u"UPDATE ArtGen SET QMinAcq=%1 WHERE IdArtDep=%2"_s.arg(minimum).arg(idArtDep));
        return qScopeGuard([this, idArtDep, before] {
            central(u"UPDATE ArtGen SET QMinAcq=%1 WHERE IdArtDep=%2"_s.arg(before).arg(idArtDep));
        });
    }

    qint64 documentCount() {
        DepotDatabase database;
        database.setParams({m_kit.depot, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet rows;
        Await(database.openAsync(u"SELECT COUNT(*) FROM TDoc"_s, rows));
        database.close();
        return rows.row(0).at(0).toLongLong();
    }

    // 2 of the first article of the page in the customer's cart.
    void putFirstArticleInTheCart() {
        const DataSet& page = *m_session->model().pageQuery();
        const qint64 article = page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, 2)"_s.arg(article));
    }

    // The cart's quantity of the article on the page's first row, -1 when the cart has no row of
    // it.
    qint64 storedQuantityOfFirstRow() {
        const DataSet& page = *m_session->model().pageQuery();
        return storedQuantity(page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong());
    }
    qint64 storedQuantity(qint64 article) {
        CentralDatabase database;
        database.setParams({m_kit.central, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet rows;
        Await(database.runAsync(u"SELECT Quantita FROM CliLib_CarrelloArt WHERE IdCliLib=5001 AND "
                                u"IdArtDep=%1"_s.arg(article),
                                rows));
        return rows.isEmpty() ? qint64(-1) : rows.row(0).at(0).toLongLong();
    }

private Q_SLOTS:
    void initTestCase() {
        m_kit = KitDatabases::createEmbedded(m_data.path(), 40);
        m_settings = EmbeddedShopSettings(m_kit, m_data.filePath(u"shop.Ini"_s));
        central(u"UPDATE ArtGen SET Descrizione='ZZVENTICINQUE' WHERE ID <= 25"_s);
    }

    void init() {
        m_view = RecordingView();
        m_session = std::make_unique<ShopSession>(ShopPlaces::InFolder(
            *m_settings, m_data.path() + u'/', m_data.filePath(u"ordini.Carrello"_s)));
        m_session->setView(&m_view);
        RecordedNotices& notices = m_view.notices.cleared();
        QVERIFY(Await(m_session->start()));
        QVERIFY(problems(notices).isEmpty());
        QCOMPARE(m_view.serverSettingsAsked, 0);
    }

    void cleanup() {
        m_session->close();
        m_session.reset();
        // The closing test, the last, puts nothing in the cart, and its waits would stop at once.
        if (!Waiting::Closing())
            central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
    }

    static QStringList problems(const RecordedNotices& notices) {
        QStringList texts;
        for (const auto& notice : notices.notices) {
            if (notice.kind != NoticeKind::Info)
                texts << notice.text;
        }
        return texts;
    }

    // The start reads the brands once, distinct and sorted.
    void startReadsTheBrands() {
        const QStringList& brands = m_session->brands();
        QVERIFY(!brands.isEmpty());
        QStringList sorted = brands;
        sorted.removeDuplicates();
        QCOMPARE(sorted.size(), brands.size());
        QVERIFY(m_view.waits.contains(u"Lettura dell'elenco delle marche"_s));
    }

    // A search signs in, counts, shows the first page and the working layout with its labels
    // and page buttons.
    void searchShowsTheFirstPage() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        const ShopState& state = m_view.shown;
        QCOMPARE(state.layout, ShopState::Layout::Working);
        QVERIFY(state.countsShown);
        QCOMPARE(state.countText, u"N. 25 articoli selezionati"_s);
        QCOMPARE(state.pageText, u"Pagina 1/3"_s);
        QVERIFY(!state.priorPages);
        QVERIFY(state.nextPages);
        QVERIFY(state.rowsPerPageEditable);
        QVERIFY(!state.totalShown);
        // The caption names the city of the customer signed in.
        QCOMPARE(state.caption,
                 kApplicationTitle + u" - Vers. "_s + CaptionVersionText() + u" - Bologna"_s);
        QCOMPARE(m_session->model().rowCount(), 10);
        QVERIFY(problems(notices).isEmpty());

        Await(m_session->lastPage());
        QCOMPARE(m_view.shown.pageText, u"Pagina 3/3"_s);
        QCOMPARE(m_session->model().rowCount(), 5);
        QVERIFY(m_view.shown.priorPages);
        QVERIFY(!m_view.shown.nextPages);
        Await(m_session->priorPage());
        QCOMPARE(m_view.shown.pageText, u"Pagina 2/3"_s);
        Await(m_session->firstPage());
        QCOMPARE(m_view.shown.pageText, u"Pagina 1/3"_s);
    }

    // A page button returns before its page is read, and the session runs one operation at a
    // time: the press of another page button while the first one's statements wait for the
    // server does nothing, and the page shown is the first press's.
    void oneOperationAtATime() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        QCoro::Task<void> next = m_session->nextPage();
        QVERIFY(!next.isReady());
        QCOMPARE(m_view.shown.pageText, u"Pagina 1/3"_s);
        QCoro::Task<void> last = m_session->lastPage();
        QVERIFY(last.isReady());
        Await(std::move(next));
        QCOMPARE(m_view.shown.pageText, u"Pagina 2/3"_s);
        QCOMPARE(m_session->model().rowCount(), 10);
        // Once it has ended, the next press is taken.
        Await(m_session->lastPage());
        QCOMPARE(m_view.shown.pageText, u"Pagina 3/3"_s);
        QVERIFY(problems(notices).isEmpty());
    }

    // Credentials the depot refuses leave the sign-in layout with the warning; an ID box with no
    // number is emptied. The search dialog, open while the depot checks, closes before the
    // warning, and an answer it gives after that lists nothing.
    void refusedSignIn_data() {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("wrong password") << u"1001"_s << u"sbagliata"_s << false;
        QTest::newRow("no number") << u"abc"_s << u"demo"_s << true;
    }
    void refusedSignIn() {
        QFETCH(QString, customer);
        QFETCH(QString, password);
        QFETCH(bool, emptied);
        RecordedNotices& notices = m_view.notices.cleared();
        m_view.searchAnswer = described(u"ZZVENTICINQUE"_s);
        QTimer answer;
        answer.setSingleShot(true);
        m_view.searchAnsweredAt = &answer;
        Await(m_session->search({customer, {}, password}));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kWrongCustomerPassword});
        QCOMPARE(m_view.searchesAsked, 1);
        QCOMPARE(m_view.closedAtNotice, 1);
        QCOMPARE(m_view.shown.layout, ShopState::Layout::SignIn);
        QVERIFY(!m_view.shown.countsShown);
        QVERIFY(m_view.shown.countText.isEmpty());
        QCOMPARE(m_session->model().rowCount(), 0);
        QCOMPARE(m_view.emptiedCustomer, emptied);
    }

    // A sign-in refused after another succeeded leaves nobody signed in: no page of the previous
    // customer, the caption the window started with, and nothing to store for the next start.
    void refusedSignInSignsOut() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        QVERIFY(m_session->model().rowCount() > 0);
        Await(m_session->search({u"1003"_s, {}, u"sbagliata"_s}));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kWrongCustomerPassword});
        QCOMPARE(m_view.shown.layout, ShopState::Layout::SignIn);
        QCOMPARE(m_session->model().rowCount(), 0);
        QCOMPARE(m_view.shown.caption, kApplicationTitle + u" - "_s + CaptionVersionText());
        QVERIFY(!m_session->account().signedIn());
        const auto stored = m_session->account().signInToStore({u"1003"_s, {}, u"sbagliata"_s});
        QVERIFY(stored);
        QCOMPARE(stored->idCliente, QString());
        QCOMPARE(stored->password, std::optional(QString()));
    }

    // The cart cell of the current row opens the quantity dialog; the confirmed quantity goes
    // into the cart and the row. A cell of another row, or a cancelled dialog, changes nothing.
    void cartCellSetsTheQuantity() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        const DataSet& page = *m_session->model().pageQuery();
        m_view.quantityAnswer.reset();
        Await(m_session->cellClicked(ArticleColumn::Carrello, 0));
        QCOMPARE(storedQuantityOfFirstRow(), qint64(-1));
        m_view.quantityAnswer = 4;
        Await(m_session->cellClicked(ArticleColumn::Carrello, 1));
        QCOMPARE(storedQuantityOfFirstRow(), qint64(-1));
        Await(m_session->cellClicked(ArticleColumn::Carrello, 0));
        QCOMPARE(storedQuantityOfFirstRow(), qint64(4));
        QCOMPARE(page.row(0).at(page.fieldIndex(u"QUANTITA"_s)).toLongLong(), qint64(4));
        QVERIFY(problems(notices).isEmpty());
    }

    // While the quantity dialog of a cart cell waits for the user, the session runs nothing
    // else: a second press of the cell opens no second dialog, and the cart-cancel button asks
    // nothing and deletes nothing. The answer then writes the quantity once.
    void oneCartCellDialogAtATime() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        QTimer answered;
        answered.setSingleShot(true);
        m_view.quantityAnsweredAt = &answered;
        m_view.quantityAnswer = 3;
        QCoro::Task<void> first = m_session->cellClicked(ArticleColumn::Carrello, 0);
        QCOMPARE(m_view.quantitiesAsked, 1);

        Await(m_session->cellClicked(ArticleColumn::Carrello, 0));
        Await(m_session->cancelCart());
        QCOMPARE(m_view.quantitiesAsked, 1);
        QVERIFY(notices.notices.isEmpty());
        QCOMPARE(storedQuantityOfFirstRow(), qint64(-1));

        answered.start(0);
        Await(std::move(first));
        QCOMPARE(m_view.quantitiesAsked, 1);
        QCOMPARE(storedQuantityOfFirstRow(), qint64(3));
        QVERIFY(problems(notices).isEmpty());
    }

    // A quantity typed into the grid, which its model hands over as the row is left: the rules
    // refuse one that breaks them with their warning, the cart gets nothing and the row keeps the
    // typed quantity; an accepted one is written, the row shows it, the grid moves on and the
    // cart panel lists it. A second quantity typed while the first one's operation runs is
    // refused as any input during an operation: no cell takes it and its command does nothing
    // at once, and the first one is written alone.
    void typedQuantityThroughTheSession() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        ArticleTableModel& model = m_session->model();
        const DataSet& page = *model.pageQuery();
        const auto quantityCell = [&model](int row) {
            return model.index(row, ArticleTableModel::indexOf(ArticleColumn::Quantita));
        };
        const qint64 first = page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const qint64 second = page.row(1).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const auto restore = minimumFor(first, 6);
        Await(m_session->firstPage());
        Await(m_session->showCartPanel(true));
        StartedCommands commands(model);

        QVERIFY(model.setData(quantityCell(0), u"4"_s));
        QVERIFY(!model.setCurrentRow(1));
        QCOMPARE(commands.tasks.size(), 1U);
        QVERIFY_THROWS_EXCEPTION(SilentAbort, Await(commands.next()));
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"Quantità minima acquistabile: 6"_s});
        QCOMPARE(model.currentRow(), 0);
        QCOMPARE(page.state(), DataSetState::Edit);
        QCOMPARE(quantityCell(0).data(Qt::EditRole).toLongLong(), qint64(4));
        QCOMPARE(storedQuantity(first), qint64(-1));
        QVERIFY(m_view.shown.cartSummary.lines.isEmpty());

        // Typed as the operation shows the panel it refreshed.
        bool taken = true;
        std::vector<QCoro::Task<bool>> others;
        m_view.rendered = [&] {
            if (!others.empty() || !m_session->operating())
                return;
            taken =
                model.setData(quantityCell(0), u"18"_s) || model.setData(quantityCell(1), u"18"_s);
            others.push_back(m_session->storeTypedQuantity({0, first, 18}));
        };
        const auto stopTyping = qScopeGuard([this] { m_view.rendered = {}; });
        QVERIFY(model.setData(quantityCell(0), u"12"_s));
        model.setCurrentRow(1);
        QCOMPARE(commands.tasks.size(), 1U);
        Await(commands.next());
        QCOMPARE(others.size(), 1U);
        QVERIFY(!taken);
        QVERIFY(others.front().isReady());
        QVERIFY(!Await(std::move(others.front())));
        QCOMPARE(storedQuantity(first), qint64(12));
        QCOMPARE(storedQuantity(second), qint64(-1));
        QCOMPARE(page.state(), DataSetState::Browse);
        QCOMPARE(model.currentRow(), 1);
        QCOMPARE(quantityCell(0).data(Qt::EditRole).toLongLong(), qint64(12));
        QVERIFY(!quantityCell(1).data(Qt::EditRole).isValid());
        const QList<CartSummaryLine>& panel = m_view.shown.cartSummary.lines;
        QCOMPARE(panel.size(), 1);
        QCOMPARE(panel[0].idArtDep, first);
        QCOMPARE(panel[0].quantity, qint64(12));
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
        QVERIFY(notices.texts(NoticeKind::Error).isEmpty());
    }

    // An edit of the order under review goes through the session likewise as its row is left: a
    // quantity the rules refuse stays typed and the order's total stays; an accepted one takes
    // the price the server gives the customer for it, and the totals and the panel follow, while
    // the server cart keeps its quantities. While its operation runs no other edit is taken; a
    // free gift ticked afterwards is kept at once.
    void reviewEditThroughTheSession() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        const DataSet& page = *m_session->model().pageQuery();
        const qint64 first = page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const qint64 second = page.row(1).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const auto restoreFirst = minimumFor(first, 6);
        const auto restoreSecond = minimumFor(second, 0);
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, 6)"_s.arg(first));
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, 2)"_s.arg(second));
        Await(m_session->showCartPanel(true));
        Await(m_session->confirmCart(kCustomer));
        ArticleTableModel& model = m_session->model();
        QVERIFY(model.reviewMode());
        const DataSet& review = *model.reviewTable();
        QCOMPARE(review.recordCount(), 2);
        const auto value = [&review](int r, const QString& field) {
            return review.row(r).at(review.fieldIndex(field));
        };
        const int row = value(0, u"IDARTDEP"_s).toLongLong() == first ? 0 : 1;
        const int other = 1 - row;
        const auto cell = [&model](int r, ArticleColumn column) {
            return model.index(r, ArticleTableModel::indexOf(column));
        };
        StartedCommands commands(model);
        QVERIFY(model.setCurrentRow(row));
        const QString listedTotal = m_view.shown.totalText;
        notices.notices.clear();

        QVERIFY(model.setData(cell(row, ArticleColumn::Quantita), u"8"_s));
        QVERIFY(!model.setCurrentRow(other));
        QVERIFY_THROWS_EXCEPTION(SilentAbort, Await(commands.next()));
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"La quantità deve essere un multiplo di 6"_s});
        QCOMPARE(model.currentRow(), row);
        QCOMPARE(review.state(), DataSetState::Edit);
        QCOMPARE(value(row, u"QUANTITA"_s).toLongLong(), qint64(8));
        QCOMPARE(m_view.shown.totalText, listedTotal);

        // Ticked as the operation shows the totals.
        bool taken = true;
        std::vector<QCoro::Task<bool>> others;
        m_view.rendered = [&] {
            if (!others.empty() || !m_session->operating())
                return;
            taken = model.setData(cell(row, ArticleColumn::Omaggio), int(Qt::Checked),
                                  Qt::CheckStateRole) ||
                    model.setData(cell(other, ArticleColumn::Omaggio), int(Qt::Checked),
                                  Qt::CheckStateRole);
            others.push_back(m_session->keepReviewRow(row));
        };
        const auto stopTicking = qScopeGuard([this] { m_view.rendered = {}; });
        QVERIFY(model.setData(cell(row, ArticleColumn::Quantita), u"12"_s));
        model.setCurrentRow(other);
        Await(commands.next());
        QCOMPARE(others.size(), 1U);
        QVERIFY(!taken);
        QVERIFY(others.front().isReady());
        QVERIFY(!Await(std::move(others.front())));
        QCOMPARE(model.currentRow(), other);
        QCOMPARE(review.state(), DataSetState::Browse);
        QCOMPARE(value(row, u"QUANTITA"_s).toLongLong(), qint64(12));
        QCOMPARE(value(row, u"Omaggio"_s), QVariant(false));
        const double price =
            EmbeddedCentralRows(m_kit, u"SELECT PrezzoVendita FROM "
                                       u"CALCOLA_PrezzoArticoloQuellan(%1, 1001, 12)"_s.arg(
                                           value(row, u"ID"_s).toLongLong()))
                .asFloat(u"PrezzoVendita"_s);
        QCOMPARE(value(row, u"PREZZODEPOSITO"_s).toDouble(), price);
        const CartSummary order = ReviewSummary(review);
        QCOMPARE(m_view.shown.totalText, TotalLabelText(order.total));
        QVERIFY(m_view.shown.totalText != listedTotal);
        QVERIFY(m_view.shown.cartSummaryOfReview);
        QCOMPARE(m_view.shown.cartSummary.pieces, 14);
        QCOMPARE(storedQuantity(first), qint64(6));

        QVERIFY(model.setData(cell(other, ArticleColumn::Omaggio), int(Qt::Checked),
                              Qt::CheckStateRole));
        QCOMPARE(commands.tasks.size(), 1U);
        QVERIFY(commands.tasks.front().isReady());
        Await(commands.next());
        QCOMPARE(review.state(), DataSetState::Browse);
        QCOMPARE(value(other, u"Omaggio"_s), QVariant(true));
        const CartSummary withGift = ReviewSummary(review);
        QVERIFY(withGift.total < order.total);
        QCOMPARE(m_view.shown.totalText, TotalLabelText(withGift.total));
        QCOMPARE(m_view.shown.cartSummary.total, withGift.total);
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
        QVERIFY(notices.texts(NoticeKind::Error).isEmpty());
    }

    // A changed ID box goes back to signing in, without the counts.
    void changedCredentialsSignInAgain() {
        searched(u"ZZVENTICINQUE"_s);
        QCOMPARE(m_view.shown.layout, ShopState::Layout::Working);
        m_session->credentialsChanged();
        QCOMPARE(m_view.shown.layout, ShopState::Layout::SignIn);
        QVERIFY(!m_view.shown.countsShown);
    }

    // The first press of the cart-confirm button lists the cart for review: no pages, the total
    // of the order; Ricerca ends the review.
    void reviewAndBackToSearching() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        putFirstArticleInTheCart();

        Await(m_session->confirmCart(kCustomer));
        QVERIFY(m_session->model().reviewMode());
        const ShopState& state = m_view.shown;
        QCOMPARE(state.title, ShopState::Title::CartReview);
        QVERIFY(!state.countsShown);
        QVERIFY(!state.priorPages);
        QVERIFY(!state.nextPages);
        QVERIFY(!state.rowsPerPageEditable);
        QVERIFY(state.totalShown);
        QCOMPARE(m_session->model().rowCount(), 1);
        QCOMPARE(notices.texts(NoticeKind::Info).size(), 1);

        // No page replaces the order while it is reviewed.
        Await(m_session->nextPage());
        QVERIFY(m_session->model().reviewMode());
        QCOMPARE(m_session->model().rowCount(), 1);

        Await(m_session->search(kCustomer));
        QVERIFY(!m_session->model().reviewMode());
        QCOMPARE(m_view.shown.title, ShopState::Title::Listing);
        QVERIFY(m_view.shown.countsShown);
        QVERIFY(problems(notices).isEmpty());
    }

    // The review of an empty cart is refused with its warning, and the search page comes back.
    void emptyCartIsNotReviewed() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        Await(m_session->confirmCart(kCustomer));
        QVERIFY(!m_session->model().reviewMode());
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{u"Il carrello è vuoto!"_s});
        QCOMPARE(m_view.shown.pageText, u"Pagina 1/3"_s);
        QVERIFY(!m_view.shown.totalShown);
    }

    // The second press sends the order and searches again; the cart is empty afterwards.
    void submitSendsTheOrder() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        putFirstArticleInTheCart();
        Await(m_session->confirmCart(kCustomer));
        QVERIFY(m_session->model().reviewMode());
        const int searchesBefore = m_view.searchesAsked;

        Await(m_session->confirmCart(kCustomer));
        QVERIFY(!m_session->model().reviewMode());
        QCOMPARE(notices.texts(NoticeKind::Info).filter(u"Ordine confermato: n. "_s).size(), 1);
        QVERIFY(m_view.waits.contains(u"Invio dell'ordine in corso"_s));
        QCOMPARE(m_view.searchesAsked, searchesBefore + 1);
        QCOMPARE(m_view.shown.title, ShopState::Title::Listing);
        QVERIFY(problems(notices).isEmpty());
    }

    // The cart-cancel button asks first; on Yes the cart goes and the review with it.
    void cancelEmptiesTheCart() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        putFirstArticleInTheCart();
        Await(m_session->confirmCart(kCustomer));
        QVERIFY(m_session->model().reviewMode());

        notices.answers = {true};
        Await(m_session->cancelCart());
        QVERIFY(!m_session->model().reviewMode());
        QCOMPARE(m_view.shown.title, ShopState::Title::Listing);
        Await(m_session->confirmCart(kCustomer));
        QVERIFY(!m_session->model().reviewMode());
        QVERIFY(notices.texts(NoticeKind::Warning).contains(u"Il carrello è vuoto!"_s));
    }

    // The owner key of customer `idCliente`'s cart, 0 when they have no owner row.
    qint64 ownerOf(qint64 idCliente) {
        const DataSet rows = EmbeddedCentralRows(
            m_kit, u"SELECT ID FROM CliLib WHERE IdClienteLib=%1"_s.arg(idCliente));
        return rows.isEmpty() ? 0 : rows.row(0).at(0).toLongLong();
    }
    // The credentials of customer `idCliente` of the kit.
    Credentials customerOfTheKit(qint64 idCliente) {
        DepotDatabase database;
        database.setParams({m_kit.depot, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet rows;
        Await(
            database.openAsync(u"SELECT Password FROM Clienti WHERE ID=%1"_s.arg(idCliente), rows));
        database.close();
        return {QString::number(idCliente), {}, rows.row(0).at(0).toString()};
    }
    // The quantities of the page's first row shown to `session`, -1 when it is not in the cart.
    static qint64 shownQuantityOfFirstRow(ShopSession& session) {
        const DataSet& page = *session.model().pageQuery();
        const QVariant quantity = page.row(0).at(page.fieldIndex(u"QUANTITA"_s));
        return quantity.isNull() ? -1 : quantity.toLongLong();
    }

    // A sign-out takes the key of the cart with the account. Customer 1001, who has an owner row,
    // signs in; a refused check signs them out; customer 1002, who has none, signs in and puts an
    // article into the cart: it goes into a cart of their own, 1001's page quantity is not theirs,
    // and 1001's cart keeps what it held.
    void signOutClearsTheCartOwner() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        putFirstArticleInTheCart();
        QCOMPARE(m_session->account().cartOwner(), qint64(5001));
        Await(m_session->search({u"1003"_s, {}, u"sbagliata"_s}));
        QVERIFY(!m_session->account().account());
        QCOMPARE(m_session->account().cartOwner(), ArticleQuery::kNoCartOwner);

        const auto restore = qScopeGuard([this] {
            central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib IN "
                    u"(SELECT ID FROM CliLib WHERE IdClienteLib=1002)"_s);
            central(u"DELETE FROM CliLib WHERE IdClienteLib=1002"_s);
        });
        QCOMPARE(ownerOf(1002), 0);
        m_view.searchAnswer = described(u"ZZVENTICINQUE"_s);
        Await(m_session->search(customerOfTheKit(1002)));
        QCOMPARE(m_session->account().customer(), qint64(1002));
        QCOMPARE(m_session->account().cartOwner(), ArticleQuery::kNoCartOwner);
        QCOMPARE(shownQuantityOfFirstRow(*m_session), qint64(-1));
        const DataSet& page = *m_session->model().pageQuery();
        const qint64 article = page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const auto minimum = minimumFor(article, 0);
        m_view.quantityAnswer = 3;
        Await(m_session->cellClicked(ArticleColumn::Carrello, 0));
        const qint64 owner = ownerOf(1002);
        QVERIFY(owner > 5001);
        QCOMPARE(m_session->account().cartOwner(), owner);
        QCOMPARE(cartRows(owner), 1);
        QCOMPARE(shownQuantityOfFirstRow(*m_session), qint64(3));
        QCOMPARE(cartRows(5001), 1);
        QCOMPARE(storedQuantity(article), qint64(2));
        QCOMPARE(problems(notices), QStringList{kWrongCustomerPassword});
    }

    // Customers without a cart owner row (1002 and 1005 in the kit) never share a cart: each
    // gets an owner row of their own, from the kit's generator, the first time something goes
    // into the cart; neither sees, changes nor sends the other's rows, and the rows left under
    // key 0 are nobody's: on no page, in no panel, in no review, and left where they are.
    void customersWithoutAnOwnerRow() {
        const Credentials first = customerOfTheKit(1002);
        const Credentials second = customerOfTheKit(1005);
        QCOMPARE(ownerOf(1002), 0);
        QCOMPARE(ownerOf(1005), 0);
        RecordedNotices& notices = m_view.notices.cleared();
        m_view.searchAnswer = described(u"ZZVENTICINQUE"_s);
        Await(m_session->search(first));
        Await(m_session->showCartPanel(true));
        const DataSet& page = *m_session->model().pageQuery();
        const qint64 article = page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const auto minimum = minimumFor(article, 0);
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(0, %1, 7)"_s.arg(article));
        const auto restore = qScopeGuard([this] {
            central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=0 OR IdCliLib IN "
                    u"(SELECT ID FROM CliLib WHERE IdClienteLib IN (1002, 1005))"_s);
            central(u"DELETE FROM CliLib WHERE IdClienteLib IN (1002, 1005)"_s);
        });
        Await(m_session->search(first));
        QCOMPARE(shownQuantityOfFirstRow(*m_session), qint64(-1));
        QVERIFY(m_view.shown.cartSummary.lines.isEmpty());

        m_view.quantityAnswer = 4;
        Await(m_session->cellClicked(ArticleColumn::Carrello, 0));
        const qint64 firstOwner = ownerOf(1002);
        QVERIFY(firstOwner > 5001);
        QCOMPARE(cartRows(firstOwner), 1);
        QCOMPARE(cartRows(0), 1);
        QCOMPARE(shownQuantityOfFirstRow(*m_session), qint64(4));

        RecordingView otherView;
        ShopSession other(ShopPlaces::InFolder(*m_settings, m_data.path() + u'/',
                                               m_data.filePath(u"ordini.Carrello"_s)));
        other.setView(&otherView);
        QVERIFY(Await(other.start()));
        otherView.searchAnswer = described(u"ZZVENTICINQUE"_s);
        Await(other.search(second));
        QCOMPARE(shownQuantityOfFirstRow(other), qint64(-1));
        Await(other.showCartPanel(true));
        QVERIFY(otherView.shown.cartSummary.lines.isEmpty());
        // The second customer's confirm finds an empty cart and sends nothing.
        Await(other.confirmCart(second));
        QVERIFY(!other.model().reviewMode());
        QCOMPARE(otherView.notices.texts(NoticeKind::Warning),
                 QStringList{u"Il carrello è vuoto!"_s});
        otherView.quantityAnswer = 6;
        Await(other.cellClicked(ArticleColumn::Carrello, 0));
        const qint64 secondOwner = ownerOf(1005);
        QVERIFY(secondOwner > 5001);
        QVERIFY(secondOwner != firstOwner);
        QCOMPARE(shownQuantityOfFirstRow(other), qint64(6));
        QCOMPARE(otherView.shown.cartSummary.lines.size(), 1);
        QCOMPARE(otherView.shown.cartSummary.lines.at(0).quantity, qint64(6));

        // The first customer's review and order hold their own row alone.
        const qint64 documents = documentCount();
        Await(m_session->confirmCart(first));
        QVERIFY(m_session->model().reviewMode());
        QCOMPARE(m_session->model().rowCount(), 1);
        QCOMPARE(m_view.shown.cartSummary.lines.size(), 1);
        QCOMPARE(m_view.shown.cartSummary.lines.at(0).quantity, qint64(4));
        Await(m_session->confirmCart(first));
        QCOMPARE(documentCount(), documents + 1);
        DepotDatabase depot;
        depot.setParams({m_kit.depot, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        DataSet rows;
        Await(depot.openAsync(u"SELECT IdArticolo, Quantita FROM RDoc WHERE IdTDoc=(SELECT "
                              u"MAX(ID) FROM TDoc)"_s,
                              rows));
        depot.close();
        QCOMPARE(rows.recordCount(), 1);
        QCOMPARE(rows.row(0).at(0).toLongLong(), article);
        QCOMPARE(rows.row(0).at(1).toDouble(), 4.0);
        QCOMPARE(cartRows(firstOwner), 0);
        QCOMPARE(cartRows(secondOwner), 1);
        QCOMPARE(cartRows(0), 1);
        QCOMPARE(ownerOf(1002), firstOwner);
        QVERIFY(problems(notices).isEmpty());
        other.close();
    }

    // Where the server refuses the owner row of a customer who has none, the cart is off for
    // them: the quick order and the cart cell say what the administrator must do before any
    // quantity is asked, and nothing is written, under key 0 or any other.
    void cartOffWithoutAnOwnerRow() {
        const Credentials customer = customerOfTheKit(1002);
        central(u"CREATE EXCEPTION TestNoOwner 'nessun proprietario'"_s);
        central(u"CREATE TRIGGER TestNoOwner FOR CliLib BEFORE INSERT AS "_s
                u"BEGIN EXCEPTION TestNoOwner; END"_s);
        const auto dropTrigger = qScopeGuard([this] {
            central(u"DROP TRIGGER TestNoOwner"_s);
            central(u"DROP EXCEPTION TestNoOwner"_s);
        });
        RecordedNotices& notices = m_view.notices.cleared();
        m_view.searchAnswer = described(u"ZZVENTICINQUE"_s);
        Await(m_session->search(customer));
        const DataSet& page = *m_session->model().pageQuery();
        const qint64 article = page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        m_view.quantityAnswer = 4;
        QVERIFY_THROWS_EXCEPTION(CartOff,
                                 Await(m_session->cellClicked(ArticleColumn::Carrello, 0)));
        QVERIFY_THROWS_EXCEPTION(CartOff,
                                 Await(m_session->quickOrder(customer, QString::number(article))));
        QCOMPARE(m_view.quantitiesAsked, 0);
        QCOMPARE(m_view.shown.quickOrderCode, QString::number(article));
        // A quantity typed into the grid is dropped with the same notice, and the next search
        // is not held up by it.
        QVERIFY_THROWS_EXCEPTION(CartOff,
                                 Await(m_session->storeTypedQuantity({0, article, QVariant(4)})));
        QCOMPARE(page.state(), DataSetState::Browse);
        QCOMPARE(shownQuantityOfFirstRow(*m_session), qint64(-1));
        Await(m_session->search(customer));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList(3, CartOffRefusedText(1002)));
        QCOMPARE(notices.notices.size(), 3);
        QCOMPARE(ownerOf(1002), 0);
        QCOMPARE(cartRows(0), 0);
    }

    // Right after a sign-in whose search was cancelled no page has told the cart's owner yet: the
    // cancel reads it and empties that cart alone, not the rows under owner 0.
    void cancelBeforeAnyPage() {
        RecordedNotices& notices = m_view.notices.cleared();
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, 3, 2)"_s);
        central(u"INSERT INTO CliLib_CarrelloArt VALUES(0, 3, 4)"_s);
        const auto restore =
            qScopeGuard([this] { central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=0"_s); });
        m_view.searchAnswer.reset();
        Await(m_session->confirm(kCustomer));
        QCOMPARE(m_view.shown.layout, ShopState::Layout::Working);
        notices.answers = {true};
        Await(m_session->cancelCart());
        QCOMPARE(notices.texts(NoticeKind::Question).size(), 1);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(cartRows(5001), 0);
        QCOMPARE(cartRows(0), 1);
    }

    // Two sessions of one customer review the same cart; the first sends it, and the second
    // presses (after the customer put another article in, or not): it sends nothing, says that
    // the cart changed, and lists it again as it is now, or goes back to searching when it is
    // empty.
    void twoSessionsOneCart_data() {
        QTest::addColumn<bool>("added");
        QTest::newRow("an article added since") << true;
        QTest::newRow("nothing left") << false;
    }
    void twoSessionsOneCart() {
        QFETCH(bool, added);
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        const DataSet& page = *m_session->model().pageQuery();
        const qint64 second = page.row(1).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        putFirstArticleInTheCart();
        RecordingView otherView;
        ShopSession other(ShopPlaces::InFolder(*m_settings, m_data.path() + u'/',
                                               m_data.filePath(u"ordini.Carrello"_s)));
        other.setView(&otherView);
        QVERIFY(Await(other.start()));
        otherView.searchAnswer = described(u"ZZVENTICINQUE"_s);
        Await(other.search(kCustomer));
        Await(m_session->confirmCart(kCustomer));
        Await(other.confirmCart(kCustomer));
        QVERIFY(m_session->model().reviewMode());
        QVERIFY(other.model().reviewMode());
        const qint64 documents = documentCount();

        Await(m_session->confirmCart(kCustomer));
        QCOMPARE(notices.texts(NoticeKind::Info).filter(u"Ordine confermato: n. "_s).size(), 1);
        QCOMPARE(documentCount(), documents + 1);
        if (added)
            central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, 1)"_s.arg(second));
        // What follows is the other session's, told through its own view.
        RecordedNotices& otherNotices = otherView.notices.cleared();

        Await(other.confirmCart(kCustomer));
        QCOMPARE(documentCount(), documents + 1);
        QCOMPARE(cartRows(5001), added ? 1 : 0);
        QCOMPARE(other.model().reviewMode(), added);
        if (added) {
            QCOMPARE(otherNotices.texts(NoticeKind::Warning), QStringList{kCartChangedElsewhere});
            QCOMPARE(otherNotices.notices.size(), 1);
            QCOMPARE(otherView.shown.title, ShopState::Title::CartReview);
            QCOMPARE(other.model().rowCount(), 1);
        } else {
            QCOMPARE(otherNotices.texts(NoticeKind::Warning),
                     (QStringList{kCartChangedElsewhere, u"Il carrello è vuoto!"_s}));
            QCOMPARE(otherView.shown.title, ShopState::Title::Listing);
        }
        other.close();
    }

    // A delete the server refuses is shown, ends the action and drops both connections; the cart
    // and the review stay.
    void cancelFailureDropsTheConnections() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        putFirstArticleInTheCart();
        Await(m_session->confirmCart(kCustomer));
        central(u"CREATE EXCEPTION TestNoDelete 'no delete'"_s);
        central(u"CREATE TRIGGER TestNoDelete FOR CliLib_CarrelloArt BEFORE DELETE AS "_s
                u"BEGIN EXCEPTION TestNoDelete; END"_s);
        const auto dropTrigger = qScopeGuard([this] {
            central(u"DROP TRIGGER TestNoDelete"_s);
            central(u"DROP EXCEPTION TestNoDelete"_s);
        });
        notices.answers = {true};
        Await(m_session->cancelCart());
        QCOMPARE(notices.texts(NoticeKind::Error).size(), 1);
        QVERIFY(
            notices.texts(NoticeKind::Error).at(0).contains(u"DELETE FROM CliLib_CarrelloArt"_s));
        QTRY_COMPARE(centralConnections(), 0);
        QCOMPARE(depotConnections(), 0);
        QVERIFY(m_session->model().reviewMode());
        QCOMPARE(m_view.shown.title, ShopState::Title::CartReview);
    }

    // An agent's password is never stored; a customer's is.
    void passwordToStore_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("stored");
        QTest::newRow("customer") << QString() << true;
        QTest::newRow("agent") << u"501"_s << false;
    }
    void passwordToStore() {
        QFETCH(QString, agent);
        QFETCH(bool, stored);
        const auto password = AccountFlow::passwordToStore({u"1001"_s, agent, u"segreta"_s});
        QCOMPARE(password.has_value(), stored);
        if (stored)
            QCOMPARE(*password, u"segreta"_s);
    }

    // The caption's version: two decimals, rounded half up from the version's four.
    void captionVersionText_data() {
        QTest::addColumn<double>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("9.0101") << 9.0101 << u"9.01"_s;
        QTest::newRow("9.0149") << 9.0149 << u"9.01"_s;
        QTest::newRow("9.0150") << 9.0150 << u"9.02"_s;
        QTest::newRow("9.1000") << 9.1 << u"9.10"_s;
        QTest::newRow("10.1203") << 10.1203 << u"10.12"_s;
        QTest::newRow("9.9950") << 9.995 << u"10.00"_s;
    }
    void captionVersionText() {
        QFETCH(double, version);
        QFETCH(QString, text);
        QCOMPARE(CaptionVersionText(version), text);
    }

    // A start whose settings say nothing of the servers, or whose depot cannot be reached, asks
    // for the servers; saved, the start goes on with them, left, the start ends as before (the
    // notice of what is missing, or the failure already told).
    void startAsksForTheServers_data() {
        QTest::addColumn<QString>("server"); // the Server section's lines; null: no section
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("notices"); // how each non-Info notice begins
        const QString missing = u"Impostazioni del server mancanti o non valide nel file"_s;
        const QString failed = u"Errore rilevato durante la query SQL:"_s;
        const QString wrongDepot = u"CentralDatabase=%1\r\nDepotDatabase=%2"_s.arg(
            m_kit.central, m_data.filePath(u"nessuno.fdb"_s));
        QTest::newRow("no servers, left") << QString() << false << QStringList{missing};
        QTest::newRow("no servers, saved") << QString() << true << QStringList{};
        QTest::newRow("depot unreachable, left") << wrongDepot << false << QStringList{failed};
        QTest::newRow("depot unreachable, saved") << wrongDepot << true << QStringList{failed};
    }
    void startAsksForTheServers() {
        QFETCH(QString, server);
        QFETCH(bool, saved);
        QFETCH(QStringList, notices);
        const QString path = m_data.filePath(u"primo.Ini"_s);
        const auto write = [&path](const QString& content) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(content.toUtf8());
        };
        write(u"[FMain]\r\nIdCliente=1001\r\n"_s +
              (server.isNull() ? QString() : u"[Server]\r\n"_s + server + u"\r\n"_s));
        const TIni settings(path);
        RecordingView view;
        // The user's save puts the kit's servers into the file.
        if (saved)
            view.serverSettingsAnswer = [&] {
                write(u"[Server]\r\nCentralDatabase="_s + m_kit.central + u"\r\nDepotDatabase="_s +
                      m_kit.depot + u"\r\n"_s);
                return true;
            };
        ShopSession session(ShopPlaces::InFolder(settings, m_data.path() + u'/',
                                                 m_data.filePath(u"primo.Carrello"_s)));
        session.setView(&view);
        const auto end = qScopeGuard([&session] { session.close(); });
        const RecordedNotices& shown = view.notices;
        bool started = false;
        try {
            started = Await(session.start());
        } catch (const SilentAbort&) {
            QVERIFY(!server.isNull() && !saved);
        }
        QCOMPARE(view.serverSettingsAsked, 1);
        QCOMPARE(started, saved);
        QCOMPARE(session.brands().contains(u"BIC"_s), saved);
        const QStringList texts = problems(shown);
        QCOMPARE(texts.size(), notices.size());
        for (qsizetype i = 0; i < texts.size(); ++i)
            QVERIFY2(texts.at(i).startsWith(notices.at(i)), qPrintable(texts.at(i)));
    }

    // Servers saved from the main window: the connections go, and the session is back at the
    // sign-in, which connects to them; a dialog left changes nothing.
    void savedServersCountFromTheNextSignIn() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        QCOMPARE(depotConnections(), 1);
        Await(m_session->editServerSettings());
        QCOMPARE(m_view.serverSettingsAsked, 1);
        QCOMPARE(m_view.shown.layout, ShopState::Layout::Working);
        QCOMPARE(depotConnections(), 1);

        m_view.serverSettingsAnswer = [] { return true; };
        Await(m_session->editServerSettings());
        QCOMPARE(m_view.shown.layout, ShopState::Layout::SignIn);
        QCOMPARE(depotConnections(), 0);
        QTRY_COMPARE(centralConnections(), 0);
        QCOMPARE(notices.texts(NoticeKind::Info).size(), 1);
        QVERIFY(
            notices.texts(NoticeKind::Info).at(0).startsWith(u"Impostazioni del server salvate"_s));

        searched(u"ZZVENTICINQUE"_s);
        QCOMPARE(m_view.shown.layout, ShopState::Layout::Working);
        QCOMPARE(depotConnections(), 1);
        QVERIFY(problems(notices).isEmpty());
    }

    // An operation that fails with an error nobody caught tells it through the view, drops both
    // connections and ends quietly; the next operation connects again.
    void failureDropsTheConnections() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        QTRY_COMPARE(centralConnections(), 1);
        QCOMPARE(depotConnections(), 1);
        m_view.searchFails = true;
        QVERIFY_THROWS_EXCEPTION(SilentAbort, Await(m_session->search(kCustomer)));
        QCOMPARE(notices.texts(NoticeKind::Error),
                 QStringList{AppErrorText(std::runtime_error("guasto"))});
        QCOMPARE(centralConnections(), 0);
        QCOMPARE(depotConnections(), 0);

        m_view.searchFails = false;
        searched(u"ZZVENTICINQUE"_s);
        QCOMPARE(m_view.shown.countText, u"N. 25 articoli selezionati"_s);
        QCOMPARE(depotConnections(), 1);
        QCOMPARE(notices.notices.size(), 1);
    }

    // The session tells and asks through its view alone; this program has no notice display to
    // fall back on. A flow's warning arrives there, and so does a question, whose answer the view
    // gives: No keeps the cart.
    void noticesAndQuestionsReachTheView() {
        RecordedNotices& notices = m_view.notices.cleared();
        searched(u"ZZVENTICINQUE"_s);
        Await(m_session->confirmCart(kCustomer));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{u"Il carrello è vuoto!"_s});
        putFirstArticleInTheCart();
        const qint64 inCart = cartRows(5001);
        QVERIFY(inCart > 0);
        notices.answers = {false};
        Await(m_session->cancelCart());
        QCOMPARE(notices.texts(NoticeKind::Question),
                 QStringList{u"Vuoi veramente annullare tutti gli ordini inseriti?"_s});
        QCOMPARE(notices.notices.size(), 2);
        QCOMPARE(cartRows(5001), inCart);
    }

    // Last: the program is closing from here on. A step that ended because the closing stopped
    // its wait (the update check of the start, an order) is followed by no search: no dialog, no
    // check of the credentials, no connection made while the program ends.
    void closingStartsNoSearch() {
        m_view.searchesAsked = 0;
        Waiting::BeginClosing();
        Await(m_session->confirm(kCustomer));
        QCOMPARE(m_view.searchesAsked, 0);
    }
};

QTEST_GUILESS_MAIN(tst_ShopSession)
#include "tst_shopsession.moc"
