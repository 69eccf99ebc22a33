#include "app/TFMain.h"

void TFMain::DbGridDBTableViewCellClick(ArticleColumn column, int row) {
    m_session.cellClicked(column, row);
}

void TFMain::BtnConfermaCarrelloClick() {
    m_session.confirmCart(EnteredCredentials());
}

void TFMain::BtnAnnullaCarrelloClick() {
    m_session.cancelCart();
}
