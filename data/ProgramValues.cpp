/*
 * Computes the registration year and the three version texts from a version number.
 */
#include "data/ProgramValues.h"

using namespace Qt::StringLiterals;

qint16 AnnoReg(const QDate& date, quint16 firstMonth) {
    const auto m = static_cast<qint16>(date.month() - (static_cast<int>(firstMonth) - 1));
    return static_cast<qint16>(m < 1 ? date.year() - 1 : date.year());
}

QString ProgramVersionText() {
    return QString::number(kProgramVersion, 'f', 4);
}

QString CaptionVersionText(double version) {
    // Adding 50 before dividing rounds half up: 9.0101 gives 90151 / 100 = 901, "9.01"; 9.0150
    // gives 902, "9.02".
    const qint64 hundredths = (qRound64(version * 10000) + 50) / 100;
    return u"%1.%2"_s.arg(hundredths / 100).arg(hundredths % 100, 2, 10, QChar(u'0'));
}

QString FileVersionText(double version) {
    const qint64 number = qRound64(version * 10000);
    return u"%1.%2.%3"_s.arg(number / 10000).arg(number / 100 % 100).arg(number % 100);
}
