#include "app/TFMain.h"
#include "catalogue/ArticleTableModel.h"
#include "forms/ArticleGrid.h"

void TFMain::PageLoaded() {
    DsArtGen->setIdCliente(m_search.IdCliente());
}

void TFMain::PostPendingGridEdit() {
    m_db.QArtGen.checkBrowseMode();
}

void TFMain::SetFreeGiftColumnVisible(bool visible) {
    DbGrid->setOmaggioVisible(visible);
}

void TFMain::BeginReview() {
    m_search.BeginReview(m_db.MDArtGen);
    DsArtGen->showReviewTable(m_signIn.IdAgente() != 0);
}

void TFMain::EndReview() {
    ArticleSearch::EndReview(m_db.MDArtGen);
    DsArtGen->showPageQuery();
}
