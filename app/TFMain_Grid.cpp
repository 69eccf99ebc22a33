#include "app/TFMain.h"
#include "cart/MoneyText.h"
#include "catalogue/ArticleTableModel.h"
#include "forms/ArticleGrid.h"

#include <QLabel>
#include <QPushButton>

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
    // What the review shows is the order alone: its rows and the total of what the second press
    // writes, not the pages and the article count of the last search.
    ShowPageButtons();
    LabelCountRec->hide();
    LabelCountPag->hide();
    LabelImportoTotale->setText(TotalLabelText(m_review.Total()));
    return true;
}

void TFMain::EndReview() {
    const bool wasReviewing = DsArtGen->reviewMode();
    m_review.End();
    DsArtGen->showPageQuery();
    ShowPageButtons();
    if (wasReviewing && !PanelToolbar->isHidden()) {
        LabelCountRec->show();
        LabelCountPag->show();
    }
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
