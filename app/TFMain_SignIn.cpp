#include "app/TFMain.h"

#include <QLineEdit>
#include <QTimer>

void TFMain::TimerStartTimer() {
    TimerStart->stop();
    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        EditIDCliente->setFocus();
        return;
    }
}
