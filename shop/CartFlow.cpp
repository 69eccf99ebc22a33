#include "shop/CartFlow.h"

#include "cart/MoneyText.h"
#include "data/Databases.h"
#include "data/Notices.h"
#include "data/SqlLiterals.h"
#include "data/Statements.h"
#include "shop/AccountFlow.h"
#include "shop/CatalogueFlow.h"
#include "shop/QuickOrder.h"
#include "shop/ShopCoordinator.h"
#include "shop/ShopView.h"

#include <QDateTime>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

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

} // namespace

CartFlow::CartFlow(ShopCoordinator& shop, NoticeSink& notices, Databases& db, AccountFlow& account,
                   CatalogueFlow& catalogue, const QString& orderedCartPath)
    : m_shop(shop), m_notices(notices), m_db(db), m_account(account), m_catalogue(catalogue),
      m_entry(notices, db.QSrv), m_lookup(db.DbTravilo), m_review(notices, db.MDArtGen, db.QSrv),
      m_order(notices, db, orderedCartPath) {}

QCoro::Task<void> CartFlow::cartCellClick(int row) {
    ArticleTableModel& model = m_shop.model();
    // A row whose typed quantity the rules refused keeps the grid's data on it: the click then
    // belongs to no row the dialog could change.
    if (model.currentRow() != row)
        co_return;
    // While the cart is reviewed the dialog changes the clicked row of the order, not the cart.
    if (model.reviewMode()) {
        qint32 quantity = m_review.QuantityAt(row);
        const bool confirmed = co_await m_shop.view().askQuantity(quantity);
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
    const bool confirmed = co_await m_shop.view().askQuantity(quantity);
    if (!confirmed)
        co_return;
    m_catalogue.forgetArticle(m_db.QArtGen.asInteger(u"IDARTDEP"_s));
    bool written = false;
    bool gone = false;
    try {
        written = co_await m_entry.SetQuantity(m_account.cartOwner(), m_db.QArtGen, quantity);
    } catch (const ArticleGone&) {
        gone = true;
    }
    if (gone)
        co_await m_catalogue.pageOutOfDate();
    if (written)
        co_await refreshCartSummary();
}

QCoro::Task<bool> CartFlow::storeTypedQuantity(TypedQuantity typed) {
    DataSet& page = m_db.QArtGen;
    // A page replaced since the quantity was typed has another row there, or none.
    if (!page.isOpen() || page.eof() || page.recNo() != typed.row ||
        page.asInteger(u"IDARTDEP"_s) != typed.idArtDep)
        co_return false;
    page.edit();
    page.setValue(u"QUANTITA"_s, typed.quantity);
    co_await keepTypedQuantity();
    co_return true;
}

QCoro::Task<void> CartFlow::keepTypedQuantity() {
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
        co_await m_entry.StoreTypedQuantity(m_account.cartOwner(), page);
    } catch (const ArticleGone&) {
        gone = true;
    }
    if (gone)
        co_await m_catalogue.pageOutOfDate();
    co_await refreshCartSummary();
}

QCoro::Task<bool> CartFlow::keepReviewRow(int row) {
    if (!m_shop.model().reviewMode() || m_db.MDArtGen.recNo() != row)
        co_return false;
    co_return co_await keepReviewChange();
}

QCoro::Task<bool> CartFlow::keepReviewChange() {
    const bool kept = co_await m_review.KeepRow(m_account.customer());
    if (kept)
        co_await reviewChanged();
    co_return kept;
}

QCoro::Task<void> CartFlow::reviewChanged() {
    showReviewTotals();
    co_await refreshCartSummary();
}

QCoro::Task<void> CartFlow::showCartPanel(bool shown) {
    m_cartPanelShown = shown;
    co_await refreshCartSummary();
}

QCoro::Task<void> CartFlow::refreshCartSummary() {
    if (!m_cartPanelShown)
        co_return;
    const bool ofReview = m_shop.model().reviewMode();
    CartSummary summary;
    if (ofReview)
        summary = m_review.Summary();
    else if (m_account.customer() != 0)
        summary = co_await ReadCartSummary(m_db.QSrv, m_account.customer());
    ShopState& state = m_shop.state();
    state.cartSummaryOfReview = ofReview;
    state.cartSummary = summary;
    m_shop.render(ShopState::CartPart);
}

QCoro::Task<void> CartFlow::takeOutUnavailable(qint64 idArtDep) {
    if (m_account.customer() == 0)
        co_return;
    co_await m_account.lookUpCartOwner();
    co_await m_entry.TakeOut(m_account.cartOwner(), idArtDep);
    m_review.TakenOut(idArtDep);
    co_await refreshCartSummary();
}

QCoro::Task<void> CartFlow::lookUpCartOwnerForListing() {
    std::exception_ptr ownerFailure;
    QCoro::Task<void> unavailable = readUnavailable();
    QCoro::Task<void> owner = Settle(m_account.lookUpCartOwner(), ownerFailure);
    co_await std::move(owner);
    co_await std::move(unavailable);
    if (ownerFailure)
        std::rethrow_exception(ownerFailure);
}

QCoro::Task<void> CartFlow::readUnavailable() {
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

QCoro::Task<void> CartFlow::confirmCart(Credentials credentials) {
    if (m_order.Busy())
        co_return;
    co_await keepTypedQuantity();
    co_await keepReviewChange();
    if (m_shop.model().reviewMode())
        co_await submitOrder(credentials);
    else
        co_await reviewCart();
}

QCoro::Task<QList<CartSummaryLine>>
CartFlow::offerTakingOutUnavailable(QList<CartSummaryLine> lines) {
    if (lines.isEmpty())
        co_return lines;
    const QString question = UnavailableLinesQuestion(lines);
    const bool takeOut = co_await AskYesNo(m_notices, question);
    if (!takeOut)
        co_return lines;
    for (const CartSummaryLine& line : lines)
        co_await m_entry.TakeOut(m_account.cartOwner(), line.idArtDep);
    co_return QList<CartSummaryLine>();
}

QCoro::Task<bool> CartFlow::beginReview(QList<CartSummaryLine> unavailable) {
    // Rows the listing cannot show, since it lists the catalogue's articles, are told rather
    // than left out in silence.
    unavailable = co_await offerTakingOutUnavailable(std::move(unavailable));
    if (!m_review.Begin(m_db.QArtGen)) {
        co_await TellWarning(m_notices, kCartEmpty);
        co_return false;
    }
    m_review.SetUnavailable(std::move(unavailable));
    m_shop.model().showReviewTable(m_account.agent() != 0);
    // What the review shows is the order alone: its rows and the total of what the second press
    // writes, not the pages and the article count of the last search.
    m_catalogue.showPageButtons();
    m_shop.state().countsShown = false;
    m_shop.render(ShopState::CountsPart);
    showReviewTotals();
    co_await refreshCartSummary();
    co_return true;
}

void CartFlow::showReviewTotals() {
    // The figures of what the second press writes, as its document will hold them.
    const CartSummary summary = m_review.Summary();
    ShopState& state = m_shop.state();
    state.totalText = TotalLabelText(summary.total);
    state.taxableText = TaxableText(summary.taxable);
    state.vatText = VatText(summary.vat);
    m_shop.render(ShopState::TotalPart);
}

void CartFlow::endReview() {
    const bool wasReviewing = m_shop.model().reviewMode();
    m_review.End();
    m_shop.model().showPageQuery();
    m_catalogue.showPageButtons();
    if (!wasReviewing)
        return;
    // The review's figures go with it: the status bar tells of what the grid shows again.
    m_catalogue.showListingTotal();
    ShopState& state = m_shop.state();
    if (state.layout == ShopState::Layout::Working) {
        state.countsShown = true;
        m_shop.render(ShopState::CountsPart);
    }
}

QCoro::Task<void> CartFlow::reviewCart(bool explain) {
    co_await m_order.ClearOrderedCart();
    co_await m_catalogue.listCart();
    if (m_unavailable.failure) {
        const QString statement = UnavailableLinesStatement(m_account.customer());
        co_await ReportFailedQuery(m_notices, m_unavailable.failure, statement);
    }
    const bool begun = co_await beginReview(m_unavailable.lines);
    ShopState& state = m_shop.state();
    if (!begun) {
        // Also after an order that found its cart emptied by another session.
        state.title = ShopState::Title::Listing;
        m_shop.render(ShopState::TitlePart);
        co_await m_catalogue.showSearchPage();
        // The cart may have been emptied elsewhere since the panel last read it.
        co_await refreshCartSummary();
        co_return;
    }
    // The document of the last order belongs to the listing it was sent from: it does not stay
    // over the review's title, nor over the title of the order that follows.
    state.orderText.clear();
    state.title = ShopState::Title::CartReview;
    m_shop.render(ShopState::TitlePart | ShopState::OrderPart);
    if (!explain)
        co_return;
    co_await TellInfo(
        m_notices,
        u"Controlla l'ordine inserito quindi clicca nuovamente sul tasto \"Conferma\" per "
        u"inviare l'Ordine oppure sul tasto \"Ricerca\" per continuare lo scopping"_s);
}

QCoro::Task<void> CartFlow::submitOrder(const Credentials& credentials) {
    // Held to the end, so that a press let through while the order waits for its servers sends
    // nothing.
    const OrderSubmission::Run run = m_order.Begin();
    if (!run)
        co_return;
    ShopState& state = m_shop.state();
    state.title = ShopState::Title::SendingOrder;
    m_shop.render(ShopState::TitlePart);

    QDate delivery = OrderSubmission::ProposedDeliveryDate(QDateTime::currentDateTime());
    const bool dated = co_await m_shop.view().askDeliveryDate(delivery);
    if (!dated)
        co_return;
    const OrderCustomer ordering{m_account.customer(), m_account.agent(), m_account.cartOwner()};
    SubmittedOrder sent;
    {
        // On the screen from the first statement to the last, through the pauses and the new
        // tries of a submission that lost the race for the document number.
        const WaitScope wait(m_shop.view(), kSendingOrder);
        sent = co_await m_order.Submit(run, m_review, ordering, delivery);
    }
    if (sent.cartChanged) {
        // The cart as it is now, for the user to check again before sending.
        endReview();
        co_await reviewCart(false);
        co_return;
    }
    state.orderText = OrderSentText(sent);
    m_shop.orderSent(sent.documentId);
    state.confirmationReady = true;
    m_shop.render(ShopState::OrderPart);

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

QCoro::Task<void> CartFlow::cancelCart() {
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
            m_shop.state().title = ShopState::Title::Listing;
            m_shop.render(ShopState::TitlePart);
        }
        co_await m_catalogue.showSearchPage();
        co_await refreshCartSummary();
    } catch (const SilentAbort&) {
        m_db.closeAll();
    } catch (...) {
        m_db.closeAll();
        throw;
    }
}

QCoro::Task<void> CartFlow::quickOrder(Credentials credentials, QString code) {
    ShopState& state = m_shop.state();
    state.quickOrderCode = code;
    // The box shows what came of the code also when the order failed.
    std::exception_ptr failure;
    try {
        const bool ordered = co_await orderByCode(credentials, TrimControl(code).toString());
        if (ordered)
            state.quickOrderCode.clear();
    } catch (...) {
        failure = std::current_exception();
    }
    m_shop.render(ShopState::QuickOrderPart);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> CartFlow::orderByCode(Credentials credentials, QString code) {
    if (code.isEmpty())
        co_return false;
    if (m_account.customer() == 0) {
        const bool signedIn = co_await m_shop.signInCheck(credentials);
        if (!signedIn)
            co_return false;
    }
    // A quantity typed in the grid and not yet stored goes first, as before any other cart write.
    co_await keepTypedQuantity();
    // The cart changes under the review: the review ends, and the grid goes back to the search
    // page it came from, as with a search.
    if (m_shop.model().reviewMode()) {
        endReview();
        m_shop.state().title = ShopState::Title::Listing;
        m_shop.render(ShopState::TitlePart);
    }
    co_await m_shop.leaveCartListing();
    // Cart rows an earlier order took must be gone before the quantity in the cart is read.
    co_await m_order.ClearOrderedCart();
    m_catalogue.forgetPages();
    ArticleLookup::Outcome outcome = ArticleLookup::Outcome::NotFound;
    {
        const WaitScope wait(m_shop.view(), kFindingArticle);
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
    const bool confirmed = co_await m_shop.view().askArticleQuantity(question, quantity);
    if (!confirmed)
        co_return false;
    const bool written = co_await m_entry.SetQuantity(m_account.cartOwner(), article, quantity);
    if (written)
        co_await cartChanged(article.asInteger(u"IDARTDEP"_s));
    co_return true;
}

QCoro::Task<void> CartFlow::cartChanged(qint64 idArtDep) {
    // The page shows the article's new quantity, and its price for it, where it lists it; a
    // page that does not list it has nothing to change.
    if (listsArticle(m_db.QArtGen, idArtDep))
        co_await m_catalogue.loadPage();
    co_await refreshCartSummary();
}

QCoro::Task<void> CartFlow::beforeWrite() {
    // A quantity typed and not yet stored goes first, as before any other cart write; cart rows
    // an earlier order took must be gone before rows of the same articles go in again.
    co_await keepTypedQuantity();
    co_await m_order.ClearOrderedCart();
    m_catalogue.forgetPages();
}

QCoro::Task<void> CartFlow::written() {
    co_await m_catalogue.loadPage();
    co_await refreshCartSummary();
}

QCoro::Task<void> CartFlow::settleOrdersAtStart() {
    return m_order.ClearOrderedCartAtStart();
}
