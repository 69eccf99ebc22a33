#pragma once

#include "data/UserLocale.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QString>

class CentralQuery;
class DataSet;

// What the cart is worth, line by line and in all, worked out as the order document works it
// out: the unit price as the order row stores it (ImportoUnitInput, five decimals), a line's
// amount as quantity × that price, the taxable amount as the sum of the amounts, the total as the
// sum of each amount with its VAT and the VAT as the difference, free gifts counted as pieces but
// not as money. So the figures shown round to the same cents as the document's once it is sent.

// One line of the cart, or of the order under review.
struct CartSummaryLine {
    qint64 idArtDep = 0;
    QString description;
    qint64 quantity = 0;
    double unitPrice = 0.0; // before VAT, as the order row stores it
    double vatRate = 0.0;   // percent
    bool freeGift = false;
    double amount = 0.0; // before VAT; 0 for a free gift
};

struct CartSummary {
    // The lines with a quantity above 0: the others are no part of an order.
    QList<CartSummaryLine> lines;
    // The cart's rows above 0 of articles the server no longer has: no order takes them, and they
    // count in no figure, but they stay in the cart until they are taken out. Each holds its
    // article and quantity alone.
    QList<CartSummaryLine> unavailable;
    qint64 pieces = 0;
    double taxable = 0.0;
    double vat = 0.0;
    double total = 0.0;
};

// `price` as the order row keeps it: rounded to the five decimals its statement writes.
double StoredUnitPrice(double price);
// What a row of the order document is worth before VAT: a free gift costs nothing.
double LineAmount(double quantity, double storedUnitPrice, bool freeGift);

// The summary of `lines` as they come (quantity, price as read, VAT rate, free gift): the lines at
// 0 or below are left out, the prices are taken as the order stores them and the amounts and
// totals follow.
CartSummary SummaryOf(const QList<CartSummaryLine>& lines);

// The summary of the order under review, from the rows of the review table.
CartSummary ReviewSummary(const DataSet& reviewTable);

// The statement of the cart's lines on the central database: the customer's cart rows above 0
// with the article's description and VAT rate and the customer's unit price for the cart's
// quantity, from the same price procedure as the cart listing; the cart owner is looked up as a
// page load looks it up, and a customer without one has no cart (the rows left under key 0 are
// nobody's). Only the cart's rows are read. A row of an article the server no longer has comes
// with an empty ID (the catalogue's key), description, VAT and price.
QString CartLinesStatement(qint64 idCliente);

// The statement of the rows above 0 of the cart of customer `idCliente` whose article the server
// no longer has: their IdArtDep and Quantita. The cart owner is looked up as a page load looks it
// up; a customer without one has no such rows.
QString UnavailableLinesStatement(qint64 idCliente);
// The rows that statement returned, as lines of their article and quantity alone.
QList<CartSummaryLine> UnavailableLines(DataSet& rows);

// The question that offers to take `lines`, rows of articles the server no longer has, out of
// the cart.
QString UnavailableLinesQuestion(const QList<CartSummaryLine>& lines);

// The summary of the server cart of customer `idCliente`, read with `query`, with its rows of
// articles the server no longer has apart. A failed statement is shown and ends the action with
// SilentAbort.
QCoro::Task<CartSummary> ReadCartSummary(CentralQuery& query, qint64 idCliente);

// A unit price with as many decimals as the order keeps of it, at least the currency's two:
// "1,2345 €".
QString UnitPriceText(double storedUnitPrice, const QLocale& locale = UserLocale());

// A line's amount as the panel and the review show it: "Omaggio" for a free gift, which costs
// nothing, else the amount rounded to the cent.
QString LineAmountText(double amount, bool freeGift, const QLocale& locale = UserLocale());

// The status bar's figures of the review besides its total: "Imponibile: 50,39 €" and
// "IVA: 11,08 €".
QString TaxableText(double taxable, const QLocale& locale = UserLocale());
QString VatText(double vat, const QLocale& locale = UserLocale());
