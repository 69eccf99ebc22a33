#include "data/Notices.h"

#include "data/Waiting.h"

#include <QDebug>

#include <utility>

namespace {

NoticeSink* currentSink = nullptr;

QCoro::Task<bool> notify(NoticeKind kind, QString text) {
    // A program that is closing asks and tells nothing more: the user is gone.
    if (currentSink && !Waiting::Closing()) {
        const bool yes = co_await currentSink->notify(kind, text);
        co_return yes;
    }
    // No window to speak through (a tool without user interface): the text goes to the log.
    qWarning().noquote() << text;
    co_return false;
}

// The notice goes on by itself once shown.
void show(NoticeKind kind, const QString& text) {
    const QCoro::Task<bool> shown = notify(kind, text);
}

void showStock(NoticeKind kind, const QString& text) {
    if (currentSink && !Waiting::Closing())
        currentSink->showStock(kind, text);
    else
        qWarning().noquote() << text;
}

} // namespace

NoticeSink* setNoticeSink(NoticeSink* sink) {
    return std::exchange(currentSink, sink);
}

QCoro::Task<void> TellWarning(QString text) {
    co_await notify(NoticeKind::Warning, text);
}
QCoro::Task<void> TellError(QString text) {
    co_await notify(NoticeKind::Error, text);
}
QCoro::Task<void> TellInfo(QString text) {
    co_await notify(NoticeKind::Info, text);
}
QCoro::Task<bool> AskYesNo(QString text) {
    const bool yes = co_await notify(NoticeKind::Question, text);
    co_return yes;
}

void ShowWarning(const QString& text) {
    show(NoticeKind::Warning, text);
}
void ShowError(const QString& text) {
    show(NoticeKind::Error, text);
}
void ShowInfo(const QString& text) {
    show(NoticeKind::Info, text);
}
void ShowStockWarning(const QString& text) {
    showStock(NoticeKind::StockWarning, text);
}
void ShowStockError(const QString& text) {
    showStock(NoticeKind::StockError, text);
}

void CopyForUser(const QString& text) {
    if (currentSink)
        currentSink->copyForUser(text);
}
