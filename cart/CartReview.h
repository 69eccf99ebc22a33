#pragma once

#include <QString>

#include <functional>

class DataSet;
struct Databases;

// The review of the cart before the order is sent: a copy of the cart listing in the review
// table, from which the order is written. Quantities changed there obey the quantity rules and
// change the order, not the server cart; the total is then recomputed from the review rows, so
// that the total shown is the total of what will be ordered.
class CartReview {
public:
    // Gives `reviewTable` its fields and the hooks of a review row's post.
    explicit CartReview(DataSet& reviewTable);
    ~CartReview();
    CartReview(const CartReview&) = delete;
    CartReview& operator=(const CartReview&) = delete;

    DataSet& table() const noexcept { return m_table; }
    bool active() const noexcept;

    // Told the new total whenever a review row's quantity was changed and posted.
    std::function<void(double total)> TotalChanged;

    // Starts the review with the rows of the cart listing (the page query in cart mode): every
    // row, fields matched by name, not a free gift, the first row current. The rows are loaded,
    // not posted, so neither the rules nor the total run for them. An empty listing starts
    // nothing: the warning "Il carrello è vuoto!" is shown and false returned.
    bool Begin(const DataSet& cartListing);
    // Ends the review: the table is closed.
    void End();

    // The VAT-inclusive total of the review rows with a quantity above 0.
    double Total() const;

    // The quantity of review row `row`, 0 when empty: what the quantity dialog opens with.
    qint32 QuantityAt(qsizetype row) const;
    // The quantity confirmed in the quantity dialog for review row `row`: nothing happens when
    // it equals the row's; a quantity the rules refuse is warned about and ends the action with
    // SilentAbort. Otherwise the row takes it (and the total follows). True when it changed.
    bool SetQuantity(qsizetype row, qint32 quantity);

    // The cancel button: asks "Vuoi veramente annullare tutti gli ordini inseriti?"; on Yes
    // deletes the cart of `idCliLib` on the central scratch query and runs `reload` (told
    // whether the review was active; it leaves review mode and reloads the page). A failure in
    // there has already been shown: both connections are dropped and the action ends quietly;
    // a failure nobody has shown is passed on after the connections are dropped. False when the
    // user answered No.
    bool CancelCart(Databases& db, qint64 idCliLib,
                    const std::function<void(bool wasReviewing)>& reload);

private:
    DataSet& m_table;
};
