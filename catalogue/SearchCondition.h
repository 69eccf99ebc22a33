#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// The criteria of an article search and the condition on ArtGen they stand for. The search dialog
// collects the texts; everything that decides what they mean lives here, free of widgets.

// The criteria, in the order of the dialog's boxes.
enum class Criterion { ID, Barcode, CodiceISP, Marca, CodProd, Descrizione };
inline constexpr std::size_t kCriterionCount = 6;

// The texts of the criteria as the user left them in the dialog's boxes.
struct SearchCriteria {
    QString id = {};          // ArtGen.ID, read as a whole number
    QString barcode = {};     // a barcode of BarGen, matched exactly
    QString codiceIsp = {};   // part of the catalogue code
    QString marca = {};       // the brand, matched exactly
    QString codProd = {};     // part of the producer code
    QString descrizione = {}; // words of the description and notes

    QString& text(Criterion criterion);
    const QString& text(Criterion criterion) const;
};

// A set of criteria, one bit per criterion.
using CriterionSet = unsigned;
constexpr CriterionSet criterionBit(Criterion criterion) {
    return 1U << static_cast<unsigned>(criterion);
}

// What typing into one criterion empties, indexed by the criterion typed into. ID, barcode and
// catalogue code each name articles on their own, so any of them empties all the others; brand,
// producer code and description narrow a search together and only empty the three that stand
// alone.
inline constexpr CriterionSet kStandAlone = criterionBit(Criterion::ID) |
                                            criterionBit(Criterion::Barcode) |
                                            criterionBit(Criterion::CodiceISP);
inline constexpr CriterionSet kAllCriteria = (1U << kCriterionCount) - 1U;
inline constexpr std::array<CriterionSet, kCriterionCount> kEmptiedBy = {
    kAllCriteria & ~criterionBit(Criterion::ID),
    kAllCriteria & ~criterionBit(Criterion::Barcode),
    kAllCriteria & ~criterionBit(Criterion::CodiceISP),
    kStandAlone,
    kStandAlone,
    kStandAlone,
};

constexpr bool Empties(Criterion changed, Criterion other) {
    return (kEmptiedBy[static_cast<std::size_t>(changed)] & criterionBit(other)) != 0;
}

// The warnings that keep the dialog open.
inline const QString kDescrizioneTooShort = QStringLiteral(
    "La lunghezza del testo da cercare nella descrizione deve essere di almeno 4 caratteri");
inline const QString kCodeTooShort =
    QStringLiteral("Numero di caratteri insufficienti per la ricerca!");
inline const QString kIdOutOfRange = QStringLiteral("L'ID deve essere un numero da 0 a 2147483647");
inline const QString kNoCriteria = QStringLiteral("E' necessario inserire dei criteri di ricerca!");

// The outcome of the criteria: either the condition, without a leading "WHERE ", or the warning
// that tells the user why there is none.
struct SearchCondition {
    QString where;
    QString refusal;

    bool accepted() const { return refusal.isEmpty(); }
};

// Turns the criteria into the condition on ArtGen, or refuses them.
//
// The first criterion filled among ID, barcode and catalogue code is the whole search; otherwise
// brand, producer code and description are joined with AND. No text can leave its literal: the
// barcode, the codes and the brand are written with TextToSqlLiteral, so an apostrophe in them is
// searched as an apostrophe, and the ID is read as a number (0 when it holds none); an ID whose
// number a 32-bit integer cannot hold is refused, as it would search for another article. The
// description's apostrophes become spaces, as they do when typed into the dialog. In the codes and
// the description '%' and '_' keep their LIKE meaning: "any text" and "any one character" are
// how people search for a code they remember only in part.
//
// For plain text the condition is the one the program has always written: " AND Barcode='123'"
// gives Barcode='123' and a catalogue code AB gives UPPER(CodiceISP) LIKE '%AB%'. The texts are
// used as given: the dialog has already turned letters into upper case.
SearchCondition BuildSearchCondition(const SearchCriteria& criteria);

// The barcode that a search looks for when the barcode is its whole search (no ID before it);
// nothing otherwise. Such a search counts barcode rows and lists the articles that hold it.
std::optional<QString> SearchedBarcode(const SearchCriteria& criteria);

// The condition for the words of a description, empty when it holds none. Each word must be found
// in the description or in the notes. Words are joined by AND, a word that begins with '|' by OR,
// and AND binds first: PENNA ROSSA finds red pens, ROSSO | BLU finds either colour. A bar
// followed by spaces belongs to the next word.
QString DescriptionCondition(const QString& description);
