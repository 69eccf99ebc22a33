#pragma once

#include <QSize>

class ArticleBlobs;
class ArticleTableModel;

// The rows a grid of 1280×720 pixels shows at rows of 50 pixels, and the box of their pictures.
inline constexpr int kShownRows = 14;
inline constexpr QSize kPictureBox{48, 48};

// What the grid's paint asks of a page it shows: the notes and pictures of its first `rows` rows.
// Returns once they have arrived; nothing is decoded.
void readShownBlobs(const ArticleTableModel& model, const ArticleBlobs& blobs, int rows);
