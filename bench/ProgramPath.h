#pragma once

#include "catalogue/ArticleTableModel.h"
#include "data/Queries.h"

#include <QString>

class CentralDatabase;

// What the main window does for a search and for a page button, without the window: the count,
// the cart owner and the page statement through OpenQuery on the central queries, with the
// grid's model on the page query, which decodes the pictures of every page it is given. Failures
// end in SilentAbort, as in the program.
class ProgramPath {
public:
    ProgramPath(CentralDatabase& database, qint64 idCliente, int rowsPerPage);

    // A new search with `searchWhere` ("WHERE ..."): the count and then its first page.
    qsizetype search(const QString& searchWhere);
    // One page of the last search, as the page buttons load it.
    qsizetype loadPage(int page);

    qint32 articleCount() const noexcept { return m_articleCount; }
    quint16 pageCount() const noexcept { return m_pageCount; }
    qint64 idCliLib() const noexcept { return m_idCliLib; }
    const CentralQuery& pageQuery() const noexcept { return m_qArtGen; }
    ArticleTableModel& model() noexcept { return m_model; }

private:
    CentralQuery m_qSrv;
    CentralQuery m_qArtGen;
    DataSet m_mdArtGen;
    ArticleTableModel m_model;
    qint64 m_idCliente;
    int m_rowsPerPage;
    QString m_searchWhere;
    qint32 m_articleCount = 0;
    quint16 m_pageCount = 0;
    qint64 m_idCliLib = 0;
};
