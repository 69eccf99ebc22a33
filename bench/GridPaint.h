#pragma once

#include <QSize>

#include <functional>

class ArticleTableModel;

// Painting figures of the article grid, rendered into an image on the offscreen platform.
struct GridPaint {
    QSize window;             // the grid as a window shows it: the rows that fit
    double firstMs = 0;       // a page's first paint: the pictures it shows are decoded
    double repaintMs = 0;     // the same page painted again, the thumbnails kept
    QSize wholePage;          // the grid tall enough for every row of the page
    double wholePageMs = 0;   // first paint of every row
    int decodedInWindow = 0;  // pictures decoded by the window's first paint
    int decodedWholePage = 0; // pictures decoded by painting every row
};

// Paints the grid showing `model`'s page `repetitions` times for each figure; the medians.
// `reload` reads the page in again, untimed, before each first paint.
GridPaint measureGridPaint(ArticleTableModel& model, int repetitions,
                           const std::function<void()>& reload);
