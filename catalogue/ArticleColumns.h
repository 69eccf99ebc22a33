#pragma once

#include "data/DataSet.h"

#include <QString>
#include <QStringView>
#include <Qt>

#include <optional>
#include <span>

// The columns of the article grid, which the review shows as well, each declared once: what the
// grid's model shows of it, the field the page query and the review table hold for it, and what
// a search sorted by it orders the rows by. The grid's model, the field lists and the order of
// the statements read them here.

// The grid's columns, left to right.
enum class ArticleColumn {
    IdArtDep,
    Barcode,
    Descrizione,
    Marca,
    CodiceIsp,
    CodProd,
    AliquotaIva,
    PezziPerConfezione,
    QMinAcq,
    PrezzoDeposito,
    QDisponibile,
    QDisponibile48hStr,
    Immagine,
    Note,
    Omaggio,
    Quantita,
    Importo,  // the line's amount: the review alone has it
    Carrello, // the cart picture: bound to no field
};
inline constexpr int ArticleColumnCount = static_cast<int>(ArticleColumn::Carrello) + 1;

// The grid's style a column's cells are drawn in.
enum class ColumnLook {
    Cells,
    Yellow,   // the description
    Quantity, // the cart quantity
};

// When the user can change a column's cells; never where its field takes no changes.
enum class ColumnEditing {
    Never,
    Always,
    InReviewByAgent, // in the review, when an agent is signed in
};

// How a data set holds a column's field.
struct FieldHolding {
    bool held = false;
    bool readOnly = false;
    bool required = false;
    bool calculated = false; // made from the row's other fields
};
inline constexpr FieldHolding kNotHeld{};
inline constexpr FieldHolding kHeld{true};
inline constexpr FieldHolding kHeldReadOnly{true, true};
inline constexpr FieldHolding kHeldReadOnlyRequired{true, true, true};
inline constexpr FieldHolding kHeldCalculated{true, true, false, true};

struct ColumnDeclaration {
    ArticleColumn column;
    QStringView name; // the column's component name: the key of its stored width
    // The field it shows, under the name the data sets give it, found there without regard to
    // case; empty for none.
    QStringView field;
    QStringView caption; // header text
    int width;           // design width in pixels
    Qt::Alignment alignment;
    ColumnLook look;
    bool hidden; // hidden as designed
    ColumnEditing editing;
    // The field as the data sets hold it: its type and size, and how each holds it.
    FieldType type;
    int size; // characters of a text field; a server column of the page brings its own
    FieldHolding page;
    FieldHolding review;
    // The name a search sorted by the column goes by, as the search dialog offers it and the
    // grid's header hands it over; empty for a column no search is sorted by.
    QStringView sortKey;
    // What the server orders the rows of such a search by.
    QStringView orderBy;
    // Whether a click on the column's header sorts by it.
    bool headerSorts;
};

// Every column, in the grid's order.
std::span<const ColumnDeclaration> ColumnDeclarations();
const ColumnDeclaration& DeclarationOf(ArticleColumn column);

// The sort column of a grid column, as the search dialog names it; empty for the columns no
// search is sorted by (the picture, the free gift, the amount, the cart).
QString SortKeyOf(ArticleColumn column);
// True for the columns a click on the grid's header sorts by: those with a sort column but the
// notes, a text blob that the server sorts by its first characters alone, which is no order the
// user could follow on the screen.
bool IsHeaderSortable(ArticleColumn column);
// The grid column of a sort column, in any case and around any spaces; none for a text that
// names none.
std::optional<ArticleColumn> ColumnOfSortKey(const QString& sortKey);
