#include "shop/ShopSession.h"

#include "cart/MoneyText.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleQuery.h"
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
#include "shop/ShopTexts.h"

#include <QCollator>
#include <QDateTime>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kCheckingCredentials = u"Verifica delle credenziali"_s;
const QString kReadingArticles = u"Lettura dati dall'archivio generale"_s;
const QString kReadingBrands = u"Lettura dell'elenco delle marche"_s;
const QString kSendingOrder = u"Invio dell'ordine in corso"_s;
const QString kFindingArticle = u"Ricerca dell'articolo"_s;
const QString kReadingRegulars = u"Lettura degli articoli ordinati"_s;
const QString kCartEmpty = u"Il carrello è vuoto!"_s;
// How long the search dialog's criteria must stay as they are before their first page is
// prepared: longer than the gap between two keys of someone typing a word (about 100 to 150 ms),
// so that a word costs one prepare rather than one a key, and short enough that the prepare,
// one exchange with the server, has ended when "OK" follows a moment after the last key.
constexpr int kTypingPauseMs = 200;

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

} // namespace

ShopPlaces ShopPlaces::InFolder(const TIni& settings, const QString& dir,
                                const QString& orderedCartPath) {
    return {settings, dir, ProgramUpdate::Folder(dir), orderedCartPath};
}

ShopSession::ShopSession(ShopPlaces places, std::chrono::milliseconds pageCopyLife)
    : m_places(std::move(places)), m_readAhead(m_db.DbTravilo, pageCopyLife),
      m_order(m_notices, m_db, m_places.orderedCartPath) {
    // Every wait of the session is shown by its view: those of the two connections and the FTP
    // client, and the pauses of the flows that work on the connections. What the statement
    // functions tell goes to the view too.
    m_db.setWaitObserver(&m_waitsShown);
    m_ftp.setWaitObserver(&m_waitsShown);
    m_db.tellThrough(m_notices);
    // The page query is configured here, once: the fields, the calculated field, the blobs left
    // on the server. The review table's fields are the review's own. What the grid's edits change
    // comes back as the session's commands.
    ConfigurePageQuery(m_db.QArtGen);
    m_model = std::make_unique<ArticleTableModel>(m_notices, m_db.QArtGen, m_db.MDArtGen, *this);
    m_model->setBlobs(&m_blobs);
    m_typingPause.setSingleShot(true);
    m_typingPause.setInterval(kTypingPauseMs);
    m_typingPause.callOnTimeout([this] { prepareShown(); });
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
        m_readAhead.forget();
        m_db.closeAll();
        disconnectFtp();
        m_serversApplied = false;
        m_favourites.Forget();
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
    m_picture =
        std::make_unique<ArticlePicture>(m_notices, m_ftp, m_servers.ftpPort, m_places.exeDir);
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
        co_await searchFlow(credentials);
    });
}

QCoro::Task<void> ShopSession::confirm(Credentials credentials) {
    return m_operations.run([this, credentials]() -> QCoro::Task<void> {
        showWorkingLayout();
        co_await searchFlow(credentials);
        m_state.freeGiftShown = m_account.account() && m_account.account()->freeGifts();
        render(ShopState::FreeGiftPart);
    });
}

void ShopSession::credentialsChanged() {
    // The password belonged to the ID it replaced: whoever signed in with it has signed out.
    m_account.credentialsChanged();
    m_readAhead.forget();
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
    m_readAhead.forget();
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

QCoro::Task<bool> ShopSession::checkWhileAsking(Credentials credentials) {
    SignIn::Outcome outcome = co_await check(credentials);
    const bool accepted = co_await takeOutcome(credentials, std::move(outcome));
    if (!accepted)
        co_return false;
    co_await customerReady();
    // The first page names the cart owner. Prepared after the check's statements rather than
    // beside them, it never runs while the check connects or starts the reading transaction.
    cartOwnerKnown();
    co_return true;
}

QCoro::Task<void> ShopSession::customerReady() {
    co_await m_account.lookUpCartOwner();
    co_await readFavourites();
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
    m_readAhead.forget();
    m_db.DbTravilo.dropPreparedRead();
    showFavouriteMarks({});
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
    return m_operations.run(
        [this, credentials]() -> QCoro::Task<void> { co_await searchFlow(credentials); });
}

QCoro::Task<void> ShopSession::searchFlow(const Credentials& credentials) {
    // A program that closes starts no search: a step before it (the update check at the start,
    // an order) may have ended because the closing stopped its wait.
    if (Waiting::Closing())
        co_return;
    const bool ready = co_await beforeCheck();
    if (!ready)
        co_return;
    m_blobs.connectAhead();
    m_readAhead.connectAhead();
    SearchCriteria criteria;
    // The dialog opens on the sort of the pages shown, which may have come from the grid's header.
    const QString shownOrder = m_search.SearchOrder();
    QString order = shownOrder;
    // The dialog opens at once; the check of the credentials, and what the customer it lets in
    // decides (the cart, the favourites), run while the user types. What the check tells first
    // closes the dialog, and no wait of it shows over the dialog.
    m_notices.askingSearch(true);
    m_waitsShown.holdBack(true);
    watchSearch(shownOrder);
    const SearchShown shown = [this](const SearchCriteria& shownCriteria,
                                     const QString& shownSort) {
        searchShown(shownCriteria, shownSort);
    };
    // The dialog is open before the check starts, so that whatever the check tells closes it,
    // even when the server's answer is at hand at once and the check runs to its end before it
    // would have opened.
    QCoro::Task<bool> asking = view().askSearch(criteria, order, shown);
    QCoro::Task<bool> checking = checkWhileAsking(credentials);
    bool asked = false;
    std::exception_ptr dialogFailure;
    try {
        asked = co_await std::move(asking);
    } catch (...) {
        dialogFailure = std::current_exception();
    }
    stopWatchingSearch();
    // A check whose notice closed the dialog is telling the user: no wait window comes with it.
    const bool closedByNotice = m_notices.closedSearch();
    m_notices.askingSearch(false);
    m_waitsShown.holdBack(false);
    bool signedIn = false;
    // What failed first, told once the prepare under way has ended: the check, then the dialog,
    // then the listing.
    std::exception_ptr failure;
    try {
        if (checking.isReady() || closedByNotice) {
            signedIn = co_await std::move(checking);
        } else {
            const WaitScope wait(view(), kCheckingCredentials);
            signedIn = co_await std::move(checking);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        failure = dialogFailure;
    // The answer of a dialog that a refused check closed is not taken.
    if (!failure && signedIn && asked) {
        const std::function<void()> take = [this, &criteria, &order, &shownOrder] {
            takeSearch(m_search, criteria, order, shownOrder);
        };
        const std::function<QString(qint32)> countText = ArticleCountText;
        try {
            co_await showListing(kNothingFound, take, countText);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    co_await searchAheadEnds();
    if (failure)
        std::rethrow_exception(failure);
}

void ShopSession::takeSearch(ArticleSearch& search, const SearchCriteria& criteria,
                             const QString& order, const QString& shownOrder) const {
    search.Take(criteria, order, m_rowsPerPage);
    // Another column chosen in the dialog sorts from the lowest value up.
    if (order != shownOrder)
        search.SetSort(order, false);
}

void ShopSession::watchSearch(const QString& shownOrder) {
    m_watchingSearch = true;
    m_shownOrder = shownOrder;
    m_shownSearch.reset();
    m_cartOwnerKnown = false;
    m_preparedText.clear();
}

void ShopSession::searchShown(const SearchCriteria& criteria, const QString& order) {
    if (!m_watchingSearch)
        return;
    m_shownSearch = ShownSearch{criteria, order};
    m_typingPause.start();
}

void ShopSession::cartOwnerKnown() {
    m_cartOwnerKnown = true;
    prepareShown();
}

void ShopSession::prepareShown() {
    if (m_preparing && !m_preparing->isReady())
        return;
    if (!shownFirstPage())
        return;
    m_preparing = preparingShown();
}

QCoro::Task<void> ShopSession::preparingShown() {
    for (;;) {
        const std::optional<QString> page = shownFirstPage();
        if (!page || *page == m_preparedText)
            co_return;
        m_preparedText = *page;
        try {
            co_await m_db.DbTravilo.prepareReadAsync(*page);
        } catch (const std::exception&) {
            // Not told: the user has asked for nothing yet. "OK" sends the statement again,
            // prepared with its run, and tells its failure then as every page's; a lost connection
            // has been dropped, and that statement connects again.
        }
    }
}

std::optional<QString> ShopSession::shownFirstPage() const {
    if (!m_watchingSearch || !m_cartOwnerKnown || !m_shownSearch || m_typingPause.isActive() ||
        !m_account.account())
        return std::nullopt;
    // Criteria the dialog refuses never reach a statement.
    if (!ShopTexts::SearchRefusal(m_shownSearch->criteria).isEmpty())
        return std::nullopt;
    // The statement "OK" sends, written as it writes it, on a copy of the search.
    ArticleSearch search = m_search;
    takeSearch(search, m_shownSearch->criteria, m_shownSearch->order, m_shownOrder);
    return search.PageStatementOf(search.PageToOpen(m_rowsPerPage), m_rowsPerPage,
                                  m_account.customer(), m_account.cartOwner());
}

void ShopSession::stopWatchingSearch() {
    m_watchingSearch = false;
    m_shownSearch.reset();
    m_typingPause.stop();
}

QCoro::Task<void> ShopSession::searchAheadEnds() {
    stopWatchingSearch();
    if (m_preparing) {
        QCoro::Task<void> preparing = std::move(*m_preparing);
        m_preparing.reset();
        co_await std::move(preparing);
    }
    m_db.DbTravilo.dropPreparedRead();
}

QCoro::Task<void> ShopSession::showFavourites(Credentials credentials) {
    return m_operations.run([this, credentials]() -> QCoro::Task<void> {
        const bool signedIn = co_await signInCheck(credentials);
        if (!signedIn)
            co_return;
        const bool usable = co_await m_favourites.Usable();
        if (!usable) {
            co_await leaveCartListing();
            co_return;
        }
        m_blobs.connectAhead();
        co_await customerReady();
        const qint64 customer = m_account.account()->idCliente();
        const std::function<void()> take = [this, customer] {
            m_search.TakeList(FavouritesStatements::Condition(customer), QString(), m_rowsPerPage);
        };
        const std::function<QString(qint32)> countText = FavouritesCountText;
        co_await showListing(kNoFavourites, take, countText);
    });
}

QCoro::Task<void> ShopSession::showRegulars(Credentials credentials) {
    return m_operations.run([this, credentials]() -> QCoro::Task<void> {
        const bool signedIn = co_await signInCheck(credentials);
        if (!signedIn)
            co_return;
        // The depot is read first: whatever it answers, a cart listed for review gives way.
        co_await leaveCartListing();
        QList<qint64> regulars;
        {
            const WaitScope wait(view(), kReadingRegulars);
            regulars = co_await m_history.regularArticles();
        }
        if (regulars.isEmpty()) {
            co_await TellInfo(m_notices, kNoRegularArticles);
            co_return;
        }
        m_blobs.connectAhead();
        co_await customerReady();
        const std::function<void()> take = [this, &regulars] {
            m_search.TakeList(ArticleQuery::ArticlesCondition(regulars),
                              ArticleQuery::ArticlesRank(regulars), m_rowsPerPage);
        };
        const std::function<QString(qint32)> countText = RegularArticlesCountText;
        co_await showListing(kNothingFound, take, countText);
    });
}

QCoro::Task<void> ShopSession::showListing(QString nothingFound, std::function<void()> take,
                                           std::function<QString(qint32)> countText) {
    m_readAhead.forget();
    // The wait window stays from the statements out to the count's label.
    {
        const WaitScope wait(view(), kReadingArticles);
        take();
        m_nothingFound = nothingFound;
        m_state.orderText.clear();
        render(ShopState::OrderPart);
        showSort();
        showPageButtons();
        // The count goes out on the readers' connection while the first page, which does not
        // depend on it, is read on the central connection; the rows show as soon as they arrive.
        m_readAhead.count(m_search.CountStatement());
        bool found = false;
        std::exception_ptr pageFailure;
        try {
            m_pageAsked = PageCopy::Clock::now();
            found = co_await m_search.OpenPage(m_rowsPerPage, m_account.customer(),
                                               m_account.cartOwner());
            m_model->setCustomerSignedIn(m_account.customer() != 0);
            m_state.totalShown = false;
            render(ShopState::TotalPart);
        } catch (const StoppedByUser&) {
            // The stop has been told, and the count's answer is nobody's any more: the search
            // leaves nothing of itself on the screen.
            m_readAhead.dropCount();
            dropListing();
            view().closeWait();
            throw;
        } catch (...) {
            pageFailure = std::current_exception();
        }
        if (pageFailure) {
            // As when the page was read after its count: the count shows, then the page's
            // failure is told. A closing program waits for nothing more.
            if (Waiting::Closing())
                m_readAhead.dropCount();
            else
                co_await countArrives(countText);
            showPageButtons();
            view().closeWait();
            ShowError(m_notices, PageLoadFailureText(m_servers.centralServerName()));
            throw SilentAbort();
        }
        co_await countArrives(countText);
        m_state.pageText = PageText(m_search.CurrentPage(), m_search.PagesShown());
        render(ShopState::PageTextPart);
        showPageButtons();
        readAround();
        if (!found) {
            view().closeWait();
            co_await TellWarning(m_notices, m_nothingFound);
        }
    }

    showWorkingLayout();
    view().focusArticles();
}

QCoro::Task<void> ShopSession::countArrives(std::function<QString(qint32)> countText) {
    const std::function<bool()> counted = [this] { return !m_readAhead.counting(); };
    const std::optional<StoppedError::Reason> stopped =
        co_await Waiting::Until(&m_readAhead, &PageReadAhead::changed, counted, &m_waitsShown);
    if (stopped) {
        m_readAhead.dropCount();
        dropListing();
        const StoppedError stop(*stopped, false);
        co_await ReportStop(m_notices, stop);
    }
    const PageReadAhead::Count count = *m_readAhead.counted();
    if (count.failure) {
        // Nothing of a search that could not be counted stays on the screen.
        const QString statement = m_search.CountStatement();
        dropListing();
        co_await ReportFailedQuery(m_notices, count.failure, statement);
    }
    m_search.Counted(static_cast<qint32>(count.value));
    m_state.countText = countText(m_search.ArticleCount());
    render(ShopState::CountTextPart);
}

void ShopSession::dropListing() {
    m_search.Forget();
    m_readAhead.forget();
    m_db.QArtGen.close();
    m_state.countText.clear();
    m_state.pageText.clear();
    m_state.totalShown = false;
    render(ShopState::CountTextPart | ShopState::PageTextPart | ShopState::TotalPart);
    showPageButtons();
}

QCoro::Task<void> ShopSession::leaveCartListing() {
    if (!m_search.CartMode())
        co_return;
    m_search.SetCartMode(false);
    co_await loadPage();
}

QCoro::Task<void> ShopSession::readFavourites() {
    const qint64 customer = m_account.customer();
    QSet<qint64> starred;
    if (customer != 0)
        starred = co_await m_favourites.Stars(customer);
    showFavouriteMarks(starred);
}

void ShopSession::showFavouriteMarks(const QSet<qint64>& idArtDeps) {
    m_starred = idArtDeps;
    m_model->setFavourites(m_starred);
}

QCoro::Task<void> ShopSession::toggleFavourite(int row) {
    return m_operations.run([this, row]() -> QCoro::Task<void> {
        const qint64 customer = m_account.customer();
        const qint64 article = m_model->idArtDep(row);
        if (customer == 0 || article == 0)
            co_return;
        const bool usable = co_await m_favourites.Usable();
        if (!usable)
            co_return;
        // What the grid shows decides: a star taken away, or given.
        QSet<qint64> starred = m_starred;
        if (starred.remove(article)) {
            co_await m_favourites.Remove(customer, article);
        } else {
            co_await m_favourites.Add(customer, article);
            starred.insert(article);
        }
        showFavouriteMarks(starred);
    });
}

void ShopSession::showPageButtons() {
    // While the cart is reviewed the grid shows the order: no page may replace it.
    const bool paging = !m_model->reviewMode();
    m_state.priorPages = paging && m_search.HasPriorPage();
    m_state.nextPages = paging && m_search.HasNextPage();
    m_state.rowsPerPageEditable = paging;
    render(ShopState::PagingPart);
}

QCoro::Task<void> ShopSession::loadPage() {
    showPageButtons();
    // The cart is listed whether or not a search came before it.
    if (!m_search.HasSearch() && !m_search.CartMode()) {
        // No search page to go back to: the grid holds nothing rather than a cart listing.
        m_readAhead.forget();
        m_db.QArtGen.close();
        m_state.totalShown = false;
        render(ShopState::TotalPart);
        co_return;
    }

    const WaitScope wait(view(), kReadingArticles);
    if (m_search.CartMode())
        co_await lookUpCartOwnerForListing();
    else
        co_await m_account.lookUpCartOwner();
    try {
        m_pageAsked = PageCopy::Clock::now();
        const bool found =
            co_await m_search.OpenPage(m_rowsPerPage, m_account.customer(), m_account.cartOwner());
        m_model->setCustomerSignedIn(m_account.customer() != 0);

        // A cart listed before any search belongs to no page.
        m_state.pageText = m_search.HasSearch()
                               ? PageText(m_search.CurrentPage(), m_search.PagesShown())
                               : QString();
        render(ShopState::PageTextPart);
        showListingTotal();
        // The page shown may have become the last one for the rows per page of now.
        showPageButtons();
        readAround();
        if (!found) {
            view().closeWait();
            co_await TellWarning(m_notices, m_nothingFound);
        }
    } catch (const StoppedByUser&) {
        view().closeWait();
        throw;
    } catch (...) {
        view().closeWait();
        ShowError(m_notices, PageLoadFailureText(m_servers.centralServerName()));
        throw SilentAbort();
    }
}

QCoro::Task<void> ShopSession::showOtherPage(std::function<void()> move) {
    if (m_model->reviewMode())
        co_return;
    const quint16 shown = m_search.CurrentPage();
    keepShownNotesAndPictures();
    move();
    // A button that stays on the page shown reads it again: that is how the user sees it anew.
    const bool again = pageToOpenStatement() == m_db.QArtGen.SQL;
    try {
        if (!again) {
            co_await readAheadEnds();
            const bool shownFromCopy = showCopy();
            if (shownFromCopy)
                co_return;
        }
        co_await loadPage();
    } catch (...) {
        m_search.SetCurrentPage(shown);
        showPageButtons();
        throw;
    }
}

std::optional<QString> ShopSession::pageToOpenStatement() const {
    if (!m_search.HasSearch())
        return std::nullopt;
    return m_search.PageStatementOf(m_search.PageToOpen(m_rowsPerPage), m_rowsPerPage,
                                    m_account.customer(), m_account.cartOwner());
}

QCoro::Task<void> ShopSession::readAheadEnds() {
    const std::optional<QString> sql = pageToOpenStatement();
    // The rows are enough: the grid asks for the notes and pictures of a page without them.
    const auto rowsAwaited = [this, &sql] {
        return m_readAhead.reading(*sql) && !m_readAhead.find(*sql);
    };
    if (!sql || !rowsAwaited())
        co_return;
    const WaitScope wait(view(), kReadingArticles);
    const std::function<bool()> rowsArrived = [&rowsAwaited] { return !rowsAwaited(); };
    const std::optional<StoppedError::Reason> stopped =
        co_await Waiting::Until(&m_readAhead, &PageReadAhead::changed, rowsArrived, &m_waitsShown);
    if (!stopped)
        co_return;
    const StoppedError stop(*stopped, false);
    try {
        co_await ReportStop(m_notices, stop);
    } catch (const StoppedByUser&) {
        throw;
    } catch (const SilentAbort&) {
        // As after a page statement that was stopped by anything but the user.
        view().closeWait();
        ShowError(m_notices, PageLoadFailureText(m_servers.centralServerName()));
        throw;
    }
}

bool ShopSession::showCopy() {
    const std::optional<QString> sql = pageToOpenStatement();
    const PageCopy* copy = sql ? m_readAhead.find(*sql) : nullptr;
    // A page that came back empty is read again, so that what the user is told comes from it.
    if (!copy || copy->rows.isEmpty())
        return false;
    const PageCopy shown = *copy;
    m_pageAsked = shown.readAt;
    showPageButtons();
    m_search.OpenCopy(*sql, shown, m_rowsPerPage);
    m_blobs.keep(shown.notesAndPictures);
    m_model->setCustomerSignedIn(m_account.customer() != 0);
    m_state.pageText = PageText(m_search.CurrentPage(), m_search.PagesShown());
    m_state.totalShown = false;
    render(ShopState::PageTextPart | ShopState::TotalPart);
    showPageButtons();
    readAround();
    return true;
}

void ShopSession::readAround() {
    const quint16 page = m_search.CurrentPage();
    const std::optional<QString> shown =
        m_search.PageStatementOf(page, m_rowsPerPage, m_account.customer(), m_account.cartOwner());
    if (!shown) {
        m_readAhead.forget();
        return;
    }
    QStringList wanted{*shown};
    if (m_search.HasPriorPage())
        wanted << *m_search.PageStatementOf(page - 1, m_rowsPerPage, m_account.customer(),
                                            m_account.cartOwner());
    std::optional<QString> next;
    if (m_search.HasNextPage()) {
        next = m_search.PageStatementOf(page + 1, m_rowsPerPage, m_account.customer(),
                                        m_account.cartOwner());
        wanted << *next;
    }
    m_readAhead.keepOnly(wanted);
    if (!m_readAhead.find(*shown))
        m_readAhead.keep(*shown, CopyOfPage(m_db.QArtGen, m_pageAsked));
    if (next)
        m_readAhead.read(*next);
}

void ShopSession::keepShownNotesAndPictures() {
    const DataSet& page = m_db.QArtGen;
    const PageCopy* shown = m_readAhead.find(m_db.QArtGen.SQL);
    const qsizetype idColumn = page.fieldIndex(u"ID"_s);
    if (!shown || idColumn < 0)
        return;
    PageCopy copy = *shown;
    for (qsizetype row = 0; row < page.recordCount(); ++row) {
        const qint64 id = page.row(row).at(idColumn).toLongLong();
        if (const ArticleNotesAndPicture* read = m_blobs.find(id))
            copy.notesAndPictures.insert(id, *read);
    }
    m_readAhead.keep(m_db.QArtGen.SQL, std::move(copy));
}

void ShopSession::showSort() {
    // A ranked listing is sorted by no column of the grid.
    m_state.sortColumn = m_search.Ranked() ? std::nullopt : ColumnOfSortKey(m_search.SearchOrder());
    m_state.sortDescending = m_search.SortDescending();
    render(ShopState::SortPart);
}

QCoro::Task<void> ShopSession::sortBy(ArticleColumn column) {
    return m_operations.run([this, column]() -> QCoro::Task<void> {
        if (!IsHeaderSortable(column) || m_model->reviewMode() || !m_search.HasSearch() ||
            m_search.BarcodeListing())
            co_return;
        m_readAhead.forget();
        const QString key = SortKeyOf(column);
        const QString shownOrder = m_search.SearchOrder();
        const bool shownDescending = m_search.SortDescending();
        const QString shownRank = m_search.Rank();
        const bool same = !m_search.Ranked() && ColumnOfSortKey(shownOrder) == column;
        m_search.SetSort(key, same && !shownDescending);
        try {
            const std::function<void()> toFirst = [this] { m_search.FirstPage(); };
            co_await showOtherPage(toFirst);
        } catch (...) {
            // The page shown keeps its sort, and the header says so.
            m_search.SetSort(shownOrder, shownDescending);
            m_search.SetRank(shownRank);
            showSort();
            throw;
        }
        showSort();
    });
}

QCoro::Task<void> ShopSession::firstPage() {
    return m_operations.run([this] { return showOtherPage([this] { m_search.FirstPage(); }); });
}

QCoro::Task<void> ShopSession::priorPage() {
    return m_operations.run([this] { return showOtherPage([this] { m_search.PriorPage(); }); });
}

QCoro::Task<void> ShopSession::nextPage() {
    return m_operations.run([this] { return showOtherPage([this] { m_search.NextPage(); }); });
}

QCoro::Task<void> ShopSession::lastPage() {
    return m_operations.run(
        [this] { return showOtherPage([this] { m_search.LastPage(m_rowsPerPage); }); });
}

QCoro::Task<void> ShopSession::showRowsPerPage() {
    return m_operations.run([this] {
        return showOtherPage([this] {
            m_readAhead.forget();
            m_search.PageOfFirstRowShown(m_rowsPerPage);
        });
    });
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
    showPageButtons();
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

void ShopSession::showListingTotal() {
    m_state.totalShown = m_search.CartMode();
    if (m_state.totalShown)
        m_state.totalText = TotalLabelText(m_search.CartTotal());
    m_state.taxableText.clear();
    m_state.vatText.clear();
    render(ShopState::TotalPart);
}

void ShopSession::endReview() {
    const bool wasReviewing = m_model->reviewMode();
    m_review.End();
    m_model->showPageQuery();
    showPageButtons();
    if (!wasReviewing)
        return;
    // The review's figures go with it: the status bar tells of what the grid shows again.
    showListingTotal();
    if (m_state.layout == ShopState::Layout::Working) {
        m_state.countsShown = true;
        render(ShopState::CountsPart);
    }
}

QCoro::Task<void> ShopSession::cellClicked(ArticleColumn column, int row) {
    return m_operations.run([this, column, row]() -> QCoro::Task<void> {
        if (column == ArticleColumn::Immagine)
            co_await showPicture(row);
        else if (column == ArticleColumn::Carrello)
            co_await cartCellClick(row);
    });
}

QCoro::Task<void> ShopSession::showPicture(int row) {
    // The row of what the grid shows: the page, or the order while the cart is reviewed.
    const DataSet* shown = m_model->dataSet();
    if (!m_picture || !shown || row < 0 || row >= shown->recordCount())
        co_return;
    const qsizetype column = shown->fieldIndex(u"IDARTDEP"_s);
    if (column >= 0)
        co_await m_picture->Show(shown->row(row).at(column).toLongLong());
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
    m_readAhead.forgetArticle(m_db.QArtGen.asInteger(u"IDARTDEP"_s));
    bool written = false;
    bool gone = false;
    try {
        written = co_await m_cart.SetQuantity(m_account.cartOwner(), m_db.QArtGen, quantity);
    } catch (const ArticleGone&) {
        gone = true;
    }
    if (gone)
        co_await pageOutOfDate();
    if (written)
        co_await refreshCartSummary();
}

QCoro::Task<void> ShopSession::pageOutOfDate() {
    m_db.QArtGen.cancel();
    m_readAhead.forget();
    co_await loadPage();
    throw SilentAbort();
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
    m_readAhead.forgetArticle(page.asInteger(u"IDARTDEP"_s));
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
        co_await pageOutOfDate();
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
    m_search.SetCartMode(true);
    m_search.FirstPage();
    co_await loadPage();
    if (m_unavailable.failure) {
        const QString statement = UnavailableLinesStatement(m_account.customer());
        co_await ReportFailedQuery(m_notices, m_unavailable.failure, statement);
    }
    const bool begun = co_await beginReview(m_unavailable.lines);
    if (!begun) {
        // Also after an order that found its cart emptied by another session.
        m_state.title = ShopState::Title::Listing;
        render(ShopState::TitlePart);
        m_search.SetCartMode(false);
        co_await loadPage();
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
        m_search.SetCartMode(false);
        co_await loadPage();
        co_await searchFlow(credentials);
    } catch (...) {
        m_db.closeAll();
        throw;
    }
}

QCoro::Task<void> ShopSession::cancelCart() {
    return m_operations.run([this]() -> QCoro::Task<void> {
        m_readAhead.forget();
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
            m_search.SetCartMode(false);
            co_await loadPage();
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
    if (m_search.CartMode()) {
        m_search.SetCartMode(false);
        co_await loadPage();
    }
    // Cart rows an earlier order took must be gone before the quantity in the cart is read.
    co_await m_order.ClearOrderedCart();
    m_readAhead.forget();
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
    m_readAhead.forget();
}

QCoro::Task<void> ShopSession::cartWritten() {
    co_await loadPage();
    co_await refreshCartSummary();
}

QCoro::Task<void> ShopSession::cartChanged(qint64 idArtDep) {
    // The page shows the article's new quantity, and its price for it, where it lists it; a
    // page that does not list it has nothing to change.
    if (listsArticle(m_db.QArtGen, idArtDep))
        co_await loadPage();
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
    m_readAhead.forget();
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
