#include "shop/CatalogueFlow.h"

#include "cart/MoneyText.h"
#include "catalogue/ArticleQuery.h"
#include "data/Databases.h"
#include "data/DbErrors.h"
#include "data/Notices.h"
#include "data/ServerSettings.h"
#include "data/Statements.h"
#include "shop/AccountFlow.h"
#include "shop/HistoryFlow.h"
#include "shop/ShopCoordinator.h"

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kCheckingCredentials = u"Verifica delle credenziali"_s;
const QString kReadingArticles = u"Lettura dati dall'archivio generale"_s;
const QString kReadingRegulars = u"Lettura degli articoli ordinati"_s;

} // namespace

CatalogueFlow::CatalogueFlow(ShopCoordinator& shop, ShopState& state, Waiting::Observer& waits,
                             Databases& db, AccountFlow& account, HistoryFlow& history,
                             ArticleTableModel& model, FtpClient& ftp,
                             const ServerSettings& servers, QString exeDir,
                             std::chrono::milliseconds pageCopyLife)
    : m_shop(shop), m_state(state), m_waits(waits), m_db(db), m_account(account),
      m_history(history), m_model(model), m_ftp(ftp), m_servers(servers),
      m_exeDir(std::move(exeDir)), m_blobs(db.DbTravilo), m_readAhead(db.DbTravilo, pageCopyLife),
      m_search(db.QSrv, db.QArtGen, db.QSide), m_ahead(db.DbTravilo, account, m_search),
      m_favourites(shop.notices(), db.QSrv) {
    m_model.setBlobs(&m_blobs);
}

void CatalogueFlow::render(ShopState::Parts changed) {
    m_shop.view().render(m_state, changed);
}

QCoro::Task<void> CatalogueFlow::search(Credentials credentials) {
    // A program that closes starts no search: a step before it (the update check at the start,
    // an order) may have ended because the closing stopped its wait.
    if (Waiting::Closing())
        co_return;
    const bool ready = co_await m_shop.beforeCheck();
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
    m_shop.askingSearch(true);
    m_ahead.watch(shownOrder, m_rowsPerPage);
    const SearchShown shown = [this](const SearchCriteria& shownCriteria,
                                     const QString& shownSort) {
        m_ahead.shown(shownCriteria, shownSort);
    };
    // The dialog is open before the check starts, so that whatever the check tells closes it,
    // even when the server's answer is at hand at once and the check runs to its end before it
    // would have opened.
    QCoro::Task<bool> asking = m_shop.view().askSearch(criteria, order, shown);
    QCoro::Task<bool> checking = checkWhileAsking(credentials);
    bool asked = false;
    std::exception_ptr dialogFailure;
    try {
        asked = co_await std::move(asking);
    } catch (...) {
        dialogFailure = std::current_exception();
    }
    m_ahead.stopWatching();
    // A check whose notice closed the dialog is telling the user: no wait window comes with it.
    const bool closedByNotice = m_shop.askingSearch(false);
    bool signedIn = false;
    // What failed first, told once the prepare under way has ended: the check, then the dialog,
    // then the listing.
    std::exception_ptr failure;
    try {
        if (checking.isReady() || closedByNotice) {
            signedIn = co_await std::move(checking);
        } else {
            const WaitScope wait(m_shop.view(), kCheckingCredentials);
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
            SearchAhead::Take(m_search, criteria, order, shownOrder, m_rowsPerPage);
        };
        const std::function<QString(qint32)> countText = ArticleCountText;
        try {
            co_await showListing(kNothingFound, take, countText);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    co_await m_ahead.ends();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> CatalogueFlow::checkWhileAsking(Credentials credentials) {
    const bool accepted = co_await m_shop.signInWhileAsking(std::move(credentials));
    if (!accepted)
        co_return false;
    co_await customerReady();
    // The first page names the cart owner. Prepared after the check's statements rather than
    // beside them, it never runs while the check connects or starts the reading transaction.
    m_ahead.cartOwnerKnown();
    co_return true;
}

QCoro::Task<void> CatalogueFlow::customerReady() {
    co_await m_account.lookUpCartOwner();
    co_await readFavourites();
}

QCoro::Task<void> CatalogueFlow::showFavourites(Credentials credentials) {
    const bool signedIn = co_await m_shop.signInCheck(std::move(credentials));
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
}

QCoro::Task<void> CatalogueFlow::showRegulars(Credentials credentials) {
    const bool signedIn = co_await m_shop.signInCheck(std::move(credentials));
    if (!signedIn)
        co_return;
    // The depot is read first: whatever it answers, a cart listed for review gives way.
    co_await leaveCartListing();
    QList<qint64> regulars;
    {
        const WaitScope wait(m_shop.view(), kReadingRegulars);
        regulars = co_await m_history.regularArticles();
    }
    if (regulars.isEmpty()) {
        co_await TellInfo(m_shop.notices(), kNoRegularArticles);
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
}

QCoro::Task<void> CatalogueFlow::showListing(QString nothingFound, std::function<void()> take,
                                             std::function<QString(qint32)> countText) {
    m_readAhead.forget();
    // The wait window stays from the statements out to the count's label.
    {
        const WaitScope wait(m_shop.view(), kReadingArticles);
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
            m_model.setCustomerSignedIn(m_account.customer() != 0);
            m_state.totalShown = false;
            render(ShopState::TotalPart);
        } catch (const StoppedByUser&) {
            // The stop has been told, and the count's answer is nobody's any more: the search
            // leaves nothing of itself on the screen.
            m_readAhead.dropCount();
            dropListing();
            m_shop.view().closeWait();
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
            m_shop.view().closeWait();
            ShowError(m_shop.notices(), PageLoadFailureText(m_servers.centralServerName()));
            throw SilentAbort();
        }
        co_await countArrives(countText);
        m_state.pageText = PageText(m_search.CurrentPage(), m_search.PagesShown());
        render(ShopState::PageTextPart);
        showPageButtons();
        readAround();
        if (!found) {
            m_shop.view().closeWait();
            co_await TellWarning(m_shop.notices(), m_nothingFound);
        }
    }

    m_shop.showWorkingLayout();
    m_shop.view().focusArticles();
}

QCoro::Task<void> CatalogueFlow::countArrives(std::function<QString(qint32)> countText) {
    const std::function<bool()> counted = [this] { return !m_readAhead.counting(); };
    const std::optional<StoppedError::Reason> stopped =
        co_await Waiting::Until(&m_readAhead, &PageReadAhead::changed, counted, &m_waits);
    if (stopped) {
        m_readAhead.dropCount();
        dropListing();
        const StoppedError stop(*stopped, false);
        co_await ReportStop(m_shop.notices(), stop);
    }
    const PageReadAhead::Count count = *m_readAhead.counted();
    if (count.failure) {
        // Nothing of a search that could not be counted stays on the screen.
        const QString statement = m_search.CountStatement();
        dropListing();
        co_await ReportFailedQuery(m_shop.notices(), count.failure, statement);
    }
    m_search.Counted(static_cast<qint32>(count.value));
    m_state.countText = countText(m_search.ArticleCount());
    render(ShopState::CountTextPart);
}

void CatalogueFlow::dropListing() {
    m_search.Forget();
    m_readAhead.forget();
    m_db.QArtGen.close();
    m_state.countText.clear();
    m_state.pageText.clear();
    m_state.totalShown = false;
    render(ShopState::CountTextPart | ShopState::PageTextPart | ShopState::TotalPart);
    showPageButtons();
}

QCoro::Task<void> CatalogueFlow::leaveCartListing() {
    if (!m_search.CartMode())
        co_return;
    m_search.SetCartMode(false);
    co_await loadPage();
}

QCoro::Task<void> CatalogueFlow::listCart() {
    m_search.SetCartMode(true);
    m_search.FirstPage();
    co_await loadPage();
}

QCoro::Task<void> CatalogueFlow::showSearchPage() {
    m_search.SetCartMode(false);
    co_await loadPage();
}

QCoro::Task<void> CatalogueFlow::readFavourites() {
    const qint64 customer = m_account.customer();
    QSet<qint64> starred;
    if (customer != 0)
        starred = co_await m_favourites.Stars(customer);
    showFavouriteMarks(starred);
}

void CatalogueFlow::showFavouriteMarks(const QSet<qint64>& idArtDeps) {
    m_starred = idArtDeps;
    m_model.setFavourites(m_starred);
}

QCoro::Task<void> CatalogueFlow::toggleFavourite(int row) {
    const qint64 customer = m_account.customer();
    const qint64 article = m_model.idArtDep(row);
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
}

void CatalogueFlow::showPageButtons() {
    // While the cart is reviewed the grid shows the order: no page may replace it.
    const bool paging = !m_model.reviewMode();
    m_state.priorPages = paging && m_search.HasPriorPage();
    m_state.nextPages = paging && m_search.HasNextPage();
    m_state.rowsPerPageEditable = paging;
    render(ShopState::PagingPart);
}

QCoro::Task<void> CatalogueFlow::loadPage() {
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

    const WaitScope wait(m_shop.view(), kReadingArticles);
    if (m_search.CartMode())
        co_await m_shop.lookUpCartOwnerForListing();
    else
        co_await m_account.lookUpCartOwner();
    try {
        m_pageAsked = PageCopy::Clock::now();
        const bool found =
            co_await m_search.OpenPage(m_rowsPerPage, m_account.customer(), m_account.cartOwner());
        m_model.setCustomerSignedIn(m_account.customer() != 0);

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
            m_shop.view().closeWait();
            co_await TellWarning(m_shop.notices(), m_nothingFound);
        }
    } catch (const StoppedByUser&) {
        m_shop.view().closeWait();
        throw;
    } catch (...) {
        m_shop.view().closeWait();
        ShowError(m_shop.notices(), PageLoadFailureText(m_servers.centralServerName()));
        throw SilentAbort();
    }
}

QCoro::Task<void> CatalogueFlow::showOtherPage(std::function<void()> move) {
    if (m_model.reviewMode())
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

std::optional<QString> CatalogueFlow::pageToOpenStatement() const {
    if (!m_search.HasSearch())
        return std::nullopt;
    return m_search.PageStatementOf(m_search.PageToOpen(m_rowsPerPage), m_rowsPerPage,
                                    m_account.customer(), m_account.cartOwner());
}

QCoro::Task<void> CatalogueFlow::readAheadEnds() {
    const std::optional<QString> sql = pageToOpenStatement();
    // The rows are enough: the grid asks for the notes and pictures of a page without them.
    const auto rowsAwaited = [this, &sql] {
        return m_readAhead.reading(*sql) && !m_readAhead.find(*sql);
    };
    if (!sql || !rowsAwaited())
        co_return;
    const WaitScope wait(m_shop.view(), kReadingArticles);
    const std::function<bool()> rowsArrived = [&rowsAwaited] { return !rowsAwaited(); };
    const std::optional<StoppedError::Reason> stopped =
        co_await Waiting::Until(&m_readAhead, &PageReadAhead::changed, rowsArrived, &m_waits);
    if (!stopped)
        co_return;
    const StoppedError stop(*stopped, false);
    try {
        co_await ReportStop(m_shop.notices(), stop);
    } catch (const StoppedByUser&) {
        throw;
    } catch (const SilentAbort&) {
        // As after a page statement that was stopped by anything but the user.
        m_shop.view().closeWait();
        ShowError(m_shop.notices(), PageLoadFailureText(m_servers.centralServerName()));
        throw;
    }
}

bool CatalogueFlow::showCopy() {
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
    m_model.setCustomerSignedIn(m_account.customer() != 0);
    m_state.pageText = PageText(m_search.CurrentPage(), m_search.PagesShown());
    m_state.totalShown = false;
    render(ShopState::PageTextPart | ShopState::TotalPart);
    showPageButtons();
    readAround();
    return true;
}

void CatalogueFlow::readAround() {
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

void CatalogueFlow::keepShownNotesAndPictures() {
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

void CatalogueFlow::showSort() {
    // A ranked listing is sorted by no column of the grid.
    m_state.sortColumn = m_search.Ranked() ? std::nullopt : ColumnOfSortKey(m_search.SearchOrder());
    m_state.sortDescending = m_search.SortDescending();
    render(ShopState::SortPart);
}

QCoro::Task<void> CatalogueFlow::sortBy(ArticleColumn column) {
    if (!IsHeaderSortable(column) || m_model.reviewMode() || !m_search.HasSearch() ||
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
}

QCoro::Task<void> CatalogueFlow::firstPage() {
    return showOtherPage([this] { m_search.FirstPage(); });
}

QCoro::Task<void> CatalogueFlow::priorPage() {
    return showOtherPage([this] { m_search.PriorPage(); });
}

QCoro::Task<void> CatalogueFlow::nextPage() {
    return showOtherPage([this] { m_search.NextPage(); });
}

QCoro::Task<void> CatalogueFlow::lastPage() {
    return showOtherPage([this] { m_search.LastPage(m_rowsPerPage); });
}

QCoro::Task<void> CatalogueFlow::showRowsPerPage() {
    return showOtherPage([this] {
        m_readAhead.forget();
        m_search.PageOfFirstRowShown(m_rowsPerPage);
    });
}

QCoro::Task<void> CatalogueFlow::showPicture(int row) {
    // The row of what the grid shows: the page, or the order while the cart is reviewed.
    const DataSet* shown = m_model.dataSet();
    if (!m_picture || !shown || row < 0 || row >= shown->recordCount())
        co_return;
    const qsizetype column = shown->fieldIndex(u"IDARTDEP"_s);
    if (column >= 0)
        co_await m_picture->Show(shown->row(row).at(column).toLongLong());
}

QCoro::Task<void> CatalogueFlow::pageOutOfDate() {
    m_db.QArtGen.cancel();
    m_readAhead.forget();
    co_await loadPage();
    throw SilentAbort();
}

void CatalogueFlow::showListingTotal() {
    m_state.totalShown = m_search.CartMode();
    if (m_state.totalShown)
        m_state.totalText = TotalLabelText(m_search.CartTotal());
    m_state.taxableText.clear();
    m_state.vatText.clear();
    render(ShopState::TotalPart);
}

void CatalogueFlow::forgetPages() {
    m_readAhead.forget();
}

void CatalogueFlow::forgetArticle(qint64 idArtDep) {
    m_readAhead.forgetArticle(idArtDep);
}

void CatalogueFlow::signOut() {
    m_readAhead.forget();
    m_db.DbTravilo.dropPreparedRead();
    showFavouriteMarks({});
}

void CatalogueFlow::serversApplied() {
    m_picture =
        std::make_unique<ArticlePicture>(m_shop.notices(), m_ftp, m_servers.ftpPort, m_exeDir);
}

void CatalogueFlow::serversLeft() {
    m_readAhead.forget();
    m_favourites.Forget();
}
