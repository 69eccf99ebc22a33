/*
 * Runs a catalogue search the way the program does. search counts the matching articles, works out
 * the page count and loads page 1. loadPage looks up the cart's owner, then opens either the
 * barcode page or the search page into the query the article model listens to. Both return the
 * number of rows loaded.
 */
#include "ProgramPath.h"

#include "catalogue/ArticleQuery.h"
#include "data/Global.h"

using namespace Qt::StringLiterals;

ProgramPath::ProgramPath(CentralDatabase& database, qint64 idCliente, int rowsPerPage)
    : m_qSrv(database), m_qArtGen(database), m_model(m_qArtGen, m_mdArtGen), m_idCliente(idCliente),
      m_rowsPerPage(rowsPerPage) {
    m_model.setIdCliente(idCliente);
}

qsizetype ProgramPath::search(const QString& searchWhere) {
    m_searchWhere = searchWhere;
    OpenQuery(m_qSrv, ArticleQuery::CountStatement(m_searchWhere));
    // The page count is derived from this count and m_rowsPerPage, so it is recomputed on every
    // new search.
    m_articleCount = static_cast<qint32>(m_qSrv.asInteger(u"COUNT"_s));
    m_pageCount = ArticleQuery::PageCountOf(m_articleCount, m_rowsPerPage);
    return loadPage(1);
}

qsizetype ProgramPath::loadPage(int page) {
    // When no cart-owner row comes back, 0 is passed as the owner ID.
    m_idCliLib = OpenQuery(m_qSrv, ArticleQuery::CartOwnerStatement(m_idCliente))
                     ? m_qSrv.asInteger(u"ID"_s)
                     : 0;
    // The model hears of the new rows and decodes their pictures before OpenQuery returns.
    if (const auto barcode = ArticleQuery::SearchedBarcode(m_searchWhere)) {
        // A searched barcode gets its own page statement, which takes no page number.
        OpenQuery(m_qArtGen, ArticleQuery::BarcodePageStatement(*barcode, m_idCliLib, m_idCliente));
    } else {
        OpenQuery(m_qArtGen, ArticleQuery::SearchPageStatement(m_searchWhere, QString(), m_idCliLib,
                                                               m_idCliente, m_rowsPerPage, page));
    }
    return m_qArtGen.recordCount();
}
