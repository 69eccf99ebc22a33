/*
 * Builds the cart panel as a bold title, a read-only four-column grid and a form of totals, and
 * refills all of them from a CartSummary in showSummary. The grid lists the orderable lines first
 * and then the unavailable ones, and each unavailable row gets a "Togli" button that emits
 * takeOutRequested with that row's idArtDep. The panel reuses its rows from one summary to the
 * next, so showSummary must clear or replace whatever an earlier summary left in each cell. The
 * constructor ends with an empty summary, so the panel never shows an unset title.
 */
#include "forms/CartPanel.h"

#include "shop/ShopTexts.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// ColumnCount follows the last column, so it gives the grid's column count; the order must match
// the header labels set in the constructor.
enum Column { DescriptionColumn, QuantityColumn, PriceColumn, AmountColumn, ColumnCount };

// The label is owned by `parent`; bold is applied by copying the label's current font, so the rest
// of the font is unchanged.
QLabel* label(const QString& name, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    if (bold) {
        QFont font = l->font();
        font.setBold(true);
        l->setFont(font);
    }
    return l;
}

// A figure is a label aligned to the right, so the totals line up with each other in the form.
QLabel* figure(const QString& name, QWidget* parent, bool bold = false) {
    QLabel* l = label(name, parent, bold);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Numbers are right-aligned and text left-aligned, each centred vertically to suit the two-line
// rows.
QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return item;
}

// The hint of a cart row whose article the server no longer has.
QString unavailableHint(const CartSummaryLine& line) {
    return u"L'articolo ID Dep. "_s + QString::number(line.idArtDep) +
           u" non è più disponibile sul server Travilo: l'ordine non lo comprende."_s;
}

// Example: 2 lines and 1 unavailable, not in review, gives "Carrello: 2 articoli, 1 non più
// disponibile". With no lines and 3 unavailable it gives "Carrello: nessun articolo ordinabile, 3
// non più disponibili". With no lines and none unavailable it gives "Carrello: vuoto".
QString titleText(const CartSummary& summary, bool review) {
    const QString what = review ? u"Ordine da inviare"_s : u"Carrello"_s;
    const qsizetype gone = summary.unavailable.size();
    const QString goneText =
        gone == 1 ? u"1 non più disponibile"_s : QString::number(gone) + u" non più disponibili"_s;
    if (summary.lines.isEmpty())
        return what + (gone == 0 ? u": vuoto"_s : u": nessun articolo ordinabile, "_s + goneText);
    const qsizetype articles = summary.lines.size();
    const QString text =
        what + u": "_s +
        (articles == 1 ? u"1 articolo"_s : QString::number(articles) + u" articoli"_s);
    return gone == 0 ? text : text + u", "_s + goneText;
}

} // namespace

// The members are initialised in their declared order, and each is created with this panel or the
// grid as its parent.
CartPanel::CartPanel(QWidget* parent)
    : QFrame(parent), LabelCarrello(label(u"LabelCarrello"_s, this, true)),
      GridCarrello(new QTableWidget(0, ColumnCount, this)),
      LabelCarrelloPezzi(figure(u"LabelCarrelloPezzi"_s, this)),
      LabelCarrelloImponibile(figure(u"LabelCarrelloImponibile"_s, this)),
      LabelCarrelloIva(figure(u"LabelCarrelloIva"_s, this)),
      LabelCarrelloTotale(figure(u"LabelCarrelloTotale"_s, this, true)) {
    setObjectName(u"PanelCarrello"_s);
    setFrameShape(QFrame::StyledPanel);
    // Beside the grid on a laptop's screen: the description gives way, the figures stay whole.
    setFixedWidth(kPanelWidth);

    GridCarrello->setObjectName(u"GridCarrello"_s);
    GridCarrello->setHorizontalHeaderLabels(
        {u"Descrizione"_s, u"Q.tà"_s, u"Prezzo"_s, u"Importo"_s});
    // The header items exist only after setHorizontalHeaderLabels, so the tooltips must be set
    // after it.
    GridCarrello->horizontalHeaderItem(PriceColumn)
        ->setToolTip(u"Prezzo unitario senza IVA, con i decimali che l'ordine registra"_s);
    GridCarrello->horizontalHeaderItem(AmountColumn)
        ->setToolTip(u"Quantità per prezzo, senza IVA, arrotondato al centesimo"_s);
    GridCarrello->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridCarrello->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridCarrello->setSelectionMode(QAbstractItemView::SingleSelection);
    // A description takes two lines in the narrow column before it is cut.
    GridCarrello->setWordWrap(true);
    GridCarrello->setTextElideMode(Qt::ElideRight);
    GridCarrello->verticalHeader()->hide();
    // The rows are two lines high plus 6 pixels of room; for example, a line spacing of 16 gives
    // rows of 38 pixels.
    GridCarrello->verticalHeader()->setDefaultSectionSize(2 * fontMetrics().lineSpacing() + 6);
    QHeaderView* header = GridCarrello->horizontalHeader();
    // The description column takes whatever width the fixed panel leaves after the figure columns
    // are sized to their contents.
    header->setSectionResizeMode(DescriptionColumn, QHeaderView::Stretch);
    for (const int column : {QuantityColumn, PriceColumn, AmountColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    auto* totals = new QFormLayout;
    totals->setContentsMargins(4, 0, 4, 0);
    totals->setLabelAlignment(Qt::AlignLeft);
    totals->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    totals->addRow(u"Pezzi"_s, LabelCarrelloPezzi);
    totals->addRow(u"Imponibile"_s, LabelCarrelloImponibile);
    totals->addRow(u"IVA"_s, LabelCarrelloIva);
    auto* totalCaption = new QLabel(u"Totale (Ivato)"_s, this);
    // The caption takes the total's bold font, so the caption and its figure match.
    totalCaption->setFont(LabelCarrelloTotale->font());
    totals->addRow(totalCaption, LabelCarrelloTotale);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 4);
    layout->setSpacing(4);
    layout->addWidget(LabelCarrello);
    layout->addWidget(GridCarrello, 1);
    layout->addLayout(totals);

    // Starts with an empty cart, so the title reads as empty before any session data arrives.
    showSummary(CartSummary(), false);
}

void CartPanel::showSummary(const CartSummary& summary, bool review) {
    LabelCarrello->setText(titleText(summary, review));
    // Shrinking the row count drops the extra rows. Rows that are kept get new items from setItem,
    // which replaces the old ones.
    GridCarrello->setRowCount(static_cast<int>(summary.lines.size() + summary.unavailable.size()));
    for (int r = 0; r < summary.lines.size(); ++r) {
        const CartSummaryLine& line = summary.lines.at(r);
        QTableWidgetItem* description = cell(line.description, false);
        description->setToolTip(u"ID Dep. "_s + QString::number(line.idArtDep) + u" "_s +
                                line.description);
        GridCarrello->setItem(r, DescriptionColumn, description);
        GridCarrello->setItem(r, QuantityColumn, cell(QString::number(line.quantity), true));
        GridCarrello->setItem(r, PriceColumn, cell(ShopTexts::UnitPrice(line.unitPrice), true));
        GridCarrello->setItem(r, AmountColumn,
                              cell(ShopTexts::LineAmount(line.amount, line.freeGift), true));
        // The row may have held a "Togli" button under an earlier summary. setItem does not remove
        // a cell widget, so the button is removed here.
        GridCarrello->removeCellWidget(r, AmountColumn);
    }
    for (int u = 0; u < summary.unavailable.size(); ++u) {
        const CartSummaryLine& line = summary.unavailable.at(u);
        // Unavailable rows follow the lines; for example, with 3 lines the first unavailable
        // article goes in row 3.
        const int r = static_cast<int>(summary.lines.size()) + u;
        QTableWidgetItem* description = cell(
            u"ID Dep. "_s + QString::number(line.idArtDep) + u": non più disponibile"_s, false);
        description->setForeground(Qt::red);
        description->setToolTip(unavailableHint(line));
        GridCarrello->setItem(r, DescriptionColumn, description);
        GridCarrello->setItem(r, QuantityColumn, cell(QString::number(line.quantity), true));
        // The price and amount cells are left empty, and the amount cell carries the button on
        // top.
        GridCarrello->setItem(r, PriceColumn, cell(QString(), true));
        GridCarrello->setItem(r, AmountColumn, cell(QString(), true));
        auto* takeOut = new QToolButton(GridCarrello);
        takeOut->setObjectName(u"BtnTogliArticolo"_s);
        takeOut->setText(u"Togli"_s);
        takeOut->setToolTip(u"Togli dal carrello l'articolo non più disponibile"_s);
        // The article id is captured by value, so the button still reports its own article after
        // `summary` is gone. Using `this` as the context ends the connection when the panel is
        // destroyed.
        connect(takeOut, &QToolButton::clicked, this,
                [this, idArtDep = line.idArtDep] { Q_EMIT takeOutRequested(idArtDep); });
        GridCarrello->setCellWidget(r, AmountColumn, takeOut);
    }
    // The totals come from the summary as given and are not worked out from the grid rows.
    LabelCarrelloPezzi->setText(QString::number(summary.pieces));
    LabelCarrelloImponibile->setText(ShopTexts::Money(summary.taxable));
    LabelCarrelloIva->setText(ShopTexts::Money(summary.vat));
    LabelCarrelloTotale->setText(ShopTexts::Money(summary.total));
}
