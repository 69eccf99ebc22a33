#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// Does `act` on a window each time it opens, as a person would once it is on the screen: the
// window is found through the program-wide reference that points to it while it is open (a
// modal dialog's own event loop turns the timer).
template <typename Window>
class WhenOpen {
public:
    WhenOpen(Window* const& window, std::function<void(Window&)> act)
        : m_window(window), m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A window destroyed empties the pointer kept, so a new one at the same address is
            // new all the same.
            if (!m_window || !m_window->isVisible() || (opened > 0 && m_last == m_window))
                return;
            m_last = m_window;
            ++opened;
            m_act(*m_window);
        });
        m_timer.start(20);
    }

    // How many times the window opened.
    int opened = 0;

private:
    Window* const& m_window;
    std::function<void(Window&)> m_act;
    QPointer<Window> m_last;
    QTimer m_timer;
};
