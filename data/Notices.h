#pragma once

#include "data/Detached.h"

#include <QCoroTask>
#include <QString>

// The four ways the program speaks to the user, and the text it offers for the clipboard. The
// core only declares the port: whoever runs a flow gives it the sink to tell through (the session
// gives its view), and a test gives a scripted one.

// StockWarning and StockError are the toolkit's stock message box with a warning or an error
// icon, used by the program launcher alone.
enum class NoticeKind { Warning, Error, Info, Question, StockWarning, StockError };

class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    // Shows `text` and completes once the user has closed it, without a loop of its own; for a
    // question, true means the user answered Yes.
    virtual QCoro::Task<bool> notify(NoticeKind kind, QString text) = 0;
    // The launcher's stock box (StockWarning, StockError), closed before this returns: the
    // launcher starts an installer once the program's window and its event loop are gone, and
    // tells a failure there. A sink without a box of its own tells it as any notice.
    virtual void showStock(NoticeKind kind, const QString& text) {
        Detach(notify(kind, text), QStringLiteral("A notice of the launcher"));
    }
    // Puts `text` where the user can paste it (the system's clipboard), for a report; a sink
    // without one drops it.
    virtual void copyForUser(const QString& text) { Q_UNUSED(text) }
};

// Tells the user `text` through `sink`; completes once the notice has been closed, so that what
// the caller does next follows it.
QCoro::Task<void> TellWarning(NoticeSink& sink, QString text);
QCoro::Task<void> TellError(NoticeSink& sink, QString text);
QCoro::Task<void> TellInfo(NoticeSink& sink, QString text);
// Asks `text`; true once the user has answered Yes.
QCoro::Task<bool> AskYesNo(NoticeSink& sink, QString text);

// The same for a handler whose notice is the last thing it does: shows it and returns at once.
// A notice shown while another is open follows it.
void ShowWarning(NoticeSink& sink, const QString& text);
void ShowError(NoticeSink& sink, const QString& text);
void ShowInfo(NoticeSink& sink, const QString& text);

// A sink for a part that has nobody to speak to (a tool without user interface, a connection
// used before the session gave it a sink): the text goes to the log, and a question is answered
// No.
NoticeSink& LogNotices();
