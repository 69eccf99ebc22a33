#include "forms/UserActions.h"

#include "data/Detached.h"
#include "shop/WaitControl.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const char* const kRunningProperty = "quellanUserActionRunning";
// How often the program's end looks whether what still ran has ended.
constexpr int kEndLookMs = 10;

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

// The window an event is for: a widget's own, and for the key of an action (which goes to the
// action, not to a widget) the window of the widgets that show the action.
const QWidget* windowOf(QObject& watched, const QEvent& event) {
    if (watched.isWidgetType())
        return static_cast<QWidget&>(watched).window();
    const auto* action = qobject_cast<QAction*>(&watched);
    if (!action || event.type() != QEvent::Shortcut)
        return nullptr;
    for (QObject* shown : action->associatedObjects())
        if (shown->isWidgetType())
            return static_cast<QWidget*>(shown)->window();
    return nullptr;
}

// Keeps the user's mouse, keys and close button away from one window while it is installed. Esc
// stops the wait that keeps the window busy; the close button ends every wait and closes the window
// once the action has ended.
class InputBlock final : public QObject {
public:
    InputBlock(QWidget& window, bool& closeAsked) : m_window(&window), m_closeAsked(closeAsked) {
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
        if (!m_window || windowOf(*watched, *event) != m_window)
            return false;
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            StopWaits();
        if (isUserInput(event->type()))
            return true;
        // A close asked by the program goes through. The window manager's close button waits
        // for the action; while the action waits for a server (and may be stopped, or is a
        // commit, which gets a while for its answer) it ends every wait, and the window closes
        // when the action is over.
        if (event->type() == QEvent::Close && event->spontaneous()) {
            if (WaitsHoldTheClose()) {
                CloseWaits();
                m_closeAsked = true;
            }
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool& m_closeAsked;
};

// The operation under way, with the window's input kept away until it has completed.
QCoro::Task<void> runOperation(QPointer<QWidget> window, std::function<QCoro::Task<void>()> start) {
    bool closeAsked = false;
    {
        const InputBlock block(*window, closeAsked);
        try {
            co_await start();
        } catch (...) {
            HandlerFailed(std::current_exception());
        }
    }
    if (closeAsked && window)
        window->close();
}

} // namespace

bool UserActionRunning(const QWidget& window) noexcept {
    return window.property(kRunningProperty).toBool();
}

void RunUserAction(QWidget& window, const std::function<void()>& action) noexcept {
    if (UserActionRunning(window))
        return;
    bool closeAsked = false;
    {
        const InputBlock block(window, closeAsked);
        RunHandler(action);
    }
    if (closeAsked)
        window.close();
}

void RunUserOperation(QWidget& window, const std::function<QCoro::Task<void>()>& start) noexcept {
    if (UserActionRunning(window))
        return;
    Detach(runOperation(&window, start), u"A user's operation"_s);
}

bool EndRunningTasks(int ms) {
    if (DetachedTasksRunning() == 0)
        return true;
    CloseWaits();
    QEventLoop turning;
    const QDeadlineTimer deadline(ms);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &turning, [&turning, &deadline] {
        RejectOpenDialogs();
        if (DetachedTasksRunning() == 0 || deadline.hasExpired())
            turning.quit();
    });
    look.start(kEndLookMs);
    RejectOpenDialogs();
    turning.exec();
    return DetachedTasksRunning() == 0;
}

void RejectOpenDialogs(const QWidget* except) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog && dialog != except && dialog->isVisible())
            dialog->reject();
    }
}

void RunAsPartOfUserAction(QWidget& window, const std::function<void()>& action) noexcept {
    if (UserActionRunning(window))
        RunHandler(action);
    else
        RunUserAction(window, action);
}
