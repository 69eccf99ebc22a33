#pragma once

#include <QFrame>

class QLabel;
class QTableWidget;
struct CartSummary;

// The cart beside the grid: its lines with quantity, unit price and amount, then the pieces, the
// taxable amount, the VAT and the total. It shows what the session gives it: the server cart, or
// the order under review. Quantities change in the grid; the cart's rows of articles the server
// no longer has, which no grid shows, follow the lines, marked as such, each with a button that
// takes it out of the cart.
class CartPanel : public QFrame {
    Q_OBJECT

public:
    // Wide enough for the figures of a large order and a few words of each description.
    static constexpr int kPanelWidth = 260;

    explicit CartPanel(QWidget* parent = nullptr);

    // Shows `summary`; `review` when it is the order under review rather than the cart.
    void showSummary(const CartSummary& summary, bool review);

Q_SIGNALS:
    // The button of the row of article `idArtDep`, no longer on the server, was pressed.
    void takeOutRequested(qint64 idArtDep);

private:
    QLabel* LabelCarrello;
    QTableWidget* GridCarrello;
    QLabel* LabelCarrelloPezzi;
    QLabel* LabelCarrelloImponibile;
    QLabel* LabelCarrelloIva;
    QLabel* LabelCarrelloTotale;
};
