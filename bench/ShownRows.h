#pragma once

#include <QSize>

class ArticleTableModel;

// The rows a grid of 1280×720 pixels shows at rows of 50 pixels, and the box of their pictures.
inline constexpr int kShownRows = 14;
inline constexpr QSize kPictureBox{48, 48};

// Returns once the notes and pictures of the first `rows` rows have arrived: the model then gives
// their notes cells a value, empty for an article without notes or for a read that failed, where
// before it gave none.
void waitForShownBlobs(const ArticleTableModel& model, int rows);

// What the grid's paint asks of a page it shows: the notes and pictures of its first `rows` rows.
// Returns once they have arrived; nothing is decoded.
void readShownBlobs(const ArticleTableModel& model, int rows);
