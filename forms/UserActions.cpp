#include "forms/UserActions.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace {

const char* const kRunningProperty = "quellanUserActionRunning";

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// Keeps the user's mouse, keys and close button away from one window while it is installed.
class InputBlock final : public QObject {
public:
    explicit InputBlock(QWidget& window) : m_window(&window) {
        window.setProperty(kRunningProperty, true);
        qApp->installEventFilter(this);
    }
    ~InputBlock() override {
        qApp->removeEventFilter(this);
        if (m_window)
            m_window->setProperty(kRunningProperty, false);
    }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_window || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != m_window)
            return false;
        if (isUserInput(event->type()))
            return true;
        // The window manager's close button waits too; a close asked by the program goes through.
        if (event->type() == QEvent::Close && event->spontaneous()) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

bool UserActionRunning(const QWidget& window) noexcept {
    return window.property(kRunningProperty).toBool();
}

void RunUserAction(QWidget& window, const std::function<void()>& action) noexcept {
    if (UserActionRunning(window))
        return;
    const InputBlock block(window);
    RunHandler(action);
}

void RunAsPartOfUserAction(QWidget& window, const std::function<void()>& action) noexcept {
    if (UserActionRunning(window))
        RunHandler(action);
    else
        RunUserAction(window, action);
}
