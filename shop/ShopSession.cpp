#include "shop/ShopSession.h"

#include "cart/MoneyText.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleQuery.h"
#include "data/DbErrors.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/ProgramValues.h"
#include "data/Statements.h"
#include "data/TIni.h"
#include "data/UserLocale.h"
#include "data/Waiting.h"
#include "shop/ProgramUpdate.h"
#include "shop/ShopTexts.h"

#include <QCollator>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kCheckingCredentials = u"Verifica delle credenziali"_s;
const QString kReadingArticles = u"Lettura dati dall'archivio generale"_s;
const QString kReadingBrands = u"Lettura dell'elenco delle marche"_s;
const QString kReadingRegulars = u"Lettura degli articoli ordinati"_s;
// How long the search dialog's criteria must stay as they are before their first page is
// prepared: longer than the gap between two keys of someone typing a word (about 100 to 150 ms),
// so that a word costs one prepare rather than one a key, and short enough that the prepare,
// one exchange with the server, has ended when "OK" follows a moment after the last key.
constexpr int kTypingPauseMs = 200;

} // namespace

ShopPlaces ShopPlaces::InFolder(const TIni& settings, const QString& dir,
                                const QString& orderedCartPath) {
    return {settings, dir, ProgramUpdate::Folder(dir), orderedCartPath};
}

ShopSession::ShopSession(ShopPlaces places, std::chrono::milliseconds pageCopyLife)
    : m_places(std::move(places)), m_readAhead(m_db.DbTravilo, pageCopyLife) {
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

void ShopSession::showListingTotal() {
    m_state.totalShown = m_search.CartMode();
    if (m_state.totalShown)
        m_state.totalText = TotalLabelText(m_search.CartTotal());
    m_state.taxableText.clear();
    m_state.vatText.clear();
    render(ShopState::TotalPart);
}

QCoro::Task<void> ShopSession::cellClicked(ArticleColumn column, int row) {
    return m_operations.run([this, column, row]() -> QCoro::Task<void> {
        if (column == ArticleColumn::Immagine)
            co_await showPicture(row);
        else if (column == ArticleColumn::Carrello)
            co_await m_cart.cartCellClick(row);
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

QCoro::Task<void> ShopSession::pageOutOfDate() {
    m_db.QArtGen.cancel();
    m_readAhead.forget();
    co_await loadPage();
    throw SilentAbort();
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

QCoro::Task<void> ShopSession::pageAgain() {
    return loadPage();
}

QCoro::Task<void> ShopSession::listCart() {
    m_search.SetCartMode(true);
    m_search.FirstPage();
    co_await loadPage();
}

QCoro::Task<void> ShopSession::showSearchPage() {
    m_search.SetCartMode(false);
    co_await loadPage();
}

QCoro::Task<void> ShopSession::articleGone() {
    return pageOutOfDate();
}

void ShopSession::dropPagesReadAhead() {
    m_readAhead.forget();
}

void ShopSession::dropPagesListing(qint64 idArtDep) {
    m_readAhead.forgetArticle(idArtDep);
}

void ShopSession::showPaging() {
    showPageButtons();
}

void ShopSession::showPageTotal() {
    showListingTotal();
}

QCoro::Task<void> ShopSession::searchAgain(const Credentials& credentials) {
    return searchFlow(credentials);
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
