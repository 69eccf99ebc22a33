#pragma once

#include "data/DataSet.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The statements of the cart on the central database and of the order document on the depot
// database, each built from its fixed fragments and values. Line breaks inside them are single
// carriage returns; numbers are plain decimal text.
namespace CartStatements {

// The server cart (CliLib_CarrelloArt): one row per cart owner and article.
QString StoredQuantity(qint64 idCliLib, qint64 idArtDep);
QString UpdateQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity);
// The insert of a quantity typed into the grid and posted.
QString InsertPostedQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity);
// The insert of a quantity confirmed in the quantity dialog: a blank follows its line break.
QString InsertDialogQuantity(qint64 idCliLib, qint64 idArtDep, qint64 quantity);
QString DeleteCart(qint64 idCliLib);

// A cart row as the review listed it: the article and the quantity stored at that moment.
struct CartLine {
    qint64 idArtDep = 0;
    qint64 quantity = 0;
    bool operator==(const CartLine&) const = default;
};
// The deletion of the cart rows an order took: each listed row while it still holds the listed
// quantity (a row another session changed since stays, and so does one added since), and the
// owner's rows at 0 or below, which hold nothing to order. A few statements for a long cart, each
// of at most kRowsPerDeletion rows, so that no statement grows without bound. Only the records
// of orders that an older version left in the ordered-cart file still need it.
inline constexpr qsizetype kRowsPerDeletion = 100;
QStringList DeleteOrderedRows(qint64 idCliLib, const QList<CartLine>& rows);
// The claim of the cart rows an order takes, committed before the order's document is written:
// the listed rows that still hold the listed quantity, each block of at most kRowsPerDeletion
// rows returning in Claimed how many it took. Fewer taken than listed means that another session
// changed the cart since the review.
QStringList ClaimOrderedRows(qint64 idCliLib, const QList<CartLine>& rows);
// The claimed rows with a quantity above 0 given back to the cart of an order that was not
// written: each one that the cart no longer holds, with its claimed quantity; an article the cart
// holds again (put there since) keeps what it holds. The cart row is locked before it is looked
// at, so that a claim whose commit is still under way makes the statement fail rather than find
// the row still there. Blocks of at most kRowsPerGiveBack rows (two table references each, within
// the server's 256 of a statement); none when no row holds a quantity.
inline constexpr qsizetype kRowsPerGiveBack = 50;
QStringList GiveBackRows(qint64 idCliLib, const QList<CartLine>& rows);
// The owner's rows at 0 or below, which hold nothing to order.
QString DeleteEmptyRows(qint64 idCliLib);

// The customer's unit price of article `idArticle` (ArtGen.ID) for `quantity` in the cart, from
// the server's price procedure, as the page statements read it.
QString UnitPrice(qint64 idArticle, qint64 idCliente, qint64 quantity);

// The order causale every shop order is written with.
inline const QString kOrderCausale = QStringLiteral("ORC");

QString Causale(const QString& code);
QString NextDocumentId();
// Whether the document with this ID is committed on the depot.
QString DocumentWritten(qint64 documentId);

// The numbering series of a registration year.
QString SeriesNumber(qint32 year, const QString& series);
QString InsertSeries(qint32 year, const QString& series);
QString NumberTaken(quint16 firstMonth, qint32 year, const QString& series, qint32 number);
QString HighestNumber(quint16 firstMonth, qint32 year, const QString& series);
QString StoreNumber(qint32 number, QDate date, qint32 year, const QString& series);

// The columns of the depot's one-row reads above, in the order their statements give them: each
// is read in the exchange that sends it (DepotDatabase::openAsync).
QList<Field> CausaleRow();
QList<Field> NextDocumentIdRow();
QList<Field> SeriesNumberRow();
QList<Field> NumberTakenRow();
QList<Field> HighestNumberRow();

struct DocumentHeader {
    qint64 id = 0;
    qint16 tipoDoc = 0;
    QString series;
    qint32 number = 0;
    QDate date;
    qint16 controparte = 0;
    qint64 idCliente = 0;
    qint64 idAgente = 0;
    QDate deliveryDate;
};
QString InsertHeader(const DocumentHeader& header);

struct DocumentRow {
    qint64 idArtDep = 0;
    qint32 position = 0;
    QString description;
    qint64 quantity = 0;
    double unitPrice = 0.0;
    bool freeGift = false;
};
QString InsertRow(qint64 documentId, const DocumentRow& row);

// The writes of an order as few statements as the server takes, so that a long order costs the
// round trips of one statement instead of one per row: EXECUTE BLOCKs whose bodies hold the
// statements as they are, in their order, one a line, each ended by the ';' the body needs (one
// that ends with its own keeps just that). A block stays within the server's statement length
// (64 KB with Firebird 3, counted here in UTF-8, which no single-byte character set exceeds)
// and below its 256 tables of one statement.
inline constexpr qsizetype kBlockBytes = 65535;
inline constexpr qsizetype kStatementsPerBlock = 250;
struct WriteBlock {
    QString text;
    QStringList statements;
};
QList<WriteBlock> WriteBlocks(const QStringList& statements);
// The statement of `block` that a failure's server message points at ("At block line: 3, col:
// 1", or the line of a token it could not compile); the whole block when it points at none.
QString FailingStatement(const WriteBlock& block, const QString& serverMessage);

} // namespace CartStatements
