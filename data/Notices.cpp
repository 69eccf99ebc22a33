/*
 * Implements the notice helpers over a NoticeSink: the Tell and Ask forms await the sink's answer,
 * the Show forms detach it, and LogNotices supplies a sink that writes each notice as a warning to
 * the log.
 */
#include "data/Notices.h"

#include "data/Detached.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

class LoggedNotices : public NoticeSink {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        Q_UNUSED(kind)
        qWarning().noquote() << text;
        // Answering false makes every question put to the log sink a No.
        co_return false;
    }
};

// The notice goes on by itself once shown.
void show(NoticeSink& sink, NoticeKind kind, const QString& text) {
    // Detach lets the handler return before the user closes the notice.
    Detach(sink.notify(kind, text), u"A notice shown"_s);
}

} // namespace

QCoro::Task<void> TellWarning(NoticeSink& sink, QString text) {
    co_await sink.notify(NoticeKind::Warning, text);
}
QCoro::Task<void> TellError(NoticeSink& sink, QString text) {
    co_await sink.notify(NoticeKind::Error, text);
}
QCoro::Task<void> TellInfo(NoticeSink& sink, QString text) {
    co_await sink.notify(NoticeKind::Info, text);
}
QCoro::Task<bool> AskYesNo(NoticeSink& sink, QString text) {
    const bool yes = co_await sink.notify(NoticeKind::Question, text);
    co_return yes;
}

void ShowWarning(NoticeSink& sink, const QString& text) {
    show(sink, NoticeKind::Warning, text);
}
void ShowError(NoticeSink& sink, const QString& text) {
    show(sink, NoticeKind::Error, text);
}
void ShowInfo(NoticeSink& sink, const QString& text) {
    show(sink, NoticeKind::Info, text);
}

NoticeSink& LogNotices() {
    // One function-local instance, built on first use and shared by every caller.
    static LoggedNotices logged;
    return logged;
}
