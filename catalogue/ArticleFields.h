#pragma once

#include "data/DataSet.h"
#include "data/UserLocale.h"

#include <QList>
#include <QString>
#include <QVariant>

// The fields of an article row: the page query's, as the server returns them with the calculated
// 48-hour text, and the review table's.

// Numbers as the grid shows them: general format, the user's decimal separator, no thousands
// separator. The user's locale is the one the prices and totals are written in, so that every
// figure of the window has the same decimal separator.
QString GeneralNumberText(double value, const QLocale& locale = UserLocale());

// The 48-hour availability text: empty when the quantity rounds (halves to even) to 0, a missing
// quantity counting as 0; otherwise the quantity in general number format with the user's
// decimal separator and no thousands separator.
QString Disponibile48hText(const QVariant& qDisponibile48h);

// The calculated field of the page query: QDisponibile48hStr from QDISPONIBILE48H.
void QArtGenCalcFields(DataSet& qArtGen);

// The fixed fields of the page query: which of the server's columns can be changed, and the
// calculated 48-hour text. The fields of the grid's columns are as the columns declare them
// (ArticleColumns), after those no column shows.
QList<Field> QArtGenFieldDefs();
// The fields of the review table, in the same way.
QList<Field> MDArtGenFieldDefs();

// Gives the page query its fields and its calculated field, and leaves its blobs on the server:
// the notes and pictures of the rows shown are read apart (ArticleBlobs).
void ConfigurePageQuery(DataSet& pageQuery);
