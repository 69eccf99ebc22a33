/*
 * Checks the helpers that turn texts, dates, floats and flags into SQL literal text, and those
 * that read numbers back from typed text or variants. Each `_data` method builds rows of inputs
 * and expected results, and the slot of the same name fetches one row at a time and compares the
 * helper's output. `initTestCase` saves the current default locale and switches it to Italian
 * before any row runs, and `cleanupTestCase` puts the saved one back, so no expected result may
 * depend on the regional settings.
 */
#include "data/DbErrors.h"
#include "data/SqlLiterals.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

// Every case runs with Italian regional settings, where ',' is the decimal point and '.' groups
// thousands: a number or date text that leaned on the regional settings would show it here.
class TestFunZub : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Saved before the switch so that `cleanupTestCase` can restore it; this is the only state
        // the cases share.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    }
    void cleanupTestCase() { QLocale::setDefault(m_savedLocale); }

    void textToSqlLiteral_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");

        QTest::newRow("plain") << u"abc"_s << u"'abc'"_s;
        QTest::newRow("empty") << QString() << u"''"_s;
        // Apostrophes are never doubled inside quotes: each one closes the quoted run and is
        // joined in as ASCII_CHAR(39) with ||.
        QTest::newRow("apostrophe inside") << u"L'uva"_s << u"'L' || ASCII_CHAR(39) || 'uva'"_s;
        // A special character at either end gives no empty '' segment beside its call.
        QTest::newRow("apostrophe first") << u"'x"_s << u"ASCII_CHAR(39) || 'x'"_s;
        QTest::newRow("apostrophe last") << u"ab'"_s << u"'ab' || ASCII_CHAR(39)"_s;
        QTest::newRow("CR LF") << u"a\r\nb"_s
                               << u"'a' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'b'"_s;
        // A text made only of specials has no quoted part at all, and adjacent specials each get a
        // call of their own.
        QTest::newRow("one apostrophe") << u"'"_s << u"ASCII_CHAR(39)"_s;
        QTest::newRow("two apostrophes") << u"''"_s << u"ASCII_CHAR(39) || ASCII_CHAR(39)"_s;
        QTest::newRow("NUL") << u"a\0b"_s << u"'a' || ASCII_CHAR(0) || 'b'"_s;
        // Letters that spell a call are quoted like any other text; only real special characters
        // become calls.
        QTest::newRow("a call typed as letters") << u"ASCII_CHAR(5)"_s << u"'ASCII_CHAR(5)'"_s;
        // Codes 256, 266, 269 and 295 share their low byte with NUL, LF, CR and the apostrophe;
        // the euro sign has no Latin-1 form at all.
        QTest::newRow("codes above 255")
            << u"\u0100\u010A\u010D\u0127\u20AC"_s << u"'\u0100\u010A\u010D\u0127\u20AC'"_s;
        // A long text with no specials stays one quoted run, so length alone is not refused.
        const QString letters(1000, u'x');
        QTest::newRow("1000 letters") << letters << QString(u'\'' + letters + u'\'');
        QString calls = u"ASCII_CHAR(39)"_s;
        // Builds exactly kMaxLiteralSpecials calls, the first without a leading ||, to show that
        // the bound itself is still accepted.
        for (qsizetype i = 1; i < kMaxLiteralSpecials; ++i)
            calls += u" || ASCII_CHAR(39)"_s;
        QTest::newRow("apostrophes up to the bound")
            << QString(kMaxLiteralSpecials, u'\'') << calls;
    }
    void textToSqlLiteral() {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(TextToSqlLiteral(text), literal);
    }

    // Beyond the bound a text is refused whatever else it holds, and the message says why.
    void textToSqlLiteralRefused_data() {
        QTest::addColumn<QString>("text");
        // One special past the bound is the smallest count that is refused.
        QTest::newRow("apostrophes") << QString(kMaxLiteralSpecials + 1, u'\'');
        QTest::newRow("7000 apostrophes") << QString(7000, u'\'');
        QString mixed;
        // Runs kMaxLiteralSpecials + 1 times, each pass adding a letter and one CR or NUL, so the
        // total is one past the bound although no two specials are adjacent.
        for (qsizetype i = 0; i <= kMaxLiteralSpecials; ++i)
            mixed += i % 2 ? u"a\r"_s : u"b\0"_s;
        QTest::newRow("isolated specials between letters") << mixed;
        QTest::newRow("line breaks") << QString(kMaxLiteralSpecials + 1, u'\n');
    }
    void textToSqlLiteralRefused() {
        QFETCH(QString, text);
        try {
            TextToSqlLiteral(text);
            QFAIL("the text was turned into a literal");
        } catch (const AppError& e) {
            // The same message start is expected whatever kind of special was counted, and the
            // full message is printed on a failure.
            QVERIFY2(e.message().startsWith(u"Il testo contiene troppi apostrofi"_s),
                     qPrintable(e.message()));
        }
    }

    // Each date is given as a QDate and as a QDateTime with a time of day, which changes nothing.
    void dateLiterals_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("literalOrNull");

        // Literals are month/day/year with leading zeros, not the Italian day-first order. A null
        // QDate gives 30 December 1899. The OrNull variant gives NULL up to 31 December 1899, and
        // 1 January 1900 is the first date it keeps.
        QTest::newRow("zero date") << QDate() << u"'12/30/1899'"_s << u"NULL"_s;
        QTest::newRow("31 December 1899") << QDate(1899, 12, 31) << u"'12/31/1899'"_s << u"NULL"_s;
        QTest::newRow("1 January 1900")
            << QDate(1900, 1, 1) << u"'01/01/1900'"_s << u"'01/01/1900'"_s;
        QTest::newRow("5 March 2011")
            << QDate(2011, 3, 5) << u"'03/05/2011'"_s << u"'03/05/2011'"_s;
        QTest::newRow("31 December 2011")
            << QDate(2011, 12, 31) << u"'12/31/2011'"_s << u"'12/31/2011'"_s;
    }
    void dateLiterals() {
        QFETCH(QDate, date);
        QFETCH(QString, literal);
        QFETCH(QString, literalOrNull);
        // The time of 14:30 must vanish from both literals.
        const QDateTime atHalfPastTwo(date, QTime(14, 30));

        QCOMPARE(DateToSqlLiteral(date), literal);
        QCOMPARE(DateToSqlLiteral(atHalfPastTwo), literal);
        QCOMPARE(DateToSqlLiteralOrNull(date), literalOrNull);
        QCOMPARE(DateToSqlLiteralOrNull(atHalfPastTwo), literalOrNull);
    }

    // A half is a double whose shortest decimal form ends in 5 at the first dropped place, even
    // when the binary value lies a little below it (2.675, 1.005, 9.995).
    void floatToSqlText_data() {
        QTest::addColumn<qint16>("decimals");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");

        // A decimals value of -1 means five places; the row at -3 shows that values below -1 mean
        // none.
        QTest::newRow("-1 means 5 decimals") << qint16(-1) << 0.1 << u"0.10000"_s;
        QTest::newRow("padded") << qint16(2) << 1234.5 << u"1234.50"_s;
        // 0.125 is exact in binary, and the half rounds away from zero in both signs: 0.13 and
        // -0.13.
        QTest::newRow("0.125") << qint16(2) << 0.125 << u"0.13"_s;
        QTest::newRow("-0.125") << qint16(2) << -0.125 << u"-0.13"_s;
        QTest::newRow("6.5, no decimals") << qint16(0) << 6.5 << u"7"_s;
        QTest::newRow("-2, no decimals") << qint16(0) << -2.0 << u"-2"_s;
        // The stored double lies slightly below 2.675, but its shortest decimal form ends in 5 at
        // the third place, so it rounds up to 2.68.
        QTest::newRow("2.675") << qint16(2) << 2.675 << u"2.68"_s;
        QTest::newRow("-2.675") << qint16(2) << -2.675 << u"-2.68"_s;
        QTest::newRow("1.005") << qint16(2) << 1.005 << u"1.01"_s;
        // The next double toward zero has a shortest form without a 5 at the third place, so it
        // rounds down to 1.00.
        QTest::newRow("the double below 1.005")
            << qint16(2) << std::nextafter(1.005, 0.0) << u"1.00"_s;
        QTest::newRow("the double below 0.5") << qint16(0) << 0.49999999999999994 << u"0"_s;
        QTest::newRow("carry into a new digit") << qint16(2) << 9.995 << u"10.00"_s;
        QTest::newRow("half at the first dropped place") << qint16(2) << 0.005 << u"0.01"_s;
        // A negative value that rounds to zero loses its sign: both -0.001 and -0.0 give 0.00.
        QTest::newRow("negative rounding to zero") << qint16(2) << -0.001 << u"0.00"_s;
        QTest::newRow("negative zero") << qint16(2) << -0.0 << u"0.00"_s;
        QTest::newRow("more decimals than the double has")
            << qint16(20) << 0.1 << u"0.10000000000000000000"_s;
        // No exponent form is used: 1e23 is written as 1 followed by 23 zeros, then the two
        // decimals.
        QTest::newRow("1e23") << qint16(2) << 1e23 << u"100000000000000000000000.00"_s;
        // The shortest form of the largest double has 17 significant digits; 292 zeros make up its
        // 309 integer digits, and -1 adds five decimals.
        QTest::newRow("largest double")
            << qint16(-1) << std::numeric_limits<double>::max()
            << QString(u"17976931348623157"_s + QString(292, u'0') + u".00000"_s);
        QTest::newRow("below -1 means none") << qint16(-3) << 6.5 << u"7"_s;
        // Non-finite values give the bare words INF, -INF and NAN, with no decimals.
        QTest::newRow("infinity") << qint16(2) << std::numeric_limits<double>::infinity()
                                  << u"INF"_s;
        QTest::newRow("-infinity")
            << qint16(2) << -std::numeric_limits<double>::infinity() << u"-INF"_s;
        QTest::newRow("NaN") << qint16(2) << std::numeric_limits<double>::quiet_NaN() << u"NAN"_s;
    }
    void floatToSqlText() {
        QFETCH(qint16, decimals);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FloatToSqlText(decimals, value), text);
    }

    void variantFloatToSqlOrNull_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("null value") << QVariant() << u"NULL"_s;
        // A null QVariant typed as double gives NULL too, not 0.
        QTest::newRow("typed null") << QVariant(QMetaType::fromType<double>()) << u"NULL"_s;
        QTest::newRow("9.01") << QVariant(9.01) << u"9.01"_s;
    }
    void variantFloatToSqlOrNull() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(VariantFloatToSqlOrNull(value, 2), text);
    }

    void boolToSqlFlag() {
        QCOMPARE(BoolToSqlFlag(true), u"T"_s);
        QCOMPARE(BoolToSqlFlag(false), u"F"_s);
    }

    void textToFloat_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");

        // The euro sign and the space before the digits are skipped; with a comma present, the
        // dots only group thousands.
        QTest::newRow("euro amount") << u"\u20AC 1.234,56"_s << 1234.56;
        QTest::newRow("comma point") << u"12,5"_s << 12.5;
        QTest::newRow("dot point") << u"12.5"_s << 12.5;
        // Without a comma, the last dot is the decimal point: "12.345" is 12.345, and "1.234.567"
        // is 1234.567.
        QTest::newRow("a single dot is a point") << u"12.345"_s << 12.345;
        QTest::newRow("only the last dot is a point") << u"1.234.567"_s << 1234.567;
        QTest::newRow("grouped with a comma point") << u"1.234.567,89"_s << 1234567.89;
        QTest::newRow("trailing point") << u"5."_s << 5.0;
        QTest::newRow("dollar, negative") << u"$-3"_s << -3.0;
        // Reading stops at the first letter, so there is no exponent: "1,5e3" gives 1.5.
        QTest::newRow("stops at a letter") << u"1,5e3"_s << 1.5;
        QTest::newRow("control characters around") << u"\t 12,5\r\n"_s << 12.5;
        // Text that cannot be read gives 0.0 rather than an error, as the rows that follow show.
        QTest::newRow("sign in the middle") << u"1-2"_s << 0.0;
        QTest::newRow("two signs") << u"+-1"_s << 0.0;
        QTest::newRow("letters") << u"abc"_s << 0.0;
        QTest::newRow("spaces") << u"   "_s << 0.0;
        QTest::newRow("empty") << QString() << 0.0;
        // A no-break space before the digits makes the whole text read as 0.
        QTest::newRow("no-break space first") << u"\u00A012"_s << 0.0;
        // A value beyond the range of a double gives 0, not infinity.
        QTest::newRow("beyond a double") << QString(u'1' + QString(400, u'0')) << 0.0;
    }
    void textToFloat() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(TextToFloat(text), value);
    }

    void variantToInt_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint32>("number");

        // For integers every dot is a thousands separator, unlike TextToFloat: "1.234.567" gives
        // 1234567.
        QTest::newRow("thousand separator") << QVariant(u"1.234"_s) << 1234;
        QTest::newRow("every thousand separator") << QVariant(u"1.234.567"_s) << 1234567;
        QTest::newRow("spaces around") << QVariant(u"  -15  "_s) << -15;
        QTest::newRow("control characters around") << QVariant(u"\t42\r\n"_s) << 42;
        QTest::newRow("plus sign") << QVariant(u"+7"_s) << 7;
        QTest::newRow("leading zeros") << QVariant(u"007"_s) << 7;
        // Leading zeros are read as decimal, never octal.
        QTest::newRow("a leading zero is no octal") << QVariant(u"010"_s) << 10;
        // Reading stops at the comma without rounding: "12,9" gives 12.
        QTest::newRow("stops at the comma") << QVariant(u"12,9"_s) << 12;
        QTest::newRow("two signs") << QVariant(u"--5"_s) << 0;
        QTest::newRow("lone sign") << QVariant(u"-"_s) << 0;
        QTest::newRow("letters") << QVariant(u"abc"_s) << 0;
        QTest::newRow("empty") << QVariant(QString()) << 0;
        QTest::newRow("null value") << QVariant() << 0;
        // One past the qint32 maximum gives 0, while both bounds themselves are read exactly.
        QTest::newRow("one above the largest") << QVariant(u"2147483648"_s) << 0;
        QTest::newRow("largest") << QVariant(u"2147483647"_s) << 2147483647;
        QTest::newRow("smallest") << QVariant(u"-2147483648"_s)
                                  << std::numeric_limits<qint32>::min();
    }
    void variantToInt() {
        QFETCH(QVariant, value);
        QFETCH(qint32, number);
        QCOMPARE(VariantToInt(value), number);
    }

private:
    QLocale m_savedLocale;
};

QTEST_APPLESS_MAIN(TestFunZub)
#include "tst_sqlliterals.moc"
