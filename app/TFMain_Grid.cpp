/*
 * Turns the session's state into widgets, and hands the window's dialogs and focus to the session.
 * `render` applies only the parts flagged in `changed`, so a part left unflagged keeps whatever it
 * showed before. After the parts that change the window's width, it calls `keepOnScreen` with the
 * centre taken at entry. The title, wait window, search, quantity and date dialogs are thin calls
 * the session makes through this window. The search dialog is created on first use and kept
 * afterwards.
 */
#include "app/TFMain.h"
#include "forms/ArticleGrid.h"
#include "forms/CartPanel.h"
#include "forms/InputData.h"
#include "forms/InputQuantita.h"
#include "forms/SearchDialog.h"
#include "forms/WaitWindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

using namespace Qt::StringLiterals;

void TFMain::render(const ShopState& state, ShopState::Parts changed) {
    // Taken before any widget is shown, hidden or relabelled, so it is the centre the user left
    // the window at.
    const QPoint centre = geometry().center();
    if (changed & ShopState::LayoutPart) {
        // The sign-in bar and the toolbar share a row: the one that goes hides first, or the
        // window would widen for both at once and stay wider than the user left it.
        if (state.layout == ShopState::Layout::Working) {
            PanelPassword->hide();
            PanelToolbar->show();
            PanelMain->show();
        } else {
            PanelToolbar->hide();
            PanelMain->hide();
            PanelPassword->show();
        }
    }
    if (changed & ShopState::CountsPart) {
        LabelCountRec->setVisible(state.countsShown);
        LabelCountPag->setVisible(state.countsShown);
    }
    if (changed & ShopState::CountTextPart)
        LabelCountRec->setText(state.countText);
    if (changed & ShopState::PageTextPart)
        LabelCountPag->setText(state.pageText);
    if (changed & ShopState::TotalPart) {
        LabelImportoTotale->setVisible(state.totalShown);
        if (state.totalShown)
            LabelImportoTotale->setText(state.totalText);
        // The taxable and VAT labels need both a shown total and a non-empty taxable text. With
        // `totalShown` true and `taxableText` empty, both labels hide, though their texts are
        // still set.
        const bool parts = state.totalShown && !state.taxableText.isEmpty();
        LabelImponibile->setVisible(parts);
        LabelIva->setVisible(parts);
        LabelImponibile->setText(state.taxableText);
        LabelIva->setText(state.vatText);
    }
    if (changed & ShopState::PagingPart) {
        // First and prior share one flag, and next and last share the other: on the first page the
        // back pair goes dark together.
        m_actions[MainCommand::FirstPage].setEnabled(state.priorPages);
        m_actions[MainCommand::PriorPage].setEnabled(state.priorPages);
        m_actions[MainCommand::NextPage].setEnabled(state.nextPages);
        m_actions[MainCommand::LastPage].setEnabled(state.nextPages);
        EditRighePerPagina->setEnabled(state.rowsPerPageEditable);
    }
    if (changed & ShopState::FreeGiftPart)
        DbGrid->setOmaggioVisible(state.freeGiftShown);
    if (changed & ShopState::SortPart)
        DbGrid->setSortShown(state.sortColumn, state.sortDescending);
    if (changed & ShopState::OrderPart) {
        LabelOrdineInviato->setText(state.orderText);
        // An empty order text hides the label rather than showing a blank.
        LabelOrdineInviato->setVisible(!state.orderText.isEmpty());
        m_actions[MainCommand::ConfermaOrdine].setEnabled(state.confirmationReady);
    }
    if (changed & ShopState::CartPart)
        PanelCarrello->showSummary(state.cartSummary, state.cartSummaryOfReview);
    if (changed & ShopState::CaptionPart)
        setWindowTitle(state.caption);
    if (changed & ShopState::QuickOrderPart)
        showQuickOrder(state.quickOrderCode);
    if (changed & ShopState::TitlePart)
        ShowTitle(state.title);
    // The toolbar and the labels of the status bar widen the window: it stays whole on the screen.
    if (changed & (ShopState::LayoutPart | ShopState::CountsPart | ShopState::TotalPart |
                   ShopState::OrderPart))
        keepOnScreen(centre);
}

void TFMain::ShowTitle(ShopState::Title title) {
    // The switch has no default case, so a title outside these three leaves the window's current
    // title as it was.
    switch (title) {
    case ShopState::Title::Listing:
        SetTitle(u"LISTA DEGLI ARTICOLI SELEZIONATI"_s, QColor(0, 128, 0));
        break;
    case ShopState::Title::CartReview:
        SetTitle(u"VERIFICA DEL CARRELLO PRIMA DI INVIARE L'ORDINE"_s, QColor(255, 255, 0),
                 QColor(128, 0, 128));
        break;
    case ShopState::Title::SendingOrder:
        SetTitle(u"CONFERMA DEL CARRELLO E INVIO DELL'ORDINE"_s, QColor(255, 0, 0));
        break;
    }
}

void TFMain::showWait(const QString& message) {
    TFAttendere::Start(message, QString());
}

void TFMain::closeWait() {
    CloseWaitWindow();
}

QCoro::Task<bool> TFMain::askSearch(SearchCriteria& criteria, QString& searchOrder,
                                    SearchShown shown) {
    // Built once, with the brands the session gives at the first search; every later call reuses
    // this dialog and the brand list it was given.
    if (!FSelArtGen)
        FSelArtGen = std::make_unique<TFSelArtGen>(m_session.brands());
    return FSelArtGen->Ask(criteria, searchOrder, std::move(shown));
}

void TFMain::closeSearch() {
    // Nothing is made here, so closing before any search has been asked only activates the window.
    if (FSelArtGen)
        FSelArtGen->Close();
    // What the session tells next comes over this window, which has the keyboard again.
    activateWindow();
}

QCoro::Task<bool> TFMain::askQuantity(qint32& quantity) {
    return TFInputQuantita::Ask(quantity, u"Inserire o modificare la quantità da ordinare"_s);
}

QCoro::Task<bool> TFMain::askDeliveryDate(QDate& date) {
    return TFInputData::Ask(date, u"Data consegna"_s,
                            u"Immettere la Data prevista per la consegna"_s);
}

void TFMain::emptyIdBoxes(bool customer, bool agent) {
    // Each flag clears its own box; with both false nothing changes.
    if (customer)
        EditIDCliente->clear();
    if (agent)
        EditIdAgente->clear();
}

void TFMain::focusCustomer() {
    EditIDCliente->setFocus();
}

void TFMain::focusArticles() {
    DbGrid->setFocus();
}
