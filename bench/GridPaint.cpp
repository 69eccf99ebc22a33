/*
 * Measures how long the article grid takes to paint a page into an offscreen image. At window size
 * it is painted first after a fresh reload, then again with the thumbnails kept. It is then grown
 * tall enough for every row and painted fresh again. Each figure is the median over the requested
 * rounds, and the model's count of decoded thumbnails is read after each first-paint series.
 */
#include "GridPaint.h"

#include "SideBySide.h"
#include "forms/ArticleGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmapCache>

#include <stdexcept>
#include <vector>

namespace {

// The row height the main window starts with: the track bar's stored default, 5.
constexpr int kTrackBarDefault = 5;
constexpr QSize kWindowGrid(1280, 720);

// A first paint starts from a page read in again, with nothing decoded or cached.
double medianPaintMs(ArticleGrid& grid, int repetitions, const std::function<void()>& reload) {
    // One image of the grid's size is allocated before timing and reused by every round.
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    grid.render(&image); // fonts and styles ready before anything is timed
    std::vector<double> times;
    for (int round = 0; round < repetitions; ++round) {
        if (reload) {
            reload();
            // Clearing the pixmap cache and processing pending events after the reload makes the
            // timed render start from scratch.
            QPixmapCache::clear();
            QApplication::processEvents();
        }
        times.push_back(timeMs([&] { grid.render(&image); }));
    }
    return SideBySide::median(times);
}

void resizeShown(ArticleGrid& grid, QSize size) {
    grid.resize(size);
    QApplication::processEvents();
}

} // namespace

GridPaint measureGridPaint(ArticleTableModel& model, int repetitions,
                           const std::function<void()>& reload) {
    ArticleGrid grid;
    grid.setModel(&model);
    grid.TrackBarPropertiesChange(kTrackBarDefault);
    grid.show();
    resizeShown(grid, kWindowGrid);

    GridPaint result;
    result.window = grid.size();
    result.firstMs = medianPaintMs(grid, repetitions, reload);
    result.decodedInWindow = model.decodedThumbnails();
    // A null reload keeps the decoded thumbnails, so this series times repainting only.
    result.repaintMs = medianPaintMs(grid, repetitions, nullptr);

    // frameWidth is per side, so doubling it covers both top and bottom.
    const int frame = 2 * grid.frameWidth();
    resizeShown(grid, QSize(kWindowGrid.width(), grid.horizontalHeader()->height() +
                                                     grid.verticalHeader()->length() + frame));
    // The viewport's last pixel row must fall on the model's last row; otherwise the whole-page
    // figure would not cover every row.
    if (grid.rowAt(grid.viewport()->height() - 1) != model.rowCount() - 1)
        throw std::runtime_error("the grid does not show every row of the page");
    result.wholePage = grid.size();
    result.wholePageMs = medianPaintMs(grid, repetitions, reload);
    result.decodedWholePage = model.decodedThumbnails();
    return result;
}
