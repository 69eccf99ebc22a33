#pragma once

// The values the windows show and fill, as the core makes them: the cart's summary
// (CartSummary, CartSummaryLine), the order history's pages, documents and rows
// (OrderHistoryPage, PastOrder, PastOrderRow) and what a re-order did (ReorderOutcome), the
// confirmation of an order (OrderConfirmation), and the criteria of a search with the rule of
// which criterion empties which (SearchCriteria, Criterion, Empties). The windows take them from
// here, never from catalogue/ or cart/; their texts come from shop/ShopTexts.h.

#include "cart/CartSummary.h"
#include "cart/OrderConfirmation.h"
#include "cart/OrderHistory.h"
#include "catalogue/SearchCondition.h"
