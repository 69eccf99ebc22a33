/*
 * Turns a document read by the order history into a confirmation, then derives its title, its
 * proposed file name and its HTML page. MakeOrderConfirmation copies the PastOrder and its rows
 * into a plain structure. The other functions work from that structure alone. The HTML reuses the
 * title and the cart's money and unit-price formatters, so amounts look as they do in the panel.
 */
#include "cart/OrderConfirmation.h"

#include "cart/CartSummary.h"
#include "cart/MoneyText.h"
#include "data/UserLocale.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// An invalid date, such as a missing delivery date, gives an empty text.
QString dateText(QDate date) {
    return date.isValid() ? date.toString(u"dd/MM/yyyy"_s) : QString();
}

// Whole quantities show no decimals and the others show three: 5.0 gives "5" and 2.5 gives "2,500"
// in Italian.
QString quantityText(double quantity) {
    const bool whole = quantity == std::floor(quantity);
    return UserLocale().toString(quantity, 'f', whole ? 0 : 3);
}

QString cell(const QString& text, bool number = false) {
    // The text is escaped here, so descriptions holding markup characters display as typed.
    // Numbers are right-aligned.
    return (number ? u"<td align=\"right\">"_s : u"<td>"_s) + text.toHtmlEscaped() + u"</td>"_s;
}

} // namespace

OrderConfirmation MakeOrderConfirmation(qint64 idCliente, const PastOrder& order,
                                        const QList<PastOrderRow>& rows) {
    OrderConfirmation confirmation;
    confirmation.idCliente = idCliente;
    confirmation.idAgente = order.idAgente;
    confirmation.agentName = order.agentName;
    confirmation.number = OrderNumberText(order.number, order.series);
    confirmation.date = order.date;
    confirmation.deliveryDate = order.deliveryDate;
    for (const PastOrderRow& row : rows) {
        OrderConfirmationLine line;
        line.position = row.position;
        line.idArtDep = row.idArtDep;
        line.description = row.description;
        line.quantity = row.quantity;
        line.unitPrice = row.unitPrice;
        line.amount = row.amount;
        line.freeGift = row.freeGift;
        confirmation.lines.append(line);
    }
    // The totals come from the history's own sums; VAT is their difference, as in the cart
    // summary. For example, 50.39 and 61.47 give 11.08.
    confirmation.taxable = order.total;
    confirmation.total = order.totalWithVat;
    confirmation.vat = order.totalWithVat - order.total;
    return confirmation;
}

QString OrderConfirmationTitle(const OrderConfirmation& confirmation) {
    QString title = u"Conferma d'ordine"_s;
    if (!confirmation.number.isEmpty())
        title += u" n. "_s + confirmation.number;
    return title + u" del "_s + dateText(confirmation.date);
}

QString OrderConfirmationFileName(const OrderConfirmation& confirmation) {
    QString name = u"Ordine"_s;
    if (!confirmation.number.isEmpty())
        name += u' ' + confirmation.number;
    if (confirmation.date.isValid())
        name += u" del "_s + confirmation.date.toString(u"dd-MM-yyyy"_s);
    // Replacement runs over the whole name, so any character of the series is covered as well as
    // the slash.
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control || u"/\\:*?\"<>|"_s.contains(c))
            c = u'-';
    }
    return name + u".pdf"_s;
}

QString OrderConfirmationHtml(const OrderConfirmation& confirmation) {
    QString agent;
    if (confirmation.idAgente != 0) {
        agent = QString::number(confirmation.idAgente);
        if (!confirmation.agentName.isEmpty())
            agent += u" - "_s + confirmation.agentName;
    }
    QString html = u"<html><body><h2>"_s + OrderConfirmationTitle(confirmation).toHtmlEscaped() +
                   u"</h2><table cellspacing=\"0\" cellpadding=\"2\">"_s;
    // The value is escaped, but the name is inserted as it is, so only fixed literals are passed
    // as names.
    const auto fact = [&html](const QString& name, const QString& value) {
        html +=
            u"<tr><td><b>"_s + name + u"</b></td><td>"_s + value.toHtmlEscaped() + u"</td></tr>"_s;
    };
    fact(u"Cliente"_s, QString::number(confirmation.idCliente));
    if (!agent.isEmpty())
        fact(u"Agente"_s, agent);
    fact(u"Numero"_s, confirmation.number);
    fact(u"Data"_s, dateText(confirmation.date));
    fact(u"Data consegna"_s, dateText(confirmation.deliveryDate));
    html += u"</table><br><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
            u"<tr><th>Pos.</th><th>ID Dep.</th><th>Descrizione</th><th>Quantità</th>"
            u"<th>Prezzo unit.</th><th>Importo</th></tr>"_s;
    for (const OrderConfirmationLine& line : confirmation.lines) {
        html += u"<tr>"_s + cell(QString::number(line.position), true) +
                cell(QString::number(line.idArtDep), true) + cell(line.description) +
                cell(quantityText(line.quantity), true) +
                cell(UnitPriceText(StoredUnitPrice(line.unitPrice)), true) +
                cell(line.freeGift ? u"Omaggio"_s : MoneyText(line.amount), true) + u"</tr>"_s;
    }
    html += u"</table><br><table cellspacing=\"0\" cellpadding=\"2\" align=\"right\">"_s;
    // The name is not escaped, so the bold tags in the last row's name are rendered.
    const auto total = [&html](const QString& name, double amount, bool bold) {
        const QString value = MoneyText(amount).toHtmlEscaped();
        html += u"<tr><td>"_s + name + u"</td><td align=\"right\">"_s +
                (bold ? u"<b>"_s + value + u"</b>"_s : value) + u"</td></tr>"_s;
    };
    total(u"Imponibile"_s, confirmation.taxable, false);
    total(u"IVA"_s, confirmation.vat, false);
    total(u"<b>Totale (Ivato)</b>"_s, confirmation.total, true);
    return html + u"</table></body></html>"_s;
}
