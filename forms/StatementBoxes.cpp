#include "forms/StatementBoxes.h"

#include "data/InputText.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

QValidator::State ConnectionTextValidator::validate(QString& input, int& pos) const {
    ConnectionText kept = KeepConnectionCharacters(input, pos);
    if (kept.dropped > 0) {
        QApplication::beep();
        pos -= static_cast<int>(kept.droppedBefore);
    }
    input = std::move(kept.text);
    adjust(input);
    return Acceptable;
}

void ConnectionTextValidator::adjust(QString& /*input*/) const {}

void LimitStatementBox(QLineEdit* edit, int maxLength, QValidator* validator) {
    edit->setMaxLength(maxLength);
    if (!validator)
        validator = new ConnectionTextValidator(edit);
    validator->setParent(edit);
    edit->setValidator(validator);
}

void LimitStatementBox(QComboBox* box, int maxLength, QValidator* validator) {
    if (!validator)
        validator = new ConnectionTextValidator(box);
    validator->setParent(box);
    box->setValidator(validator);
    box->lineEdit()->setMaxLength(maxLength);
}
