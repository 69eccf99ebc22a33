#include "app/TFMain.h"
#include "forms/OrderConfirmationWindow.h"
#include "forms/OrderHistoryWindow.h"

#include <QPointer>

QCoro::Task<void> TFMain::BtnStoricoClick() {
    // Named first: made inside the co_await expression, the credentials leave GCC 12 with a
    // coroutine frame that crashes when the check resumes it.
    const Credentials credentials = EnteredCredentials();
    const QPointer<TFMain> self = this;
    const bool opened = co_await m_session.openHistory(credentials);
    if (!self || !opened)
        co_return;
    co_await TFStoricoOrdini::Show(m_session, this);
}

QCoro::Task<void> TFMain::BtnConfermaOrdineClick() {
    const QPointer<TFMain> self = this;
    const std::optional<OrderConfirmation> confirmation =
        co_await m_session.lastOrderConfirmation();
    if (!self || !confirmation)
        co_return;
    co_await TFConfermaOrdine::Show(*confirmation, this);
}
