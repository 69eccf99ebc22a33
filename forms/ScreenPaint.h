#pragma once

#include <QCoroTask>

class QWidget;

// Puts `window`, just shown, on the screen painted before the caller's first long statement: waits
// until the window system has exposed it (at most `maxWaitMs`, for a window that is never exposed,
// such as one started minimised), paints it at once and hands the drawing to the window system.
// Without it the window stays black until the statement has ended, as the window system exposes a
// new window only after the show returns. The caller keeps the user's input away meanwhile.
QCoro::Task<void> PaintOnScreen(QWidget& window, int maxWaitMs);
