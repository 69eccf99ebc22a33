#pragma once

#include "catalogue/ArticleBlobs.h"
#include "catalogue/ArticlePicture.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/Favourites.h"
#include "catalogue/PageReadAhead.h"
#include "data/Waiting.h"
#include "shop/ArticleTableModel.h"
#include "shop/SearchAhead.h"
#include "shop/ShopValues.h"
#include "shop/ShopView.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountFlow;
class FtpClient;
class HistoryFlow;
class ShopCoordinator;
struct Credentials;
struct Databases;
struct ServerSettings;

// What the grid lists of the catalogue: the search with its dialog and the statement prepared
// while the user types, the listings (a search's, the favourites', the regular articles'), their
// count, their pages and the pages read ahead beside the one shown, their sort, the favourites'
// stars, and the pictures of the rows.
class CatalogueFlow {
public:
    // Shows what it lists in `state` and through `model`, whose rows' notes and pictures it reads;
    // the waits that last are told to `waits`. A page read ahead is shown for `pageCopyLife` after
    // its statement was sent, and read again after that. The pictures arrive in `exeDir` (with a
    // trailing separator) through `ftp`, on the port of `servers`.
    CatalogueFlow(ShopCoordinator& shop, ShopState& state, Waiting::Observer& waits, Databases& db,
                  AccountFlow& account, HistoryFlow& history, ArticleTableModel& model,
                  FtpClient& ftp, const ServerSettings& servers, QString exeDir,
                  std::chrono::milliseconds pageCopyLife);
    CatalogueFlow(const CatalogueFlow&) = delete;
    CatalogueFlow& operator=(const CatalogueFlow&) = delete;

    // The rows per page that the next page load takes.
    void setRowsPerPage(int rows) noexcept { m_rowsPerPage = rows; }

    // The credentials checked while the search dialog is open, then the count and the first page
    // of the search it asks for.
    QCoro::Task<void> search(Credentials credentials);
    // The favourites of the customer signed in, after the credentials' check, as a search's
    // articles are listed. A server without favourites says so the first time and lists nothing.
    QCoro::Task<void> showFavourites(Credentials credentials);
    // The same for the articles the customer ordered most in the last twelve months, the most
    // ordered first; without such orders a notice says so and the page stays.
    QCoro::Task<void> showRegulars(Credentials credentials);
    // The article of the grid's row `row` into the favourites of the customer signed in, or out
    // of them when it is there already.
    QCoro::Task<void> toggleFavourite(int row);

    // The page buttons, and the rows per page taken: the page asked for, from its copy read ahead
    // when there is one. Nothing while the cart is reviewed.
    QCoro::Task<void> firstPage();
    QCoro::Task<void> priorPage();
    QCoro::Task<void> nextPage();
    QCoro::Task<void> lastPage();
    QCoro::Task<void> showRowsPerPage();
    // The pages sorted by `column` from the first page, the other way round when they already
    // were; nothing for a column the server cannot sort, while the cart is reviewed, or for a
    // barcode listing.
    QCoro::Task<void> sortBy(ArticleColumn column);
    // The picture of the grid's row `row`, fetched and opened.
    QCoro::Task<void> showPicture(int row);

    // The page to open read again from the server, or the cart listed on it; an empty grid with
    // no search to show.
    QCoro::Task<void> loadPage();
    // The cart listed from its first page, in the place of the search's pages.
    QCoro::Task<void> listCart();
    // The search's page again in the place of the cart listing, read anew.
    QCoro::Task<void> showSearchPage();
    // A cart listing gives way to the search page it came from; nothing otherwise.
    QCoro::Task<void> leaveCartListing();
    // A quantity was refused for an article the server no longer has (ArticleGone): the page,
    // out of date, is read again without it, and the operation ends with SilentAbort.
    QCoro::Task<void> pageOutOfDate();
    // The page buttons as the listing and the review allow them.
    void showPageButtons();
    // The status bar's total as the page query has it: the cart listing's, or none.
    void showListingTotal();

    // The pages read ahead go: something changes what they show.
    void forgetPages();
    // The copies of the pages that list article `idArtDep` go: its quantity changes.
    void forgetArticle(qint64 idArtDep);
    // Nobody is signed in: no page read ahead, no statement prepared ahead, no stars.
    void signOut();
    // The servers have been applied: the pictures come from the FTP port they name.
    void serversApplied();
    // The servers are to be replaced: what was read from them goes.
    void serversLeft();

private:
    void render(ShopState::Parts changed);
    // The check that runs while the search dialog is open, with what depends on the customer
    // alone (customerReady): true once the customer is let in.
    QCoro::Task<bool> checkWhileAsking(Credentials credentials);
    // What the pages of the customer let in need before any listing: the key of the cart and the
    // favourites' stars.
    QCoro::Task<void> customerReady();
    // The articles of the listing that `take` takes, from their first page, counted beside it;
    // `countText` is the count's label. The warning `nothingFound` when there are none.
    QCoro::Task<void> showListing(QString nothingFound, std::function<void()> take,
                                  std::function<QString(qint32)> countText);
    // The listing's count awaited under the wait window, as a statement's wait is (stop, silence,
    // closing), then its label; a failed count is told and leaves nothing of the listing.
    QCoro::Task<void> countArrives(std::function<QString(qint32)> countText);
    // No listing: an empty grid, no count and no page, the page buttons off.
    void dropListing();
    // The stars of the grid: the favourites of the customer signed in, when the server has them.
    QCoro::Task<void> readFavourites();
    void showFavouriteMarks(const QSet<qint64>& idArtDeps);
    void showSort();
    // The statement of the page to open, none for the cart listing and a barcode listing.
    std::optional<QString> pageToOpenStatement() const;
    // A page button's page still being read ahead: its rows awaited under the wait window, which
    // offers its stop as any wait does; the stop (or the silence limit) is told as a page
    // statement's, and ends only this wait.
    QCoro::Task<void> readAheadEnds();
    // Shows the page to open from its copy, without a statement; false, with nothing done, when
    // there is no copy of it with articles.
    bool showCopy();
    // Once a page is shown: its copy kept, the copies of pages other than its neighbours dropped,
    // and the next page read ahead.
    void readAround();
    // The notes and pictures read for the page shown go with its copy, for a press that comes
    // back to it.
    void keepShownNotesAndPictures();
    QCoro::Task<void> showOtherPage(std::function<void()> move);

    ShopCoordinator& m_shop;
    ShopState& m_state;
    Waiting::Observer& m_waits;
    Databases& m_db;
    AccountFlow& m_account;
    HistoryFlow& m_history;
    ArticleTableModel& m_model;
    FtpClient& m_ftp;
    const ServerSettings& m_servers;
    QString m_exeDir;
    int m_rowsPerPage = 10;

    // The notes and pictures of the rows the grid shows, read when they are first shown.
    ArticleBlobs m_blobs;
    // The pages beside the one shown, for the page buttons: the one before, as it was shown, and
    // the next one, read once the page is on the screen. Whatever can change what a page shows
    // (a cart write, the sort, the rows per page, a listing, the review, a sign-in) drops them;
    // what other sessions change is shown once a copy's life is over.
    PageReadAhead m_readAhead;
    // When the statement of the page shown was sent, or that of the copy it was shown from.
    PageCopy::Clock::time_point m_pageAsked;
    // None until the servers are applied.
    std::unique_ptr<ArticlePicture> m_picture;
    ArticleSearch m_search;
    // The statement prepared while the search dialog is open.
    SearchAhead m_ahead;
    // What a listing that finds nothing says: the search's text, or the listing's own.
    QString m_nothingFound = kNothingFound;
    Favourites m_favourites;
    QSet<qint64> m_starred; // the favourites of the customer signed in
};
