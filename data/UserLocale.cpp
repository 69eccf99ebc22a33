/*
 * Picks the program's locale and derives a short date format with a four-digit year from it.
 */
#include "data/UserLocale.h"

QString FullYearDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Only when "yyyy" is absent: "d/M/yy" becomes "d/M/yyyy".
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

QLocale UserLocale() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Italian, QLocale::Italy);
    return system;
}
