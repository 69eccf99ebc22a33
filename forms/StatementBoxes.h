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

// Limits the box to `maxLength` characters and filters it with `validator`, or with a plain
// ConnectionTextValidator when none is given. The box takes the validator.
void LimitStatementBox(QLineEdit* edit, int maxLength, QValidator* validator = nullptr);
// The same for the text box of an editable drop-down list.
void LimitStatementBox(QComboBox* box, int maxLength, QValidator* validator = nullptr);
