#include "forms/StatementBoxes.h"

#include "data/InputText.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace {

// Swallows a key whose characters the connection cannot carry, with a beep, before the box sees
// it: a keystroke the validator undid would still count as an edit, and an editable list would
// complete the unchanged text to its first item.
class RefusedKeyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (typed.isEmpty() || !KeepConnectionCharacters(typed).text.isEmpty())
            return false;
        QApplication::beep();
        return true;
    }
};

void refuseForeignKeys(QLineEdit* edit) {
    edit->installEventFilter(new RefusedKeyFilter(edit));
}

} // namespace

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

QValidator::State DigitsValidator::validate(QString& input, int& /*pos*/) const {
    const bool digits =
        std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (digits && (m_maxDigits <= 0 || input.size() <= m_maxDigits))
        return Acceptable;
    QApplication::beep();
    return Invalid;
}

void LimitStatementBox(QLineEdit* edit, int maxLength, QValidator* validator) {
    edit->setMaxLength(maxLength);
    if (!validator)
        validator = new ConnectionTextValidator(edit);
    validator->setParent(edit);
    edit->setValidator(validator);
    refuseForeignKeys(edit);
}

void LimitStatementBox(QComboBox* box, int maxLength, QValidator* validator) {
    if (!validator)
        validator = new ConnectionTextValidator(box);
    validator->setParent(box);
    box->setValidator(validator);
    box->lineEdit()->setMaxLength(maxLength);
    // The list hands the keys it gets to its text box directly, past the text box's filters.
    box->installEventFilter(new RefusedKeyFilter(box));
    refuseForeignKeys(box->lineEdit());
}
