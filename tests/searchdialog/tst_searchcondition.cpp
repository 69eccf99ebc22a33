/*
 * Checks BuildSearchCondition, which turns the six texts of the search dialog into a condition on
 * ArtGen or into a refusal. condition_data fills a table with one row per case: the six criteria,
 * the expected condition and the expected refusal text. condition passes each row's criteria to
 * BuildSearchCondition and compares both outputs and accepted(). The helpers word and wordLiteral
 * build the description-or-notes clause that many rows expect. The rows cover which criterion
 * wins, how the ID is read, how words are split and joined, length refusals and their order, and
 * how apostrophes and line breaks are kept inside SQL literals.
 */
#include "catalogue/SearchCondition.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The condition that finds one word in the description or the notes; `literal` is the pattern as
// written in the statement.
QString wordLiteral(const QString& literal) {
    // The literal is placed in both LIKE comparisons unchanged, so a spliced literal such as '%AB'
    // || ASCII_CHAR(10) || 'CD%' appears twice.
    return u"(UPPER(Descrizione) LIKE "_s + literal + u" OR UPPER(NOTE) LIKE "_s + literal + u')';
}
QString word(const QString& text) {
    // Adds the '%…%' around the text without escaping anything, so it suits only texts with no
    // apostrophe or control character; word("AB") gives (UPPER(Descrizione) LIKE '%AB%' OR
    // UPPER(NOTE) LIKE '%AB%').
    return wordLiteral(u"'%"_s + text + u"%'"_s);
}

// The values are streamed in the order of condition_data's addColumn calls; an empty refusal means
// the row expects the criteria to be accepted.
void addRow(const char* name, const SearchCriteria& criteria, const QString& where,
            const QString& refusal = {}) {
    QTest::newRow(name) << criteria.id << criteria.barcode << criteria.codiceIsp << criteria.marca
                        << criteria.codProd << criteria.descrizione << where << refusal;
}

} // namespace

// From the texts of the search dialog's boxes to the condition on ArtGen.
class tst_SearchCondition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void condition_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("codiceIsp");
        QTest::addColumn<QString>("marca");
        QTest::addColumn<QString>("codProd");
        QTest::addColumn<QString>("descrizione");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("refusal");

        // The conditions the program has always written.
        addRow("one word", {.descrizione = u"PENNA"_s},
               u"((UPPER(Descrizione) LIKE '%PENNA%' OR UPPER(NOTE) LIKE '%PENNA%'))"_s);
        // Each word gets its own parenthesised clause joined by AND, so every word must appear in
        // the description or the notes.
        addRow("two words", {.descrizione = u"PENNA ROSSA"_s},
               u"((UPPER(Descrizione) LIKE '%PENNA%' OR UPPER(NOTE) LIKE '%PENNA%')) AND "
               u"((UPPER(Descrizione) LIKE '%ROSSA%' OR UPPER(NOTE) LIKE '%ROSSA%'))"_s);
        // The bar splits the words into OR alternatives, and the whole group gets one more pair of
        // parentheses.
        addRow("either word", {.descrizione = u"ROSSO | BLU"_s},
               u"(((UPPER(Descrizione) LIKE '%ROSSO%' OR UPPER(NOTE) LIKE '%ROSSO%')) OR "
               u"((UPPER(Descrizione) LIKE '%BLU%' OR UPPER(NOTE) LIKE '%BLU%')))"_s);
        addRow("brand and word", {.marca = u"BIC"_s, .descrizione = u"PENNA"_s},
               u"UPPER(MARCA)='BIC' AND "
               u"((UPPER(Descrizione) LIKE '%PENNA%' OR UPPER(NOTE) LIKE '%PENNA%'))"_s);
        addRow("ID", {.id = u"42"_s}, u"ID=42"_s);
        addRow("barcode", {.barcode = u"123"_s}, u"Barcode='123'"_s);
        addRow("catalogue code", {.codiceIsp = u"AB"_s}, u"UPPER(CodiceISP) LIKE '%AB%'"_s);
        addRow("producer code", {.codProd = u"AB"_s}, u"UPPER(CodProd) LIKE '%AB%'"_s);
        addRow("brand, producer code and words in that order",
               {.marca = u"FILA"_s, .codProd = u"FIL-1"_s, .descrizione = u"MATITA"_s},
               u"UPPER(MARCA)='FILA' AND UPPER(CodProd) LIKE '%FIL-1%' AND ("_s +
                   word(u"MATITA"_s) + u')');

        // The first of ID, barcode and catalogue code is the whole search.
        const SearchCriteria all{u"7"_s, u"8001"_s, u"ISP"_s, u"BIC"_s, u"BI"_s, u"PENNA"_s};
        // All six boxes are filled here, yet the ID alone makes the condition.
        addRow("ID before everything", all, u"ID=7"_s);
        addRow("barcode before catalogue code",
               {.barcode = u"8001"_s, .codiceIsp = u"ISP"_s, .marca = u"BIC"_s},
               u"Barcode='8001'"_s);
        addRow("catalogue code before brand", {.codiceIsp = u"ISP"_s, .marca = u"BIC"_s},
               u"UPPER(CodiceISP) LIKE '%ISP%'"_s);

        // ID: the number the text begins with, 0 when there is none.
        addRow("ID of letters", {.id = u"ABC"_s}, u"ID=0"_s);
        // Only the leading digits become the bare number, so the rest of the text never reaches
        // the statement.
        addRow("ID with a statement after it", {.id = u"12 OR 1=1"_s}, u"ID=12"_s);
        // A space in the ID box is enough for the ID to win over the brand; with no digits in it,
        // the ID becomes 0.
        addRow("ID of a space counts as filled", {.id = u" "_s, .marca = u"BIC"_s}, u"ID=0"_s);
        // An ID that a 32-bit integer cannot hold would be read as 0: it is refused.
        addRow("the largest ID", {.id = u"2147483647"_s}, u"ID=2147483647"_s);
        addRow("the smallest ID", {.id = u"-2147483648"_s}, u"ID=-2147483648"_s);
        addRow("ID of ten nines", {.id = u"9999999999"_s}, {}, kIdOutOfRange);
        addRow("ID of 2^32 + 1", {.id = u"4294967297"_s}, {}, kIdOutOfRange);
        addRow("ID below the smallest", {.id = u"-2147483649"_s}, {}, kIdOutOfRange);
        // The range check applies to the leading number even when other text follows it.
        addRow("ID too large before a statement", {.id = u"2147483648 OR 1=1"_s}, {},
               kIdOutOfRange);

        // Words.
        addRow("four letters in two words", {.descrizione = u"AB CD"_s},
               u'(' + word(u"AB"_s) + u") AND ("_s + word(u"CD"_s) + u')');
        // Runs of spaces, whether leading, inner or trailing, yield no empty words.
        addRow("several spaces between words", {.descrizione = u"  AB   CD "_s},
               u'(' + word(u"AB"_s) + u") AND ("_s + word(u"CD"_s) + u')');
        // A bar with nothing before it adds no empty alternative: there is one word and no OR.
        addRow("bar on the first word", {.descrizione = u"|ABCD"_s}, u'(' + word(u"ABCD"_s) + u')');
        addRow("bar and spaces before a word", {.descrizione = u"ROSSO |   BLU"_s},
               u"(("_s + word(u"ROSSO"_s) + u") OR ("_s + word(u"BLU"_s) + u"))"_s);
        // Spaces bind tighter than bars: PENNA ROSSA |BLU becomes (PENNA AND ROSSA) OR BLU, with
        // no parentheses around the AND pair.
        addRow("AND binds before OR", {.descrizione = u"PENNA ROSSA |BLU"_s},
               u"(("_s + word(u"PENNA"_s) + u") AND ("_s + word(u"ROSSA"_s) + u") OR ("_s +
                   word(u"BLU"_s) + u"))"_s);
        // LIKE wildcards are not escaped, so the _ in ISP.1_ still matches any one character.
        addRow("wildcards stay wildcards", {.codiceIsp = u"ISP.1_"_s},
               u"UPPER(CodiceISP) LIKE '%ISP.1_%'"_s);
        addRow("wildcard in a word", {.descrizione = u"PEN%A"_s}, u'(' + word(u"PEN%A"_s) + u')');

        // Refusals.
        addRow("nothing", {}, {}, kNoCriteria);
        addRow("description of spaces only", {.descrizione = u"    "_s}, {}, kNoCriteria);
        // A description needs at least four characters that count; the spaces around ABC in the
        // next row add none.
        addRow("three letters", {.descrizione = u"ABC"_s}, {}, kDescrizioneTooShort);
        addRow("three letters between spaces", {.descrizione = u"  ABC  "_s}, {},
               kDescrizioneTooShort);
        addRow("lone bar", {.descrizione = u"|"_s}, {}, kDescrizioneTooShort);
        // Codes are measured after trimming, so " A " has one character and is refused.
        addRow("one character of catalogue code", {.codiceIsp = u" A "_s}, {}, kCodeTooShort);
        addRow("one character of producer code", {.codProd = u"A"_s}, {}, kCodeTooShort);
        // Length rules are checked before the ID takes over the search, so a short producer code
        // refuses even a valid ID.
        addRow("length rules come before the ID", {.id = u"5"_s, .codProd = u"A"_s}, {},
               kCodeTooShort);
        // The description rule is checked before the code rule: a short description is reported
        // even when the code is short too.
        addRow("description rule comes first", {.codiceIsp = u"A"_s, .descrizione = u"AB"_s}, {},
               kDescrizioneTooShort);

        // No text leaves its literal.
        addRow("brand with an apostrophe", {.marca = u"L'ORO"_s},
               u"UPPER(MARCA)='L' || ASCII_CHAR(39) || 'ORO'"_s);
        addRow("apostrophe in a barcode", {.barcode = u"80'1"_s},
               u"Barcode='80' || ASCII_CHAR(39) || '1'"_s);
        // A leading apostrophe leaves no empty '' literal: the value starts directly with
        // ASCII_CHAR(39).
        addRow("statement in a barcode", {.barcode = u"' OR 1=1 --"_s},
               u"Barcode=ASCII_CHAR(39) || ' OR 1=1 --'"_s);
        addRow("apostrophe in a catalogue code", {.codiceIsp = u"O'B"_s},
               u"UPPER(CodiceISP) LIKE '%O' || ASCII_CHAR(39) || 'B%'"_s);
        // A trailing apostrophe leaves the closing % as a literal of its own.
        addRow("apostrophe at the end of a producer code", {.codProd = u"AB'"_s},
               u"UPPER(CodProd) LIKE '%AB' || ASCII_CHAR(39) || '%'"_s);
        // Each control character gets its own ASCII_CHAR, here 13 and then 10.
        addRow("line break in a catalogue code", {.codiceIsp = u"A\r\nB"_s},
               u"UPPER(CodiceISP) LIKE '%A' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'B%'"_s);
        // In the description an apostrophe separates words, so L'OLIO searches for L and OLIO. The
        // one-letter word passes because the length rule counts the whole description.
        addRow("apostrophe in the description separates words", {.descrizione = u"L'OLIO"_s},
               u'(' + word(u"L"_s) + u") AND ("_s + word(u"OLIO"_s) + u')');
        addRow("apostrophes do not count as letters", {.descrizione = u"'ABC'"_s}, {},
               kDescrizioneTooShort);
        // The injected text becomes four harmless words, each a separate LIKE pattern.
        addRow("statement in the description", {.descrizione = u"X' OR 1=1 --"_s},
               u'(' + word(u"X"_s) + u") AND ("_s + word(u"OR"_s) + u") AND ("_s + word(u"1=1"_s) +
                   u") AND ("_s + word(u"--"_s) + u')');
        // A line break does not split words; it stays inside the word, spliced in with
        // ASCII_CHAR(10).
        addRow("line break in a word", {.descrizione = u"AB\nCD"_s},
               u'(' + wordLiteral(u"'%AB' || ASCII_CHAR(10) || 'CD%'"_s) + u')');
    }
    void condition() {
        QFETCH(QString, id);
        QFETCH(QString, barcode);
        QFETCH(QString, codiceIsp);
        QFETCH(QString, marca);
        QFETCH(QString, codProd);
        QFETCH(QString, descrizione);
        QFETCH(QString, where);
        QFETCH(QString, refusal);

        const SearchCondition result =
            BuildSearchCondition({id, barcode, codiceIsp, marca, codProd, descrizione});
        QCOMPARE(result.refusal, refusal);
        QCOMPARE(result.where, where);
        // accepted() must agree with an empty refusal, and the rows for refused criteria also
        // expect an empty condition.
        QCOMPARE(result.accepted(), refusal.isEmpty());
    }
};

// No QApplication is created, because only BuildSearchCondition is exercised, with no widgets.
QTEST_APPLESS_MAIN(tst_SearchCondition)
#include "tst_searchcondition.moc"
