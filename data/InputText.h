#pragma once

#include <QString>
#include <QStringView>

// What people may type into a box whose text goes into a statement: no more characters than the
// column it is compared with holds, and only characters the connections' character set, ISO
// 8859-1, can carry. The widths are those the server kit's schema declares.
namespace InputWidth {
inline constexpr int Barcode = 24;      // BarGen.Barcode
inline constexpr int CodiceISP = 50;    // ArtGen.CodiceISP
inline constexpr int Marca = 20;        // ArtGen.Marca
inline constexpr int CodProd = 20;      // ArtGen.CodProd
inline constexpr int Descrizione = 250; // ArtGen.Descrizione
inline constexpr int Password = 30;     // Clienti.Password and Agenti.Password
// The ID boxes: the digits of the largest number they are read as (a 32-bit one).
inline constexpr int Id = 10;
} // namespace InputWidth

struct ConnectionText {
    QString text;
    // How many characters were dropped, and how many of them stood before `position`.
    qsizetype dropped = 0;
    qsizetype droppedBefore = 0;
};

// The text as the connection can carry it: the typographic apostrophes and quotes (’ ‘ ” “) become
// the plain ones, any other character outside ISO 8859-1 is dropped, and everything else is kept
// as it is. `position` is a cursor position in `text`.
ConnectionText KeepConnectionCharacters(QStringView text, qsizetype position = 0);
