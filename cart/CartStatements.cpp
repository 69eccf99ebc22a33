/*
 * Builds the SQL text for the server cart, unit prices, order numbering and the order's header and
 * rows, putting numbers in as decimal text and most strings through TextToSqlLiteral. The claim,
 * give-back and delete builders work on one owner's rows and cut long row lists into several
 * statements. WriteBlocks and FailingStatement form a pair: the first packs statements into
 * EXECUTE BLOCK texts and records which statements each block holds, the second maps the line in a
 * server error back to one of them, counting line breaks the way the server does.
 */
#include "cart/CartStatements.h"

#include "data/SqlLiterals.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace CartStatements {
namespace {

QString number(qint64 value) {
    return QString::number(value);
}

// The leading space lets it follow a table name or a SET clause directly; the pair of keys picks
// one cart row.
QString ownerAndArticle(qint64 idCliLib, qint64 idArtDep) {
    return u" WHERE IdCliLib="_s + number(idCliLib) + u" AND IdArtDep="_s + number(idArtDep);
}

// `breakBeforeValues` is all that differs between the posted, dialog and give-back inserts: a
// carriage return, a carriage return and a space, or a space.
QString insertQuantity(const QString& breakBeforeValues, qint64 idCliLib, qint64 idArtDep,
                       qint64 quantity) {
    return u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita)"_s + breakBeforeValues +
           u"VALUES("_s + number(idCliLib) + u", "_s + number(idArtDep) + u", "_s +
           number(quantity) + u")"_s;
}

// The lines of a block before its first statement.
const QString kBlockStart = u"EXECUTE BLOCK AS\nBEGIN\n"_s;
const QString kBlockEnd = u"END"_s;

// The line breaks in `text` as the server counts them for its error positions: a carriage return
// or a line feed, the pair counting once.
qsizetype lineBreaks(QStringView text) {
    // Example: "a\r\nb\nc\r" has 2 carriage returns, 2 line feeds and one pair, so 2 + 2 - 1 = 3
    // breaks.
    return text.count(u'\r') + text.count(u'\n') - text.count(u"\r\n");
}

QString blockLine(const QString& statement) {
    // Each statement inside a block must end with a semicolon; one already ending with ';' gets
    // only the line feed, so the semicolon is not doubled.
    return statement + (statement.endsWith(u';') ? u"\n"_s : u";\n"_s);
}

// The year is compared with the result of F_AnnoReg on DataReg and `firstMonth`, not with the
// calendar year of DataReg.
QString yearAndSeries(quint16 firstMonth, qint32 year, const QString& series) {
    return u" WHERE F_AnnoReg(DataReg, "_s + number(firstMonth) + u") = "_s + number(year) +
           u" AND Seriedoc="_s + TextToSqlLiteral(series);
}

} // namespace

QString StoredQuantity(qint64 idCliLib, qint64 idArtDep) {
    return u"SELECT Quantita FROM CliLib_CarrelloArt"_s + ownerAndArticle(idCliLib, idArtDep);
}

QString UpdateQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity) {
    return u"UPDATE CliLib_CarrelloArt SET Quantita="_s + number(quantity) +
           ownerAndArticle(idCliLib, idArtDep);
}

// The posted and the dialog insert differ only in the break before VALUES: a carriage return, or a
// carriage return followed by a space.
QString InsertPostedQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity) {
    return insertQuantity(u"\r"_s, idCliLib, idArtDep, quantity);
}

QString InsertDialogQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity) {
    return insertQuantity(u"\r "_s, idCliLib, idArtDep, quantity);
}

QString DeleteCart(qint64 idCliLib) {
    return u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib="_s + number(idCliLib);
}

namespace {

// The listed rows as conditions of at most kRowsPerDeletion rows each: the article with the
// quantity listed.
QStringList listedRowConditions(const QList<CartLine>& rows) {
    // Each row matches only while its stored quantity is still the listed one, so a quantity
    // changed since the listing is not matched. With n rows per part, 2n + 1 rows give three
    // conditions, the last holding one row; no rows give none.
    QStringList conditions;
    for (qsizetype next = 0; next < rows.size(); next += kRowsPerDeletion) {
        QStringList part;
        for (const CartLine& row : rows.mid(next, kRowsPerDeletion))
            part << u"(IdArtDep="_s + number(row.idArtDep) + u" AND Quantita="_s +
                        number(row.quantity) + u")"_s;
        conditions << part.join(u" OR "_s);
    }
    return conditions;
}

QString ownerRows(qint64 idCliLib) {
    return u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib="_s + number(idCliLib);
}

} // namespace

// Each statement also takes out the owner's rows at 0 or below; with no listed rows one statement
// still does that, so the list is never empty.
QStringList DeleteOrderedRows(qint64 idCliLib, const QList<CartLine>& rows) {
    QStringList statements;
    for (const QString& condition : listedRowConditions(rows))
        statements << ownerRows(idCliLib) + u" AND (Quantita<=0 OR "_s + condition + u")"_s;
    if (statements.isEmpty())
        statements << ownerRows(idCliLib) + u" AND (Quantita<=0)"_s;
    return statements;
}

// Each block deletes the matching rows and returns one row whose Claimed is ROW_COUNT, the number
// of rows that block took. Unlike DeleteOrderedRows, rows at 0 or below are not included, and no
// listed rows give no statements.
QStringList ClaimOrderedRows(qint64 idCliLib, const QList<CartLine>& rows) {
    QStringList statements;
    for (const QString& condition : listedRowConditions(rows))
        statements << u"EXECUTE BLOCK RETURNS (Claimed INTEGER) AS\nBEGIN\n"_s +
                          ownerRows(idCliLib) + u" AND ("_s + condition +
                          u");\nClaimed = ROW_COUNT;\nSUSPEND;\nEND"_s;
    return statements;
}

// Rows at 0 or below are left out. For each other row, the UPDATE that sets Quantita to itself
// only tests whether the owner's row exists: with ROW_COUNT 0 the row is inserted with the listed
// quantity, while an existing row keeps its current quantity.
QStringList GiveBackRows(qint64 idCliLib, const QList<CartLine>& rows) {
    QList<CartLine> held;
    for (const CartLine& row : rows) {
        if (row.quantity > 0)
            held << row;
    }
    QStringList statements;
    for (qsizetype next = 0; next < held.size(); next += kRowsPerGiveBack) {
        QString block = kBlockStart;
        for (const CartLine& row : held.mid(next, kRowsPerGiveBack))
            block += u"UPDATE CliLib_CarrelloArt SET Quantita=Quantita"_s +
                     ownerAndArticle(idCliLib, row.idArtDep) + u";\nIF (ROW_COUNT = 0) THEN "_s +
                     insertQuantity(u" "_s, idCliLib, row.idArtDep, row.quantity) + u";\n"_s;
        statements << block + kBlockEnd;
    }
    return statements;
}

QString DeleteEmptyRows(qint64 idCliLib) {
    return ownerRows(idCliLib) + u" AND Quantita<=0"_s;
}

QString UnitPrice(qint64 idArticle, qint64 idCliente, qint64 quantity) {
    return u"SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan("_s + number(idArticle) +
           u", "_s + number(idCliente) + u", "_s + number(quantity) + u")"_s;
}

QString Causale(const QString& code) {
    return u"SELECT SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc FROM Causali "
           u"WHERE Codice="_s +
           TextToSqlLiteral(code);
}

// GEN_ID with step 1 advances the generator at every run, so each call draws a new ID whether or
// not the document is then written.
QString NextDocumentId() {
    return u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s;
}

QString DocumentWritten(qint64 documentId) {
    return u"SELECT ID FROM TDoc WHERE ID="_s + number(documentId);
}

QString SeriesNumber(qint32 year, const QString& series) {
    return u"SELECT Numero FROM SerieDocumenti WHERE Anno="_s + number(year) + u" AND Serie="_s +
           TextToSqlLiteral(series);
}

// The series goes between the apostrophes as it is: the document system's own statements write
// it so, and a series is a short code without apostrophes.
QString InsertSeries(qint32 year, const QString& series) {
    return u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione)\r"_s +
           u"VALUES(%1, '%2', 0, 'Ordini da Clienti');"_s.arg(year).arg(series);
}

QString NumberTaken(quint16 firstMonth, qint32 year, const QString& series, qint32 documentNumber) {
    return u"SELECT ID FROM Tdoc"_s + yearAndSeries(firstMonth, year, series) + u" AND Numdoc="_s +
           number(documentNumber) + u" AND Numerazioneautomatica='T'"_s;
}

QString HighestNumber(quint16 firstMonth, qint32 year, const QString& series) {
    return u"SELECT MAX(NumDoc) AS NumDoc FROM TDoc"_s + yearAndSeries(firstMonth, year, series) +
           u" AND Numerazioneautomatica='T'"_s;
}

QString StoreNumber(qint32 documentNumber, QDate date, qint32 year, const QString& series) {
    return u"UPDATE SerieDocumenti SET Numero="_s + number(documentNumber) + u", Data="_s +
           DateToSqlLiteralOrNull(date) + u" WHERE Anno="_s + number(year) + u" AND Serie='"_s +
           series + u"'"_s;
}

// These field lists give each SELECT's result columns and types, in the statement's column order.
QList<Field> CausaleRow() {
    return {{u"SerieDoc"_s, FieldType::Text},
            {u"NumerazioneAutomatica"_s, FieldType::Text},
            {u"TipoIVA"_s, FieldType::Integer},
            {u"Controparte"_s, FieldType::Integer},
            {u"TipoDoc"_s, FieldType::Integer}};
}

QList<Field> NextDocumentIdRow() {
    return {{u"GEN_ID"_s, FieldType::Integer}};
}

QList<Field> SeriesNumberRow() {
    return {{u"Numero"_s, FieldType::Integer}};
}

QList<Field> NumberTakenRow() {
    return {{u"ID"_s, FieldType::Integer}};
}

QList<Field> HighestNumberRow() {
    return {{u"NumDoc"_s, FieldType::Integer}};
}

// DataDoc and DataReg both take h.date, the causale is always kOrderCausale, and the delivery date
// goes through DateToSqlLiteral rather than the variant that allows NULL.
QString InsertHeader(const DocumentHeader& h) {
    return u"INSERT INTO TDoc \r(ID, Codcausale, TipoDoc, SerieDoc, NumDoc,\rDataDoc, DataReg, "
           u"Controparte, IdControparte, IdAgente, Ordine_DataConsegna)\rVALUES("_s +
           number(h.id) + u", "_s + TextToSqlLiteral(kOrderCausale) + u", "_s + number(h.tipoDoc) +
           u", "_s + TextToSqlLiteral(h.series) + u", "_s + number(h.number) + u", \r"_s +
           DateToSqlLiteralOrNull(h.date) + u", "_s + DateToSqlLiteralOrNull(h.date) + u", "_s +
           number(h.controparte) + u", "_s + number(h.idCliente) + u", "_s + number(h.idAgente) +
           u", "_s + DateToSqlLiteral(h.deliveryDate) + u")"_s;
}

QString InsertRow(qint64 documentId, const DocumentRow& r) {
    return u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, Quantita, "
           u"ImportoUnitInput, Omaggio) VALUES(\r"_s +
           number(documentId) + u", "_s + number(r.idArtDep) + u", "_s + number(r.position) +
           u", "_s + TextToSqlLiteral(QString()) + u", "_s + TextToSqlLiteral(r.description) +
           u", "_s + number(r.quantity) + u", "_s + FloatToSqlText(-1, r.unitPrice) + u", "_s +
           TextToSqlLiteral(BoolToSqlFlag(r.freeGift)) + u")"_s;
}

// Statements keep their order. A new block starts when there is none, when the last holds
// kStatementsPerBlock statements, or when the next line would take its UTF-8 size past
// kBlockBytes.
QList<WriteBlock> WriteBlocks(const QStringList& statements) {
    QList<WriteBlock> blocks;
    // The frame is counted in UTF-8 bytes because the limit is in bytes: its start and END come to
    // 23 + 3 = 26, and it is charged to each block before any statement.
    const qsizetype frame = kBlockStart.toUtf8().size() + kBlockEnd.toUtf8().size();
    qsizetype bytes = 0;
    for (const QString& statement : statements) {
        const QString line = blockLine(statement);
        const qsizetype lineBytes = line.toUtf8().size();
        // A statement too long for any block still goes, alone: the server says what is wrong.
        if (blocks.isEmpty() || blocks.last().statements.size() >= kStatementsPerBlock ||
            (!blocks.last().statements.isEmpty() && bytes + lineBytes > kBlockBytes)) {
            blocks.append({kBlockStart, {}});
            bytes = frame;
        }
        blocks.last().text += line;
        blocks.last().statements << statement;
        bytes += lineBytes;
    }
    for (WriteBlock& block : blocks)
        block.text += kBlockEnd;
    return blocks;
}

QString FailingStatement(const WriteBlock& block, const QString& serverMessage) {
    static const QRegularExpression kLine(u"line:? (\\d+), col"_s);
    const QRegularExpressionMatch match = kLine.match(serverMessage);
    if (!match.hasMatch())
        return block.text;
    const qsizetype line = match.captured(1).toLongLong();
    qsizetype first = lineBreaks(kBlockStart) + 1;
    for (const QString& statement : block.statements) {
        const qsizetype last = first + lineBreaks(statement);
        if (line >= first && line <= last)
            return statement;
        first = last + 1;
    }
    return block.text;
}

} // namespace CartStatements
