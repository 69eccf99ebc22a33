/*
 * Builds and runs the date dialog. The constructor lays out a prompt, a date box with a calendar
 * popup, and the Conferma and Annulla buttons. Conferma goes through BitBtn1Click, which accepts
 * only a date that is not before today. Ask fills a new dialog, awaits it and copies the date back
 * only when the dialog was accepted.
 */
#include "forms/InputData.h"

#include "data/UserLocale.h"
#include "forms/AwaitedDialog.h"
#include "forms/NoticeDisplay.h"
#include "forms/UserActions.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

using namespace Qt::StringLiterals;

TFInputData::TFInputData(QWidget* parent)
    : TFormZub(u"FInputData"_s, parent), LabelPrompt(new QLabel(u"Data"_s, this)),
      DateEdit(new QDateEdit(this)), BitBtn1(new QPushButton(u"Conferma"_s, this)),
      BitBtn2(new QPushButton(u"Annulla"_s, this)) {
    setBorderStyle(BorderStyle::Dialog);
    setWindowTitle(u"Data"_s);
    resize(414, 84);
    QFont formFont = font();
    formFont.setPixelSize(13);
    setFont(formFont);

    LabelPrompt->setObjectName(u"LabelPrompt"_s);
    LabelPrompt->setGeometry(16, 8, 377, 33);
    LabelPrompt->setWordWrap(true);

    DateEdit->setObjectName(u"DateEdit"_s);
    DateEdit->setCalendarPopup(true);
    // Dates as the user reads them: the system's format, Italian on a machine without a locale.
    DateEdit->setLocale(UserLocale());
    DateEdit->setDisplayFormat(FullYearDateFormat(UserLocale()));
    QFont dateFont(u"Arial"_s);
    dateFont.setPixelSize(13);
    dateFont.setBold(true);
    DateEdit->setFont(dateFont);
    // The box takes the height its bold font asks for, so its text is not clipped.
    DateEdit->setGeometry(16, 47, 181, DateEdit->sizeHint().height());

    QFont buttonFont(u"MS Sans Serif"_s);
    buttonFont.setPixelSize(11);
    BitBtn1->setObjectName(u"BitBtn1"_s);
    BitBtn1->setFont(buttonFont);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setGeometry(212, 45, 90, 29);
    BitBtn1->setDefault(true);
    ConnectAction(BitBtn1, &QPushButton::clicked, this, &TFInputData::BitBtn1Click);

    BitBtn2->setObjectName(u"BitBtn2"_s);
    BitBtn2->setFont(buttonFont);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn2->setGeometry(312, 45, 81, 29);
    // Annulla ends the dialog with AbortResult. Ask confirms only on QDialog::Accepted, so this
    // leaves the caller's date untouched.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(AbortResult); });

    FormCreate();
}

void TFInputData::BitBtn1Click() {
    // The comparison is strict: today itself passes, yesterday is refused, and the dialog stays
    // open with the focus on the box.
    if (DateEdit->date() < QDate::currentDate()) {
        ShowWarning(kDateBeforeToday);
        DateEdit->setFocus();
        return;
    }
    accept();
}

QCoro::Task<bool> TFInputData::Ask(QDate& date, QString caption, QString prompt) {
    // A guarded pointer is needed because the active window owns the dialog and may destroy it
    // during the await; that turns this pointer null.
    const QPointer<TFInputData> dialog = new TFInputData(QApplication::activeWindow());
    if (!caption.isEmpty())
        dialog->setWindowTitle(caption);
    if (!prompt.isEmpty())
        dialog->LabelPrompt->setText(prompt);
    dialog->DateEdit->setDate(date.isValid() ? date : QDate::currentDate());
    const std::optional<int> result = co_await AwaitDialog(*dialog);
    // The dialog was destroyed meanwhile, so there is nothing left to read or delete, and the
    // answer is no.
    if (!dialog)
        co_return false;
    const bool confirmed = result == QDialog::Accepted;
    if (confirmed)
        date = dialog->DateEdit->date();
    // Deletion is deferred: the dialog goes once control returns to the event loop.
    dialog->deleteLater();
    co_return confirmed;
}
