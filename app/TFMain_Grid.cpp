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

bool TFMain::BeginReview() {
    if (!m_review.Begin(m_db.QArtGen))
        return false;
    DsArtGen->showReviewTable(m_signIn.IdAgente() != 0);
    return true;
}

void TFMain::EndReview() {
    m_review.End();
    DsArtGen->showPageQuery();
}
