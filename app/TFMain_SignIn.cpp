#include "app/TFMain.h"

#include <QLineEdit>
#include <QTimer>

void TFMain::TimerStartTimer() {
    TimerStart->stop();
    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        EditIDCliente->setFocus();
        return;
    }
    m_session->SignInAtStart(EnteredCredentials(), m_updateProgress);
}

void TFMain::BtnConfermaClick() {
    m_session->Confirm(EnteredCredentials());
}

void TFMain::EditIDClienteKeyUp() {
    EditPassword->clear();
    m_session->CredentialsChanged();
}
