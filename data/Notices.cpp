#include "data/Notices.h"

#include "data/Waiting.h"

#include <QDebug>

#include <utility>

namespace {

NoticeSink* currentSink = nullptr;

bool notify(NoticeKind kind, const QString& text) {
    // A program that is closing asks and tells nothing more: the user is gone.
    if (currentSink && !Waiting::Closing())
        return currentSink->notify(kind, text);
    // No window to speak through (a tool without user interface): the text goes to the log.
    qWarning().noquote() << text;
    return false;
}

} // namespace

NoticeSink* setNoticeSink(NoticeSink* sink) {
    return std::exchange(currentSink, sink);
}

void ShowWarning(const QString& text) {
    notify(NoticeKind::Warning, text);
}
void ShowError(const QString& text) {
    notify(NoticeKind::Error, text);
}
void ShowInfo(const QString& text) {
    notify(NoticeKind::Info, text);
}
bool AskYesNo(const QString& text) {
    return notify(NoticeKind::Question, text);
}
void CopyForUser(const QString& text) {
    if (currentSink)
        currentSink->copyForUser(text);
}
void ShowStockWarning(const QString& text) {
    notify(NoticeKind::StockWarning, text);
}
void ShowStockError(const QString& text) {
    notify(NoticeKind::StockError, text);
}
