#pragma once

#include <QString>

class DataSet;

// What the quick order proposes and asks for an article found by its code: the current row of
// `article`, with the fields of ArticleLookup::Article.

// The quantity the dialog opens with: one more minimum purchase quantity (one piece for an
// article without one) on top of what the cart holds. What the dialog confirms is the article's
// quantity in the cart, as in the cart cell's dialog.
qint32 ProposedQuantity(const DataSet& article);

// The dialog's words for the article: its description, then its ID Dep., its price and what the
// cart holds of it. Lines are broken by "\r".
QString QuickOrderQuestion(const DataSet& article);
