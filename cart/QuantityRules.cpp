/*
 * Checks an ordered quantity against the article's minimum purchase and the fixed ceiling, and
 * reads a quantity the user typed. Warning and RangeWarning only build the refusal text; Check and
 * CheckRange show that text through the notice sink and then throw SilentAbort, so the caller's
 * action stops without a further error message.
 */
#include "cart/QuantityRules.h"

#include "data/DbErrors.h"
#include "data/Notices.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace QuantityRules {
namespace {

bool isEmpty(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

} // namespace

qint64 Step(const QVariant& qMinAcq) {
    if (isEmpty(qMinAcq))
        return 0;
    const double minimum = qMinAcq.toDouble();
    // Written as a negation so that a NaN minimum also sets no rule; 0.4 rounds to 0 and sets none
    // either, while 2.5 gives a step of 2.
    if (!(minimum > 0.0))
        return 0;
    // The default rounding mode of the floating-point unit takes halves to the even neighbour.
    return static_cast<qint64>(std::nearbyint(minimum));
}

QString Warning(const QVariant& qMinAcq, const QVariant& quantity) {
    const qint64 step = Step(qMinAcq);
    if (step <= 0 || isEmpty(quantity))
        return {};
    const qint64 ordered = quantity.toLongLong();
    if (ordered <= 0)
        return {};
    // With a step of 5, an order of 3 is refused here, an order of 12 below (12 % 5 = 2), and 10
    // passes.
    if (ordered < step)
        return u"Quantità minima acquistabile: "_s + QString::number(step);
    if (ordered % step != 0)
        return u"La quantità deve essere un multiplo di "_s + QString::number(step);
    return {};
}

void Check(NoticeSink& notices, const QVariant& qMinAcq, const QVariant& quantity) {
    const QString warning = Warning(qMinAcq, quantity);
    if (warning.isEmpty())
        return;
    ShowWarning(notices, warning);
    throw SilentAbort();
}

QString TooManyWarning() {
    return u"Quantità massima ordinabile: "_s + QString::number(kMaxQuantity);
}

QString RangeWarning(qint64 quantity) {
    if (quantity < 0)
        return kNegative;
    if (quantity > kMaxQuantity)
        return TooManyWarning();
    return {};
}

void CheckRange(NoticeSink& notices, qint64 quantity) {
    const QString warning = RangeWarning(quantity);
    if (warning.isEmpty())
        return;
    ShowWarning(notices, warning);
    throw SilentAbort();
}

Typed ReadTyped(const QString& text) {
    qint64 quantity = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return {std::nullopt, kNotAWholeNumber};
        // Once above the ceiling a number stays above it, whatever digits follow.
        if (quantity <= kMaxQuantity)
            quantity = quantity * 10 + (c.unicode() - u'0');
    }
    // The loop stops growing at most one digit past the ceiling, so the value stays far inside
    // qint64.
    if (quantity > kMaxQuantity)
        return {std::nullopt, TooManyWarning()};
    // The value is at most kMaxQuantity here, so the cast to 32 bits keeps it; an empty text ends
    // the loop at once and reads as 0 with no warning.
    return {static_cast<qint32>(quantity), {}};
}

} // namespace QuantityRules
