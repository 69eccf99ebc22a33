#pragma once

#include "forms/BaseWindow.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The dialog that asks the user for a whole quantity.
class TFInputQuantita : public TFormZub {
    Q_OBJECT

public:
    explicit TFInputQuantita(QWidget* parent = nullptr);

    // Asks for a quantity in a dialog of its own, which FInputQuantita points to while it is open.
    // The dialog shows `message` above the box and opens on `quantity`. True when the user
    // confirmed; only then `quantity` takes the typed number rounded to a whole one, halves to the
    // even neighbour (2.5 gives 2, 3.5 gives 4). An empty box gives 0, a number beyond the range of
    // a quantity the nearest end of it.
    static bool Execute(qint32& quantity, const QString& message);

protected:
    void FormShow() override;

private:
    QLabel* LabelMsg;
    QLabel* LabelPrompt;
    QLineEdit* EditQuantita;
    QPushButton* BitBtn2;
    QPushButton* BitBtn1;
};

// The quantity dialog while it is open; empty otherwise.
extern TFInputQuantita* FInputQuantita;
