#include "data/DbErrors.h"
#include "data/Detached.h"
#include "data/ErrorLog.h"
#include "data/ErrorTranslation.h"
#include "forms/AwaitedDialog.h"
#include "forms/UserActions.h"
#include "support/ScriptedNotices.h"

#include <QAction>
#include <QApplication>
#include <QCoroTimer>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A window with two actions and a box, as the main window has them, and a checkable command
// with a key shown by a tool button.
class Window : public QWidget {
public:
    Window() {
        auto* layout = new QVBoxLayout(this);
        first = new QPushButton(u"Primo"_s, this);
        second = new QPushButton(u"Secondo"_s, this);
        box = new QLineEdit(this);
        toggle = new QAction(u"Pannello"_s, this);
        toggle->setCheckable(true);
        toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        auto* toggleButton = new QToolButton(this);
        toggleButton->setDefaultAction(toggle);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(box);
        layout->addWidget(toggleButton);
        ConnectAction(first, &QPushButton::clicked, this, &Window::firstClick);
        ConnectAction(second, &QPushButton::clicked, this, &Window::secondClick);
        ConnectAction(toggle, &QAction::triggered, this, &Window::toggleTriggered);
    }

    void firstClick() {
        ++firstRuns;
        if (during)
            during();
    }
    void secondClick() { ++secondRuns; }
    void toggleTriggered() { ++toggleRuns; }

    QPushButton* first;
    QPushButton* second;
    QLineEdit* box;
    QAction* toggle;
    std::function<void()> during;
    int firstRuns = 0;
    int secondRuns = 0;
    int toggleRuns = 0;
};

} // namespace

// One action at a time in a window: what the user does meanwhile waits for nobody and is dropped;
// other windows work as usual.
class tst_UserActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondActionKeptOut() {
        Window window;
        Window other;
        window.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool runningSeen = false;
        window.during = [&] {
            runningSeen = UserActionRunning(window);
            // Mouse and keys on the window, while its action processes messages.
            QTest::mouseClick(window.second, Qt::LeftButton);
            window.second->click();
            window.first->click();
            QTest::keyClicks(window.box, u"abc"_s);
            // Another window answers.
            QTest::mouseClick(other.second, Qt::LeftButton);
            QCoreApplication::processEvents();
        };
        window.first->click();
        QVERIFY(runningSeen);
        QCOMPARE(window.firstRuns, 1);
        QCOMPARE(window.secondRuns, 0);
        QVERIFY(window.box->text().isEmpty());
        QCOMPARE(other.secondRuns, 1);

        // Once the action has ended, the window answers again.
        QVERIFY(!UserActionRunning(window));
        window.during = {};
        QTest::mouseClick(window.second, Qt::LeftButton);
        QCOMPARE(window.secondRuns, 1);
        QTest::keyClicks(window.box, u"abc"_s);
        QCOMPARE(window.box->text(), u"abc"_s);
    }

    // The key of a command goes to its action, not to a widget: while another action runs it is
    // kept out as well, and a checkable command keeps its state, which its handler would follow.
    void commandKeyKeptOut() {
        Window window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.during = [&window] { QTest::keyClick(window.box, Qt::Key_K, Qt::ControlModifier); };
        window.first->click();
        QCOMPARE(window.toggleRuns, 0);
        QVERIFY(!window.toggle->isChecked());

        window.during = {};
        QTest::keyClick(window.box, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(window.toggleRuns, 1);
        QVERIFY(window.toggle->isChecked());
    }

    // An action that fails ends as every handler does, and the window is free again.
    void failedActionFreesTheWindow() {
        ScriptedNotices notices;
        Window window;
        window.show();
        window.during = [] { throw std::runtime_error("guasto"); };
        window.first->click();
        window.during = [] { throw SilentAbort(); };
        window.first->click();
        QCOMPARE(notices.texts(NoticeKind::Error),
                 QStringList{AppErrorText(std::runtime_error("guasto"))});
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(!UserActionRunning(window));
        window.second->click();
        QCOMPARE(window.secondRuns, 1);
    }

    // An operation that awaits a dialog ends when the dialog is deleted before it has finished,
    // or when the program's end rejects it; either way the window is free again and nothing is
    // left running.
    void operationEndsWithItsDialog_data() {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("dialog deleted") << true;
        QTest::newRow("program ends") << false;
    }
    void operationEndsWithItsDialog() {
        QFETCH(bool, deleted);
        Window window;
        window.show();
        auto* dialog = new QDialog(&window);
        bool ended = false;
        std::optional<int> result;
        const std::function<QCoro::Task<void>()> ask = [&]() -> QCoro::Task<void> {
            result = co_await AwaitDialog(*dialog);
            ended = true;
        };
        RunUserOperation(window, ask);
        QVERIFY(UserActionRunning(window));
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(DetachedTasksRunning(), 1);
        if (deleted) {
            delete dialog;
            QTRY_VERIFY(!UserActionRunning(window));
            QVERIFY(ended);
            QCOMPARE(result, std::nullopt);
        } else {
            QVERIFY(EndRunningTasks(30'000));
            QVERIFY(!UserActionRunning(window));
            QVERIFY(ended);
            QCOMPARE(result, std::optional<int>(QDialog::Rejected));
        }
        QCOMPARE(DetachedTasksRunning(), 0);
    }

    // What a task that nobody awaits throws goes to the error log, under the task's name; an
    // abort on purpose leaves no record.
    void detachedFailureLogged_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("logged");
        QTest::newRow("failure") << false << u"Il compito: guasto"_s;
        QTest::newRow("silent abort") << true << QString();
    }
    void detachedFailureLogged() {
        QFETCH(bool, silent);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        ErrorLogFileName = dir.filePath(u"log.txt"_s);
        const auto restore = qScopeGuard([] { ErrorLogFileName.clear(); });
        const std::function<QCoro::Task<void>()> failing = [silent]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (silent)
                throw SilentAbort();
            throw std::runtime_error("guasto");
        };
        Detach(failing(), u"Il compito"_s);
        QCOMPARE(DetachedTasksRunning(), 1);
        QTRY_COMPARE(DetachedTasksRunning(), 0);
        QFile log(ErrorLogFileName);
        const QString text =
            log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        if (logged.isEmpty())
            QVERIFY2(text.isEmpty(), qPrintable(text));
        else
            QVERIFY2(text.contains(logged), qPrintable(text));
    }
};

QTEST_MAIN(tst_UserActions)
#include "tst_useractions.moc"
