#pragma once

#include "cart/QuantityRules.h"
#include "shop/ShopValues.h"

#include <QString>

// What the windows show of the values of shop/ShopValues.h, in the user's language, and the
// warnings that refuse what the user types into their dialogs: the rules behind them are the
// core's, the windows only show the texts.
namespace ShopTexts {

// An amount in euro: "1.234,56 €".
QString Money(double amount);
// A unit price as the order keeps it, with as many of its five decimals as it has and at least
// the currency's two: "1,2345 €".
QString UnitPrice(double unitPrice);
// A line's amount as the cart panel shows it: "Omaggio" for a free gift, else the amount.
QString LineAmount(double amount, bool freeGift);
// "Pagina 2/5".
QString Page(quint16 currentPage, quint16 pageCount);
// The number of an order document as every notice writes it: "W/1"; empty for none.
QString OrderNumber(qint32 number, const QString& series);
// The title of an order's confirmation, "Conferma d'ordine n. W/1 del 13/12/2026", and its page
// as HTML for a text document.
QString ConfirmationTitle(const OrderConfirmation& confirmation);
QString ConfirmationHtml(const OrderConfirmation& confirmation);
// The file name a saved confirmation is proposed under: "Ordine W-1 del 13-12-2026.pdf".
QString ConfirmationFileName(const OrderConfirmation& confirmation);

// A quantity typed into the quantity dialog: the number, or the warning that refuses the text.
using TypedQuantity = QuantityRules::Typed;
// Digits only, an empty text being 0, up to the largest quantity of one article in one order.
TypedQuantity ReadQuantity(const QString& text);

// The warning that keeps the search dialog open on `criteria`; empty when they can be searched.
QString SearchRefusal(const SearchCriteria& criteria);

} // namespace ShopTexts
