#pragma once

#include "data/UserLocale.h"

#include <QLocale>
#include <QString>

// The amount in euro in the locale's currency format, e.g. "1.234,56 €" in Italian.
QString MoneyText(double amount, const QLocale& locale = UserLocale());

// The text of the total label: "Importo totale: " with the amount, then " (Ivato)".
QString TotalLabelText(double total, const QLocale& locale = UserLocale());
