#include "app/TFMain.h"
#include "forms/OrderConfirmationWindow.h"
#include "forms/OrderHistoryWindow.h"

void TFMain::BtnStoricoClick() {
    if (!m_session.openHistory(EnteredCredentials()))
        return;
    TFStoricoOrdini history(m_session, this);
    history.exec();
}

void TFMain::BtnConfermaOrdineClick() {
    const std::optional<OrderConfirmation> confirmation = m_session.lastOrderConfirmation();
    if (!confirmation)
        return;
    TFConfermaOrdine window(*confirmation, this);
    window.exec();
}
