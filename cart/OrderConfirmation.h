#pragma once

#include "cart/OrderHistory.h"

#include <QDate>
#include <QList>
#include <QString>

// The confirmation of an order that the user keeps: one page with the customer, the agent, the
// document's number and dates, its rows and its totals, made from the document as the depot
// holds it and the history reads it. Printing it or saving it is the window's.

// One row of the confirmation. A free gift costs nothing: its amount is 0.
struct OrderConfirmationLine {
    qint32 position = 0;
    qint64 idArtDep = 0;
    QString description;
    double quantity = 0.0;
    double unitPrice = 0.0; // before VAT
    double amount = 0.0;    // quantity × unit price, before VAT
    bool freeGift = false;
};

struct OrderConfirmation {
    qint64 idCliente = 0;
    qint64 idAgente = 0; // 0 for the customer's own order
    QString agentName;
    QString number; // as the history writes it: "W/1"; empty for a document without number
    QDate date;
    QDate deliveryDate;
    QList<OrderConfirmationLine> lines;
    // The totals as the history computes them, free gifts left out.
    double taxable = 0.0;
    double vat = 0.0;
    double total = 0.0;
};

inline const QString kOrderNotFound =
    QStringLiteral("L'ordine non si trova tra gli ordini del cliente sul server Quellan");

// The confirmation of the history's document `order` of customer `idCliente`, with its `rows`.
OrderConfirmation MakeOrderConfirmation(qint64 idCliente, const PastOrder& order,
                                        const QList<PastOrderRow>& rows);

// "Conferma d'ordine n. W/1 del 13/12/2026", without the number for a document that has none.
QString OrderConfirmationTitle(const OrderConfirmation& confirmation);

// The name a saved confirmation is proposed under: "Ordine W-1 del 13-12-2026.pdf", without the
// number for a document that has none. Every character a file name cannot hold, on Linux or on
// Windows, becomes a dash, so the slash of the number and of the date never makes a folder.
QString OrderConfirmationFileName(const OrderConfirmation& confirmation);

// The page as HTML for a text document: the title, who and when, a table of the rows and the
// totals, with the amounts in the money format of the user's language.
QString OrderConfirmationHtml(const OrderConfirmation& confirmation);
