#pragma once

#include <QByteArray>

struct Article;

// Thumbnail stored in ArtGen.Immagine and shown in the grid: 96 x 96 pixels, a few kilobytes.
QByteArray thumbnailJpeg(const Article& article);

// Full-size picture of the FTP service: 640 x 480 pixels, with the article's data written on it.
QByteArray pictureJpeg(const Article& article);
