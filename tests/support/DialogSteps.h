#pragma once

#include "forms/InputData.h"
#include "forms/UserActions.h"
#include "support/WhenOpen.h"

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// What the window tests do in the dialogs the program opens, as a person would once each is on
// the screen. Each step waits for its dialog with a timer that turns while the dialog waits (in a
// loop of its own, or awaited while the test waits for the operation that opened it); a step set
// up again replaces one whose dialog never came.

// Confirms the next delivery date dialog with today's date, whenever it opens.
inline void answerDateToday() {
    static QPointer<QTimer> pending;
    delete pending.data();
    auto* poll = new QTimer();
    pending = poll;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        auto* dialog = OpenWindow<TFInputData>(QStringLiteral("FInputData"));
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        auto* edit = dialog->findChild<QDateEdit*>(QStringLiteral("DateEdit"));
        edit->setDate(QDate::currentDate());
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll->start();
}

// Runs `use` on the order history window as soon as it is open, and closes it afterwards if
// `use` left it open, once the operation it may have left running has ended, so that a failing
// check never leaves the test waiting on it.
inline void onHistoryWindow(const std::function<void(QWidget& window)>& use) {
    static QPointer<QTimer> pending;
    delete pending.data();
    auto* poll = new QTimer();
    pending = poll;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, use] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window->objectName() != QStringLiteral("FStoricoOrdini"))
            return;
        poll->stop();
        poll->deleteLater();
        const QPointer<QWidget> open(window);
        const auto close = qScopeGuard([open] {
            if (!QTest::qWaitFor([open] { return !open || !UserActionRunning(*open); }, 60'000))
                qWarning("the order history window's operation did not end");
            if (open && open->isVisible())
                open->close();
        });
        use(*window);
    });
    poll->start();
}

// The part of a dialog named `name`; a test that names a part the dialog lacks stops there.
template <typename Part>
Part* part(const QWidget& window, const QString& name) {
    auto* found = window.findChild<Part*>(name);
    if (!found)
        qFatal("no part %s", qPrintable(name));
    return found;
}
