/*
 * Builds the SQL text of catalogue reads by joining shared fragments with formatted numbers and
 * quoted literals. The cart quantity and price subselects are repeated in each listing, keyed by
 * the cart owner and the customer. Texts pass through TextToSqlLiteral. OrderClause replaces the
 * sort text with a column's declared expression. Page counts are computed here as well.
 */
#include "catalogue/ArticleQuery.h"

#include "catalogue/ArticleColumns.h"
#include "data/SqlLiterals.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace ArticleQuery {
namespace {

// Fragments shared by the statements: the cart's quantity of the article (cart owner's key in
// between), its price for that quantity (the customer's ID, then the cart owner's key in between),
// the table, and the condition that the article is in the cart (the cart owner's key after it).
const QString kCartQuantityFrom =
    u"       (SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib="_s;
// Closes the quantity subselect on the article's row in the cart. When the article is not in the
// cart it yields NULL, which shows as an empty QUANTITA.
const QString kCartQuantityEnd =
    u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep) AS Quantita,\r"_s;
// The price function gets the article ID, the customer, and the cart's quantity of that article,
// which comes from a nested subselect that kPriceEnd closes.
const QString kPriceFrom =
    u"       (SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "_s;
const QString kPriceQuantityFrom =
    u", (SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib="_s;
const QString kPriceEnd =
    u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep))) AS PrezzoDeposito\r"_s;
const QString kFromArtGen = u"  FROM ArtGen\r"_s;
// Followed by the cart owner's key and closed by ">0", so only articles with a positive cart
// quantity are listed or summed.
const QString kWhereCartQuantityFrom =
    u" WHERE (SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib="_s;

// Yields '' for an article with no barcode; otherwise it yields the barcode that comes first when
// they are ordered by Tipo.
const QString kFirstBarcode =
    u"IIF(EXISTS(SELECT Barcode FROM BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep),\r"_s
    u"           (SELECT First 1 Barcode FROM BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep ORDER "
    u"BY Tipo),\r"_s
    u"           '') AS Barcode,\r"_s;
// Ends with a comma because the price column follows in every select list that uses it.
const QString kArticleColumns =
    u"       ArtGen.Id, ArtGen.IdArtDep, CodArtDep, Descrizione, Marca, CodiceISP, CodProd, "
    u"AliquotaIVA, PezziPerConfezione, UMis, QDisponibile, QDisponibile48H, Note, Immagine, Img, "
    u"QMinAcq,"_s;

QString number(qint64 value) {
    return QString::number(value);
}

// The cart owner's key in a statement: NULL, which equals no key, for no owner.
QString cartOwnerKey(qint64 idCliLib) {
    return idCliLib == kNoCartOwner ? u"NULL"_s : number(idCliLib);
}

} // namespace

// A barcode search counts joined rows whose depot and article number both match.
QString CountStatement(const QString& searchWhere, bool barcodeSearch) {
    if (barcodeSearch)
        return u"SELECT COUNT(*) FROM ArtGen INNER JOIN BarGen ON "
               u"BarGen.IdDeposito=ArtGen.IdDeposito AND BarGen.IdArtDep=ArtGen.IdArtDep "_s +
               searchWhere;
    return u"SELECT COUNT(*) FROM ArtGen "_s + searchWhere;
}

QString CartOwnerStatement(qint64 idCliente) {
    return u"SELECT ID FROM CliLib WHERE IdClienteLib="_s + number(idCliente);
}

QString OrderClause(const QString& searchOrder, bool descending) {
    // The direction applies only to the chosen column; the tie-breakers stay ascending. For
    // example, a descending sort by price gives " ORDER BY <price> DESC, Descrizione, ArtGen.ID".
    const QString direction = descending ? u" DESC"_s : QString();
    // The box's text never goes into the statement as it is.
    const ArticleColumn sorted = ColumnOfSortKey(searchOrder).value_or(ArticleColumn::Descrizione);
    // A description sort needs only the key as its tie-breaker.
    const QString then =
        sorted == ArticleColumn::Descrizione ? u", ArtGen.ID"_s : u", Descrizione, ArtGen.ID"_s;
    return u" ORDER BY "_s + DeclarationOf(sorted).orderBy + direction + then;
}

QString RankOrderClause(const QString& rank) {
    // `rank` goes into the statement exactly as the caller wrote it.
    return u" ORDER BY "_s + rank + u", Descrizione, ArtGen.ID"_s;
}

QString SearchPageStatement(const QString& searchWhere, const QString& searchOrder, qint64 idCliLib,
                            qint64 idCliente, int rowsPerPage, int currentPage, bool descending) {
    return PageStatement(searchWhere, OrderClause(searchOrder, descending), idCliLib, idCliente,
                         rowsPerPage, currentPage);
}

QString PageStatement(const QString& searchWhere, const QString& orderClause, qint64 idCliLib,
                      qint64 idCliente, int rowsPerPage, int currentPage) {
    // The owner key is used twice, in the quantity column and in the price's quantity.
    const QString cartOwner = cartOwnerKey(idCliLib);
    const QString customer = number(idCliente);
    // The skip is computed in 64 bits. Page 3 at 50 rows gives "first 50 skip 100", and page 1
    // skips 0.
    return u"SELECT first "_s + number(rowsPerPage) + u" skip "_s +
           number(static_cast<qint64>(currentPage - 1) * rowsPerPage) + u"       "_s +
           kFirstBarcode + kCartQuantityFrom + cartOwner + kCartQuantityEnd + kArticleColumns +
           u"\r"_s + kPriceFrom + customer + kPriceQuantityFrom + cartOwner + kPriceEnd +
           kFromArtGen + searchWhere + orderClause;
}

// The barcode listing has no first, skip or ORDER BY. Its Barcode column is the searched code
// itself, and EXISTS lists an article once even if that barcode is stored twice.
QString BarcodePageStatement(const QString& barcode, qint64 idCliLib, qint64 idCliente) {
    const QString cartOwner = cartOwnerKey(idCliLib);
    const QString customer = number(idCliente);
    const QString barcodeLiteral = TextToSqlLiteral(barcode);
    return u"SELECT "_s + barcodeLiteral + u" AS Barcode,\r"_s + kCartQuantityFrom + cartOwner +
           kCartQuantityEnd + kArticleColumns + u"\r"_s + kPriceFrom + customer +
           kPriceQuantityFrom + cartOwner + kPriceEnd + kFromArtGen +
           u" WHERE EXISTS(SELECT Barcode FROM BarGen WHERE Barcode="_s + barcodeLiteral +
           u" AND BarGen.IdArtDep=ArtGen.IdArtDep)"_s;
}

QString QuickOrderStatement(const QString& code, std::optional<qint64> idArtDep, qint64 idCliLib,
                            qint64 idCliente) {
    const QString cartOwner = cartOwnerKey(idCliLib);
    const QString codeLiteral = TextToSqlLiteral(code);
    // Each criterion on its own index where there is one: the barcode's through BarGen, the ID
    // Dep.'s through ArtGen's. An article whose barcode is stored twice is one article.
    QString found =
        u"SELECT DISTINCT 1 AS Criterio, ArtGen.ID FROM BarGen JOIN ArtGen ON "_s
        u"ArtGen.IdArtDep=BarGen.IdArtDep WHERE BarGen.Barcode="_s +
        codeLiteral +
        u"\r        UNION ALL SELECT 2, ID FROM ArtGen WHERE UPPER(CodiceISP)=UPPER("_s +
        codeLiteral + u')';
    // The third criterion is added only for an all-digit code. "ABC" adds nothing, while "0123"
    // looks for IdArtDep=123.
    if (idArtDep)
        found +=
            u"\r        UNION ALL SELECT 3, ID FROM ArtGen WHERE IdArtDep="_s + number(*idArtDep);
    // Two rows are enough to tell one article from several. UNION ALL keeps an article that
    // matches under two criteria, once under each, and the ORDER BY puts the lowest criterion
    // first.
    return u"SELECT FIRST 2 Trovato.Criterio, ArtGen.ID, ArtGen.IdArtDep, Descrizione, QMinAcq,\r"_s +
           kCartQuantityFrom + cartOwner + kCartQuantityEnd + kPriceFrom + number(idCliente) +
           kPriceQuantityFrom + cartOwner + kPriceEnd + u"  FROM ("_s + found +
           u") Trovato\r  JOIN ArtGen ON ArtGen.ID=Trovato.ID\r ORDER BY Trovato.Criterio, ArtGen.ID"_s;
}

QString CartListStatement(const QString& searchOrder, qint64 idCliLib, qint64 idCliente,
                          bool descending) {
    const QString cartOwner = cartOwnerKey(idCliLib);
    const QString customer = number(idCliente);
    // The cart listing is not paged, so the whole cart comes in one result in the order of the
    // chosen sort.
    return u"SELECT "_s + kFirstBarcode + kArticleColumns + u"\r"_s +
           u"       (SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib="_s +
           cartOwner + kCartQuantityEnd + kPriceFrom + customer + kPriceQuantityFrom + cartOwner +
           kPriceEnd + kFromArtGen + kWhereCartQuantityFrom + cartOwner +
           u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep)>0"_s +
           OrderClause(searchOrder, descending);
}

QString CartTotalStatement(qint64 idCliLib, qint64 idCliente) {
    const QString cartOwner = cartOwnerKey(idCliLib);
    const QString customer = number(idCliente);
    // Each article adds price × quantity × (1 + VAT/100). For example, price 10, quantity 3 and
    // VAT 22 add 36.6.
    return u"SELECT SUM((SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "_s +
           customer + kPriceQuantityFrom + cartOwner +
           u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep))) "_s +
           u"* (SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib="_s +
           cartOwner + u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep) "_s +
           u"* (1+AliquotaIVA/100.0))\r"_s + kFromArtGen + kWhereCartQuantityFrom + cartOwner +
           u" AND CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep)>0"_s;
}

// `keys` sets the number of placeholders: 3 gives "WHERE ID IN (?, ?, ?)".
QString ArticleBlobsStatement(int keys) {
    const QString note = number(kNoteTextLength);
    const QString picture = number(kPictureTextLength);
    // Texts travel with their row; every blob costs two exchanges of its own with the server.
    return u"SELECT ID,\r"_s
           u"       IIF(OCTET_LENGTH(Note) <= "_s +
           note + u", CAST(Note AS VARCHAR("_s + note +
           u")), NULL) AS NoteText,\r"_s
           u"       IIF(OCTET_LENGTH(Note) > "_s +
           note +
           u", Note, NULL) AS NoteBlob,\r"_s
           u"       IIF(OCTET_LENGTH(Immagine) <= "_s +
           picture + u", CAST(Immagine AS VARCHAR("_s + picture +
           u") CHARACTER SET OCTETS), NULL) AS Picture,\r"_s
           u"       IIF(OCTET_LENGTH(Immagine) > "_s +
           picture + u", Immagine, NULL) AS PictureBlob\r"_s + kFromArtGen + u" WHERE ID IN ("_s +
           QStringList(keys, u"?"_s).join(u", "_s) + u")"_s;
}

// Example: {12, 7} gives "ArtGen.IdArtDep IN (12, 7)".
QString ArticlesCondition(const QList<qint64>& idArtDeps) {
    QStringList numbers;
    for (const qint64 idArtDep : idArtDeps)
        numbers << number(idArtDep);
    return u"ArtGen.IdArtDep IN ("_s + numbers.join(u", "_s) + u')';
}

QString ArticlesRank(const QList<qint64>& idArtDeps) {
    QString rank = u"CASE ArtGen.IdArtDep"_s;
    for (qsizetype i = 0; i < idArtDeps.size(); ++i)
        rank += u" WHEN "_s + number(idArtDeps.at(i)) + u" THEN "_s + number(i + 1);
    return rank + u" END"_s;
}

quint16 PageCountOf(qint32 articles, int rowsPerPage) {
    // Integer division rounds down, and a remainder adds one page. With 101 articles at 50 rows, 2
    // becomes 3; 100 articles give exactly 2, and 0 gives 0.
    auto pages = static_cast<quint16>(articles / rowsPerPage);
    // The product is taken in 64 bits so that the page count times the rows per page is computed
    // without int overflow.
    if (static_cast<qint64>(pages) * rowsPerPage < articles)
        ++pages;
    return pages;
}

} // namespace ArticleQuery
