#include "app/TFMain.h"
#include "catalogue/ArticleTableModel.h"
#include "data/Notices.h"
#include "forms/InputData.h"
#include "forms/InputQuantita.h"
#include "forms/WaitWindow.h"

#include <QCoreApplication>
#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

const QString kQuantityPrompt = u"Inserire o modificare la quantità da ordinare"_s;
const QString kSendingOrder = u"Invio dell'ordine in corso"_s;

} // namespace

void TFMain::QArtGenBeforePost(const DataSet& row) {
    CartEntry::CheckRow(row);
}

void TFMain::QArtGenAfterPost(const DataSet& row) {
    m_cart.WritePostedRow(m_search.IdCliLib(), row);
}

void TFMain::CartCellClick(int row) {
    // A row whose typed quantity the rules refused keeps the grid's data on it: the click then
    // belongs to no row the dialog could change.
    if (DsArtGen->currentRow() != row)
        return;
    // While the cart is reviewed the dialog changes the clicked row of the order, not the cart.
    if (DsArtGen->reviewMode()) {
        qint32 quantity = m_review.QuantityAt(row);
        if (!TFInputQuantita::Execute(quantity, kQuantityPrompt))
            return;
        m_review.SetQuantity(row, quantity);
        return;
    }
    qint32 quantity = CartEntry::ShownQuantity(m_db.QArtGen);
    if (!TFInputQuantita::Execute(quantity, kQuantityPrompt))
        return;
    m_cart.SetQuantity(m_search.IdCliLib(), m_db.QArtGen, quantity);
}

void TFMain::BtnConfermaCarrelloClick() {
    if (m_order.Busy())
        return;
    PostPendingGridEdit();
    m_db.MDArtGen.checkBrowseMode();
    if (DsArtGen->reviewMode())
        SubmitOrder();
    else
        ReviewCart();
}

void TFMain::ReviewCart() {
    m_order.ClearOrderedCart();
    m_search.setCartMode(true);
    m_search.FirstPage();
    LoadPage();
    QCoreApplication::processEvents();
    if (!BeginReview()) {
        m_search.setCartMode(false);
        LoadPage();
        return;
    }
    SetTitle(u"VERIFICA DEL CARRELLO PRIMA DI INVIARE L'ORDINE"_s, QColor(255, 255, 0),
             QColor(128, 0, 128));
    ShowInfo(u"Controlla l'ordine inserito quindi clicca nuovamente sul tasto \"Conferma\" per "
             u"inviare l'Ordine oppure sul tasto \"Ricerca\" per continuare lo scopping"_s);
}

void TFMain::SubmitOrder() {
    // Held to the end, so that a press let through by the message processing below sends nothing.
    const OrderSubmission::Run run = m_order.Begin();
    if (!run)
        return;
    SetTitle(u"CONFERMA DEL CARRELLO E INVIO DELL'ORDINE"_s, QColor(255, 0, 0));
    QCoreApplication::processEvents();

    QDate delivery = OrderSubmission::ProposedDeliveryDate(QDateTime::currentDateTime());
    if (!TFInputData::Execute(delivery, u"Data consegna"_s,
                              u"Immettere la Data prevista per la consegna"_s))
        return;
    {
        // On the screen from the first statement to the last, through the pauses and the new
        // tries of a submission that lost the race for the document number.
        const WaitWindowScope wait(kSendingOrder);
        m_order.Submit(run, m_review,
                       {m_signIn.IdCliente(), m_signIn.IdAgente(), m_search.IdCliLib()}, delivery);
    }

    // The order is sent: back to searching, on the search page without the cart's quantities
    // and total, whether or not the user searches again.
    try {
        EndReview();
        m_search.setCartMode(false);
        LoadPage();
        BtnRicercaClick();
    } catch (...) {
        m_db.closeAll();
        throw;
    }
}

void TFMain::BtnAnnullaCarrelloClick() {
    m_review.CancelCart(m_db, m_search.IdCliLib(), [this](bool wasReviewing) {
        if (wasReviewing) {
            EndReview();
            ShowListingTitle();
        }
        m_search.setCartMode(false);
        LoadPage();
    });
}
