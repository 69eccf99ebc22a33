/*
 * Resolves a typed or scanned code to one article for the quick order. The code is checked for an
 * ID Dep. number, the combined statement runs on the look-up's own query, and the first two rows
 * returned decide between found, not found and several. The two warning texts are built here too.
 */
#include "catalogue/ArticleLookup.h"

#include "catalogue/ArticleQuery.h"
#include "data/Statements.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The ID Dep. a code can be: digits only, as the grid shows it, and no more than a 64-bit key
// holds.
std::optional<qint64> idArtDepOf(const QString& code) {
    // Eighteen digits always fit in a qint64, since its largest value has nineteen, so toLongLong
    // cannot overflow. A code of nineteen digits or more is never tried as an ID Dep.
    if (code.isEmpty() || code.size() > 18)
        return std::nullopt;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return code.toLongLong();
}

} // namespace

QCoro::Task<ArticleLookup::Outcome> ArticleLookup::Find(QString code, qint64 idCliLib,
                                                       qint64 idCliente) {
    const bool found = co_await OpenQueryAsync(
        m_found, ArticleQuery::QuickOrderStatement(code, idArtDepOf(code), idCliLib, idCliente));
    if (!found)
        co_return Outcome::NotFound;
    // Rows come ordered by criterion. If a barcode matches articles A and B, the rows are
    // (1,A),(1,B) and the result is Several. If the barcode matches A and the catalogue code
    // matches B, the rows are (1,A),(2,B): the barcode decides and the result is Found.
    if (m_found.recordCount() > 1 && m_found.row(0).at(m_found.fieldIndex(u"Criterio"_s)) ==
                                         m_found.row(1).at(m_found.fieldIndex(u"Criterio"_s)))
        co_return Outcome::Several;
    // Positions the query on row 0, which holds the article of the lowest criterion that matched.
    m_found.first();
    co_return Outcome::Found;
}

QString ArticleNotFoundText(const QString& code) {
    return u"Articolo non trovato: nessun articolo ha il codice a barre, il codice catalogo o "
           u"l'ID Dep. \""_s +
           code + u'"';
}

QString SeveralArticlesText(const QString& code) {
    return u"Il codice \""_s + code +
           u"\" appartiene a più articoli: cercare quello da ordinare con \"Ricerca articoli\""_s;
}
