#include "app/TFMain.h"
#include "catalogue/ArticleTableModel.h"
#include "forms/ArticleGrid.h"

using namespace Qt::StringLiterals;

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
    if (!m_review.Begin(m_db.QArtGen, m_search.IdCliente()))
        return false;
    DsArtGen->showReviewTable(m_signIn.IdAgente() != 0);
    return true;
}

void TFMain::EndReview() {
    m_review.End();
    DsArtGen->showPageQuery();
}

void TFMain::DbGridDBTableViewCellClick(ArticleColumn column, int row) {
    if (column == ArticleColumn::Immagine)
        ShowArticlePicture(row);
    else if (column == ArticleColumn::Carrello)
        CartCellClick(row);
}

void TFMain::ShowArticlePicture(int row) {
    // The row of what the grid shows: the page, or the order while the cart is reviewed.
    const DataSet* shown = DsArtGen->dataSet();
    if (!m_picture || !shown || row < 0 || row >= shown->recordCount())
        return;
    const qsizetype column = shown->fieldIndex(u"IDARTDEP"_s);
    if (column >= 0)
        m_picture->Show(shown->row(row).at(column).toLongLong());
}
