#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// The window of type `Window` named `name` that is on the screen, as a person sees it; none when
// no such window is open.
template <typename Window>
Window* OpenWindow(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible())
            if (auto* window = qobject_cast<Window*>(top))
                return window;
    }
    return nullptr;
}

// Does `act` on a window each time it opens, as a person would once it is on the screen: the
// window is found by its object name among the open windows (a modal dialog's own event loop
// turns the timer).
template <typename Window>
class WhenOpen {
public:
    WhenOpen(QString name, std::function<void(Window&)> act)
        : m_name(std::move(name)), m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            Window* window = OpenWindow<Window>(m_name);
            // A window destroyed empties the pointer kept, so a new one at the same address is
            // new all the same.
            if (!window || (opened > 0 && m_last == window))
                return;
            m_last = window;
            ++opened;
            m_act(*window);
        });
        m_timer.start(20);
    }

    // How many times the window opened.
    int opened = 0;

private:
    QString m_name;
    std::function<void(Window&)> m_act;
    QPointer<Window> m_last;
    QTimer m_timer;
};
