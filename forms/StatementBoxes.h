#pragma once

#include <QValidator>

class QComboBox;
class QLineEdit;

// Boxes whose text goes into a statement. What they keep is decided by KeepConnectionCharacters
// and the widths of InputWidth; this puts it on the widgets.

// Keeps only what the connection can carry, however the text arrives (typed, pasted, dropped):
// typographic quotes become plain ones, other characters outside ISO 8859-1 are dropped with a
// beep and the rest is kept. A keystroke that is dropped changes nothing. Subclasses adjust the
// kept text further.
class ConnectionTextValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;

protected:
    // Changes the kept text in place; the cursor stays where it is.
    virtual void adjust(QString& input) const;
};

// Digits only, for the boxes of a number: quantities and IDs. A change that would bring anything
// else, typed or pasted, is refused whole with a beep, and so is one that would make the text
// longer than `maxDigits` (0: no limit): a pasted "2.5", "-5" or "1e309" never becomes another
// number in the box, as it would if the box dropped what it does not take or cut the text to its
// length. The box shows what it will give.
class DigitsValidator : public QValidator {
public:
    explicit DigitsValidator(int maxDigits, QObject* parent = nullptr)
        : QValidator(parent), m_maxDigits(maxDigits) {}

    State validate(QString& input, int& pos) const override;

private:
    int m_maxDigits;
};

// Limits the box to `maxLength` characters and filters it with `validator`, or with a plain
// ConnectionTextValidator when none is given. The box takes the validator.
void LimitStatementBox(QLineEdit* edit, int maxLength, QValidator* validator = nullptr);
// The same for the text box of an editable drop-down list.
void LimitStatementBox(QComboBox* box, int maxLength, QValidator* validator = nullptr);
