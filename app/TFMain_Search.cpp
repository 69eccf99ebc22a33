/*
 * Forwards each search, paging, rows-per-page and column-sort command to the session as an
 * awaitable task; only the search carries the credentials typed in the window.
 */
#include "app/TFMain.h"

QCoro::Task<void> TFMain::BtnRicercaClick() {
    return m_session.search(EnteredCredentials());
}

QCoro::Task<void> TFMain::BtnFirstPageClick() {
    return m_session.firstPage();
}

QCoro::Task<void> TFMain::BtnPriorPageClick() {
    return m_session.priorPage();
}

QCoro::Task<void> TFMain::BtnNextPageClick() {
    return m_session.nextPage();
}

QCoro::Task<void> TFMain::BtnLastPageClick() {
    return m_session.lastPage();
}

QCoro::Task<void> TFMain::EditRighePerPaginaEnter() {
    return m_session.showRowsPerPage();
}

QCoro::Task<void> TFMain::DbGridDBTableViewColumnHeaderClick(ArticleColumn column) {
    return m_session.sortBy(column);
}
