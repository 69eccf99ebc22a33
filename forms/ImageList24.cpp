/*
 * Draws the 24-pixel toolbar pictures with QPainter, once, on the first request, and keeps them in
 * a static array indexed by the Image24 value. The drawing helpers share the painter's state:
 * drawBadge leaves a white pen set for the mark drawn after it. ShowAsToolbarButton puts one of
 * the pictures on a push button sized for a toolbar.
 */
#include "forms/ImageList24.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <array>

namespace {

constexpr int kSize = 24;
const QColor kInk(40, 40, 40);
const QColor kGreen(30, 150, 40);
const QColor kRed(210, 30, 30);
const QColor kBlue(30, 80, 170);

// The coordinates are on the 24-pixel grid: a basket outline filled light grey, then two filled
// wheels at the bottom.
void drawCart(QPainter& p) {
    p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(235, 235, 235));
    QPainterPath basket;
    basket.moveTo(1, 4);
    basket.lineTo(4, 4);
    basket.lineTo(7, 15);
    basket.lineTo(19, 15);
    basket.lineTo(21, 8);
    basket.lineTo(5.2, 8);
    p.drawPath(basket);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(8.5, 19.5), 1.8, 1.8);
    p.drawEllipse(QPointF(17.5, 19.5), 1.8, 1.8);
}

// The badge is a circle of radius 6 at the top right. drawBadge leaves the white 2-pixel pen set,
// so the caller must draw its mark right after it.
void drawBadge(QPainter& p, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(17.5, 6.5), 6, 6);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Each arm of the plus runs 3 pixels either side of the badge's centre at (17.5, 6.5).
void drawPlus(QPainter& p, const QColor& colour) {
    drawBadge(p, colour);
    p.drawLine(QPointF(17.5, 3.5), QPointF(17.5, 9.5));
    p.drawLine(QPointF(14.5, 6.5), QPointF(20.5, 6.5));
}

// The triangle's tip is at x 5 pointing left or at x 19 pointing right. The bar is 3 pixels wide
// beside the tip, at x 2 or x 19, and marks the first and last pages.
void drawArrow(QPainter& p, bool left, bool bar) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    QPainterPath path;
    const qreal tip = left ? 5 : 19;
    const qreal back = left ? 17 : 7;
    path.moveTo(tip, 12);
    path.lineTo(back, 4);
    path.lineTo(back, 20);
    path.closeSubpath();
    p.drawPath(path);
    if (bar)
        p.drawRect(QRectF(left ? 2 : 19, 4, 3, 16));
}

// The transparent fill leaves only the drawn shapes visible on a button.
QPixmap draw(Image24 image) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case Image24::Exit:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(160, 110, 60));
        p.drawRect(QRectF(5, 2, 11, 20));
        p.setBrush(kInk);
        p.drawEllipse(QPointF(13.5, 12), 1, 1);
        p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(15, 12), QPointF(23, 12));
        p.drawLine(QPointF(20, 9), QPointF(23, 12));
        p.drawLine(QPointF(20, 15), QPointF(23, 12));
        break;
    case Image24::Search:
        p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(QColor(200, 225, 255));
        p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
        p.setPen(QPen(kInk, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 15), QPointF(21.5, 21.5));
        break;
    case Image24::CartAdd:
        drawCart(p);
        drawPlus(p, kBlue);
        break;
    case Image24::CartCancel:
        drawCart(p);
        drawBadge(p, kRed);
        p.drawLine(QPointF(15.3, 4.3), QPointF(19.7, 8.7));
        p.drawLine(QPointF(19.7, 4.3), QPointF(15.3, 8.7));
        break;
    case Image24::CartConfirm:
        drawCart(p);
        drawBadge(p, kGreen);
        p.drawPolyline(
            std::array{QPointF(14.8, 6.8), QPointF(16.8, 8.8), QPointF(20.3, 4.5)}.data(), 3);
        break;
    case Image24::FirstPage:
        drawArrow(p, true, true);
        break;
    case Image24::PriorPage:
        drawArrow(p, true, false);
        break;
    case Image24::NextPage:
        drawArrow(p, false, false);
        break;
    case Image24::LastPage:
        drawArrow(p, false, true);
        break;
    case Image24::CartCell:
        drawCart(p);
        drawPlus(p, kGreen);
        break;
    }
    return pixmap;
}

} // namespace

const QPixmap& ImageList24(Image24 image) {
    // The static array is filled on the first call, which fills all 10 pictures from the values 0
    // to 9 cast to Image24. QPixmap needs the application object, so the first call must come
    // after it exists.
    static const std::array<QPixmap, 10> images = [] {
        std::array<QPixmap, 10> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = draw(static_cast<Image24>(i));
        return all;
    }();
    // at() throws std::out_of_range for a value of 10 or more instead of reading past the array.
    return images.at(static_cast<std::size_t>(image));
}

QIcon ImageList24Icon(Image24 image) {
    return QIcon(ImageList24(image));
}

// The 34-pixel button leaves 5 pixels around the 24-pixel icon. With autoDefault off, the button
// does not become the dialog's default button when it takes focus.
void ShowAsToolbarButton(QPushButton& button, const QString& name, Image24 image,
                         const QString& hint) {
    button.setObjectName(name);
    button.setIcon(ImageList24Icon(image));
    button.setIconSize(QSize(24, 24));
    button.setFixedSize(34, 34);
    button.setToolTip(hint);
    button.setAutoDefault(false);
}
