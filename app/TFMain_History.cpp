#include "app/TFMain.h"
#include "forms/OrderConfirmationWindow.h"
#include "forms/OrderHistoryWindow.h"

QCoro::Task<void> TFMain::BtnStoricoClick() {
    const Credentials credentials = EnteredCredentials();
    if (!co_await m_session.openHistory(credentials))
        co_return;
    co_await TFStoricoOrdini::Show(m_session, this);
}

QCoro::Task<void> TFMain::BtnConfermaOrdineClick() {
    const std::optional<OrderConfirmation> confirmation =
        co_await m_session.lastOrderConfirmation();
    if (!confirmation)
        co_return;
    co_await TFConfermaOrdine::Show(*confirmation, this);
}
