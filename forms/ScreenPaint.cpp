#include "forms/ScreenPaint.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Ends `loop` when the watched window is exposed; the window handles the event as usual.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWindow& window, QEventLoop& loop) : m_window(window), m_loop(loop) {
        m_window.installEventFilter(this);
    }
    ~ExposeWatch() override { m_window.removeEventFilter(this); }
    ExposeWatch(const ExposeWatch&) = delete;
    ExposeWatch& operator=(const ExposeWatch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Expose && m_window.isExposed())
            m_loop.quit();
        return false;
    }

private:
    QWindow& m_window;
    QEventLoop& m_loop;
};

} // namespace

void PaintOnScreen(QWidget& window, int maxWaitMs) {
    QWindow* const handle = window.windowHandle();
    if (!handle)
        return;
    if (!handle->isExposed()) {
        QEventLoop loop;
        const ExposeWatch watch(*handle, loop);
        QTimer::singleShot(maxWaitMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!handle->isExposed())
        return;
    window.repaint();
    QGuiApplication::sync();
}
