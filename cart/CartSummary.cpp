/*
 * Works out what the cart or the order under review is worth, the way the order document will, and
 * turns the figures into text. SummaryOf does the arithmetic. ReviewSummary feeds it the rows of
 * the review table. ReadCartSummary feeds it the rows that CartLinesStatement reads from the
 * central database, and keeps the rows whose article is gone in a separate list.
 * UnavailableLinesStatement and UnavailableLines read only those rows, and
 * UnavailableLinesQuestion turns them into the question that offers to remove them. The text
 * functions format the stored unit price, the line amount and the status bar's figures.
 */
#include "cart/CartSummary.h"

#include "cart/MoneyText.h"
#include "data/DataSet.h"
#include "data/Queries.h"
#include "data/SqlLiterals.h"
#include "data/Statements.h"

#include <algorithm>

using namespace Qt::StringLiterals;

double StoredUnitPrice(double price) {
    // The very text the order row's statement writes, read back as the server reads it.
    return FloatToSqlText(-1, price).toDouble();
}

double LineAmount(double quantity, double storedUnitPrice, bool freeGift) {
    return freeGift ? 0.0 : quantity * storedUnitPrice;
}

CartSummary SummaryOf(const QList<CartSummaryLine>& lines) {
    CartSummary summary;
    // Each line is taken by value, so replacing its price and amount here leaves the caller's list
    // untouched.
    for (CartSummaryLine line : lines) {
        if (line.quantity <= 0)
            continue;
        // The price is rounded before the amount is worked out, so the amount is the product of
        // the stored price. For example, 1.234567 becomes 1.23457, and 3 pieces come to 3.70371.
        line.unitPrice = StoredUnitPrice(line.unitPrice);
        const auto quantity = static_cast<double>(line.quantity);
        line.amount = LineAmount(quantity, line.unitPrice, line.freeGift);
        // Free gifts still count as pieces, even though they add no money.
        summary.pieces += line.quantity;
        if (!line.freeGift) {
            // In the order of the document's own sums: quantity × price, then × (1 + VAT / 100).
            summary.taxable += line.amount;
            // VAT is added line by line, so lines with different rates sum correctly: 10 pieces at
            // 2.5 and 22% add 25 to taxable and 30.5 to total.
            summary.total += quantity * line.unitPrice * (1.0 + line.vatRate / 100.0);
        }
        summary.lines.append(line);
    }
    // Taking VAT as the difference makes taxable plus VAT equal the total exactly.
    summary.vat = summary.total - summary.taxable;
    return summary;
}

CartSummary ReviewSummary(const DataSet& reviewTable) {
    // The column indexes are looked up once, outside the loop; the names are those of the review
    // table.
    const qsizetype article = reviewTable.fieldIndex(u"IDARTDEP"_s);
    const qsizetype description = reviewTable.fieldIndex(u"DESCRIZIONE"_s);
    const qsizetype quantity = reviewTable.fieldIndex(u"QUANTITA"_s);
    const qsizetype price = reviewTable.fieldIndex(u"PREZZODEPOSITO"_s);
    const qsizetype vat = reviewTable.fieldIndex(u"ALIQUOTAIVA"_s);
    const qsizetype freeGift = reviewTable.fieldIndex(u"Omaggio"_s);
    QList<CartSummaryLine> lines;
    for (qsizetype r = 0; r < reviewTable.recordCount(); ++r) {
        const DataSet::Row& row = reviewTable.row(r);
        // The values follow the field order of CartSummaryLine; amount stays 0 until SummaryOf
        // works it out.
        lines.append({row.at(article).toLongLong(), row.at(description).toString(),
                      row.at(quantity).toLongLong(), row.at(price).toDouble(),
                      row.at(vat).toDouble(), row.at(freeGift).toBool()});
    }
    return SummaryOf(lines);
}

QString CartLinesStatement(qint64 idCliente) {
    const QString customer = QString::number(idCliente);
    // Left joined: a row whose article has gone is told, not left out.
    return u"SELECT CliLib_CarrelloArt.IdArtDep, ArtGen.ID, ArtGen.Descrizione, "
           u"ArtGen.AliquotaIVA, CliLib_CarrelloArt.Quantita,\r"
           u"       IIF(ArtGen.ID IS NULL, NULL, (SELECT PrezzoVendita FROM "
           u"CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "_s +
           customer +
           u", CliLib_CarrelloArt.Quantita))) AS PrezzoDeposito\r"
           u"  FROM CliLib_CarrelloArt LEFT JOIN ArtGen ON "
           u"ArtGen.IdArtDep=CliLib_CarrelloArt.IdArtDep\r"
           u" WHERE CliLib_CarrelloArt.IdCliLib=(SELECT ID FROM CliLib WHERE IdClienteLib="_s +
           customer +
           u") AND CliLib_CarrelloArt.Quantita>0\r"
           u" ORDER BY ArtGen.Descrizione, ArtGen.ID"_s;
}

QCoro::Task<CartSummary> ReadCartSummary(CentralQuery& query, qint64 idCliente) {
    QList<CartSummaryLine> lines;
    QList<CartSummaryLine> unavailable;
    const bool found = co_await OpenQueryAsync(query, CartLinesStatement(idCliente));
    // When the statement finds no row, both lists stay empty and the summary is all zeros.
    if (found) {
        for (query.first(); !query.eof(); query.next()) {
            // The left join leaves ID null for an article the catalogue no longer has. Such a row
            // keeps only its article and quantity and never reaches SummaryOf.
            if (query.value(u"ID"_s).isNull()) {
                CartSummaryLine gone;
                gone.idArtDep = query.asInteger(u"IdArtDep"_s);
                gone.quantity = query.asInteger(u"Quantita"_s);
                unavailable.append(gone);
                continue;
            }
            // Cart rows carry no free-gift flag, so every cart line is charged.
            lines.append({query.asInteger(u"IdArtDep"_s), query.asString(u"Descrizione"_s),
                          query.asInteger(u"Quantita"_s), query.asFloat(u"PrezzoDeposito"_s),
                          query.asFloat(u"AliquotaIVA"_s), false});
        }
    }
    CartSummary summary = SummaryOf(lines);
    // This is set after SummaryOf, because SummaryOf builds a new summary that has no unavailable
    // list.
    summary.unavailable = unavailable;
    co_return summary;
}

QString UnavailableLinesStatement(qint64 idCliente) {
    // NOT EXISTS picks the same rows that CartLinesStatement marks with a null ID.
    return u"SELECT IdArtDep, Quantita FROM CliLib_CarrelloArt WHERE IdCliLib=(SELECT ID FROM "
           u"CliLib WHERE IdClienteLib="_s +
           QString::number(idCliente) +
           u") AND Quantita>0 AND NOT EXISTS(SELECT 1 FROM ArtGen WHERE "
           u"ArtGen.IdArtDep=CliLib_CarrelloArt.IdArtDep) ORDER BY IdArtDep"_s;
}

QList<CartSummaryLine> UnavailableLines(DataSet& rows) {
    QList<CartSummaryLine> lines;
    // Walking the rows moves the DataSet's cursor, which is why the DataSet is not const.
    for (rows.first(); !rows.eof(); rows.next()) {
        CartSummaryLine line;
        line.idArtDep = rows.asInteger(u"IdArtDep"_s);
        line.quantity = rows.asInteger(u"Quantita"_s);
        lines.append(line);
    }
    return lines;
}

QString UnavailableLinesQuestion(const QList<CartSummaryLine>& lines) {
    QString text = u"Nel carrello ci sono articoli non più disponibili sul server Travilo, che "
                   u"l'ordine non comprende:"_s;
    for (const CartSummaryLine& line : lines)
        text += u"\rID Dep. %1, quantità %2"_s.arg(line.idArtDep).arg(line.quantity);
    return text + u"\rToglierli dal carrello?"_s;
}

QString UnitPriceText(double storedUnitPrice, const QLocale& locale) {
    // The decimals of the stored text, less its trailing zeros.
    const QString text = FloatToSqlText(-1, storedUnitPrice);
    const qsizetype point = text.indexOf(u'.');
    // Text without a point has no decimals, and the count then falls back to 2 below.
    QString decimals = point < 0 ? QString() : text.sliced(point + 1);
    while (decimals.size() > 2 && decimals.endsWith(u'0'))
        decimals.chop(1);
    return locale.toCurrencyString(storedUnitPrice, u"€"_s,
                                   static_cast<int>(std::max<qsizetype>(decimals.size(), 2)));
}

QString LineAmountText(double amount, bool freeGift, const QLocale& locale) {
    return freeGift ? u"Omaggio"_s : MoneyText(amount, locale);
}

QString TaxableText(double taxable, const QLocale& locale) {
    return u"Imponibile: "_s + MoneyText(taxable, locale);
}

QString VatText(double vat, const QLocale& locale) {
    return u"IVA: "_s + MoneyText(vat, locale);
}
