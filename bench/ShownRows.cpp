/*
 * Asks the model for the notes and pictures of the rows a grid shows, then runs the event loop
 * until each of those rows' notes cells holds a value.
 */
#include "ShownRows.h"

#include "shop/ArticleTableModel.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// True only when every row below `rows` has a notes value; zero rows counts as arrived.
bool arrived(const ArticleTableModel& model, int rows) {
    const int notes = ArticleTableModel::indexOf(ArticleColumn::Note);
    for (int row = 0; row < rows; ++row)
        if (!model.index(row, notes).data(Qt::EditRole).isValid())
            return false;
    return true;
}

} // namespace

void waitForShownBlobs(const ArticleTableModel& model, int rows) {
    // Clamped to the model's rows: a 5-row page in a 14-row window waits for 5.
    const int shown = std::min(rows, model.rowCount());
    while (!arrived(model, shown))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void readShownBlobs(const ArticleTableModel& model, int rows) {
    const int shown = std::min(rows, model.rowCount());
    const int notes = ArticleTableModel::indexOf(ArticleColumn::Note);
    for (int row = 0; row < shown; ++row) {
        // Both requests go out for every row before any wait, so the reads can arrive together.
        model.thumbnail(row, kPictureBox);
        model.data(model.index(row, notes));
    }
    waitForShownBlobs(model, shown);
}
