#include "app/TFMain.h"
#include "forms/CartPanel.h"

#include <QAction>

QCoro::Task<void> TFMain::DbGridDBTableViewCellClick(ArticleColumn column, int row) {
    return m_session.cellClicked(column, row);
}

QCoro::Task<void> TFMain::BtnConfermaCarrelloClick() {
    return m_session.confirmCart(EnteredCredentials());
}

QCoro::Task<void> TFMain::BtnAnnullaCarrelloClick() {
    return m_session.cancelCart();
}

QCoro::Task<void> TFMain::BtnCarrelloClick() {
    const bool shown = m_actions[MainCommand::Carrello].isChecked();
    PanelCarrello->setVisible(shown);
    return m_session.showCartPanel(shown);
}

QCoro::Task<void> TFMain::PanelCarrelloTakeOut(qint64 idArtDep) {
    return m_session.takeOutUnavailable(idArtDep);
}
