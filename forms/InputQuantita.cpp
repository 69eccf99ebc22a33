/*
 * Builds and runs the quantity dialog: a message, a prompt, a digits-only box and the Annulla and
 * Conferma buttons. The window widens when the prompt is long. Conferma goes through BitBtn1Click,
 * which reads the text with ShopTexts::ReadQuantity and keeps the number in m_quantity. Ask awaits
 * the dialog and copies that number out only when it was accepted.
 */
#include "forms/InputQuantita.h"

#include "forms/AwaitedDialog.h"
#include "forms/NoticeDisplay.h"
#include "forms/StatementBoxes.h"
#include "forms/UserActions.h"
#include "shop/ShopTexts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

using namespace Qt::StringLiterals;

TFInputQuantita::TFInputQuantita(QWidget* parent)
    : TFormZub(u"FInputQuantita"_s, parent), LabelMsg(new QLabel(u"Msg"_s, this)),
      LabelPrompt(new QLabel(u"Nuova quantità"_s, this)), EditQuantita(new QLineEdit(this)),
      BitBtn2(new QPushButton(u"Annulla"_s, this)), BitBtn1(new QPushButton(u"Conferma"_s, this)) {
    setBorderStyle(BorderStyle::Dialog);
    // The window gets only a title bar, a system menu and a close box, with no minimise or
    // maximise.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(u"Modifica quantità"_s);
    QFont formFont = font();
    formFont.setPixelSize(16);
    setFont(formFont);

    LabelMsg->setObjectName(u"LabelMsg"_s);
    LabelMsg->setGeometry(22, 17, 433, 36);
    LabelMsg->setWordWrap(true);
    QFont msgFont(u"Times New Roman"_s);
    msgFont.setPixelSize(15);
    msgFont.setItalic(true);
    LabelMsg->setFont(msgFont);
    QPalette msgPalette = LabelMsg->palette();
    msgPalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    LabelMsg->setPalette(msgPalette);

    LabelPrompt->setObjectName(u"LabelPrompt"_s);
    QFont promptFont(u"Arial"_s);
    promptFont.setPixelSize(16);
    LabelPrompt->setFont(promptFont);
    LabelPrompt->move(22, 80);
    // The label takes the size of its text in the chosen font, and the shift below measures that
    // size.
    LabelPrompt->adjustSize();
    // The prompt shows whole in the fonts of this system: what stands right of it moves over as
    // far as it needs, and the window widens with it.
    const int shift = std::max(0, LabelPrompt->geometry().right() + 8 - 131);
    resize(472 + shift, 131);

    // Digits only, as many as are typed: a number above the ceiling is refused with a word when
    // it is confirmed, not cut to another one.
    EditQuantita->setObjectName(u"EditQuantita"_s);
    EditQuantita->setValidator(new DigitsValidator(0, EditQuantita));
    QFont editFont(u"MS Sans Serif"_s);
    editFont.setPixelSize(16);
    editFont.setBold(true);
    EditQuantita->setFont(editFont);
    EditQuantita->setGeometry(131 + shift, 75, 96, EditQuantita->sizeHint().height());

    QFont buttonFont(u"MS Sans Serif"_s);
    buttonFont.setPixelSize(11);
    BitBtn2->setObjectName(u"BitBtn2"_s);
    BitBtn2->setFont(buttonFont);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn2->setGeometry(250 + shift, 79, 93, 25);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(AbortResult); });

    BitBtn1->setObjectName(u"BitBtn1"_s);
    BitBtn1->setFont(buttonFont);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setGeometry(362 + shift, 79, 93, 25);
    BitBtn1->setDefault(true);
    ConnectAction(BitBtn1, &QPushButton::clicked, this, &TFInputQuantita::BitBtn1Click);

    FormCreate();
}

void TFInputQuantita::FormShow() {
    TFormZub::FormShow();
    EditQuantita->setFocus();
    // Selecting the opening quantity lets the first keystroke replace it.
    EditQuantita->selectAll();
}

void TFInputQuantita::BitBtn1Click() {
    const ShopTexts::TypedQuantity typed = ShopTexts::ReadQuantity(EditQuantita->text());
    // When no quantity can be read, the dialog stays open with ReadQuantity's own warning and the
    // cursor back in the box.
    if (!typed.quantity) {
        ShowWarning(typed.warning);
        EditQuantita->setFocus();
        return;
    }
    // The number is kept on the dialog so that Ask can read it once the await ends.
    m_quantity = *typed.quantity;
    accept();
}

QCoro::Task<bool> TFInputQuantita::Ask(qint32& quantity, QString message) {
    const QPointer<TFInputQuantita> dialog = new TFInputQuantita(QApplication::activeWindow());
    dialog->EditQuantita->setText(QString::number(quantity));
    dialog->LabelMsg->setText(message);
    const std::optional<int> result = co_await AwaitDialog(*dialog);
    // The owning window went during the await and took the dialog with it, so this counts as
    // cancelled.
    if (!dialog)
        co_return false;
    const bool confirmed = result == QDialog::Accepted;
    if (confirmed)
        quantity = dialog->m_quantity;
    dialog->deleteLater();
    co_return confirmed;
}
