/*
 * Gives the windows their texts by forwarding each call to one function of the cart/ and
 * catalogue/ headers, so the windows need only this namespace; none of these functions keeps state
 * or depends on call order.
 */
#include "shop/ShopTexts.h"

#include "cart/MoneyText.h"
#include "catalogue/ArticleSearch.h"

namespace ShopTexts {

QString Money(double amount) {
    return MoneyText(amount);
}

QString UnitPrice(double unitPrice) {
    // The price passes through StoredUnitPrice first, so the text shows the value as the order
    // keeps it rather than the raw double.
    return UnitPriceText(StoredUnitPrice(unitPrice));
}

QString LineAmount(double amount, bool freeGift) {
    return LineAmountText(amount, freeGift);
}

QString Page(quint16 currentPage, quint16 pageCount) {
    return PageText(currentPage, pageCount);
}

QString OrderNumber(qint32 number, const QString& series) {
    return OrderNumberText(number, series);
}

QString ConfirmationTitle(const OrderConfirmation& confirmation) {
    return OrderConfirmationTitle(confirmation);
}

QString ConfirmationHtml(const OrderConfirmation& confirmation) {
    return OrderConfirmationHtml(confirmation);
}

QString ConfirmationFileName(const OrderConfirmation& confirmation) {
    return OrderConfirmationFileName(confirmation);
}

TypedQuantity ReadQuantity(const QString& text) {
    return QuantityRules::ReadTyped(text);
}

QString SearchRefusal(const SearchCriteria& criteria) {
    // The whole search condition is built only to take its refusal text; the rest of it is
    // dropped.
    return BuildSearchCondition(criteria).refusal;
}

} // namespace ShopTexts
