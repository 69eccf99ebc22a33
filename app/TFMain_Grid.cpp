#include "app/TFMain.h"
#include "catalogue/ArticleTableModel.h"
#include "forms/ArticleGrid.h"

void TFMain::PageLoaded() {
    DsArtGen->setIdCliente(IdCliente);
}

void TFMain::PostPendingGridEdit() {
    QArtGen.checkBrowseMode();
}

void TFMain::SetFreeGiftColumnVisible(bool visible) {
    DbGrid->setOmaggioVisible(visible);
}

void TFMain::BeginReview() {
    MDArtGen.close();
    MDArtGen.open();
    MDArtGen.appendRowsFrom(QArtGen);
    for (MDArtGen.first(); !MDArtGen.eof(); MDArtGen.next()) {
        MDArtGen.edit();
        MDArtGen.setValue(QStringLiteral("Omaggio"), false);
        MDArtGen.post();
    }
    MDArtGen.first();
    DsArtGen->showReviewTable(IdAgente != 0);
}

void TFMain::EndReview() {
    MDArtGen.close();
    DsArtGen->showPageQuery();
}
