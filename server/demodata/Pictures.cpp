/*
 * Draws article pictures with QPainter on in-memory images and encodes them as JPEG: a 96 x 96
 * thumbnail and a 640 x 480 picture. Both take their background and band colours from the category
 * and the fill of the outline from the brand. Both draw the category outline through drawShape,
 * which scales a shape designed in a 100 x 100 box into the target rectangle. Encoding fails with
 * an exception when no JPEG writer is available.
 */
#include "Pictures.h"

#include "Catalogue.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QColor categoryColour(int category) {
    static const std::array<QColor, 5> colours = {
        QColor(0x2f, 0x6d, 0xb5), QColor(0x1f, 0x9e, 0x89), QColor(0xe0, 0x7b, 0x1f),
        QColor(0x6b, 0x72, 0x7d), QColor(0xb5, 0x4a, 0x9e)};
    // Categories cycle through the five colours; category 7 gets colours[2].
    return colours[static_cast<std::size_t>(category) % colours.size()];
}

// A second colour that tells the brands of a category apart.
QColor brandColour(const QString& brand) {
    // Trimming and upper-casing first gives spellings such as Fila, FILA and " fila" one hue. The
    // hue is the hash modulo 360, with saturation and value fixed.
    const auto hue = static_cast<int>(qHash(brand.trimmed().toUpper()) % 360U);
    return QColor::fromHsv(hue, 150, 230);
}

// An outline of the kind of goods, in a 100 x 100 box: pen, bottle, plate, nut, drop.
QPainterPath categoryShape(int category) {
    QPainterPath path;
    // Categories 0 to 3 have their own outline; every other value gets the drop.
    switch (category) {
    case 0:
        path.addRoundedRect(QRectF(42, 5, 16, 70), 4, 4);
        path.moveTo(42, 75);
        path.lineTo(50, 95);
        path.lineTo(58, 75);
        path.closeSubpath();
        break;
    case 1:
        path.addRoundedRect(QRectF(28, 35, 44, 60), 8, 8);
        path.addRect(QRectF(42, 12, 16, 24));
        path.addRect(QRectF(38, 5, 24, 8));
        break;
    case 2:
        path.addEllipse(QRectF(8, 8, 84, 84));
        // With the odd-even fill set below, the inner circle becomes a hole and the shape reads as
        // a plate.
        path.addEllipse(QRectF(28, 28, 44, 44));
        break;
    case 3: {
        QPolygonF hexagon;
        // Six corners, each 44 units from the centre (50, 50) and 60 degrees apart.
        for (int i = 0; i < 6; ++i) {
            QTransform rotation;
            rotation.translate(50, 50).rotate(60.0 * i);
            hexagon << rotation.map(QPointF(44, 0));
        }
        path.addPolygon(hexagon);
        path.closeSubpath();
        path.addEllipse(QRectF(32, 32, 36, 36));
        break;
    }
    default:
        path.moveTo(50, 5);
        path.cubicTo(75, 40, 85, 55, 85, 68);
        path.cubicTo(85, 88, 68, 97, 50, 97);
        path.cubicTo(32, 97, 15, 88, 15, 68);
        path.cubicTo(15, 55, 25, 40, 50, 5);
        break;
    }
    // Odd-even filling is what cuts the holes in the plate and the nut.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

void drawShape(QPainter& painter, const Article& article, const QRectF& box) {
    QTransform place;
    // The scale fits the 100 x 100 design into the box. In the thumbnail's 60 x 60 box the factor
    // is 0.6, so the pen tip (50, 95) lands at (48, 61). The pen width is a fortieth of the box:
    // 1.5 pixels there, 5.5 in the 220-pixel picture box.
    place.translate(box.left(), box.top()).scale(box.width() / 100.0, box.height() / 100.0);
    const QPainterPath shape = place.map(categoryShape(article.category));
    painter.setPen(QPen(categoryColour(article.category).darker(160), box.width() / 40.0));
    painter.setBrush(brandColour(article.marca));
    painter.drawPath(shape);
}

QByteArray toJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // QImage::save returns false when there is no writer for the format, which turns into this
    // exception.
    if (!image.save(&buffer, "JPG", quality)) {
        throw std::runtime_error("cannot write JPEG pictures: Qt's jpeg image plugin (package "
                                 "libqt6gui6) is missing");
    }
    return bytes;
}

QFont fontOfPixels(int pixels, bool bold = false) {
    QFont font(u"DejaVu Sans"_s);
    // A pixel size keeps the text in proportion to the fixed image size whatever the screen
    // resolution.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

QByteArray thumbnailJpeg(const Article& article) {
    // The outline fills the top 64 pixels, and a band from y 70 to 96 shows idArtDep in white.
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(categoryColour(article.category).lighter(185));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawShape(painter, article, QRectF(18, 4, 60, 60));
    painter.fillRect(QRectF(0, 70, 96, 26), categoryColour(article.category));
    painter.setPen(Qt::white);
    painter.setFont(fontOfPixels(15, true));
    painter.drawText(QRectF(0, 70, 96, 26), Qt::AlignCenter, QString::number(article.idArtDep));
    painter.end();
    // Quality 70 is lower than the picture's 85 and keeps the thumbnail small.
    return toJpeg(image, 70);
}

QByteArray pictureJpeg(const Article& article) {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The gradient runs top to bottom, from a lighter to a less light shade of the category
    // colour.
    QLinearGradient background(0, 0, 0, 480);
    background.setColorAt(0, categoryColour(article.category).lighter(190));
    background.setColorAt(1, categoryColour(article.category).lighter(130));
    painter.fillRect(image.rect(), background);

    painter.fillRect(QRectF(0, 0, 640, 56), categoryColour(article.category));
    painter.setPen(Qt::white);
    painter.setFont(fontOfPixels(26, true));
    painter.drawText(QRectF(20, 0, 600, 56), Qt::AlignVCenter | Qt::AlignLeft,
                     categoryName(article.category));

    drawShape(painter, article, QRectF(30, 110, 220, 220));

    painter.setPen(Qt::black);
    painter.setFont(fontOfPixels(24, true));
    painter.drawText(QRectF(280, 80, 340, 160), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     article.descrizione);
    painter.setFont(fontOfPixels(20));
    // value(0, "-") shows a dash for an article with no barcodes.
    const QString details = u"Marca: "_s + article.marca.trimmed() + u"\nArt. "_s +
                            QString::number(article.idArtDep) + u"   Cod. "_s + article.codArtDep +
                            u"\nCod. catalogo: "_s + article.codiceIsp + u"\nCodice a barre: "_s +
                            article.barcodes.value(0, u"-"_s);
    painter.drawText(QRectF(280, 250, 340, 140), Qt::AlignLeft | Qt::AlignTop, details);

    // The footer band repeats idArtDep in large type.
    painter.fillRect(QRectF(0, 430, 640, 50), categoryColour(article.category).darker(130));
    painter.setPen(Qt::white);
    painter.setFont(fontOfPixels(30, true));
    painter.drawText(QRectF(0, 430, 640, 50), Qt::AlignCenter,
                     u"QUELLAN  -  "_s + QString::number(article.idArtDep));
    painter.end();
    return toJpeg(image, 85);
}
