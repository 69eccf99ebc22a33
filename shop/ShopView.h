#pragma once

#include "cart/CartSummary.h"
#include "catalogue/ArticleSearch.h"
#include "data/Notices.h"
#include "data/Waiting.h"
#include "shop/ArticleTableModel.h"
#include "shop/ShopValues.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <optional>

class UpdateProgress;

// What the main window shows of a session. A render names the parts that changed: the window
// shows those and leaves the others as they are.
struct ShopState {
    enum Part : unsigned {
        LayoutPart = 1U << 0U,      // layout
        CountsPart = 1U << 1U,      // countsShown
        TitlePart = 1U << 2U,       // title
        CaptionPart = 1U << 3U,     // caption
        CountTextPart = 1U << 4U,   // countText
        PageTextPart = 1U << 5U,    // pageText
        TotalPart = 1U << 6U,       // totalShown, totalText, taxableText, vatText
        PagingPart = 1U << 7U,      // priorPages, nextPages, rowsPerPageEditable
        FreeGiftPart = 1U << 8U,    // freeGiftShown
        SortPart = 1U << 9U,        // sortColumn, sortDescending
        OrderPart = 1U << 10U,      // orderText, confirmationReady
        CartPart = 1U << 11U,       // cartSummary, cartSummaryOfReview
        QuickOrderPart = 1U << 12U, // quickOrderCode
    };
    using Parts = unsigned;

    // Signing in: the identity and the password with Conferma. Working: the identity, the
    // toolbar and the article area.
    enum class Layout { SignIn, Working };
    enum class Title { Listing, CartReview, SendingOrder };

    Layout layout = Layout::SignIn;
    // The article count and the page number in the status bar.
    bool countsShown = false;
    Title title = Title::Listing;
    // The window's caption once signed in; empty for the one it started with.
    QString caption;
    QString countText;
    QString pageText;
    bool totalShown = false;
    QString totalText;
    // The review's taxable amount and VAT beside its total; empty while the total is the cart
    // listing's alone.
    QString taxableText;
    QString vatText;
    bool priorPages = false; // first and prior page
    bool nextPages = false;  // next and last page
    bool rowsPerPageEditable = true;
    bool freeGiftShown = false;
    // The column the pages are sorted by, none before the first search, and the direction.
    std::optional<ArticleColumn> sortColumn;
    bool sortDescending = false;
    // The order document the last order wrote, from the order until the next search or the next
    // review; empty otherwise.
    QString orderText;
    // An order was sent in this session: its confirmation can be printed or saved.
    bool confirmationReady = false;
    // The quick order's box after a code: empty once the code's article is in the cart, else the
    // code as typed, to be corrected or replaced by the next one. The box has the keyboard.
    QString quickOrderCode;
    // What the cart panel lists: the server cart of the customer signed in, or the order under
    // review (cartSummaryOfReview), which is what the second press sends.
    CartSummary cartSummary;
    bool cartSummaryOfReview = false;
};

// What a session needs of whoever shows it: the main window, or a test in its place. The session,
// and every flow it runs, tells the person its notices and asks its questions through the view
// alone: its notify and copyForUser (NoticeSink); its waits that last are told to the view too.
class ShopView : public NoticeSink, public Waiting::Observer {
public:
    ~ShopView() override = default;

    // The waits and the update's progress. A wait of the session (its connections', its FTP
    // client's, its flows' pauses) has gone on long enough to offer its stop, or it has ended; a
    // view that shows no waits leaves them, and they stop all the same.
    void longWaitBegins(bool /*stoppable*/) override {}
    void longWaitEnds() override {}
    // The progress window of an update's download; none for a view that has no such window, and
    // then the start checks for no update.
    virtual UpdateProgress* updateProgress() { return nullptr; }

    // Shows the `changed` parts of `state` now.
    virtual void render(const ShopState& state, ShopState::Parts changed) = 0;
    // The please-wait window with `message`, until closeWait.
    virtual void showWait(const QString& message) = 0;
    virtual void closeWait() = 0;
    // The search dialog, opened without waiting in a loop of its own: false when the user
    // cancelled it. What it shows goes to `shown`, as it opens and whenever it changes while it
    // is open.
    virtual QCoro::Task<bool> askSearch(SearchCriteria& criteria, QString& searchOrder,
                                        SearchShown shown) = 0;
    // Closes the search dialog, if it is open, as "Annulla" would: what the session has to tell
    // while the user types comes first.
    virtual void closeSearch() {}
    // The quantity dialog, opened with `quantity` without waiting in a loop of its own: false
    // when the user cancelled it.
    virtual QCoro::Task<bool> askQuantity(qint32& quantity) = 0;
    // The quantity dialog for the article that `article` describes ("\r" breaks its lines), as
    // the quick order asks it. A view that cannot show the words asks as for a cart cell.
    virtual QCoro::Task<bool> askArticleQuantity(QString /*article*/, qint32& quantity) {
        return askQuantity(quantity);
    }
    // The delivery date dialog, opened with `date` without waiting in a loop of its own: false
    // when the user cancelled it.
    virtual QCoro::Task<bool> askDeliveryDate(QDate& date) = 0;
    // The dialog of the servers, on the user's settings, opened without waiting in a loop of its
    // own: true when the user saved them.
    virtual QCoro::Task<bool> askServerSettings() = 0;
    // The check of a search emptied the ID boxes that held no number.
    virtual void emptyIdBoxes(bool customer, bool agent) = 0;
    virtual void focusCustomer() = 0;
    virtual void focusArticles() = 0;
};

// The wait window of the view for as long as the scope lasts, however it is left; a view that has
// gone meanwhile is left alone.
class WaitScope {
public:
    WaitScope(ShopView& view, const QString& message)
        : m_view(&view), m_viewLasts(Waiting::Observer::handleOf(&view)) {
        view.showWait(message);
    }
    ~WaitScope() {
        if (*m_viewLasts)
            m_view->closeWait();
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    ShopView* m_view;
    Waiting::Observer::Handle m_viewLasts;
};
