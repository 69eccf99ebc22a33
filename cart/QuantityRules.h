#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The minimum purchase quantity of an article is both the smallest quantity that can be ordered
// and the step between quantities. A minimum that rounds (halves to even) to 0 or below, or no
// minimum at all, sets no rule; neither does a quantity of 0 or below, which orders nothing.
class NoticeSink;

namespace QuantityRules {

// The minimum as the rules use it: rounded to the nearest whole number, halves to the even one;
// 0 when there is no rule.
qint64 Step(const QVariant& qMinAcq);

// The warning for a quantity the rules refuse; empty when they accept it. Null values count as
// empty.
QString Warning(const QVariant& qMinAcq, const QVariant& quantity);

// Shows the warning of a refused quantity and ends the action with SilentAbort.
void Check(NoticeSink& notices, const QVariant& qMinAcq, const QVariant& quantity);

// The largest quantity of one article in one order: six digits, more than any wholesale order
// of one article and less than what a slip of the fingers (a digit too many, a point typed as
// nothing) makes of it. The cart column holds 32-bit integers, the document's rows double
// precision; with prices and totals in double precision, a million pieces at 10,000 euros (10^12
// cents) still add up to the exact cent, and the sum over a cart stays far from any overflow.
inline constexpr qint32 kMaxQuantity = 999999;

inline const QString kNotAWholeNumber =
    QStringLiteral("La quantità deve essere un numero intero, scritto con le sole cifre");
inline const QString kNegative = QStringLiteral("La quantità non può essere negativa");
// "Quantità massima ordinabile: 999999"
QString TooManyWarning();

// The warning for a quantity below 0 or above kMaxQuantity; empty for one that can be ordered.
QString RangeWarning(qint64 quantity);
// Shows the warning of RangeWarning and ends the action with SilentAbort.
void CheckRange(NoticeSink& notices, qint64 quantity);

// A quantity as the user typed it into the quantity cell or the quantity dialog: the number, or
// the warning that refuses the text.
struct Typed {
    std::optional<qint32> quantity;
    QString warning;
};
// Reads a typed quantity: digits only, an empty text being 0. Anything else (a sign, a point, a
// comma, an exponent, a blank) refuses the whole text rather than reading another number out of
// it, and so does a number above kMaxQuantity, however many digits it has.
Typed ReadTyped(const QString& text);

} // namespace QuantityRules
