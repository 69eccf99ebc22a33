/*
 * Signs in once at start, from a timer, when both customer ID and password are filled; any change
 * to the customer ID clears the password.
 */
#include "app/TFMain.h"

#include <QLineEdit>
#include <QTimer>

QCoro::Task<void> TFMain::TimerStartTimer() {
    // Stopped first, so the sign-in runs at most once, even when it returns early.
    TimerStart->stop();
    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        EditIDCliente->setFocus();
        co_return;
    }
    const Credentials credentials = EnteredCredentials();
    co_await m_session.signInAtStart(credentials);
}

void TFMain::EditIDClienteKeyUp() {
    EditPassword->clear();
    m_session.credentialsChanged();
}
