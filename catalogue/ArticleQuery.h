#pragma once

#include <QList>
#include <QString>

#include <optional>

// The statements of a catalogue search: the count, the cart owner, one page of articles with the
// customer's prices and cart quantities computed by the server, the barcode listing, the cart
// listing and its total. Line breaks inside them are single carriage returns.
namespace ArticleQuery {

// A search condition is empty or begins with "WHERE ". A barcode search counts the barcode rows
// that match, so an article whose barcode is stored twice counts twice.
QString CountStatement(const QString& searchWhere, bool barcodeSearch);
QString CartOwnerStatement(qint64 idCliente);
// The cart owner key of a customer without an owner row. Rows left under key 0 are nobody's
// cart: with it the statements below list no cart quantity, no cart and no total.
inline constexpr qint64 kNoCartOwner = 0;

// The order of the search pages and of the cart listing for the sort column chosen in the search
// dialog or on the grid's header (a grid column's sort key, ArticleColumns), from the highest
// value down when `descending`; the description and then the key follow, so that no article
// shows on two pages or on none. A text that names no column orders by the description.
QString OrderClause(const QString& searchOrder, bool descending = false);

// The order of a listing ranked by `rank`, an expression on the article that is lowest for the
// first one; the description and the key follow, as in OrderClause.
QString RankOrderClause(const QString& rank);

QString SearchPageStatement(const QString& searchWhere, const QString& searchOrder, qint64 idCliLib,
                            qint64 idCliente, int rowsPerPage, int currentPage,
                            bool descending = false);
// A page of articles in the order `orderClause` gives (OrderClause or RankOrderClause).
QString PageStatement(const QString& searchWhere, const QString& orderClause, qint64 idCliLib,
                      qint64 idCliente, int rowsPerPage, int currentPage);
QString BarcodePageStatement(const QString& barcode, qint64 idCliLib, qint64 idCliente);
// The articles a code typed in the quick order names, with the customer's price and cart
// quantity as a page shows them: those whose barcode is the code (Criterio 1), then those whose
// catalogue code is the code in any case (2), then the one whose ID Dep. is the code when it is a
// number (`idArtDep`, 3). At most two rows, in that order: a second row of the first one's
// criterion means the code names more than one article.
QString QuickOrderStatement(const QString& code, std::optional<qint64> idArtDep, qint64 idCliLib,
                            qint64 idCliente);
QString CartListStatement(const QString& searchOrder, qint64 idCliLib, qint64 idCliente,
                          bool descending = false);
QString CartTotalStatement(qint64 idCliLib, qint64 idCliente);

// The notes and pictures of the articles whose IDs are its `keys` parameters (ID, NoteText or
// NoteBlob, Picture or PictureBlob): those that fit a row come as texts of the row, the longer
// ones as blobs.
QString ArticleBlobsStatement(int keys);
inline constexpr int kNoteTextLength = 16000;    // characters
inline constexpr int kPictureTextLength = 32000; // bytes

// The condition of a listing of the articles whose depot numbers are `idArtDeps` (not empty), and
// the rank that lists them in that order.
QString ArticlesCondition(const QList<qint64>& idArtDeps);
QString ArticlesRank(const QList<qint64>& idArtDeps);

// The ceiling of articles / rows per page, kept in 16 bits: 0 when nothing matches.
quint16 PageCountOf(qint32 articles, int rowsPerPage);

} // namespace ArticleQuery
