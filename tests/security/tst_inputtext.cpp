/*
 * Checks that the InputWidth limits match the VARCHAR widths declared in the server SQL scripts,
 * and that the ID width fits a 32-bit number. It also checks that KeepConnectionCharacters filters
 * text and reports what it dropped, and that MaskPasswords hides password literals in statement
 * text. Each `_data` slot feeds rows to the slot of the same name. The width rows read the scripts
 * from the source tree at run time, so a change to a script or to a constant fails its row.
 */
#include "data/ErrorTranslation.h"
#include "data/InputText.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// What the boxes of a statement keep, and how statements are shown without their passwords.
class tst_InputText : public QObject {
    Q_OBJECT

    // The declared length of `table`.`column` in a script of the server kit.
    static int declaredWidth(const QString& script, const QString& table, const QString& column) {
        // An unreadable script gives -1, which no width equals, so the row fails on the comparison
        // instead of stopping the run.
        QFile file(QStringLiteral(QUELLAN_SOURCE_DIR) + u"/server/sql/"_s + script);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QString text = QString::fromUtf8(file.readAll());
        // The lazy capture stops at the first line starting with ");" after the table's opening
        // parenthesis, so only that table's columns are searched. DotMatchesEverything lets the
        // capture cross lines. The required "\s*\(" keeps a longer table name that merely starts
        // with `table` from matching.
        const QRegularExpression create(u"CREATE TABLE\\s+"_s + table + u"\\s*\\((.*?)\\n\\);"_s,
                                        QRegularExpression::DotMatchesEverythingOption |
                                            QRegularExpression::CaseInsensitiveOption);
        // A table that is not found gives an empty capture, so the column search below fails and
        // -1 comes back.
        const QString body = create.match(text).captured(1);
        // MultilineOption makes ^ match at each line start, so the column must open its own line.
        // The "\s+" after it keeps "CodProd" from matching a longer name. A line "  Marca
        // VARCHAR(n)," yields n.
        const QRegularExpression declaration(u"^\\s*"_s + column + u"\\s+VARCHAR\\((\\d+)\\)"_s,
                                             QRegularExpression::MultilineOption |
                                                 QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = declaration.match(body);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

private Q_SLOTS:
    // Both password rows check one constant against two tables, so Clienti and Agenti must declare
    // the same width.
    void widthsAreTheSchemas_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("width");
        QTest::newRow("barcode") << u"central.sql"_s << u"BarGen"_s << u"Barcode"_s
                                 << InputWidth::Barcode;
        QTest::newRow("catalogue code")
            << u"central.sql"_s << u"ArtGen"_s << u"CodiceISP"_s << InputWidth::CodiceISP;
        QTest::newRow("brand") << u"central.sql"_s << u"ArtGen"_s << u"Marca"_s
                               << InputWidth::Marca;
        QTest::newRow("producer code")
            << u"central.sql"_s << u"ArtGen"_s << u"CodProd"_s << InputWidth::CodProd;
        QTest::newRow("description")
            << u"central.sql"_s << u"ArtGen"_s << u"Descrizione"_s << InputWidth::Descrizione;
        QTest::newRow("customer password")
            << u"depot.sql"_s << u"Clienti"_s << u"Password"_s << InputWidth::Password;
        QTest::newRow("agent password")
            << u"depot.sql"_s << u"Agenti"_s << u"Password"_s << InputWidth::Password;
    }
    // Each box holds what its column can hold, as the server kit declares it.
    void widthsAreTheSchemas() {
        QFETCH(QString, script);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, width);
        QCOMPARE(declaredWidth(script, table, column), width);
    }

    // The ID boxes hold the digits of the largest 32-bit number, and no more.
    void idWidth() {
        // The largest qint32, 2147483647, has 10 digits, so InputWidth::Id must be 10; no room is
        // counted for a minus sign.
        QCOMPARE(QString::number(std::numeric_limits<qint32>::max()).size(), InputWidth::Id);
    }

    void keepConnectionCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<qsizetype>("dropped");
        QTest::addColumn<qsizetype>("droppedBefore");
        QTest::newRow("plain") << u"ABC"_s << qsizetype(3) << u"ABC"_s << qsizetype(0)
                               << qsizetype(0);
        QTest::newRow("Latin-1 kept") << u"CAFÈ ÿ µ ß «»"_s << qsizetype(0) << u"CAFÈ ÿ µ ß «»"_s
                                      << qsizetype(0) << qsizetype(0);
        // Typographic apostrophes and quotes are mapped to their ASCII forms instead of dropped,
        // so they count as zero dropped.
        QTest::newRow("typographic apostrophes") << u"L\u2019UVA \u2018X"_s << qsizetype(0)
                                                 << u"L'UVA 'X"_s << qsizetype(0) << qsizetype(0);
        QTest::newRow("typographic quotes") << u"\u201CPENNA\u201D"_s << qsizetype(0)
                                            << u"\"PENNA\""_s << qsizetype(0) << qsizetype(0);
        QTest::newRow("one foreign character in a paste")
            << u"PENNA\u20ACROSSA"_s << qsizetype(11) << u"PENNAROSSA"_s << qsizetype(1)
            << qsizetype(1);
        QTest::newRow("dropped after the cursor")
            << u"AB\u03A9C"_s << qsizetype(2) << u"ABC"_s << qsizetype(1) << qsizetype(0);
        // The emoji takes two UTF-16 units at indexes 1 and 2, both before the cursor at 4, so
        // both are counted, never half a pair.
        QTest::newRow("surrogate pair dropped whole")
            << u"A\U0001F600B"_s << qsizetype(4) << u"AB"_s << qsizetype(2) << qsizetype(2);
        QTest::newRow("nothing kept")
            << u"\u4E2D\u6587"_s << qsizetype(2) << QString() << qsizetype(2) << qsizetype(2);
        // The `_s` literal takes its length from the literal, so the embedded NUL is part of the
        // text and must survive.
        QTest::newRow("controls kept")
            << u"A\r\n\0B"_s << qsizetype(0) << u"A\r\n\0B"_s << qsizetype(0) << qsizetype(0);
        QTest::newRow("empty") << QString() << qsizetype(0) << QString() << qsizetype(0)
                               << qsizetype(0);
    }
    void keepConnectionCharacters() {
        QFETCH(QString, text);
        QFETCH(qsizetype, position);
        QFETCH(QString, kept);
        QFETCH(qsizetype, dropped);
        QFETCH(qsizetype, droppedBefore);
        const ConnectionText result = KeepConnectionCharacters(text, position);
        QCOMPARE(result.text, kept);
        QCOMPARE(result.dropped, dropped);
        QCOMPARE(result.droppedBefore, droppedBefore);
    }

    // Each literal after a Password column becomes '***', including a chain of literals and
    // ASCII_CHAR calls joined by `||`. The match ignores case and spaces around "=" and ends where
    // the chain ends, so the rest of the text stays. OldPassword, the word inside a string
    // literal, and Password=NULL are left alone.
    void maskPasswords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        const QString head = u"SELECT ID FROM Clienti WHERE ID=1001 AND "_s;
        QTest::newRow("plain literal") << head + u"Password='demo'"_s << head + u"Password='***'"_s;
        QTest::newRow("ASCII_CHAR chain")
            << head + u"Password='L' || ASCII_CHAR(39) || 'uva' || ASCII_CHAR(13)"_s
            << head + u"Password='***'"_s;
        QTest::newRow("chain starting with a call")
            << head + u"Password=ASCII_CHAR(39) || ASCII_CHAR(39)"_s << head + u"Password='***'"_s;
        QTest::newRow("doubled apostrophes")
            << head + u"Password='a''b' AND X=1"_s << head + u"Password='***' AND X=1"_s;
        QTest::newRow("spaces and lower case")
            << u"select 1 from agenti where password = 'x' ORDER BY 1"_s
            << u"select 1 from agenti where password = '***' ORDER BY 1"_s;
        QTest::newRow("what follows the chain stays")
            << head + u"Password='a' || ASCII_CHAR(39) AND Nome='b'"_s
            << head + u"Password='***' AND Nome='b'"_s;
        QTest::newRow("two passwords")
            << u"Password='a' OR PASSWORD='b'"_s << u"Password='***' OR PASSWORD='***'"_s;
        // An unclosed literal is masked to the end of the text and gets a closing apostrophe.
        QTest::newRow("unclosed literal")
            << head + u"Password='abc"_s << head + u"Password='***'"_s;
        // The statement sits between "\r" separated lines; masking stops at the line break,
        // keeping the context and the message after it.
        QTest::newRow("statement then context and message")
            << u"Errore nella query SQL:\r"_s + head + u"Password='pw'\r==========\rerrore"_s
            << u"Errore nella query SQL:\r"_s + head + u"Password='***'\r==========\rerrore"_s;
        QTest::newRow("other column unchanged")
            << u"OldPassword='x' AND Nome='Password'"_s << u"OldPassword='x' AND Nome='Password'"_s;
        QTest::newRow("no literal") << u"Password=NULL"_s << u"Password=NULL"_s;
        QTest::newRow("password as a word")
            << u"Password non corretta"_s << u"Password non corretta"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void maskPasswords() {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(MaskPasswords(text), masked);
    }
};

// A QCoreApplication is enough here, because no slot creates a widget.
QTEST_GUILESS_MAIN(tst_InputText)
#include "tst_inputtext.moc"
