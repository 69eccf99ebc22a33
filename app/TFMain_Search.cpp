#include "app/TFMain.h"

void TFMain::BtnRicercaClick() {
    m_session.search(EnteredCredentials());
}

void TFMain::BtnFirstPageClick() {
    m_session.firstPage();
}

void TFMain::BtnPriorPageClick() {
    m_session.priorPage();
}

void TFMain::BtnNextPageClick() {
    m_session.nextPage();
}

void TFMain::BtnLastPageClick() {
    m_session.lastPage();
}

void TFMain::EditRighePerPaginaEnter() {
    m_session.showRowsPerPage();
}

void TFMain::DbGridDBTableViewColumnHeaderClick(ArticleColumn column) {
    m_session.sortBy(column);
}
