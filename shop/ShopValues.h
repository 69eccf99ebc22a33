#pragma once

// The values the windows show and fill, as the core makes them: the cart's summary
// (CartSummary, CartSummaryLine), the order history's pages, documents and rows
// (OrderHistoryPage, PastOrder, PastOrderRow) and what a re-order did (ReorderOutcome), the
// confirmation of an order (OrderConfirmation), and the criteria of a search with the rule of
// which criterion empties which (SearchCriteria, Criterion, Empties) and what hears them while the
// search dialog is open (SearchShown). The windows take them from
// here, never from catalogue/ or cart/; their texts come from shop/ShopTexts.h.

#include "cart/CartSummary.h"
#include "cart/OrderConfirmation.h"
#include "cart/OrderHistory.h"
#include "catalogue/SearchCondition.h"

#include <QString>

#include <functional>

// Hears the criteria and the sort column the search dialog shows, as "OK" would take them.
using SearchShown = std::function<void(const SearchCriteria& criteria, const QString& searchOrder)>;
