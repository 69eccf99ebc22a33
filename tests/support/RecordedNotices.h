#pragma once

#include "data/Notices.h"

#include <QList>
#include <QString>
#include <QStringList>

// A sink that stands in for the person: records every notice and answers the questions with the
// answers queued in `answers` (No once they run out). Given to a flow, a connection or a view as
// the port it tells through.
class RecordedNotices : public NoticeSink {
public:
    struct Notice {
        NoticeKind kind;
        QString text;
    };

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

    // Forgets what was recorded and queued: a test that shares the sink with its fixture records
    // from here on.
    RecordedNotices& cleared() {
        notices.clear();
        answers.clear();
        copied.clear();
        return *this;
    }

    QList<Notice> notices;
    QList<bool> answers;
    // What the program offered to the user's clipboard, in order.
    QStringList copied;
};
