/*
 * Gives the quick-order dialog its starting quantity and its text from the article's current row;
 * both count what the cart already holds through `inCart`.
 */
#include "shop/QuickOrder.h"

#include "cart/CartSummary.h"
#include "cart/MoneyText.h"
#include "cart/QuantityRules.h"
#include "data/DataSet.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A description longer than this is cut, so that the dialog shows it on its first line whole.
constexpr qsizetype kDescriptionShown = 40;

qint64 inCart(const DataSet& article) {
    // A negative quantity counts as none in the cart.
    return std::max<qint64>(0, article.asInteger(u"QUANTITA"_s));
}

} // namespace

qint32 ProposedQuantity(const DataSet& article) {
    // The step is at least 1. For example, 6 in the cart with a step of 6 proposes 12.
    const qint64 step = std::max<qint64>(1, QuantityRules::Step(article.value(u"QMINACQ"_s)));
    // The sum is capped at the largest qint32, so the cast cannot wrap.
    return static_cast<qint32>(
        std::min<qint64>(inCart(article) + step, qint64{std::numeric_limits<qint32>::max()}));
}

QString QuickOrderQuestion(const DataSet& article) {
    QString description = article.asString(u"DESCRIZIONE"_s).trimmed();
    if (description.size() > kDescriptionShown)
        description = description.first(kDescriptionShown - 1).trimmed() + u'…';
    QString details = u"ID Dep. "_s + QString::number(article.asInteger(u"IDARTDEP"_s));
    if (!article.isNull(u"PREZZODEPOSITO"_s))
        details += u" - "_s + UnitPriceText(StoredUnitPrice(article.asFloat(u"PREZZODEPOSITO"_s)));
    const qint64 quantity = inCart(article);
    details += quantity > 0 ? u" - nel carrello: "_s + QString::number(quantity)
                            : u" - non ancora nel carrello"_s;
    return description + u'\r' + details;
}
