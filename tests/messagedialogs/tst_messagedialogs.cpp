
/*
 * Qt Test cases for the message dialogs: the layout and placement of the forms built by
 * CreateMessageForm and ShowMessageFormAt, the result that keys, the close box, Tab and Help give,
 * and how notices reach the user through a MessageDialogSink. Each modal case first queues a step
 * with onModalDialog and then opens the dialog with Await. The step runs inside the dialog's own
 * loop, records what it sees into locals captured by reference, and presses, types or closes. The
 * checks run after Await returns. Every case that shows notices installs its own MessageDialogSink
 * with setNoticeSink and puts the previous sink back through a scope guard, so no case leaks its
 * sink into the next.
 */
#include "forms/MessageDialogs.h"
#include "forms/WaitWindow.h"
#include "support/Await.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Expected widths and positions below are measured against the primary screen.
QRect screenGeometry() {
    return QGuiApplication::primaryScreen()->geometry();
}

// Lines of the label's text as the label lays them out in its own width.
int shownLines(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    const QRect text =
        metrics.boundingRect(QRect(0, 0, label->width(), 0), Qt::TextWordWrap, label->text());
    // A bounding rect of n wrapped lines is one line's height plus n-1 line spacings, so the count
    // is recovered from it: with height 16 and spacing 18, three lines give 16+36=52, and
    // (52-16)/18+1 = 3.
    return (text.height() - metrics.height()) / metrics.lineSpacing() + 1;
}

// The dialog's buttons from left to right, as "name=caption".
QStringList buttonRow(const QWidget* dialog) {
    QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    // findChildren does not return the buttons in their visual order, so they are sorted by x,
    // which assumes they share one row.
    std::sort(buttons.begin(), buttons.end(),
              [](const QPushButton* a, const QPushButton* b) { return a->x() < b->x(); });
    QStringList row;
    for (const QPushButton* button : buttons)
        row << button->objectName() + u'=' + button->text();
    return row;
}

// Queues `step` to run on the modal dialog the caller is about to open; whatever the step leaves
// open is closed afterwards, so a failing step cannot leave the test waiting on the dialog.
void onModalDialog(std::function<void(QWidget*)> step) {
    // A zero-delay timer fires on the next pass of an event loop, which the modal dialog's own
    // loop provides, so this must be called before the dialog is opened, not after.
    QTimer::singleShot(0, qApp, [step = std::move(step)] {
        // QVERIFY failing inside the step only returns from this lambda; the guard still closes
        // the dialog so Await can return and the failure is reported.
        const auto closeLeftover = qScopeGuard([] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        // Key clicks below go to the focus widget, so the dialog must be active before the step
        // runs.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        step(dialog);
    });
}

// What the user does to a dialog: a key or the caption bar's close box.
enum class Action { Enter, Escape, CloseBox };

} // namespace

// Each slot is one test; slots ending in _data feed rows to the slot of the same name.
class TestMessDlgs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // lines is how many lines the label must show; \r splits the text, a CR LF pair splits it
    // once, and an empty MsgDlgButtons yields a form without buttons.
    void layout_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<MsgDlgKind>("kind");
        QTest::addColumn<MsgDlgButtons>("buttons");
        QTest::addColumn<int>("lines");

        QTest::newRow("short text") << u"Carrello vuoto."_s << MsgDlgKind::Information
                                    << MsgDlgButtons(MsgDlgButton::OK) << 1;
        QTest::newRow("short text, wider buttons")
            << u"Uscire?"_s << MsgDlgKind::Confirmation
            << (MsgDlgButton::Yes | MsgDlgButton::No | MsgDlgButton::Cancel | MsgDlgButton::Help)
            << 1;
        QTest::newRow("line breaks") << u"Prima riga\rseconda riga\rterza riga"_s
                                     << MsgDlgKind::Error << MsgDlgButtons(MsgDlgButton::OK) << 3;
        QTest::newRow("CR LF breaks once") << u"Prima riga\r\nseconda riga"_s << MsgDlgKind::Warning
                                           << MsgDlgButtons(MsgDlgButton::OK) << 2;
        QTest::newRow("no icon") << u"Messaggio senza icona"_s << MsgDlgKind::Custom
                                 << MsgDlgButtons(MsgDlgButton::Close) << 1;
        QTest::newRow("no buttons")
            << u"Attendere\rprego"_s << MsgDlgKind::Information << MsgDlgButtons() << 2;
    }
    void layout() {
        QFETCH(QString, message);
        QFETCH(MsgDlgKind, kind);
        QFETCH(MsgDlgButtons, buttons);
        QFETCH(int, lines);

        // The form is built but not shown, so its geometry is the one computed at creation.
        const std::unique_ptr<TMessageForm> form =
            CreateMessageForm(message, kind, buttons, MsgDlgItalian);
        const QRect client = form->rect();
        const auto* label = form->findChild<QLabel*>(u"Message"_s);
        QVERIFY(label);
        const auto* image = form->findChild<QLabel*>(u"Image"_s);
        // Only the Custom kind comes without an icon label.
        QCOMPARE(image != nullptr, kind != MsgDlgKind::Custom);

        // The whole text shows, one line per part of the message.
        QVERIFY(!label->text().contains(u'\r'));
        // After the \r breaks are replaced, the count must still match the parts of the message,
        // e.g. three for "Prima riga\rseconda riga\rterza riga".
        QCOMPARE(shownLines(label), lines);
        // The label must be tall enough for its text wrapped at its own width, or lines would be
        // cut off.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(client.contains(label->geometry()));

        // The icon sits at the top left corner, the text beside it.
        QRect content = label->geometry();
        if (image) {
            QCOMPARE(image->y(), label->y());
            QVERIFY(image->geometry().right() < label->x());
            content |= image->geometry();
        }

        // One row of buttons under the content, centred.
        const QList<QPushButton*> row = form->findChildren<QPushButton*>();
        // One button per flag set, counted by popcount: Yes|No|Cancel|Help gives four.
        QCOMPARE(row.size(), std::popcount(buttons.toInt()));
        for (const QPushButton* button : row) {
            QCOMPARE(button->y(), row.first()->y());
            // Every button lies wholly below the icon and the text.
            QVERIFY(button->y() > content.bottom());
            QVERIFY(client.contains(button->geometry()));
        }
        if (!row.isEmpty()) {
            const QRect rowRect = row.first()->geometry() | row.last()->geometry();
            // client.width()-1-right() is the right margin, since right() is left+width-1; the two
            // margins may differ by one pixel for odd leftovers.
            QVERIFY(qAbs(rowRect.left() - (client.width() - 1 - rowRect.right())) <= 1);
            content |= rowRect;
            // The bottom margin under the buttons equals the top margin above the content.
            QCOMPARE(client.bottom() - content.bottom(), content.top());
        }

        // The window is as wide as the wider of the text block and the buttons, with equal margins.
        QVERIFY(qAbs(content.left() - (client.width() - 1 - content.right())) <= 1);
    }

    void longLineWrapsAtHalfScreen() {
        // Sixty words with no line break, a single paragraph that the test expects to wrap.
        const QString message = QStringList(60, u"parola"_s).join(u' ');
        const std::unique_ptr<TMessageForm> form =
            CreateMessageForm(message, MsgDlgKind::Warning, MsgDlgButton::OK, MsgDlgItalian);
        const auto* label = form->findChild<QLabel*>(u"Message"_s);
        // A line is at most one word short of half the screen.
        const int halfScreen = screenGeometry().width() / 2;
        QVERIFY(label->width() <= halfScreen);
        // The wrap width may fall short of half the screen by less than one more word, " parola".
        QVERIFY(label->width() >
                halfScreen - QFontMetrics(label->font()).horizontalAdvance(u" parola"_s));
        QVERIFY(shownLines(label) > 1);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }

    void position_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");

        const QString shortText = u"Articolo non trovato."_s;
        // -1 for x and y asks for the window to be centred on the screen.
        QTest::newRow("centred") << shortText << -1 << -1;
        QTest::newRow("at a given place") << shortText << 10 << 20;
        // Starts 100 pixels from the right edge so the window would stick out; position() expects
        // its width to be cut at the screen edge.
        QTest::newRow("sticking out on the right")
            << shortText << screenGeometry().width() - 100 << 40;
        // A single 400-character word cannot wrap, so this row exercises the clamp of the left
        // edge to zero.
        QTest::newRow("word wider than the screen") << QString(400, u'W') << -1 << -1;
    }
    void position() {
        QFETCH(QString, message);
        QFETCH(int, x);
        QFETCH(int, y);

        const QRect screen = screenGeometry();
        // Size of the client area as built, before showing; the temporary form is destroyed at the
        // end of the statement.
        const QSize natural =
            CreateMessageForm(message, MsgDlgKind::Information, MsgDlgButton::OK, MsgDlgItalian)
                ->size();
        QRect outer;
        QSize client;
        QRect panel;
        // The captures by reference are filled before Await returns, so they are set by the time
        // the comparisons run.
        onModalDialog([&](QWidget* dialog) {
            outer = dialog->frameGeometry();
            client = dialog->size();
            panel = dialog->findChild<QWidget*>(u"ThePanel"_s)->geometry();
        });
        Await(ShowMessageFormAt(message, MsgDlgKind::Information, MsgDlgButton::OK, 0, x, y,
                                MsgDlgItalian));

        // The placement counts the frame in.
        const QSize naturalOuter = natural + (outer.size() - client);
        // Centred, but never left of zero: on a 1920 wide screen an outer width of 300 gives
        // 960-150 = 810.
        const int left = x >= 0 ? x : std::max(0, screen.width() / 2 - naturalOuter.width() / 2);
        // Vertically only centred, with no clamp.
        const int top = y >= 0 ? y : screen.height() / 2 - naturalOuter.height() / 2;
        // The width is cut at the screen edge: x = 1820 on a 1920 wide screen leaves at most 100
        // pixels, whatever the natural width.
        QCOMPARE(outer, QRect(left, top, std::min(naturalOuter.width(), screen.width() - left),
                              naturalOuter.height()));
        // The panel named ThePanel covers the whole client area from its origin.
        QCOMPARE(panel, QRect(QPoint(), client));
    }

    // Each row gives the buttons, what the user does and the result expected; None means the
    // dialog must still be open after the action.
    void keyboard_data() {
        QTest::addColumn<MsgDlgButtons>("buttons");
        QTest::addColumn<Action>("action");
        QTest::addColumn<ModalResult>("result");

        // Result None: the dialog stays open.
        const auto keys = [](const char* name, MsgDlgButtons buttons, ModalResult enter,
                             ModalResult escape) {
            // Row names come out as e.g. "Yes No, Enter" and "Yes No, Esc".
            QTest::addRow("%s, Enter", name) << buttons << Action::Enter << enter;
            QTest::addRow("%s, Esc", name) << buttons << Action::Escape << escape;
        };
        keys("OK", MsgDlgButton::OK, ModalResult::OK, ModalResult::OK);
        keys("Yes No", MsgDlgButton::Yes | MsgDlgButton::No, ModalResult::Yes, ModalResult::No);
        keys("Yes No Cancel", MsgDlgButton::Yes | MsgDlgButton::No | MsgDlgButton::Cancel,
             ModalResult::Yes, ModalResult::Cancel);
        // With OK present Enter gives OK rather than Yes, and with no Cancel Esc falls back to No.
        keys("Yes No OK", MsgDlgButton::Yes | MsgDlgButton::No | MsgDlgButton::OK, ModalResult::OK,
             ModalResult::No);
        keys("OK Cancel Help", MsgDlgButton::OK | MsgDlgButton::Cancel | MsgDlgButton::Help,
             ModalResult::OK, ModalResult::Cancel);
        // Without Cancel or No, Esc must leave this dialog open.
        keys("Abort Retry Ignore", MsgDlgButton::Abort | MsgDlgButton::Retry | MsgDlgButton::Ignore,
             ModalResult::Retry, ModalResult::None);
        // Without a default button Enter presses the button that has the focus, the first one.
        keys("Ignore Close", MsgDlgButton::Ignore | MsgDlgButton::Close, ModalResult::Ignore,
             ModalResult::None);

        // The close box answers Cancel even when no Cancel button is shown.
        QTest::newRow("Yes No, close box")
            << (MsgDlgButton::Yes | MsgDlgButton::No) << Action::CloseBox << ModalResult::Cancel;
        QTest::newRow("Abort Retry Ignore, close box")
            << (MsgDlgButton::Abort | MsgDlgButton::Retry | MsgDlgButton::Ignore)
            << Action::CloseBox << ModalResult::Cancel;
    }
    void keyboard() {
        QFETCH(MsgDlgButtons, buttons);
        QFETCH(Action, action);
        QFETCH(ModalResult, result);

        bool stayedOpen = false;
        onModalDialog([action, &stayedOpen](QWidget* dialog) {
            switch (action) {
            case Action::Enter:
                // Keys are sent to the focused widget, a button of the dialog, not to the dialog
                // itself.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                break;
            case Action::Escape:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            case Action::CloseBox:
                dialog->close();
                break;
            }
            // Read right after the action; when the dialog stayed open the guard in onModalDialog
            // closes it, and the result of that close is not checked.
            stayedOpen = dialog->isVisible();
        });
        const ModalResult answered = Await(
            ShowMessageForm(u"Procedere?"_s, MsgDlgKind::Confirmation, buttons, 0, MsgDlgItalian));
        QCOMPARE(stayedOpen, result == ModalResult::None);
        if (!stayedOpen)
            QCOMPARE(answered, result);
    }

    void everyButtonTakesTheFocusByTab() {
        // The low twelve bits set, matching the twelve names expected below and the twelve Tab
        // presses.
        const MsgDlgButtons all = MsgDlgButtons::fromInt(0x0FFF);
        QStringList reached;
        onModalDialog([&reached](QWidget*) {
            // Records the focus before each Tab; twelve presses visit twelve widgets only if none
            // is skipped or visited twice.
            for (int i = 0; i < 12; ++i) {
                reached << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
        });
        Await(
            ShowMessageForm(u"Tutti i pulsanti"_s, MsgDlgKind::Information, all, 0, MsgDlgItalian));
        // Sorting both lists checks the set of buttons reached, not the Tab order.
        reached.sort();
        QStringList expected{u"Yes"_s,     u"No"_s,       u"OK"_s,     u"Cancel"_s,
                             u"Abort"_s,   u"Retry"_s,    u"Ignore"_s, u"All"_s,
                             u"NoToAll"_s, u"YesToAll"_s, u"Help"_s,   u"Close"_s};
        expected.sort();
        QCOMPARE(reached, expected);
    }

    void helpButtonKeepsTheDialogOpen() {
        QList<int> contexts;
        bool stayedOpen = false;
        onModalDialog([&](QWidget* dialog) {
            auto* form = qobject_cast<TMessageForm*>(dialog);
            QVERIFY(form);
            // The connection can only be made here, once the form exists; contexts is captured by
            // reference to survive the step.
            QObject::connect(form, &TMessageForm::helpRequested,
                             [&contexts](int context) { contexts << context; });
            QTest::mouseClick(form->findChild<QPushButton*>(u"Help"_s), Qt::LeftButton);
            // Read after the Help click; the form must not have closed.
            stayedOpen = form->isVisible();
            // The OK click is what ends the dialog and makes Await return.
            QTest::mouseClick(form->findChild<QPushButton*>(u"OK"_s), Qt::LeftButton);
        });
        const ModalResult result =
            Await(ShowMessageForm(u"Aiuto"_s, MsgDlgKind::Information,
                                  MsgDlgButton::OK | MsgDlgButton::Help, 42, MsgDlgItalian));
        QVERIFY(stayedOpen);
        // The help context passed to ShowMessageForm arrives in the signal, once.
        QCOMPARE(contexts, QList<int>{42});
        QCOMPARE(result, ModalResult::OK);
    }

    // buttons lists the expected row as "name=caption", so the Yes button is checked to read "Si".
    void notices_data() {
        QTest::addColumn<NoticeKind>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStyle::StandardPixmap>("icon");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");

        // An empty `press` closes the dialog with the close box.
        const QStringList ok{u"OK=OK"_s};
        const QStringList yesNo{u"Yes=Si"_s, u"No=No"_s};
        QTest::newRow("warning") << NoticeKind::Warning << u"Attenzione"_s
                                 << QStyle::SP_MessageBoxWarning << ok << u"OK"_s << false;
        QTest::newRow("error") << NoticeKind::Error << u"Errore"_s << QStyle::SP_MessageBoxCritical
                               << ok << u"OK"_s << false;
        QTest::newRow("information") << NoticeKind::Info << u"Informazione"_s
                                     << QStyle::SP_MessageBoxInformation << ok << u"OK"_s << false;
        QTest::newRow("question, Si") << NoticeKind::Question << u"Conferma"_s
                                      << QStyle::SP_MessageBoxQuestion << yesNo << u"Yes"_s << true;
        QTest::newRow("question, No") << NoticeKind::Question << u"Conferma"_s
                                      << QStyle::SP_MessageBoxQuestion << yesNo << u"No"_s << false;
        QTest::newRow("question, close box")
            << NoticeKind::Question << u"Conferma"_s << QStyle::SP_MessageBoxQuestion << yesNo
            << QString() << false;
    }
    void notices() {
        QFETCH(NoticeKind, kind);
        QFETCH(QString, caption);
        QFETCH(QStyle::StandardPixmap, icon);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(bool, answer);

        MessageDialogSink sink;
        // The previous sink is kept so the guard can put it back even when a check fails.
        NoticeSink* const previous = setNoticeSink(&sink);
        const auto restore = qScopeGuard([previous] { setNoticeSink(previous); });

        QString shownCaption;
        QString shownText;
        QImage shownIcon;
        QStringList shownButtons;
        bool gradients = false;
        onModalDialog([&](QWidget* dialog) {
            QVERIFY(qobject_cast<TMessageForm*>(dialog));
            const QList<QPushButton*> row = dialog->findChildren<QPushButton*>();
            // True only if the panel is a GradientPanel and every button is a GradientButton; an
            // empty row counts as all.
            gradients = dialog->findChild<GradientPanel*>(u"ThePanel"_s) &&
                        std::all_of(row.begin(), row.end(), [](QPushButton* button) {
                            return qobject_cast<GradientButton*>(button);
                        });
            shownCaption = dialog->windowTitle();
            shownText = dialog->findChild<QLabel*>(u"Message"_s)->text();
            // The image is read as pixels so it can be compared with the style's standard icon.
            shownIcon = dialog->findChild<QLabel*>(u"Image"_s)->pixmap().toImage();
            shownButtons = buttonRow(dialog);
            // An empty press stands for the close box.
            if (press.isEmpty())
                dialog->close();
            else
                QTest::mouseClick(dialog->findChild<QPushButton*>(press), Qt::LeftButton);
        });
        const QString message = u"Codice cliente\rnon valido"_s;
        bool result = false;
        switch (kind) {
        case NoticeKind::Warning:
            Await(TellWarning(message));
            break;
        case NoticeKind::Error:
            Await(TellError(message));
            break;
        case NoticeKind::Info:
            Await(TellInfo(message));
            break;
        case NoticeKind::Question:
            result = Await(AskYesNo(message));
            break;
        case NoticeKind::StockWarning:
        case NoticeKind::StockError:
            // The stock kinds never appear in notices_data; reaching them fails the test instead
            // of passing unchecked.
            QFAIL("the stock boxes have a test of their own");
        }

        QCOMPARE(shownCaption, caption);
        // The \r of the message must come out as \n.
        QCOMPARE(shownText, u"Codice cliente\nnon valido"_s);
        // The icon must be the style's own at 32 pixels.
        QCOMPARE(shownIcon, QApplication::style()->standardIcon(icon).pixmap(32).toImage());
        QCOMPARE(shownButtons, buttons);
        QVERIFY(gradients);
        QCOMPARE(result, answer);
    }

    // The launcher's boxes are the toolkit's own, warning and error told apart by caption and
    // icon.
    void stockBoxes_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        // The icon is stored as an int so it compares with int(box->icon()).
        QTest::newRow("warning") << false << u"Warning"_s << int(QMessageBox::Warning);
        QTest::newRow("error") << true << u"Error"_s << int(QMessageBox::Critical);
    }
    void stockBoxes() {
        QFETCH(bool, error);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        MessageDialogSink sink;
        NoticeSink* const previous = setNoticeSink(&sink);
        const auto restore = qScopeGuard([previous] { setNoticeSink(previous); });

        QString shownCaption;
        QString text;
        int shownIcon = -1;
        onModalDialog([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            shownCaption = box->windowTitle();
            shownIcon = int(box->icon());
            text = box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        // No Await here: the comparisons after this call expect the step to have run by the time
        // showStock returns.
        if (error)
            ShownNotices().showStock(NoticeKind::StockError, u"Impossibile avviare\rsetup.exe"_s);
        else
            ShownNotices().showStock(NoticeKind::StockWarning, u"Impossibile avviare\rsetup.exe"_s);
        QCOMPARE(shownCaption, caption);
        QCOMPARE(shownIcon, icon);
        QCOMPARE(text, u"Impossibile avviare\nsetup.exe"_s);
    }

    // The text of a failed statement offered to the user lands on the system's clipboard.
    void copyForUserFillsTheClipboard() {
        MessageDialogSink sink;
        NoticeSink* const previous = setNoticeSink(&sink);
        const auto restore = qScopeGuard([previous] { setNoticeSink(previous); });
        // The text is copied as given, quote marks and all.
        ShownNotices().copyForUser(u"SELECT ID FROM Clienti WHERE Password='***'"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 u"SELECT ID FROM Clienti WHERE Password='***'"_s);
    }

    // A notice shown while the wait window is open takes its place: the wait is over for the
    // user, and the scope that opened it closes nothing more when it ends.
    void noticeEndsTheWait() {
        MessageDialogSink sink;
        NoticeSink* const previous = setNoticeSink(&sink);
        const auto restore = qScopeGuard([previous] { setNoticeSink(previous); });

        bool waitShownWithTheNotice = true;
        {
            // The scope opens the wait window, so FAttendere must be set while it lives.
            const WaitWindowScope wait(u"Invio dell'ordine in corso"_s);
            QVERIFY(FAttendere);
            onModalDialog([&](QWidget* dialog) {
                // The notice is expected to have taken the wait window's place, so this must come
                // out false.
                waitShownWithTheNotice = FAttendere && FAttendere->isVisible();
                dialog->close();
            });
            Await(TellInfo(u"Ordine confermato"_s));
            // Already cleared before the scope ends; the scope's end must leave it cleared too, as
            // checked after the block.
            QVERIFY(!FAttendere);
        }
        QVERIFY(!waitShownWithTheNotice);
        QVERIFY(!FAttendere);
    }

    // Notices shown without waiting, one after the other, come one at a time in the order they
    // were told: the second opens once the first has been closed, and a question that follows
    // is answered in its turn.
    void noticesFollowEachOther() {
        MessageDialogSink sink;
        NoticeSink* const previous = setNoticeSink(&sink);
        const auto restore = qScopeGuard([previous] { setNoticeSink(previous); });

        QStringList seen;
        // Polls every 10 ms and answers whichever message form is modal at that moment.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&seen] {
            auto* form = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            // Between notices no message form may be modal; the tick then does nothing.
            if (!form || !form->isVisible())
                return;
            const QString text = form->findChild<QLabel*>(u"Message"_s)->text();
            // The timer can fire again before a clicked form has gone, so the same text is not
            // answered twice; two notices in a row with equal text would therefore count once.
            if (!seen.isEmpty() && seen.constLast() == text)
                return;
            seen << text;
            const QWidgetList tops = QApplication::topLevelWidgets();
            // Exactly one message form is visible at any time, which is what makes the notices
            // come one at a time.
            QCOMPARE(std::count_if(tops.begin(), tops.end(),
                                   [](QWidget* top) {
                                       return qobject_cast<TMessageForm*>(top) && top->isVisible();
                                   }),
                     1);
            // The question has a Yes button and gets Yes; the others only have OK.
            const QString press = form->findChild<QPushButton*>(u"Yes"_s) ? u"Yes"_s : u"OK"_s;
            QTest::mouseClick(form->findChild<QPushButton*>(press), Qt::LeftButton);
        });
        answer.start(10);
        // Not awaited: the error and the warning are only told, and the question that follows has
        // to wait its turn.
        ShowError(u"Primo"_s);
        ShowWarning(u"Secondo"_s);
        // Await keeps the loop running until the question is answered, by which time the tick has
        // seen all three.
        QCOMPARE(Await(AskYesNo(u"Terzo?"_s)), true);
        QCOMPARE(seen, (QStringList{u"Primo"_s, u"Secondo"_s, u"Terzo?"_s}));
    }
};

// QTEST_MAIN creates the application and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TestMessDlgs)
#include "tst_messagedialogs.moc"
