/*
 * Drives the date dialog and the quantity dialog through their static Ask calls, as a user would.
 * Each test arms a zero-delay timer before calling Ask. The timer's lambda finds the open window
 * by object name, records what it shows, edits the control and closes the dialog through finish.
 * The test then compares the recorded texts, the bool Ask returned, the value written back into
 * the caller's variable and the code the dialog finished with, with one data row per way of
 * answering.
 */
#include "forms/InputData.h"
#include "forms/InputQuantita.h"
#include "support/Await.h"
#include "support/ScriptedNotices.h"
#include "support/WhenOpen.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// How the user closes a dialog.
enum class Action { Conferma, Enter, Annulla, Escape, CloseBox };

// Closes `dialog` the way `action` says; `editor` is the control that has the keyboard.
void finish(QDialog& dialog, QWidget& editor, Action action) {
    switch (action) {
    case Action::Conferma:
        // The data tables expect finish code 1 from BitBtn1 and code 3 from BitBtn2.
        QTest::mouseClick(dialog.findChild<QPushButton*>(u"BitBtn1"_s), Qt::LeftButton);
        break;
    case Action::Enter:
        QTest::keyClick(&editor, Qt::Key_Return);
        break;
    case Action::Annulla:
        QTest::mouseClick(dialog.findChild<QPushButton*>(u"BitBtn2"_s), Qt::LeftButton);
        break;
    case Action::Escape:
        QTest::keyClick(&editor, Qt::Key_Escape);
        break;
    case Action::CloseBox:
        // Closing the window directly, rather than through a key or a button, is expected to give
        // code 0 and a false result, just as Escape does.
        dialog.close();
        break;
    }
}

} // namespace

class TestInputDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Switches standard paths to test mode and points user-scope settings at m_registryDir
        // before any dialog is opened.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_registryDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_registryDir.path());
    }

    // `chosen` is put into the date box before the dialog is closed, unless it is null. `shown`
    // holds the caption, the prompt and the date the dialog opened with; `code` is the dialog's
    // result (1 OK, 3 Abort, 0 Rejected).
    void dateDialog_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QDate>("chosen");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QDate>("shownDate");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QDate>("after");
        QTest::addColumn<int>("code");

        // Dates are taken relative to today so the rows hold whatever day the test runs; the last
        // row opens on today minus 3.
        const QDate today = QDate::currentDate();
        const QDate given = today.addDays(10);
        const QDate other = today.addDays(24);
        const QString caption = u"Data consegna"_s;
        const QString prompt = u"Immettere la Data prevista per la consegna"_s;
        const QStringList delivery{caption, prompt};
        // With a null caption and prompt the dialog keeps its own texts, both "Data", as the first
        // row expects.
        const QStringList design{u"Data"_s, u"Data"_s};

        // A null date opens the box on today, and confirming writes today back into the caller's
        // date.
        QTest::newRow("zero date opens on today")
            << QDate() << QString() << QString() << QDate() << Action::Conferma << design << today
            << true << today << 1;
        QTest::newRow("chosen date confirmed")
            << given << caption << prompt << other << Action::Conferma << delivery << given << true
            << other << 1;
        QTest::newRow("Enter confirms") << given << caption << prompt << other << Action::Enter
                                        << delivery << given << true << other << 1;
        // Annulla finishes with 3, while Escape and the close box finish with 0; in all three the
        // caller's date stays at given, although other was put in the box.
        QTest::newRow("Annulla") << given << caption << prompt << other << Action::Annulla
                                 << delivery << given << false << given << 3;
        QTest::newRow("Escape") << given << caption << prompt << other << Action::Escape << delivery
                                << given << false << given << 0;
        QTest::newRow("close box") << given << caption << prompt << other << Action::CloseBox
                                   << delivery << given << false << given << 0;
        QTest::newRow("opens on a past date, today confirmed")
            << today.addDays(-3) << caption << prompt << today << Action::Conferma << delivery
            << today.addDays(-3) << true << today << 1;
    }
    void dateDialog() {
        QFETCH(QDate, date);
        QFETCH(QString, caption);
        QFETCH(QString, prompt);
        QFETCH(QDate, chosen);
        QFETCH(Action, action);
        QFETCH(QStringList, shown);
        QFETCH(QDate, shownDate);
        QFETCH(bool, result);
        QFETCH(QDate, after);
        QFETCH(int, code);

        QStringList seen;
        QDate seenDate;
        // This stays at -1 until finished fires, so a dialog that never emits finished fails the
        // last comparison.
        int finished = -1;
        QPointer<TFInputData> asked;
        // The lambda captures locals by reference, and the comparisons after Await rely on it
        // having run by then.
        QTimer::singleShot(0, this, [&] {
            // Polls until the window exists, since the timer may fire before Ask has shown it; a
            // failed check only leaves the lambda.
            QTRY_VERIFY((asked = OpenWindow<TFInputData>(u"FInputData"_s)));
            auto* dateEdit = asked->findChild<QDateEdit*>(u"DateEdit"_s);
            seen = {asked->windowTitle(), asked->findChild<QLabel*>(u"LabelPrompt"_s)->text()};
            seenDate = dateEdit->date();
            // Connected before finish is called, so the code of the close is caught.
            connect(asked, &QDialog::finished, this, [&](int value) { finished = value; });
            if (chosen.isValid())
                dateEdit->setDate(chosen);
            finish(*asked, *dateEdit, action);
        });

        // Ask takes date by reference; the check against after shows it changes only on
        // confirmation.
        QCOMPARE(Await(TFInputData::Ask(date, caption, prompt)), result);
        // Each question's dialog goes once it has closed.
        QTRY_VERIFY(!asked);
        QCOMPARE(seen, shown);
        QCOMPARE(seenDate, shownDate);
        QCOMPARE(date, after);
        QCOMPARE(finished, code);
    }

    // A date before today is refused with a warning and the dialog stays open, on the date
    // chosen; the user then picks another one or leaves.
    void pastDateRefused_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("result");
        QTest::newRow("then today") << Action::Conferma << true;
        QTest::newRow("then Escape") << Action::Escape << false;
    }
    void pastDateRefused() {
        QFETCH(Action, action);
        QFETCH(bool, result);
        ScriptedNotices notices;
        const QDate today = QDate::currentDate();
        const QDate yesterday = today.addDays(-1);
        bool stayedOpen = false;
        QDate shownAfterRefusal;
        QTimer::singleShot(0, this, [&] {
            QPointer<TFInputData> dialog;
            QTRY_VERIFY((dialog = OpenWindow<TFInputData>(u"FInputData"_s)));
            auto* dateEdit = dialog->findChild<QDateEdit*>(u"DateEdit"_s);
            // Yesterday with Enter is refused: the test expects a single kDateBeforeToday warning,
            // the dialog still visible and the box still on yesterday.
            dateEdit->setDate(yesterday);
            finish(*dialog, *dateEdit, Action::Enter);
            // Because dialog is a QPointer, this reads false instead of touching a deleted object
            // if the refusal had closed the dialog.
            stayedOpen = dialog && dialog->isVisible();
            shownAfterRefusal = dateEdit->date();
            if (action == Action::Conferma)
                dateEdit->setDate(today);
            finish(*dialog, *dateEdit, action);
        });
        QDate date = today.addDays(5);
        QCOMPARE(Await(TFInputData::Ask(date, u"Data consegna"_s, QString())), result);
        QVERIFY(stayedOpen);
        QCOMPARE(shownAfterRefusal, yesterday);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kDateBeforeToday});
        // date starts at today plus 5, and only the row that confirms today moves it.
        QCOMPARE(date, result ? today : today.addDays(5));
    }

    // `typed` replaces the quantity in the box, key by key, unless it is null; the box takes
    // digits only. `after` is the caller's quantity when the call has returned. The table of
    // typed and pasted texts, in the dialog and in the grid's cell, is the cart window's.
    void quantityDialog_data() {
        QTest::addColumn<qint32>("quantity");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("result");
        QTest::addColumn<qint32>("after");
        QTest::addColumn<int>("code");

        // A null typed leaves the box untouched, so 12 comes back unchanged.
        QTest::newRow("kept") << 12 << QString() << Action::Enter << true << 12 << 1;
        QTest::newRow("typed") << 5 << u"7"_s << Action::Conferma << true << 7 << 1;
        // The box drops the point and the minus sign as they are typed, so "7.4" gives 74 and "-3"
        // gives 3.
        QTest::newRow("point cannot be typed") << 5 << u"7.4"_s << Action::Enter << true << 74 << 1;
        QTest::newRow("sign cannot be typed") << 5 << u"-3"_s << Action::Enter << true << 3 << 1;
        QTest::newRow("zero") << 5 << u"0"_s << Action::Enter << true << 0 << 1;
        // An empty but non-null typed still presses Backspace, which clears the box; confirming an
        // empty box yields 0.
        QTest::newRow("empty gives 0") << 5 << u""_s << Action::Conferma << true << 0 << 1;
        QTest::newRow("letters cannot be typed")
            << 5 << u"1a2b"_s << Action::Enter << true << 12 << 1;
        QTest::newRow("the ceiling") << 5 << u"999999"_s << Action::Enter << true << 999999 << 1;
        QTest::newRow("Annulla") << 5 << u"9"_s << Action::Annulla << false << 5 << 3;
        QTest::newRow("Escape") << 5 << u"9"_s << Action::Escape << false << 5 << 0;
        QTest::newRow("close box") << 5 << u"9"_s << Action::CloseBox << false << 5 << 0;
    }
    void quantityDialog() {
        QFETCH(qint32, quantity);
        QFETCH(QString, typed);
        QFETCH(Action, action);
        QFETCH(bool, result);
        QFETCH(qint32, after);
        QFETCH(int, code);
        const QString message = u"Inserire o modificare la quantità da ordinare"_s;
        // The box opens with the quantity as its text, all of it selected, so seen expects given
        // twice.
        const QString given = QString::number(quantity);

        QStringList seen;
        bool focused = false;
        int finished = -1;
        QPointer<TFInputQuantita> asked;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY((asked = OpenWindow<TFInputQuantita>(u"FInputQuantita"_s)));
            auto* edit = asked->findChild<QLineEdit*>(u"EditQuantita"_s);
            seen = {asked->windowTitle(), asked->findChild<QLabel*>(u"LabelMsg"_s)->text(),
                    asked->findChild<QLabel*>(u"LabelPrompt"_s)->text(), edit->text(),
                    edit->selectedText()};
            // The quantity box must have the keyboard as soon as the dialog appears.
            focused = asked->focusWidget() == edit;
            connect(asked, &QDialog::finished, this, [&](int value) { finished = value; });
            if (!typed.isNull()) {
                // Because the whole text is selected on opening, one Backspace clears it before
                // typing starts.
                QTest::keyClick(edit, Qt::Key_Backspace);
                QTest::keyClicks(edit, typed);
            }
            finish(*asked, *edit, action);
        });

        // quantity is passed by reference and compared with after once Ask has returned.
        QCOMPARE(Await(TFInputQuantita::Ask(quantity, message)), result);
        // Each question's dialog goes once it has closed.
        QTRY_VERIFY(!asked);
        QCOMPARE(seen,
                 (QStringList{u"Modifica quantità"_s, message, u"Nuova quantità"_s, given, given}));
        QVERIFY(focused);
        QCOMPARE(quantity, after);
        QCOMPARE(finished, code);
    }

private:
    // Holds the redirected settings for the whole run; QTemporaryDir removes it when the test
    // object goes.
    QTemporaryDir m_registryDir;
};

// QTEST_MAIN creates a QApplication, which the widget dialogs need.
QTEST_MAIN(TestInputDialogs)
#include "tst_inputdialogs.moc"
