/*
 * Routes every notice through one module-wide sink pointer. setNoticeSink swaps the pointer, and
 * ShownNotices returns a single function-local Display that forwards each call to whatever sink is
 * installed at the moment of the call. The free Tell, Ask, Show, RunHandler and HandlerFailed
 * functions hand that Display to their NoticeSink overloads, so all of them share this routing.
 * Without a sink, or while ClosingWaits() is true, texts go to the log and a question answers
 * false.
 */
#include "forms/NoticeDisplay.h"

#include "data/ErrorTranslation.h"
#include "shop/WaitControl.h"

#include <QDebug>

#include <utility>

namespace {

// The program speaks to one user on one screen: the display is the whole program's.
NoticeSink* currentSink = nullptr;

class Display : public NoticeSink {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        if (currentSink && !ClosingWaits()) {
            const bool yes = co_await currentSink->notify(kind, text);
            co_return yes;
        }
        // No window to speak through: the text goes to the log.
        qWarning().noquote() << text;
        co_return false;
    }

    void showStock(NoticeKind kind, const QString& text) override {
        if (currentSink && !ClosingWaits())
            currentSink->showStock(kind, text);
        else
            qWarning().noquote() << text;
    }

    void copyForUser(const QString& text) override {
        // Text to copy is dropped when there is no sink. Unlike the other two calls, it is still
        // forwarded while ClosingWaits() is true.
        if (currentSink)
            currentSink->copyForUser(text);
    }
};

} // namespace

NoticeSink* setNoticeSink(NoticeSink* sink) {
    // Returns the previous sink so a caller can put it back. Passing nullptr sends notices to the
    // log.
    return std::exchange(currentSink, sink);
}

NoticeSink& ShownNotices() {
    static Display display;
    return display;
}

QCoro::Task<void> TellWarning(QString text) {
    co_await TellWarning(ShownNotices(), text);
}
QCoro::Task<void> TellError(QString text) {
    co_await TellError(ShownNotices(), text);
}
QCoro::Task<void> TellInfo(QString text) {
    co_await TellInfo(ShownNotices(), text);
}
QCoro::Task<bool> AskYesNo(QString text) {
    const bool yes = co_await AskYesNo(ShownNotices(), text);
    co_return yes;
}

void ShowWarning(const QString& text) {
    ShowWarning(ShownNotices(), text);
}
void ShowError(const QString& text) {
    ShowError(ShownNotices(), text);
}
void ShowInfo(const QString& text) {
    ShowInfo(ShownNotices(), text);
}

void RunHandler(const std::function<void()>& handler) noexcept {
    RunHandler(ShownNotices(), handler);
}

void HandlerFailed(const std::exception_ptr& failure) noexcept {
    HandlerFailed(ShownNotices(), failure);
}
