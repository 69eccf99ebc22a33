#pragma once

#include "forms/BaseWindow.h"

#include <QCoroTask>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The dialog that asks the user for a whole quantity.
class TFInputQuantita : public TFormZub {
    Q_OBJECT

public:
    explicit TFInputQuantita(QWidget* parent = nullptr);

    // Asks for a quantity in a dialog of its own over the active window, which owns it: modal for
    // the whole program, as it always was, but awaited, so that the window's event loop goes on
    // meanwhile. The dialog shows `message` above the box and opens on `quantity`. The box
    // takes digits only; an empty box gives 0. A quantity above the ceiling of QuantityRules is
    // refused with a warning and the dialog stays open. True when the user confirmed; only then
    // `quantity`, which must outlive the task, takes the typed number. A dialog that goes before it
    // is answered (its parent went) counts as cancelled.
    static QCoro::Task<bool> Ask(qint32& quantity, QString message);

    void BitBtn1Click();

protected:
    void FormShow() override;

private:
    QLabel* LabelMsg;
    QLabel* LabelPrompt;
    QLineEdit* EditQuantita;
    QPushButton* BitBtn2;
    QPushButton* BitBtn1;
    qint32 m_quantity = 0; // what Conferma accepted
};
