#pragma once

#include <QLocale>

// The locale the program shows numbers, money and sorted lists in: the system's, or Italian where
// the system has none (the C or POSIX locale of a bare machine), since the program's users are
// Italian.
QLocale UserLocale();

// The short date format of `locale` with the year's four digits: "dd/MM/yyyy" in Italian.
QString FullYearDateFormat(const QLocale& locale);
