#pragma once

#include "forms/BaseWindow.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

class QDateEdit;
class QLabel;
class QPushButton;

// The dialog that asks the user for a date.
class TFInputData : public TFormZub {
    Q_OBJECT

public:
    explicit TFInputData(QWidget* parent = nullptr);

    // Asks for a date in a dialog of its own over the active window, which owns it, modal and
    // awaited.
    // `caption` and `prompt` replace the window caption and the prompt when they are not empty. The
    // dialog opens on `date`, or on today for the zero date (a null QDate). True when the user
    // confirmed; only then `date` takes the chosen date. A date before today is refused with a
    // warning and the dialog stays open: the one date it asks for is when an order is delivered.
    static QCoro::Task<bool> Ask(QDate& date, QString caption, QString prompt);

    void BitBtn1Click();

private:
    QLabel* LabelPrompt;
    QDateEdit* DateEdit;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

inline const QString kDateBeforeToday =
    QStringLiteral("La data non può essere precedente a quella di oggi");
