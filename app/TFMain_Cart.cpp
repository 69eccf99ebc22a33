#include "app/TFMain.h"

void TFMain::DbGridDBTableViewCellClick(ArticleColumn column, int row) {
    m_session->CellClicked(column, row);
}

void TFMain::BtnConfermaCarrelloClick() {
    m_session->ConfirmCart(EnteredCredentials());
}

void TFMain::BtnAnnullaCarrelloClick() {
    m_session->CancelCart();
}
