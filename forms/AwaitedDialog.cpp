#include "forms/AwaitedDialog.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDialog>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace {

// Suspends the awaiter until `dialog` has finished or has gone, whichever comes first, and
// resumes it from the event loop: a dialog deleted while it was open (a window closed under it,
// the program ending) leaves nobody suspended for a signal that never comes. Copied as the
// coroutine takes it, it shares one state, whose address the signals' handlers hold.
class DialogEnd {
public:
    explicit DialogEnd(QDialog& dialog) : m_state(std::make_shared<State>(dialog)) {}

    bool await_ready() const noexcept { return m_state->dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter) { m_state->watch(waiter); }
    std::optional<int> await_resume() const noexcept { return m_state->result; }

private:
    struct State {
        explicit State(QDialog& shown) : dialog(&shown) {}
        ~State() { disconnect(); }
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void watch(std::coroutine_handle<> awaiting) {
            waiter = awaiting;
            finished = QObject::connect(dialog.data(), &QDialog::finished,
                                        [this](int closedWith) { end(closedWith); });
            destroyed =
                QObject::connect(dialog.data(), &QObject::destroyed, [this] { end(std::nullopt); });
        }
        void end(std::optional<int> closedWith) {
            disconnect();
            result = closedWith;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [awaiting = waiter] { awaiting.resume(); },
                Qt::QueuedConnection);
        }
        void disconnect() {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
        }

        QPointer<QDialog> dialog;
        std::coroutine_handle<> waiter;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
        std::optional<int> result;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

QCoro::Task<std::optional<int>> AwaitDialog(QDialog& shown) {
    const QPointer<QDialog> dialog = &shown;
    // Not open(), which makes a dialog modal to its parent window alone.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setResult(0);
    dialog->show();
    const std::optional<int> result = co_await DialogEnd(*dialog);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!dialog)
        co_return std::nullopt;
    co_return result;
}
