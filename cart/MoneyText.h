#pragma once

#include <QLocale>
#include <QString>

// Amounts as the user reads them: in the system's regional format, and in Italian where the
// system has no regional settings (the C or POSIX locale of a bare machine), since the program's
// users are Italian.
QLocale MoneyLocale(const QLocale& system = QLocale::system());

// The amount in euro in the locale's currency format, e.g. "1.234,56 €" in Italian.
QString MoneyText(double amount, const QLocale& locale = MoneyLocale());

// The text of the total label: "Importo totale: " with the amount, then " (Ivato)".
QString TotalLabelText(double total, const QLocale& locale = MoneyLocale());
