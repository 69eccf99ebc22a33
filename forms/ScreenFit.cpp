/*
 * Places windows on the screens' available areas using plain geometry and no shared state. AreaOf
 * picks the area a framed window overlaps most. FitIntoArea shrinks the window to the room left
 * inside its area, then shifts the framed rectangle into it. CentreInArea centres a fitted size on
 * a point and passes the result to FitIntoArea.
 */
#include "forms/ScreenFit.h"

#include <algorithm>

std::optional<qsizetype> AreaOf(const QRect& window, const QMargins& frame,
                                const QList<QRect>& areas) {
    const QRect framed = window.marginsAdded(frame);
    std::optional<qsizetype> best;
    qint64 bestOverlap = 0;
    for (qsizetype index = 0; index < areas.size(); ++index) {
        const QRect overlap = framed.intersected(areas.at(index));
        // The product is taken in 64 bits because it can exceed an int; only a strictly larger
        // overlap replaces the best, so a tie keeps the earlier area.
        const qint64 size = overlap.isEmpty() ? 0 : qint64{overlap.width()} * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = index;
        }
    }
    return best;
}

namespace {

QSize fittedSize(const QSize& size, const QMargins& frame, const QSize& minimum,
                 const QRect& area) {
    const QSize room = area.marginsRemoved(frame).size();
    // The minimum wins over the room: with 800 pixels of room and a minimum of 900, the width is
    // 900 and the window overflows the area.
    return {std::max(std::min(size.width(), room.width()), minimum.width()),
            std::max(std::min(size.height(), room.height()), minimum.height())};
}

} // namespace

QRect FitIntoArea(const QRect& window, const QMargins& frame, const QSize& minimum,
                  const QRect& area) {
    const QSize size = fittedSize(window.size(), frame, minimum, area);
    QRect framed = QRect(window.topLeft(), size).marginsAdded(frame);
    // Right and bottom first, so that a window larger than the area keeps its left and top in it.
    if (framed.right() > area.right())
        framed.moveRight(area.right());
    if (framed.bottom() > area.bottom())
        framed.moveBottom(area.bottom());
    if (framed.left() < area.left())
        framed.moveLeft(area.left());
    if (framed.top() < area.top())
        framed.moveTop(area.top());
    return framed.marginsRemoved(frame);
}

QRect CentreInArea(const QSize& size, const QPoint& centre, const QMargins& frame,
                   const QSize& minimum, const QRect& area) {
    QRect framed = QRect(QPoint(), fittedSize(size, frame, minimum, area)).marginsAdded(frame);
    framed.moveCenter(centre);
    return FitIntoArea(framed.marginsRemoved(frame), frame, minimum, area);
}
