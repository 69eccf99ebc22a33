#pragma once

#include <QCoroTask>
#include <QString>

// The four ways the program speaks to the user, and the text it offers for the clipboard. The
// core only declares them; the program installs the message dialog as the sink at start-up, and a
// test installs a scripted one.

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
        const QCoro::Task<bool> shown = notify(kind, text);
    }
    // Puts `text` where the user can paste it (the system's clipboard), for a report; a sink
    // without one drops it.
    virtual void copyForUser(const QString& text) { Q_UNUSED(text) }
};

// Installs `sink` (not owned) and returns the one it replaces.
NoticeSink* setNoticeSink(NoticeSink* sink);

// Tells the user `text`; completes once the notice has been closed, so that what the caller does
// next follows it.
QCoro::Task<void> TellWarning(QString text);
QCoro::Task<void> TellError(QString text);
QCoro::Task<void> TellInfo(QString text);
// Asks `text`; true once the user has answered Yes.
QCoro::Task<bool> AskYesNo(QString text);

// The same for a handler whose notice is the last thing it does: shows it and returns at once.
// A notice shown while another is open follows it.
void ShowWarning(const QString& text);
void ShowError(const QString& text);
void ShowInfo(const QString& text);
// The launcher's boxes, closed by the user before these return.
void ShowStockWarning(const QString& text);
void ShowStockError(const QString& text);

// A failed statement's text, offered to the user to paste into a report.
void CopyForUser(const QString& text);
