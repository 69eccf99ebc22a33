#include "data/DbErrors.h"
#include "data/ErrorTranslation.h"
#include "forms/UserActions.h"
#include "support/ScriptedNotices.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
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
};

QTEST_MAIN(tst_UserActions)
#include "tst_useractions.moc"
