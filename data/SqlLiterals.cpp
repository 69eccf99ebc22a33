#include "data/SqlLiterals.h"

#include "data/DbErrors.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int DefaultDecimals = 5;
constexpr int EarliestYearWritten = 1900;

// The characters a quoted piece cannot carry as they are. The set covers codes 0 to 255 only: a
// character of code 256 or above is never special, however its low byte looks.
bool isSpecial(QChar c) {
    switch (c.unicode()) {
    case 0:
    case 10:
    case 13:
    case 39:
        return true;
    default:
        return false;
    }
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Adds one to a run of decimal digits; an empty run counts as 0.
void increment(QString& digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return;
        }
        digits[i] = u'0';
    }
    digits.prepend(u'1');
}

} // namespace

QStringView TrimControl(QStringView text) {
    while (!text.isEmpty() && text.front().unicode() <= 32)
        text = text.sliced(1);
    while (!text.isEmpty() && text.back().unicode() <= 32)
        text.chop(1);
    return text;
}

QString TextToSqlLiteral(const QString& text) {
    // Every special character adds a call and up to two joins to one chain, which the server's
    // parser descends recursively: a few thousand of them crash it.
    const auto specials = std::count_if(text.cbegin(), text.cend(), isSpecial);
    if (specials > kMaxLiteralSpecials)
        throw AppError(u"Il testo contiene troppi apostrofi, a capo o caratteri nulli per essere "
                       u"inviato al server (%1, al massimo %2)."_s.arg(specials)
                           .arg(kMaxLiteralSpecials));
    QString result;
    result.reserve(text.size() + 2);
    bool lastWasCall = false;
    for (const QChar c : text) {
        if (isSpecial(c)) {
            if (!result.isEmpty())
                result += lastWasCall ? u" || "_s : u"' || "_s;
            result += u"ASCII_CHAR("_s % QString::number(c.unicode()) % u')';
            lastWasCall = true;
        } else {
            if (lastWasCall)
                result += u" || '"_s;
            result += c;
            lastWasCall = false;
        }
    }
    if (text.isEmpty() || !isSpecial(text.front()))
        result.prepend(u'\'');
    if (!lastWasCall)
        result += u'\'';
    return result;
}

QString DateToSqlLiteral(QDate date) {
    // Day 0 of the date-time values the databases and the program share is 30 December 1899.
    const QDate day = date.isValid() ? date : QDate(1899, 12, 30);
    return u'\'' % day.toString(u"MM/dd/yyyy") % u'\'';
}

QString DateToSqlLiteral(const QDateTime& date) {
    return DateToSqlLiteral(date.date());
}

QString DateToSqlLiteralOrNull(QDate date) {
    if (!date.isValid() || date.year() < EarliestYearWritten)
        return u"NULL"_s;
    return DateToSqlLiteral(date);
}

QString DateToSqlLiteralOrNull(const QDateTime& date) {
    return DateToSqlLiteralOrNull(date.date());
}

QString FloatToSqlText(qint16 decimals, double value) {
    if (std::isnan(value))
        return u"NAN"_s;
    if (std::isinf(value))
        return value < 0 ? u"-INF"_s : u"INF"_s;
    const int places = decimals == -1 ? DefaultDecimals : std::max(0, int{decimals});

    // The shortest decimal that reads back as this double, as digits d1d2...dn and the exponent
    // e of d1: the value is d1.d2...dn times ten to the e.
    const QString scientific =
        QString::number(std::fabs(value), 'e', QLocale::FloatingPointShortest);
    const qsizetype e = scientific.indexOf(u'e');
    const QString digits = scientific.first(e).remove(u'.');
    const int exponent = QStringView(scientific).sliced(e + 1).toInt();

    // The magnitude times ten to the `places`, as a run of digits rounded to a whole number.
    const qsizetype shift = exponent + 1 - digits.size() + places;
    QString scaled;
    if (shift >= 0) {
        scaled = digits + QString(shift, u'0');
    } else {
        const qsizetype kept = digits.size() + shift;
        if (kept >= 0) {
            scaled = digits.first(kept);
            if (kept < digits.size() && digits[kept] >= u'5')
                increment(scaled);
        }
    }

    const bool zero =
        std::all_of(scaled.cbegin(), scaled.cend(), [](QChar c) { return c == u'0'; });
    if (scaled.size() <= places)
        scaled = QString(places + 1 - scaled.size(), u'0') + scaled;
    if (places > 0)
        scaled.insert(scaled.size() - places, u'.');
    if (!zero && std::signbit(value))
        scaled.prepend(u'-');
    return scaled;
}

QString VariantFloatToSqlOrNull(const QVariant& value, qint16 decimals) {
    if (value.isNull())
        return u"NULL"_s;
    return FloatToSqlText(decimals, value.toDouble());
}

QString BoolToSqlFlag(bool flag) {
    return flag ? u"T"_s : u"F"_s;
}

double TextToFloat(const QString& text) {
    QStringView rest = TrimControl(text);
    while (!rest.isEmpty() &&
           (rest.front() == u' ' || rest.front() == u'\u20AC' || rest.front() == u'$'))
        rest = rest.sliced(1);

    QString number;
    for (const QChar c : rest) {
        if (!isDigit(c) && !QStringView(u"-+.,").contains(c))
            break;
        number += c == u',' ? u'.' : c;
    }
    // With several points only the last one is the decimal point; the others were grouping.
    for (qsizetype i = number.lastIndexOf(u'.') - 1; i >= 0; --i) {
        if (number[i] == u'.')
            number.remove(i, 1);
    }
    if (number.endsWith(u'.'))
        number += u'0';

    // The run holds no letters, so no exponent, infinity or NaN can reach the conversion; an
    // overflow fails it like any other unreadable number.
    bool ok = false;
    const double result = number.toDouble(&ok);
    return ok ? result : 0;
}

qint32 VariantToInt(const QVariant& value) {
    QString text = TrimControl(value.toString()).toString();
    const QString separator = QLocale().groupSeparator();
    if (!separator.isEmpty())
        text.remove(separator);

    qsizetype length = 0;
    while (length < text.size() &&
           (isDigit(text[length]) || (length == 0 && (text[0] == u'+' || text[0] == u'-'))))
        ++length;

    bool ok = false;
    const qint32 result = QStringView(text).first(length).toInt(&ok, 10);
    return ok ? result : 0;
}
