#include "app/TFMain.h"
#include "forms/CartPanel.h"

#include <QAction>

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
    const bool shown = m_actions[MainCommand::Carrello].isChecked();
    PanelCarrello->setVisible(shown);
    m_session.showCartPanel(shown);
}
