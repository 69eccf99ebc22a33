#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

// SQL literals and value readers. Every statement is one text built from fixed fragments and the
// values these functions turn into Firebird literals: dates as quoted month/day/year, numbers with
// a '.' point, strings in apostrophes with the awkward characters written as ASCII_CHAR calls,
// flags as the letters T and F, and NULL for a missing value. The functions are pure: no state,
// no database, no messages. Only VariantToInt reads a regional setting, and only TextToSqlLiteral
// raises an error.

// The most NUL, LF, CR and apostrophe characters one literal may hold. The server parses a chain of
// joins recursively and crashes, for every client, on one of a few thousand links; at this bound a
// literal has at most a thousand, and statements stay far from the server's limits.
inline constexpr qsizetype kMaxLiteralSpecials = 500;

// The text as one SQL expression of string type whose value is exactly that text. Plain characters
// go into apostrophe-quoted pieces; NUL, LF, CR and the apostrophe each become ASCII_CHAR(n), and
// the pieces are joined by " || ": L'uva gives 'L' || ASCII_CHAR(39) || 'uva'. Characters of code
// 256 and above are always plain. A text with more than kMaxLiteralSpecials of those characters is
// refused with an AppError that tells the user, before any statement is made of it.
QString TextToSqlLiteral(const QString& text);

// The text without the characters of code 32 or lower at both ends: the space and the control
// characters, but not a no-break space or any other Unicode space. This is how the program trims
// what people type.
QStringView TrimControl(QStringView text);

// Dates. The time of day is ignored. Date-time values count days from 30 December 1899, and day 0,
// the zero date, means "no date"; here it is a null QDate (or an invalid QDateTime).
// DateToSqlLiteral writes it as '12/30/1899', DateToSqlLiteralOrNull as NULL. So a caller passes
// QDate() for a missing date, QDate::currentDate() for today and a date box's date() as it is.

// The date as an apostrophe-quoted mm/dd/yyyy, e.g. '12/31/2011'; always '/' between the fields,
// whatever the regional settings, because the server reads a '/'-separated date as month, day,
// year.
QString DateToSqlLiteral(QDate date);
QString DateToSqlLiteral(const QDateTime& date);

// NULL (no apostrophes) when the year is before 1900, the zero date included; otherwise what
// DateToSqlLiteral gives.
QString DateToSqlLiteralOrNull(QDate date);
QString DateToSqlLiteralOrNull(const QDateTime& date);

// The value in fixed-point notation with exactly `decimals` digits after a '.' point (-1 selects
// 5, other negative counts write none), no grouping, no apostrophes, no point when there are no
// decimals.
//
// Rounding is to nearest with halves away from zero, and a double counts as the shortest decimal
// that reads back as the same double: 2.675 is the decimal 2.675 (so 2 decimals give 2.68), not the
// binary 2.67499999999999982236431605997495353221893310546875 that the double holds, and 1e23 is
// written 100000000000000000000000, not 99999999999999991611392. A double that is not the nearest
// one to a half is no half: 1.0049999999999997 gives 1.00.
//
// A '-' is written only when a digit that is not zero follows: negative zero, and a negative value
// that rounds to zero, give 0.00. An infinity or NaN gives INF, -INF or NAN, which the server
// rejects rather than storing a number nobody meant.
QString FloatToSqlText(qint16 decimals, double value);

// NULL for the database null value, a null QVariant (an invalid one, as the data sets give for a
// null cell, and a typed null alike); otherwise FloatToSqlText(decimals, value.toDouble()), where a
// value that is no number counts as 0.
QString VariantFloatToSqlOrNull(const QVariant& value, qint16 decimals);

// "T" for true, "F" for false, without apostrophes: the caller quotes the flag.
QString BoolToSqlFlag(bool flag);

// A number read from text that a person typed or the server sent, e.g. "€ 1.234,56" gives
// 1234.56. Both ',' and '.' are points; when there are several, only the last one is the point
// and the others are dropped, so "1.234.567" gives 1234.567. Leading spaces, euro and dollar signs
// are skipped, reading stops at the first character that is not a digit, sign, '.' or ',', and
// anything unreadable (a misplaced sign, no digits, a value beyond the range of a double) gives 0.
double TextToFloat(const QString& text);

// A whole number read from the text of `value` (callers pass text; other values are read through
// QVariant::toString). The regional thousand separator (QLocale().groupSeparator(): '.' with
// Italian settings) is removed first, so "1.234" gives 1234 there; reading stops at the first
// character that is not a digit or a leading sign, so "12,9" gives 12. The null value, text with
// no digits and values outside the 32-bit range give 0.
qint32 VariantToInt(const QVariant& value);
