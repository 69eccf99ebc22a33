#include "shop/ShopSession.h"

#include "cart/MoneyText.h"
#include "catalogue/ArticleFields.h"
#include "data/DbErrors.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/ProgramValues.h"
#include "data/SqlLiterals.h"
#include "data/Statements.h"
#include "data/TIni.h"
#include "data/UserLocale.h"
#include "data/Waiting.h"
#include "shop/ProgramUpdate.h"
#include "shop/QuickOrder.h"

#include <QCollator>
#include <QDateTime>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kCheckingCredentials = u"Verifica delle credenziali"_s;
const QString kReadingBrands = u"Lettura dell'elenco delle marche"_s;
const QString kSendingOrder = u"Invio dell'ordine in corso"_s;
const QString kFindingArticle = u"Ricerca dell'articolo"_s;
const QString kCartEmpty = u"Il carrello è vuoto!"_s;

// True when `page` lists article `idArtDep`.
bool listsArticle(const DataSet& page, qint64 idArtDep) {
    const qsizetype column = page.fieldIndex(u"IDARTDEP"_s);
    if (!page.isOpen() || column < 0)
        return false;
    for (qsizetype row = 0; row < page.recordCount(); ++row) {
        if (page.row(row).at(column).toLongLong() == idArtDep)
            return true;
    }
    return false;
}

// The grid's model over the page query, configured here once (the fields, the calculated field,
// the blobs left on the server), and over the review table, whose fields are the review's own.
// What the grid's edits change comes back as `edits`.
std::unique_ptr<ArticleTableModel> GridModel(NoticeSink& notices, Databases& db,
                                             ArticleEdits& edits) {
    ConfigurePageQuery(db.QArtGen);
    return std::make_unique<ArticleTableModel>(notices, db.QArtGen, db.MDArtGen, edits);
}

} // namespace

ShopPlaces ShopPlaces::InFolder(const TIni& settings, const QString& dir,
                                const QString& orderedCartPath) {
    return {settings, dir, ProgramUpdate::Folder(dir), orderedCartPath};
}

ShopSession::ShopSession(ShopPlaces places, std::chrono::milliseconds pageCopyLife)
    : m_places(std::move(places)), m_order(m_notices, m_db, m_places.orderedCartPath),
      m_model(GridModel(m_notices, m_db, *this)),
      m_catalogue(*this, m_state, m_waitsShown, m_db, m_account, m_history, *m_model, m_ftp,
                  m_servers, m_places.exeDir, pageCopyLife) {
    // Every wait of the session is shown by its view: those of the two connections and the FTP
    // client, and the pauses of the flows that work on the connections. What the statement
    // functions tell goes to the view too.
    m_db.setWaitObserver(&m_waitsShown);
    m_ftp.setWaitObserver(&m_waitsShown);
    m_db.tellThrough(m_notices);
}

ShopSession::~ShopSession() {
    m_model.reset();
}

void ShopSession::WaitsShown::longWaitBegins(bool stoppable) {
    if (m_holding) {
        m_held << stoppable;
        return;
    }
    if (m_session.m_view)
        m_session.m_view->longWaitBegins(stoppable);
}

void ShopSession::WaitsShown::longWaitEnds() {
    if (!m_held.isEmpty()) {
        m_held.removeLast();
        return;
    }
    if (m_session.m_view)
        m_session.m_view->longWaitEnds();
}

void ShopSession::WaitsShown::holdBack(bool held) {
    m_holding = held;
    if (held)
        return;
    for (const bool stoppable : std::exchange(m_held, {})) {
        if (m_session.m_view)
            m_session.m_view->longWaitBegins(stoppable);
    }
}

NoticeSink& ShopSession::ViewNotices::sink() const {
    if (m_session.m_view)
        return *m_session.m_view;
    return LogNotices();
}

QCoro::Task<bool> ShopSession::ViewNotices::notify(NoticeKind kind, QString text) {
    if (m_asking) {
        m_asking = false;
        m_closedSearch = true;
        if (m_session.m_view)
            m_session.m_view->closeSearch();
    }
    const bool yes = co_await sink().notify(kind, text);
    co_return yes;
}

void ShopSession::ViewNotices::copyForUser(const QString& text) {
    sink().copyForUser(text);
}

NoticeSink& ShopSession::notices() {
    return m_notices;
}

ShopView& ShopSession::view() const {
    if (!m_view)
        throw std::logic_error("the shop session has nobody to show it");
    return *m_view;
}

void ShopSession::render(ShopState::Parts changed) {
    view().render(m_state, changed);
}

QCoro::Task<bool> ShopSession::start() {
    return m_operations.run(false, [this]() -> QCoro::Task<bool> {
        const TIni& settings = m_places.settings;
        // Nobody has said yet where the servers are: the user is asked first, and the notice of
        // what is missing follows only when the dialog is left without saving.
        const bool serversSet = ServerSettings::read(settings).setupProblem(settings).isEmpty();
        if (!serversSet)
            co_await view().askServerSettings();
        if (!applyServerSettings(settings))
            co_return false;
        std::exception_ptr noServerLetIn;
        try {
            co_await loadBrands();
        } catch (const StoppedByUser&) {
            throw;
        } catch (const SilentAbort&) {
            // The first contact found no server that let the program in: once the failure has been
            // told, the settings may be put right at once. A program that is closing asks nothing.
            if (Waiting::Closing() || m_db.DbDep.connected())
                throw;
            noServerLetIn = std::current_exception();
        }
        if (noServerLetIn) {
            const bool saved = co_await view().askServerSettings();
            if (!saved)
                std::rethrow_exception(noServerLetIn);
            m_db.closeAll();
            if (!applyServerSettings(settings))
                co_return false;
            co_await loadBrands();
        }
        co_await m_order.ClearOrderedCartAtStart();
        co_return true;
    });
}

QCoro::Task<void> ShopSession::editServerSettings() {
    return m_operations.run([this]() -> QCoro::Task<void> {
        const bool saved = co_await view().askServerSettings();
        if (!saved)
            co_return;
        // What was read from the servers before belongs to them: the review and the connections go,
        // and the next sign-in connects to the servers saved and reads their brands.
        endReview();
        m_catalogue.serversLeft();
        m_db.closeAll();
        disconnectFtp();
        m_serversApplied = false;
        m_state.title = ShopState::Title::Listing;
        render(ShopState::TitlePart);
        showSignInLayout();
        co_await TellInfo(
            m_notices,
            u"Impostazioni del server salvate: valgono dal prossimo accesso con \"Conferma\"."_s);
    });
}

bool ShopSession::applyServerSettings(const TIni& settings) {
    // Where the servers are is a deployment setting of the settings file. Settings that cannot
    // reach them are explained before any statement, and read again at the next sign-in, so that
    // the file can be put right while the program runs.
    const ServerSettings servers = ServerSettings::read(settings);
    if (const QString problem = servers.setupProblem(settings); !problem.isEmpty()) {
        m_serversApplied = false;
        ShowWarning(m_notices, problem);
        return false;
    }
    m_servers = servers;
    m_db.setCentralParams(m_servers.centralParams());
    m_db.DbDep.setParams(m_servers.depotParams());
    m_servers.configureFtp(m_ftp);
    m_catalogue.serversApplied();
    m_serversApplied = true;
    return true;
}

QCoro::Task<void> ShopSession::loadBrands() {
    const WaitScope wait(view(), kReadingBrands);
    m_brands.clear();
    m_brandsRead = false;
    DepotQuery& brands = m_db.QDep;
    co_await OpenQueryAsync(brands, u"SELECT DISTINCT Marca FROM Articoli ORDER BY 1"_s);
    for (brands.first(); !brands.eof(); brands.next()) {
        const QString brand = brands.asString(u"Marca"_s).trimmed().toUpper();
        if (!m_brands.contains(brand))
            m_brands.append(brand);
    }
    // As the user's language sorts: É among the E.
    const QCollator collator(UserLocale());
    std::sort(m_brands.begin(), m_brands.end(), collator);
    m_brandsRead = true;
}

QCoro::Task<void> ShopSession::signInAtStart(Credentials credentials) {
    return m_operations.run([this, credentials]() -> QCoro::Task<void> {
        bool accepted = false;
        {
            const WaitScope wait(view(), kCheckingCredentials);
            accepted = co_await m_account.checkStoredCustomer(credentials);
        }
        if (accepted) {
            m_state.layout = ShopState::Layout::Working;
            render(ShopState::LayoutPart);
        }
        // A download the user stopped ends here: no search starts. A check that failed or was
        // stopped has said so, and the search follows.
        co_await m_update.check();
        co_await m_catalogue.search(credentials);
    });
}

QCoro::Task<void> ShopSession::confirm(Credentials credentials) {
    return m_operations.run([this, credentials]() -> QCoro::Task<void> {
        showWorkingLayout();
        co_await m_catalogue.search(credentials);
        m_state.freeGiftShown = m_account.account() && m_account.account()->freeGifts();
        render(ShopState::FreeGiftPart);
    });
}

void ShopSession::credentialsChanged() {
    // The password belonged to the ID it replaced: whoever signed in with it has signed out.
    m_account.credentialsChanged();
    m_catalogue.forgetPages();
    showSignInLayout();
}

QCoro::Task<bool> ShopSession::signInCheck(Credentials credentials) {
    const bool ready = co_await beforeCheck();
    if (!ready)
        co_return false;
    SignIn::Outcome outcome;
    {
        const WaitScope wait(view(), kCheckingCredentials);
        outcome = co_await check(credentials);
    }
    const bool accepted = co_await takeOutcome(credentials, std::move(outcome));
    co_return accepted;
}

QCoro::Task<bool> ShopSession::beforeCheck() {
    // The pages read for whoever was signed in show their prices and their cart.
    m_catalogue.forgetPages();
    if (!m_serversApplied && !applyServerSettings(m_places.settings)) {
        showSignInLayout();
        co_return false;
    }
    // The brands a start did not read, the depot out of reach or the wait stopped, are read now:
    // the search dialog lists them.
    if (!m_brandsRead)
        co_await loadBrands();
    endReview();
    m_state.title = ShopState::Title::Listing;
    render(ShopState::TitlePart);

    co_await keepTypedQuantity();
    co_return true;
}

QCoro::Task<SignIn::Outcome> ShopSession::check(const Credentials& credentials) {
    try {
        SignIn::Outcome outcome = co_await m_account.check(credentials);
        co_return outcome;
    } catch (...) {
        // A check stopped or failed proves nothing: nobody is signed in until one succeeds.
        signOut();
        throw;
    }
}

QCoro::Task<bool> ShopSession::takeOutcome(const Credentials& credentials,
                                           SignIn::Outcome outcome) {
    if (outcome.emptyCustomerBox || outcome.emptyAgentBox)
        view().emptyIdBoxes(outcome.emptyCustomerBox, outcome.emptyAgentBox);

    if (!m_account.take(credentials, std::move(outcome.account))) {
        // Nothing of whoever was signed in before stays behind the warning, nor is stored for
        // the next start.
        signOut();
        co_await TellWarning(m_notices, outcome.warning);
        view().focusCustomer();
        co_return false;
    }
    m_state.caption = m_account.account()->caption();
    render(ShopState::CaptionPart);
    co_await refreshCartSummary();
    co_return true;
}

QCoro::Task<bool> ShopSession::signInWhileAsking(Credentials credentials) {
    SignIn::Outcome outcome = co_await check(credentials);
    const bool accepted = co_await takeOutcome(credentials, std::move(outcome));
    co_return accepted;
}

bool ShopSession::askingSearch(bool asking) {
    const bool closedByNotice = m_notices.closedSearch();
    m_notices.askingSearch(asking);
    m_waitsShown.holdBack(asking);
    return closedByNotice;
}

QCoro::Task<void> ShopSession::lookUpCartOwnerForListing() {
    std::exception_ptr ownerFailure;
    QCoro::Task<void> unavailable = readUnavailable();
    QCoro::Task<void> owner = Settle(m_account.lookUpCartOwner(), ownerFailure);
    co_await std::move(owner);
    co_await std::move(unavailable);
    if (ownerFailure)
        std::rethrow_exception(ownerFailure);
}

QCoro::Task<void> ShopSession::readUnavailable() {
    m_unavailable = {};
    std::exception_ptr connectFailure;
    co_await Settle(m_db.DbTraviloSide.connectAsync(), connectFailure);
    if (connectFailure)
        co_return;
    CentralQuery gone(m_db.DbTraviloSide);
    gone.SQL = UnavailableLinesStatement(m_account.customer());
    co_await Settle(gone.OpenAsync(), m_unavailable.failure);
    if (!m_unavailable.failure)
        m_unavailable.lines = UnavailableLines(gone);
}

void ShopSession::signOut() {
    m_account.signOut();
    m_catalogue.signOut();
    m_db.QArtGen.close();
    m_state.totalShown = false;
    m_state.caption = kApplicationTitle + u" - "_s + CaptionVersionText();
    m_state.cartSummary = CartSummary();
    m_state.cartSummaryOfReview = false;
    render(ShopState::TotalPart | ShopState::CaptionPart | ShopState::CartPart);
    showSignInLayout();
}

void ShopSession::showSignInLayout() {
    m_state.layout = ShopState::Layout::SignIn;
    m_state.countsShown = false;
    render(ShopState::LayoutPart | ShopState::CountsPart);
}

void ShopSession::showWorkingLayout() {
    m_state.layout = ShopState::Layout::Working;
    m_state.countsShown = true;
    render(ShopState::LayoutPart | ShopState::CountsPart);
}

QCoro::Task<void> ShopSession::search(Credentials credentials) {
    return m_operations.run([this, credentials] { return m_catalogue.search(credentials); });
}

QCoro::Task<void> ShopSession::showFavourites(Credentials credentials) {
    return m_operations.run(
        [this, credentials] { return m_catalogue.showFavourites(credentials); });
}

QCoro::Task<void> ShopSession::showRegulars(Credentials credentials) {
    return m_operations.run([this, credentials] { return m_catalogue.showRegulars(credentials); });
}

QCoro::Task<void> ShopSession::toggleFavourite(int row) {
    return m_operations.run([this, row] { return m_catalogue.toggleFavourite(row); });
}

QCoro::Task<void> ShopSession::sortBy(ArticleColumn column) {
    return m_operations.run([this, column] { return m_catalogue.sortBy(column); });
}

QCoro::Task<void> ShopSession::firstPage() {
    return m_operations.run([this] { return m_catalogue.firstPage(); });
}

QCoro::Task<void> ShopSession::priorPage() {
    return m_operations.run([this] { return m_catalogue.priorPage(); });
}

QCoro::Task<void> ShopSession::nextPage() {
    return m_operations.run([this] { return m_catalogue.nextPage(); });
}

QCoro::Task<void> ShopSession::lastPage() {
    return m_operations.run([this] { return m_catalogue.lastPage(); });
}

QCoro::Task<void> ShopSession::showRowsPerPage() {
    return m_operations.run([this] { return m_catalogue.showRowsPerPage(); });
}

QCoro::Task<void> ShopSession::leaveCartListing() {
    return m_catalogue.leaveCartListing();
}

QCoro::Task<QList<CartSummaryLine>>
ShopSession::offerTakingOutUnavailable(QList<CartSummaryLine> lines) {
    if (lines.isEmpty())
        co_return lines;
    const QString question = UnavailableLinesQuestion(lines);
    const bool takeOut = co_await AskYesNo(m_notices, question);
    if (!takeOut)
        co_return lines;
    for (const CartSummaryLine& line : lines)
        co_await m_cart.TakeOut(m_account.cartOwner(), line.idArtDep);
    co_return QList<CartSummaryLine>();
}

QCoro::Task<bool> ShopSession::beginReview(QList<CartSummaryLine> unavailable) {
    // Rows the listing cannot show, since it lists the catalogue's articles, are told rather
    // than left out in silence.
    unavailable = co_await offerTakingOutUnavailable(std::move(unavailable));
    if (!m_review.Begin(m_db.QArtGen)) {
        co_await TellWarning(m_notices, kCartEmpty);
        co_return false;
    }
    m_review.SetUnavailable(std::move(unavailable));
    m_model->showReviewTable(m_account.agent() != 0);
    // What the review shows is the order alone: its rows and the total of what the second press
    // writes, not the pages and the article count of the last search.
    m_catalogue.showPageButtons();
    m_state.countsShown = false;
    render(ShopState::CountsPart);
    showReviewTotals();
    co_await refreshCartSummary();
    co_return true;
}

void ShopSession::showReviewTotals() {
    // The figures of what the second press writes, as its document will hold them.
    const CartSummary summary = m_review.Summary();
    m_state.totalText = TotalLabelText(summary.total);
    m_state.taxableText = TaxableText(summary.taxable);
    m_state.vatText = VatText(summary.vat);
    render(ShopState::TotalPart);
}

QCoro::Task<void> ShopSession::showCartPanel(bool shown) {
    return m_operations.run([this, shown]() -> QCoro::Task<void> {
        m_cartPanelShown = shown;
        co_await refreshCartSummary();
    });
}

QCoro::Task<void> ShopSession::takeOutUnavailable(qint64 idArtDep) {
    return m_operations.run([this, idArtDep]() -> QCoro::Task<void> {
        if (m_account.customer() == 0)
            co_return;
        co_await m_account.lookUpCartOwner();
        co_await m_cart.TakeOut(m_account.cartOwner(), idArtDep);
        m_review.TakenOut(idArtDep);
        co_await refreshCartSummary();
    });
}

QCoro::Task<void> ShopSession::refreshCartSummary() {
    if (!m_cartPanelShown)
        co_return;
    const bool ofReview = m_model->reviewMode();
    CartSummary summary;
    if (ofReview)
        summary = m_review.Summary();
    else if (m_account.customer() != 0)
        summary = co_await ReadCartSummary(m_db.QSrv, m_account.customer());
    m_state.cartSummaryOfReview = ofReview;
    m_state.cartSummary = summary;
    render(ShopState::CartPart);
}

void ShopSession::endReview() {
    const bool wasReviewing = m_model->reviewMode();
    m_review.End();
    m_model->showPageQuery();
    m_catalogue.showPageButtons();
    if (!wasReviewing)
        return;
    // The review's figures go with it: the status bar tells of what the grid shows again.
    m_catalogue.showListingTotal();
    if (m_state.layout == ShopState::Layout::Working) {
        m_state.countsShown = true;
        render(ShopState::CountsPart);
    }
}

QCoro::Task<void> ShopSession::cellClicked(ArticleColumn column, int row) {
    return m_operations.run([this, column, row]() -> QCoro::Task<void> {
        if (column == ArticleColumn::Immagine)
            co_await m_catalogue.showPicture(row);
        else if (column == ArticleColumn::Carrello)
            co_await cartCellClick(row);
    });
}

QCoro::Task<void> ShopSession::cartCellClick(int row) {
    // A row whose typed quantity the rules refused keeps the grid's data on it: the click then
    // belongs to no row the dialog could change.
    if (m_model->currentRow() != row)
        co_return;
    // While the cart is reviewed the dialog changes the clicked row of the order, not the cart.
    if (m_model->reviewMode()) {
        qint32 quantity = m_review.QuantityAt(row);
        const bool confirmed = co_await view().askQuantity(quantity);
        if (!confirmed)
            co_return;
        const bool changed = co_await m_review.SetQuantity(row, quantity, m_account.customer());
        if (changed)
            co_await reviewChanged();
        co_return;
    }
    // A customer whose cart is off learns it before typing a quantity.
    co_await m_account.ownCart();
    qint32 quantity = CartEntry::ShownQuantity(m_db.QArtGen);
    const bool confirmed = co_await view().askQuantity(quantity);
    if (!confirmed)
        co_return;
    m_catalogue.forgetArticle(m_db.QArtGen.asInteger(u"IDARTDEP"_s));
    bool written = false;
    bool gone = false;
    try {
        written = co_await m_cart.SetQuantity(m_account.cartOwner(), m_db.QArtGen, quantity);
    } catch (const ArticleGone&) {
        gone = true;
    }
    if (gone)
        co_await m_catalogue.pageOutOfDate();
    if (written)
        co_await refreshCartSummary();
}

QCoro::Task<bool> ShopSession::storeTypedQuantity(TypedQuantity typed) {
    return m_operations.run(false, [this, typed]() -> QCoro::Task<bool> {
        DataSet& page = m_db.QArtGen;
        // A page replaced since the quantity was typed has another row there, or none.
        if (!page.isOpen() || page.eof() || page.recNo() != typed.row ||
            page.asInteger(u"IDARTDEP"_s) != typed.idArtDep)
            co_return false;
        page.edit();
        page.setValue(u"QUANTITA"_s, typed.quantity);
        co_await keepTypedQuantity();
        co_return true;
    });
}

QCoro::Task<void> ShopSession::keepTypedQuantity() {
    DataSet& page = m_db.QArtGen;
    const bool changed =
        (page.state() == DataSetState::Edit || page.state() == DataSetState::Insert) &&
        page.modified();
    if (!changed) {
        page.checkBrowseMode();
        co_return;
    }
    m_catalogue.forgetArticle(page.asInteger(u"IDARTDEP"_s));
    try {
        co_await m_account.ownCart();
    } catch (const CartOff&) {
        // The quantity can go into no cart: the row shows the one stored again, so that the
        // operations that keep a typed quantity first are not stopped by it again.
        page.cancel();
        throw;
    }
    bool gone = false;
    try {
        co_await m_cart.StoreTypedQuantity(m_account.cartOwner(), page);
    } catch (const ArticleGone&) {
        gone = true;
    }
    if (gone)
        co_await m_catalogue.pageOutOfDate();
    co_await refreshCartSummary();
}

QCoro::Task<bool> ShopSession::keepReviewRow(int row) {
    return m_operations.run(false, [this, row]() -> QCoro::Task<bool> {
        if (!m_model->reviewMode() || m_db.MDArtGen.recNo() != row)
            co_return false;
        co_return co_await keepReviewChange();
    });
}

QCoro::Task<bool> ShopSession::keepReviewChange() {
    const bool kept = co_await m_review.KeepRow(m_account.customer());
    if (kept)
        co_await reviewChanged();
    co_return kept;
}

QCoro::Task<void> ShopSession::reviewChanged() {
    showReviewTotals();
    co_await refreshCartSummary();
}

QCoro::Task<void> ShopSession::confirmCart(Credentials credentials) {
    return m_operations.run([this, credentials]() -> QCoro::Task<void> {
        if (m_order.Busy())
            co_return;
        co_await keepTypedQuantity();
        co_await keepReviewChange();
        if (m_model->reviewMode())
            co_await submitOrder(credentials);
        else
            co_await reviewCart();
    });
}

QCoro::Task<void> ShopSession::reviewCart(bool explain) {
    co_await m_order.ClearOrderedCart();
    co_await m_catalogue.listCart();
    if (m_unavailable.failure) {
        const QString statement = UnavailableLinesStatement(m_account.customer());
        co_await ReportFailedQuery(m_notices, m_unavailable.failure, statement);
    }
    const bool begun = co_await beginReview(m_unavailable.lines);
    if (!begun) {
        // Also after an order that found its cart emptied by another session.
        m_state.title = ShopState::Title::Listing;
        render(ShopState::TitlePart);
        co_await m_catalogue.showSearchPage();
        // The cart may have been emptied elsewhere since the panel last read it.
        co_await refreshCartSummary();
        co_return;
    }
    // The document of the last order belongs to the listing it was sent from: it does not stay
    // over the review's title, nor over the title of the order that follows.
    m_state.orderText.clear();
    m_state.title = ShopState::Title::CartReview;
    render(ShopState::TitlePart | ShopState::OrderPart);
    if (!explain)
        co_return;
    co_await TellInfo(
        m_notices,
        u"Controlla l'ordine inserito quindi clicca nuovamente sul tasto \"Conferma\" per "
        u"inviare l'Ordine oppure sul tasto \"Ricerca\" per continuare lo scopping"_s);
}

QCoro::Task<void> ShopSession::submitOrder(const Credentials& credentials) {
    // Held to the end, so that a press let through while the order waits for its servers sends
    // nothing.
    const OrderSubmission::Run run = m_order.Begin();
    if (!run)
        co_return;
    m_state.title = ShopState::Title::SendingOrder;
    render(ShopState::TitlePart);

    QDate delivery = OrderSubmission::ProposedDeliveryDate(QDateTime::currentDateTime());
    const bool dated = co_await view().askDeliveryDate(delivery);
    if (!dated)
        co_return;
    const OrderCustomer ordering{m_account.customer(), m_account.agent(), m_account.cartOwner()};
    SubmittedOrder sent;
    {
        // On the screen from the first statement to the last, through the pauses and the new
        // tries of a submission that lost the race for the document number.
        const WaitScope wait(view(), kSendingOrder);
        sent = co_await m_order.Submit(run, m_review, ordering, delivery);
    }
    if (sent.cartChanged) {
        // The cart as it is now, for the user to check again before sending.
        endReview();
        co_await reviewCart(false);
        co_return;
    }
    m_state.orderText = OrderSentText(sent);
    m_history.orderSent(sent.documentId);
    m_state.confirmationReady = true;
    render(ShopState::OrderPart);

    // The order is sent: back to searching, on the search page without the cart's quantities
    // and total, whether or not the user searches again.
    try {
        endReview();
        co_await m_catalogue.showSearchPage();
        co_await m_catalogue.search(credentials);
    } catch (...) {
        m_db.closeAll();
        throw;
    }
}

QCoro::Task<void> ShopSession::cancelCart() {
    return m_operations.run([this]() -> QCoro::Task<void> {
        m_catalogue.forgetPages();
        // A failure has been shown where it happened, or passes on; either way both connections go.
        try {
            const std::function<QCoro::Task<qint64>()> owner = [this]() -> QCoro::Task<qint64> {
                // Read now: before the first page it is not known, and the one a page left may be
                // that of whoever was signed in before.
                co_await m_account.lookUpCartOwner();
                co_return m_account.cartOwner();
            };
            const CartReview::Cancelled cancelled = co_await m_review.CancelCart(m_db.QSrv, owner);
            if (cancelled == CartReview::Cancelled::No)
                co_return;
            if (cancelled == CartReview::Cancelled::Review) {
                endReview();
                m_state.title = ShopState::Title::Listing;
                render(ShopState::TitlePart);
            }
            co_await m_catalogue.showSearchPage();
            co_await refreshCartSummary();
        } catch (const SilentAbort&) {
            m_db.closeAll();
        } catch (...) {
            m_db.closeAll();
            throw;
        }
    });
}

QCoro::Task<void> ShopSession::quickOrder(Credentials credentials, QString code) {
    return m_operations.run([this, credentials, code]() -> QCoro::Task<void> {
        m_state.quickOrderCode = code;
        // The box shows what came of the code also when the order failed.
        std::exception_ptr failure;
        try {
            const bool ordered = co_await orderByCode(credentials, TrimControl(code).toString());
            if (ordered)
                m_state.quickOrderCode.clear();
        } catch (...) {
            failure = std::current_exception();
        }
        render(ShopState::QuickOrderPart);
        if (failure)
            std::rethrow_exception(failure);
    });
}

QCoro::Task<bool> ShopSession::orderByCode(Credentials credentials, QString code) {
    if (code.isEmpty())
        co_return false;
    if (m_account.customer() == 0) {
        const bool signedIn = co_await signInCheck(credentials);
        if (!signedIn)
            co_return false;
    }
    // A quantity typed in the grid and not yet stored goes first, as before any other cart write.
    co_await keepTypedQuantity();
    // The cart changes under the review: the review ends, and the grid goes back to the search
    // page it came from, as with a search.
    if (m_model->reviewMode()) {
        endReview();
        m_state.title = ShopState::Title::Listing;
        render(ShopState::TitlePart);
    }
    co_await m_catalogue.leaveCartListing();
    // Cart rows an earlier order took must be gone before the quantity in the cart is read.
    co_await m_order.ClearOrderedCart();
    m_catalogue.forgetPages();
    ArticleLookup::Outcome outcome = ArticleLookup::Outcome::NotFound;
    {
        const WaitScope wait(view(), kFindingArticle);
        co_await m_account.lookUpCartOwner();
        outcome = co_await m_lookup.Find(code, m_account.cartOwner(), m_account.customer());
    }
    if (outcome != ArticleLookup::Outcome::Found) {
        const QString warning = outcome == ArticleLookup::Outcome::NotFound
                                    ? ArticleNotFoundText(code)
                                    : SeveralArticlesText(code);
        co_await TellWarning(m_notices, warning);
        co_return false;
    }
    co_await m_account.ownCart();
    DataSet& article = m_lookup.Article();
    qint32 quantity = ProposedQuantity(article);
    const QString question = QuickOrderQuestion(article);
    const bool confirmed = co_await view().askArticleQuantity(question, quantity);
    if (!confirmed)
        co_return false;
    const bool written = co_await m_cart.SetQuantity(m_account.cartOwner(), article, quantity);
    if (written)
        co_await cartChanged(article.asInteger(u"IDARTDEP"_s));
    co_return true;
}

QCoro::Task<void> ShopSession::beforeCartWrite() {
    // A quantity typed and not yet stored goes first, as before any other cart write; cart rows
    // an earlier order took must be gone before rows of the same articles go in again.
    co_await keepTypedQuantity();
    co_await m_order.ClearOrderedCart();
    m_catalogue.forgetPages();
}

QCoro::Task<void> ShopSession::cartWritten() {
    co_await m_catalogue.loadPage();
    co_await refreshCartSummary();
}

QCoro::Task<void> ShopSession::cartChanged(qint64 idArtDep) {
    // The page shows the article's new quantity, and its price for it, where it lists it; a
    // page that does not list it has nothing to change.
    if (listsArticle(m_db.QArtGen, idArtDep))
        co_await m_catalogue.loadPage();
    co_await refreshCartSummary();
}

QCoro::Task<bool> ShopSession::openHistory(Credentials credentials, int documentsPerPage) {
    return m_operations.run(false, [this, credentials, documentsPerPage] {
        return m_history.open(credentials, documentsPerPage);
    });
}

QCoro::Task<ReorderOutcome> ShopSession::reorder(qint64 documentId) {
    return m_operations.run(ReorderOutcome{},
                            [this, documentId] { return m_history.reorder(documentId); });
}

QCoro::Task<ReorderOutcome> ShopSession::reorderRows(qint64 documentId, QList<qint64> rowIds) {
    return m_operations.run(ReorderOutcome{}, [this, documentId, rowIds] {
        return m_history.reorderRows(documentId, rowIds);
    });
}

QCoro::Task<OrderHistoryPage> ShopSession::moveHistory(HistoryMove move) {
    return m_operations.run(m_history.page(), [this, move] { return m_history.move(move); });
}

QCoro::Task<QList<PastOrderRow>> ShopSession::historyRows(qint64 documentId) {
    return m_operations.run(QList<PastOrderRow>(),
                            [this, documentId] { return m_history.rows(documentId); });
}

QCoro::Task<std::optional<OrderConfirmation>> ShopSession::confirmationOf(qint64 documentId) {
    return m_operations.run(std::nullopt,
                            [this, documentId] { return m_history.confirmationOf(documentId); });
}

QCoro::Task<std::optional<OrderConfirmation>> ShopSession::lastOrderConfirmation() {
    return m_operations.run(std::nullopt, [this] { return m_history.lastOrderConfirmation(); });
}

void ShopSession::close() noexcept {
    disconnectFtp();
    m_db.closeAll();
}

void ShopSession::failed(const std::exception_ptr& failure) noexcept {
    HandlerFailed(m_notices, failure);
    m_catalogue.forgetPages();
    close();
}

void ShopSession::disconnectFtp() noexcept {
    // A program that closes while it waits does not wait for the FTP server's goodbye either: that
    // server may be the one that stopped answering.
    if (Waiting::Closing()) {
        m_ftp.Drop();
        return;
    }
    try {
        if (m_ftp.Connected())
            m_ftp.Disconnect();
    } catch (const std::exception&) {
        // Going away: a connection that cannot say goodbye is dropped all the same.
    }
}
