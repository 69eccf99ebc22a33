#include "ShownRows.h"

#include "catalogue/ArticleBlobs.h"
#include "shop/ArticleTableModel.h"

#include <QCoreApplication>

#include <algorithm>

void readShownBlobs(const ArticleTableModel& model, const ArticleBlobs& blobs, int rows) {
    const int shown = std::min(rows, model.rowCount());
    const int notes = ArticleTableModel::indexOf(ArticleColumn::Note);
    for (int row = 0; row < shown; ++row) {
        model.thumbnail(row, kPictureBox);
        model.data(model.index(row, notes));
    }
    while (blobs.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
