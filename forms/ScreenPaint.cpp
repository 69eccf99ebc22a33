#include "forms/ScreenPaint.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>

QCoro::Task<void> PaintOnScreen(QWidget& window, int maxWaitMs) {
    using namespace std::chrono_literals;
    const QPointer<QWidget> shown = &window;
    const QDeadlineTimer deadline(maxWaitMs);
    // The window system's answer comes through the event loop, which goes on meanwhile. A window
    // closed meanwhile is not waited for.
    while (shown && shown->isVisible() && shown->windowHandle() &&
           !shown->windowHandle()->isExposed() && !deadline.hasExpired())
        co_await QCoro::sleepFor(10ms);
    if (!shown || !shown->windowHandle() || !shown->windowHandle()->isExposed())
        co_return;
    shown->repaint();
    QGuiApplication::sync();
}
