/*
 * Formats euro amounts with two decimals in a given locale, either alone or inside the total
 * label.
 */
#include "cart/MoneyText.h"

using namespace Qt::StringLiterals;

QString MoneyText(double amount, const QLocale& locale) {
    return locale.toCurrencyString(amount, u"€"_s, 2);
}

QString TotalLabelText(double total, const QLocale& locale) {
    return u"Importo totale: "_s + MoneyText(total, locale) + u" (Ivato)"_s;
}
