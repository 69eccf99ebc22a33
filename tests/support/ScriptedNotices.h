#pragma once

#include "data/Notices.h"

#include <QList>
#include <QString>
#include <QStringList>

// Stands in for the message dialog while it is alive: records every notice and answers the
// questions with the answers queued in `answers` (No once they run out).
class ScriptedNotices : public NoticeSink {
public:
    struct Notice {
        NoticeKind kind;
        QString text;
    };

    ScriptedNotices() : m_previous(setNoticeSink(this)) {}
    ~ScriptedNotices() override { setNoticeSink(m_previous); }
    ScriptedNotices(const ScriptedNotices&) = delete;
    ScriptedNotices& operator=(const ScriptedNotices&) = delete;

    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        notices.append({kind, text});
        co_return kind == NoticeKind::Question && !answers.isEmpty() && answers.takeFirst();
    }

    // The texts of the notices of `kind`, in order.
    QStringList texts(NoticeKind kind) const {
        QStringList shown;
        for (const Notice& notice : notices) {
            if (notice.kind == kind)
                shown << notice.text;
        }
        return shown;
    }

    void copyForUser(const QString& text) override { copied.append(text); }

    QList<Notice> notices;
    QList<bool> answers;
    // What the program offered to the user's clipboard, in order.
    QStringList copied;

private:
    NoticeSink* m_previous;
};
