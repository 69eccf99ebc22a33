#include "app/TFMain.h"
#include "forms/CartPanel.h"

#include <QToolButton>

void TFMain::DbGridDBTableViewCellClick(ArticleColumn column, int row) {
    m_session.cellClicked(column, row);
}

void TFMain::BtnConfermaCarrelloClick() {
    m_session.confirmCart(EnteredCredentials());
}

void TFMain::BtnAnnullaCarrelloClick() {
    m_session.cancelCart();
}

void TFMain::BtnCarrelloClick() {
    PanelCarrello->setVisible(BtnCarrello->isChecked());
    m_session.showCartPanel(BtnCarrello->isChecked());
}
