#pragma once

#include "cart/OrderSubmission.h"
#include "catalogue/PageReadAhead.h"
#include "data/Databases.h"
#include "data/FtpClient.h"
#include "data/Notices.h"
#include "data/ServerSettings.h"
#include "data/Waiting.h"
#include "shop/AccountFlow.h"
#include "shop/ArticleTableModel.h"
#include "shop/CartFlow.h"
#include "shop/CatalogueFlow.h"
#include "shop/HistoryFlow.h"
#include "shop/Operations.h"
#include "shop/ShopCoordinator.h"
#include "shop/ShopValues.h"
#include "shop/ShopView.h"
#include "shop/UpdateFlow.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class TIni;

// Where a session finds and keeps its files.
struct ShopPlaces {
    // The settings file: where the servers are. It outlives the session.
    const TIni& settings;
    // The program's folder, with a trailing separator: the pictures arrive there.
    QString exeDir;
    // Where the installers of an update arrive, with a trailing separator.
    QString updateDir;
    // The file in which the orders' cart rows wait for their deletion.
    QString orderedCartPath;

    // The places of a session that keeps its files in `dir` (with a trailing separator), the
    // installers in its folder "Update".
    static ShopPlaces InFolder(const TIni& settings, const QString& dir,
                               const QString& orderedCartPath = OrderedCartFile::DefaultPath());
};

// One user's shop: the two connections and the FTP client, the servers of the settings file, the
// flows (the account, the catalogue, the cart, the history, the update), the page
// query and the review table with their fields, and the grid's model over them, whose edits come
// back as the session's commands. It offers what the user starts as single operations, run one at
// a time (Operations); each renders what came of it through the view and shows its notices.
class ShopSession : public ArticleEdits, private ShopCoordinator {
public:
    // Works with the files of `places`; a page read ahead is shown for `pageCopyLife` after its
    // statement was sent, and read again after that.
    explicit ShopSession(ShopPlaces places, std::chrono::milliseconds pageCopyLife = kPageCopyLife);
    ~ShopSession() override;
    ShopSession(const ShopSession&) = delete;
    ShopSession& operator=(const ShopSession&) = delete;

    // Who shows the session from now on, its waits included; none once it has gone. Every
    // operation needs one.
    void setView(ShopView* view) noexcept { m_view = view; }
    const ShopPlaces& places() const noexcept { return m_places; }

    ArticleTableModel& model() noexcept override { return *m_model; }
    // The brands of the depot, distinct and sorted as the user's language sorts, for the search
    // dialog's list.
    const QStringList& brands() const noexcept { return m_brands; }

    // The rows per page that the next page load takes.
    void setRowsPerPage(int rows) { m_catalogue.setRowsPerPage(rows); }

    // The start once the window shows: the servers of the settings file into the connections,
    // the brands, the cart rows an earlier order left. Settings
    // that say nothing usable of the servers, or servers that do not let the brands be read,
    // open the dialog of the servers first. False, after the notice that says what to put right,
    // when the servers cannot be reached from this system; they are read again at the next
    // search.
    QCoro::Task<bool> start();
    // Impostazioni server: the dialog of the servers. Once saved, the connections go and the
    // session is back at the sign-in, which connects to the servers saved.
    QCoro::Task<void> editServerSettings();
    // The start timer's sign-in with the stored credentials: the customer's check, the update
    // check, then the search.
    QCoro::Task<void> signInAtStart(Credentials credentials);
    // Conferma: the search, with the free-gift column for an agent.
    QCoro::Task<void> confirm(Credentials credentials);
    // A change of an ID box: the password belonged to the ID it replaced; signing in again.
    void credentialsChanged();

    // Ricerca: the credentials checked again, the search dialog, the count and the first page.
    QCoro::Task<void> search(Credentials credentials);
    // The page buttons. Like every operation that returns a task, each completes once its page
    // is shown, and does nothing while another such operation runs.
    QCoro::Task<void> firstPage();
    QCoro::Task<void> priorPage();
    QCoro::Task<void> nextPage();
    QCoro::Task<void> lastPage();
    // Enter in the rows per page: the page shown again at the rows per page of now, from the
    // page that holds its first article.
    QCoro::Task<void> showRowsPerPage();
    // A click on the grid's header, or its key: the pages sorted by `column` from the first page,
    // the other way round when they already were. The search dialog offers the same sort, and
    // the next search keeps it. Columns the server cannot sort change nothing, nor does anything
    // while the cart is reviewed or a barcode search is listed.
    QCoro::Task<void> sortBy(ArticleColumn column);

    // Preferiti: the credentials checked again as for a search, then the favourites of the
    // customer signed in (the one an agent works for), counted, paged and sorted as a search's
    // articles are. A server without favourites says so the first time and lists nothing.
    QCoro::Task<void> showFavourites(Credentials credentials);
    // Articoli abituali: the same for the articles the customer ordered most in the last twelve
    // months, the most ordered first until the user sorts them by a column. Without such orders
    // a notice says so and the page stays.
    QCoro::Task<void> showRegulars(Credentials credentials);
    // Ctrl+D in the grid: the article of `row` of the grid into the favourites of the customer
    // signed in, or out of them when it is there already.
    QCoro::Task<void> toggleFavourite(int row);

    // A click, Enter or Space on a grid cell: the picture of the row, or the quantity dialog of
    // its cart cell and the write of the quantity confirmed.
    QCoro::Task<void> cellClicked(ArticleColumn column, int row);
    // A quantity typed into the grid, handed over as its row or the grid is left; `typed.row` must
    // be the page's current row, showing article `typed.idArtDep`, or nothing happens. The rules
    // check it (a refused one is warned about and ends the operation with SilentAbort, the row
    // keeping what was typed); the cart takes it as CartEntry::WriteQuantity writes it (the
    // stored quantity read, then an update when it differs, or the insert of a typed quantity),
    // the row shows it and the cart panel follows. True once it is in the cart; false, with
    // nothing done, while another operation runs.
    QCoro::Task<bool> storeTypedQuantity(TypedQuantity typed) override;
    // The change of review row `row`, the current one, handed over as its row is left or its free
    // gift ticked: a quantity the rules refuse is warned about and ends the operation with
    // SilentAbort; otherwise the row takes the price of its quantity, read from the server, and
    // the totals and the cart panel follow. True once the order has it.
    QCoro::Task<bool> keepReviewRow(int row) override;
    bool operating() const noexcept override { return m_operations.running(); }
    // The cart-confirm button: the first press lists the cart for review, the second sends it as
    // an order and searches again with `credentials`.
    QCoro::Task<void> confirmCart(Credentials credentials);
    // The cart-cancel button: empties the cart after asking.
    QCoro::Task<void> cancelCart();
    // Enter in the quick order's box: the article that `code` names (barcode, catalogue code or
    // ID Dep.), the quantity dialog with one more minimum purchase quantity than the cart holds,
    // and the quantity confirmed into the cart with the rules and the write of the cart cell. A
    // review ends first, as a search ends it. No credentials are checked, as none are for a page
    // or a cart write, unless no search has taken a customer yet: then they are checked as a
    // search checks them. The box is emptied once the article is in the cart; a code that names
    // no article, or more than one, is warned about and stays, as it does when the dialog is
    // cancelled or the rules refuse the quantity.
    QCoro::Task<void> quickOrder(Credentials credentials, QString code);
    // Carrello: the cart panel shown or hidden. Shown, it lists the cart at once and after every
    // change of it; hidden, the cart is not read for it.
    QCoro::Task<void> showCartPanel(bool shown);
    // The cart panel's button on a cart row whose article the server no longer has: the row
    // taken out of the cart (its quantity 0), and the panel follows.
    QCoro::Task<void> takeOutUnavailable(qint64 idArtDep);

    // The history window's operations (HistoryFlow): Storico ordini opens it, the credentials
    // checked again as for a search (false when they were refused); then its page buttons, a
    // document's rows, Ordina di nuovo and Metti nel carrello, and Conferma d'ordine of a document
    // of its page or of the order sent last in this session. The history window runs them one at
    // a time, and each completes with the page, the rows or the outcome of nothing done while
    // another operation runs.
    using HistoryMove = ::HistoryMove;
    QCoro::Task<bool> openHistory(Credentials credentials,
                                  int documentsPerPage = OrderHistory::kDocumentsPerPage);
    const OrderHistoryPage& historyPage() const noexcept { return m_history.page(); }
    QCoro::Task<OrderHistoryPage> moveHistory(HistoryMove move);
    QCoro::Task<QList<PastOrderRow>> historyRows(qint64 documentId);
    QCoro::Task<ReorderOutcome> reorder(qint64 documentId);
    QCoro::Task<ReorderOutcome> reorderRows(qint64 documentId, QList<qint64> rowIds);
    QCoro::Task<std::optional<OrderConfirmation>> confirmationOf(qint64 documentId);
    QCoro::Task<std::optional<OrderConfirmation>> lastOrderConfirmation();

    // The program's update, with the installer a download left to start once the program's window
    // has closed.
    const UpdateFlow& update() const noexcept { return m_update; }

    // Who is signed in, and what the close stores of it for the next start.
    const AccountFlow& account() const noexcept { return m_account; }

    // The window closes: the connections go.
    void close() noexcept;

private:
    // Tells `failure` as an error, then drops the connections; the next statement connects again.
    void failed(const std::exception_ptr& failure) noexcept;

    // What the flows ask of the session.
    ShopView& view() const override;
    NoticeSink& notices() override;
    QCoro::Task<bool> signInCheck(Credentials credentials) override;
    QCoro::Task<void> leaveCartListing() override;
    QCoro::Task<void> beforeCartWrite() override;
    QCoro::Task<void> cartWritten() override;
    bool askingSearch(bool asking) override;
    ShopState& state() override { return m_state; }
    void render(ShopState::Parts changed) override;
    void orderSent(qint64 documentId) override;
    QCoro::Task<void> lookUpCartOwnerForListing() override;

    bool applyServerSettings(const TIni& settings);
    QCoro::Task<void> loadBrands();
    QCoro::Task<bool> beforeCheck() override;
    // The depot's verdict on `credentials` (AccountFlow::check); a check that fails or is stopped
    // signs out.
    QCoro::Task<SignIn::Outcome> check(const Credentials& credentials);
    // The account that `outcome` lets in, with its caption and cart panel; false, after the
    // warning and the sign-in layout, when it was refused.
    QCoro::Task<bool> takeOutcome(const Credentials& credentials, SignIn::Outcome outcome);
    QCoro::Task<bool> signInWhileAsking(Credentials credentials) override;
    void showSignInLayout();
    // Nobody is signed in: the sign-in layout, an empty grid, the caption the window started
    // with.
    void signOut();
    void showWorkingLayout() override;
    void disconnectFtp() noexcept;

    // The port the session gives its flows and connections: what they tell goes to the view of
    // the moment, to the log while there is none.
    class ViewNotices : public NoticeSink {
    public:
        explicit ViewNotices(const ShopSession& session) : m_session(session) {}
        QCoro::Task<bool> notify(NoticeKind kind, QString text) override;
        void copyForUser(const QString& text) override;
        // While the search dialog is open, the first notice closes it before it shows.
        void askingSearch(bool asking) noexcept {
            m_asking = asking;
            m_closedSearch = false;
        }
        // A notice closed the search dialog since askingSearch(true).
        bool closedSearch() const noexcept { return m_closedSearch; }

    private:
        NoticeSink& sink() const;
        const ShopSession& m_session;
        bool m_asking = false;
        bool m_closedSearch = false;
    };

    // Tells the view of the moment about the waits of the session that last: the connections and
    // the flows keep this one, while the view may go before their waits end.
    class WaitsShown final : public Waiting::Observer {
    public:
        explicit WaitsShown(const ShopSession& session) : m_session(session) {}
        void longWaitBegins(bool stoppable) override;
        void longWaitEnds() override;
        // While the search dialog is open the waits that last are kept from the view, so that no
        // wait window shows over the dialog; once it has closed, those still running show.
        void holdBack(bool held);

    private:
        const ShopSession& m_session;
        bool m_holding = false;
        // Whether each wait kept from the view may be stopped.
        QList<bool> m_held;
    };

    ShopPlaces m_places;
    ShopView* m_view = nullptr;
    WaitsShown m_waitsShown{*this};
    ViewNotices m_notices{*this};
    Operations m_operations{[this](const std::exception_ptr& failure) { failed(failure); }};
    ShopState m_state;
    ServerSettings m_servers;
    bool m_serversApplied = false;
    QStringList m_brands;
    bool m_brandsRead = false;

    Databases m_db;
    FtpClient m_ftp;
    AccountFlow m_account{m_notices, m_db};
    UpdateFlow m_update{*this, m_ftp, m_servers, m_places.updateDir};
    CartFlow m_cart{*this, m_notices, m_db, m_account, m_catalogue, m_places.orderedCartPath};
    HistoryFlow m_history{*this, m_db, m_account, m_cart.entry()};
    // Shows the data sets above, and goes before them.
    std::unique_ptr<ArticleTableModel> m_model;
    CatalogueFlow m_catalogue;
};
