#include "app/TFMain.h"
#include "forms/OrderHistoryWindow.h"

void TFMain::BtnStoricoClick() {
    if (!m_session.openHistory(EnteredCredentials()))
        return;
    TFStoricoOrdini history(m_session, this);
    history.exec();
}
