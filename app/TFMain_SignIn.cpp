#include "app/TFMain.h"

#include <QLineEdit>
#include <QTimer>

void TFMain::TimerStartTimer() {
    TimerStart->stop();
    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        EditIDCliente->setFocus();
        return;
    }
    m_session.signInAtStart(EnteredCredentials(), m_updateProgress);
}

void TFMain::BtnConfermaClick() {
    m_session.confirm(EnteredCredentials());
}

void TFMain::EditIDClienteKeyUp() {
    EditPassword->clear();
    m_session.credentialsChanged();
}
