#pragma once

#include <QString>
#include <QVariant>

// The minimum purchase quantity of an article is both the smallest quantity that can be ordered
// and the step between quantities. A minimum that rounds (halves to even) to 0 or below, or no
// minimum at all, sets no rule; neither does a quantity of 0 or below, which orders nothing.
namespace QuantityRules {

// The minimum as the rules use it: rounded to the nearest whole number, halves to the even one;
// 0 when there is no rule.
qint64 Step(const QVariant& qMinAcq);

// The warning for a quantity the rules refuse; empty when they accept it. Null values count as
// empty.
QString Warning(const QVariant& qMinAcq, const QVariant& quantity);

// Shows the warning of a refused quantity and ends the action with SilentAbort.
void Check(const QVariant& qMinAcq, const QVariant& quantity);

} // namespace QuantityRules
