#include "catalogue/ArticleColumns.h"

#include <array>
#include <cstddef>

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;
// Numbers in the toolkit's default place: right, and centred vertically like the other cells.
constexpr Qt::Alignment kNumber = Qt::AlignRight | Qt::AlignVCenter;
// Notes are read from the top like a page.
constexpr Qt::Alignment kMemo = Qt::AlignLeft | Qt::AlignTop;

using enum ArticleColumn;
using enum ColumnLook;
using enum ColumnEditing;
using enum FieldType;

// clang-format off
constexpr std::array<ColumnDeclaration, ArticleColumnCount> kColumns{{
    // column, name, field, caption, width, alignment, look, hidden, editing,
    //   type, size, page, review, sort key, order by, header sorts
    {IdArtDep, u"DbGridDBTableViewIDARTDEP", u"IDARTDEP", u"ID Dep.", 41, kLeft, Cells, false, Never,
     Integer, 0, kHeldReadOnly, kHeldReadOnly, u"IDARTDEP", u"ArtGen.IdArtDep", true},
    // The review's rows come from the cart listing, which always has a barcode, empty for none.
    {Barcode, u"DbGridDBTableViewBARCODE", u"BARCODE", u"Barcode", 100, kLeft, Cells, false, Never,
     Text, 24, kHeldReadOnly, kHeldReadOnlyRequired, u"BARCODE", u"Barcode", true},
    {Descrizione, u"DbGridDBTableViewDESCRIZIONE", u"DESCRIZIONE", u"Descrizione", 261, kLeft, Yellow, false, InReviewByAgent,
     Text, 250, kHeld, kHeld, u"DESCRIZIONE", u"Descrizione", true},
    {Marca, u"DbGridDBTableViewMARCA", u"MARCA", u"Marca", 120, kLeft, Cells, false, Never,
     Text, 20, kHeldReadOnly, kHeldReadOnly, u"MARCA", u"Marca", true},
    {CodiceIsp, u"DbGridDBTableViewCODICEISP", u"CODICEISP", u"Cod. Catal.", 52, kLeft, Cells, false, Never,
     Text, 50, kHeldReadOnly, kHeldReadOnly, u"CODICEISP", u"CodiceISP", true},
    {CodProd, u"DbGridDBTableViewCODPROD", u"CODPROD", u"Cod. Prod.", 60, kLeft, Cells, false, Never,
     Text, 20, kHeldReadOnly, kHeldReadOnly, u"CODPROD", u"CodProd", true},
    {AliquotaIva, u"DbGridDBTableViewALIQUOTAIVA", u"ALIQUOTAIVA", u"IVA %", 30, kCentre, Cells, false, Never,
     Float, 0, kHeldReadOnly, kHeldReadOnly, u"ALIQUOTAIVA", u"AliquotaIVA", true},
    {PezziPerConfezione, u"DbGridDBTableViewPEZZIPERCONFEZIONE", u"PEZZIPERCONFEZIONE", u"Pz. x conf.", 38, kCentre, Cells, false, Never,
     Integer, 0, kHeldReadOnly, kHeldReadOnly, u"PEZZIPERCONFEZIONE", u"PezziPerConfezione", true},
    // The minimum takes part in the row's quantity checks: the grid offers it for no change.
    {QMinAcq, u"DbGridDBTableViewQMINACQ", u"QMINACQ", u"Acquisto Minimo", 64, kNumber, Cells, false, Never,
     Float, 0, kHeld, kHeld, u"QMINACQ", u"QMinAcq", true},
    {PrezzoDeposito, u"DbGridDBTableViewPREZZODEPOSITO", u"PREZZODEPOSITO", u"Prezzo Dep.(*)", 50, kNumber, Cells, false, Never,
     Float, 0, kHeldReadOnly, kHeldReadOnly, u"PREZZODEPOSITO", u"PrezzoDeposito", true},
    {QDisponibile, u"DbGridDBTableViewQDISPONIBILE", u"QDISPONIBILE", u"Disp. Immed.", 53, kCentre, Cells, false, Never,
     Float, 0, kHeldReadOnly, kHeldReadOnly, u"QDISPONIBILE", u"QDisponibile", true},
    // The text is made from the number, which is what the server sorts; the review makes no text.
    {QDisponibile48hStr, u"DbGridDBTableViewQDisponibile48hStr", u"QDisponibile48hStr", u"Disp 48H", 39, kCentre, Cells, false, Never,
     Text, 12, kHeldCalculated, kNotHeld, u"QDISPONIBILE48H", u"QDisponibile48H", true},
    {Immagine, u"DbGridDBTableViewImmagine", u"IMMAGINE", u"IMMAGINE", 200, kCentre, Cells, false, Never,
     Blob, 0, kHeldReadOnly, kHeldReadOnly, {}, {}, false},
    // The notes are a text blob: they sort by their first characters.
    {Note, u"DbGridDBTableViewNOTE", u"NOTE", u"Note / Caratteristiche", 143, kMemo, Cells, false, Never,
     Memo, 2048, kHeldReadOnly, kHeldReadOnly, u"NOTE", u"CAST(SUBSTRING(Note FROM 1 FOR 100) AS VARCHAR(100))", false},
    // The free gift is the review's own: the page has none.
    {Omaggio, u"DbGridDBTableViewOmaggio", u"Omaggio", u"Omaggio", 32, kCentre, Cells, true, Always,
     Boolean, 0, kNotHeld, kHeld, {}, {}, false},
    {Quantita, u"DbGridDBTableViewQUANTITA", u"QUANTITA", u"Q.tà Ord.", 43, kCentre, Quantity, false, Always,
     Integer, 0, kHeld, kHeld, u"QUANTITA", u"Quantita", true},
    // The amount is worked out by the review itself, which adds its field.
    {Importo, u"DbGridDBTableViewImporto", u"Importo", u"Importo", 64, kNumber, Cells, true, Never,
     Text, 0, kNotHeld, kNotHeld, {}, {}, false},
    {Carrello, u"DbGridDBTableViewCarrello", {}, {}, 26, kCentre, Cells, false, Never,
     Text, 0, kNotHeld, kNotHeld, {}, {}, false},
}};
// clang-format on

// The rows are found by their column's number; a column a search sorts by says what the server
// orders by, and the header sorts only such a column.
constexpr bool wellDeclared() {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const ColumnDeclaration& declared = kColumns[i];
        if (static_cast<std::size_t>(declared.column) != i ||
            declared.sortKey.isEmpty() != declared.orderBy.isEmpty() ||
            (declared.headerSorts && declared.sortKey.isEmpty()))
            return false;
    }
    return true;
}
static_assert(wellDeclared(), "every column declared in the grid's order, its sorting whole");

} // namespace

std::span<const ColumnDeclaration> ColumnDeclarations() {
    return kColumns;
}

const ColumnDeclaration& DeclarationOf(ArticleColumn column) {
    return kColumns.at(static_cast<std::size_t>(column));
}

QString SortKeyOf(ArticleColumn column) {
    return DeclarationOf(column).sortKey.toString();
}

bool IsHeaderSortable(ArticleColumn column) {
    return DeclarationOf(column).headerSorts;
}

std::optional<ArticleColumn> ColumnOfSortKey(const QString& sortKey) {
    const QString key = sortKey.trimmed().toUpper();
    for (const ColumnDeclaration& declared : kColumns) {
        if (!declared.sortKey.isEmpty() && declared.sortKey == key)
            return declared.column;
    }
    return std::nullopt;
}
