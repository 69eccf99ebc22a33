#include "app/TFMain.h"

#include <QLineEdit>
#include <QTimer>

QCoro::Task<void> TFMain::TimerStartTimer() {
    TimerStart->stop();
    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        EditIDCliente->setFocus();
        co_return;
    }
    co_await m_session.signInAtStart(EnteredCredentials(), m_updateProgress);
}

QCoro::Task<void> TFMain::BtnConfermaClick() {
    return m_session.confirm(EnteredCredentials());
}

void TFMain::EditIDClienteKeyUp() {
    EditPassword->clear();
    m_session.credentialsChanged();
}
