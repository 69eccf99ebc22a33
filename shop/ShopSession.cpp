#include "shop/ShopSession.h"

#include "cart/MoneyText.h"
#include "catalogue/ArticleFields.h"
#include "data/DbErrors.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/ProgramValues.h"
#include "data/Statements.h"
#include "data/TIni.h"
#include "data/UserLocale.h"
#include "data/Waiting.h"
#include "shop/ProgramUpdate.h"

#include <QCollator>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kCheckingCredentials = u"Verifica delle credenziali"_s;
const QString kReadingBrands = u"Lettura dell'elenco delle marche"_s;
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
    : m_places(std::move(places)), m_model(GridModel(m_notices, m_db, *this)),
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
        co_await m_cart.settleOrdersAtStart();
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
        m_cart.endReview();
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
    m_cart.endReview();
    m_state.title = ShopState::Title::Listing;
    render(ShopState::TitlePart);

    co_await m_cart.keepTypedQuantity();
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
    co_await m_cart.refreshCartSummary();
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

QCoro::Task<void> ShopSession::cellClicked(ArticleColumn column, int row) {
    return m_operations.run([this, column, row]() -> QCoro::Task<void> {
        if (column == ArticleColumn::Immagine)
            co_await m_catalogue.showPicture(row);
        else if (column == ArticleColumn::Carrello)
            co_await m_cart.cartCellClick(row);
    });
}

QCoro::Task<bool> ShopSession::storeTypedQuantity(TypedQuantity typed) {
    return m_operations.run(false, [this, typed] { return m_cart.storeTypedQuantity(typed); });
}

QCoro::Task<bool> ShopSession::keepReviewRow(int row) {
    return m_operations.run(false, [this, row] { return m_cart.keepReviewRow(row); });
}

QCoro::Task<void> ShopSession::confirmCart(Credentials credentials) {
    return m_operations.run([this, credentials] { return m_cart.confirmCart(credentials); });
}

QCoro::Task<void> ShopSession::cancelCart() {
    return m_operations.run([this] { return m_cart.cancelCart(); });
}

QCoro::Task<void> ShopSession::quickOrder(Credentials credentials, QString code) {
    return m_operations.run(
        [this, credentials, code] { return m_cart.quickOrder(credentials, code); });
}

QCoro::Task<void> ShopSession::showCartPanel(bool shown) {
    return m_operations.run([this, shown] { return m_cart.showCartPanel(shown); });
}

QCoro::Task<void> ShopSession::takeOutUnavailable(qint64 idArtDep) {
    return m_operations.run([this, idArtDep] { return m_cart.takeOutUnavailable(idArtDep); });
}

QCoro::Task<void> ShopSession::beforeCartWrite() {
    return m_cart.beforeWrite();
}

QCoro::Task<void> ShopSession::cartWritten() {
    return m_cart.written();
}

void ShopSession::orderSent(qint64 documentId) {
    m_history.orderSent(documentId);
}

QCoro::Task<void> ShopSession::lookUpCartOwnerForListing() {
    return m_cart.lookUpCartOwnerForListing();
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
