#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where a window goes on the screens of this moment. Rectangles are client areas in screen
// coordinates; `frame` is the frame the window system draws around one, and `areas` are the
// screens' available areas (without task bars and docks).

// The area `window` lies on most, with its frame; none when it lies on none of them.
std::optional<qsizetype> AreaOf(const QRect& window, const QMargins& frame,
                                const QList<QRect>& areas);

// `window` made to fit, with its frame, inside `area`: no larger than the area allows but for
// `minimum`, and moved no further than needed to lie within it. A window that cannot fit keeps
// its left and top edges, with the title bar, inside the area.
QRect FitIntoArea(const QRect& window, const QMargins& frame, const QSize& minimum,
                  const QRect& area);

// `size` centred on `centre` with its frame, then fitted into `area`.
QRect CentreInArea(const QSize& size, const QPoint& centre, const QMargins& frame,
                   const QSize& minimum, const QRect& area);
