#pragma once

#include <QSize>

class ArticleTableModel;

// Painting figures of the article grid, rendered into an image on the offscreen platform.
struct GridPaint {
    QSize window;           // the grid as a window shows it: the rows that fit
    double firstMs = 0;     // a page's first paint: its pictures are scaled into the cells
    double repaintMs = 0;   // the same page painted again, the scaled pictures cached
    QSize wholePage;        // the grid tall enough for every row of the page
    double wholePageMs = 0; // first paint of every row
};

// Paints the grid showing `model`'s page `repetitions` times for each figure; the medians.
GridPaint measureGridPaint(ArticleTableModel& model, int repetitions);
