#include "ShopFixture.h"
#include "data/TIni.h"
#include "forms/ArticleGrid.h"
#include "forms/BaseWindow.h"
#include "forms/WaitWindow.h"
#include "shop/ArticleTableModel.h"
#include "support/ScriptedNotices.h"
#include "support/WhenStopOffered.h"
#include "update/UpdateTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

bool isWorkingLayout(const TFMain& w) {
    return PanelPassword(w)->isHidden() && !PanelToolbar(w)->isHidden() &&
           !PanelMain(w)->isHidden();
}

bool isSignInLayout(const TFMain& w) {
    return !PanelPassword(w)->isHidden() && PanelToolbar(w)->isHidden() &&
           PanelMain(w)->isHidden() && LabelCountRec(w)->isHidden() && LabelCountPag(w)->isHidden();
}

int gridRows(const TFMain& w) {
    return DbGrid(w)->model()->rowCount();
}

// Notices as ScriptedNotices records them, and what the window showed behind the first warning:
// the layout, the grid's rows, and whether the search dialog had opened and was still open.
class WarningWitness : public ScriptedNotices, public QObject {
public:
    explicit WarningWitness(const TFMain& w) : m_window(w) { qApp->installEventFilter(this); }
    ~WarningWitness() override { qApp->removeEventFilter(this); }
    WarningWitness(const WarningWitness&) = delete;
    WarningWitness& operator=(const WarningWitness&) = delete;

    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        if (kind == NoticeKind::Warning && rowsBehind < 0) {
            signInBehind = isSignInLayout(m_window);
            rowsBehind = gridRows(m_window);
            dialogBehind = QApplication::activeModalWidget() &&
                           QApplication::activeModalWidget()->objectName() == u"FSelArtGen"_s;
        }
        return ScriptedNotices::notify(kind, text);
    }
    bool signInBehind = false;
    int rowsBehind = -1;
    bool dialogOpened = false;
    bool dialogBehind = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == u"FSelArtGen"_s)
            dialogOpened = true;
        return false;
    }

private:
    const TFMain& m_window;
};

bool freeGiftShown(const TFMain& w) {
    return !DbGrid(w)->isColumnHidden(ArticleTableModel::indexOf(ArticleColumn::Omaggio));
}

} // namespace

// Signing in as a customer or as an agent, by the start timer and by the Conferma button.
class tst_SignIn : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;

    // Signs in with the Conferma button, answering the search dialog with Annulla.
    void confirm(TFMain& w, const QString& customer, const QString& agent,
                 const QString& password) {
        EditIDCliente(w)->setText(customer);
        EditIdAgente(w)->setText(agent);
        EditPassword(w)->setText(password);
        ShopFixture::cancelSearch();
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
    }

private Q_SLOTS:
    void initTestCase() { m_shop = std::make_unique<ShopFixture>(30); }
    void cleanupTestCase() { m_shop.reset(); }

    // Stored credentials that hold: the window signs in by itself and opens the search dialog.
    void timerSignsIn() {
        ScriptedNotices notices;
        bool searched = false;
        ShopFixture::cancelSearch(&searched);
        TFMain& w = m_shop->start(u"1001"_s, u"demo"_s);
        QTRY_VERIFY(searched);
        QVERIFY(OperationEnds(w));
        QTRY_VERIFY(isWorkingLayout(w));
        QCOMPARE(w.windowTitle(), u"Travilo QUELLAN SHOP - Vers. 9.01 - Bologna"_s);
        QVERIFY(!freeGiftShown(w));
        QVERIFY(notices.notices.isEmpty());
    }

    // A wrong stored password: the search still starts, says so and goes back to signing in.
    void timerWithWrongPassword() {
        ScriptedNotices notices;
        TFMain& w = m_shop->start(u"1001"_s, u"sbagliata"_s);
        QTRY_COMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
        QCOMPARE(notices.notices.at(0).text, u"Password non corretta o ID Cliente inesistente!"_s);
        QVERIFY(isSignInLayout(w));
        QTRY_COMPARE(QApplication::focusWidget(), EditIDCliente(w));
        QCOMPARE(EditPassword(w)->text(), u"sbagliata"_s);
    }

    // After the automatic sign-in the start timer looks for a newer installer: one is offered,
    // and when the user declines, the search follows.
    void timerOffersAnUpdate() {
        const QString installer =
            m_shop->ftp().rootDir() + u"/Programma/Travilo_QuellanShop_9.0102.run"_s;
        QFile file(installer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        const auto remove = qScopeGuard([&installer] { QFile::remove(installer); });
        ScriptedNotices notices;
        notices.answers = {false};
        bool searched = false;
        ShopFixture::cancelSearch(&searched);
        m_shop->start(u"1001"_s, u"demo"_s);
        QTRY_VERIFY(searched);
        QVERIFY(OperationEnds(m_shop->window()));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Question);
        QCOMPARE(notices.notices.at(0).text, UpdateTexts::UpdateQuestion(u"9.0102"_s));
        QVERIFY(m_shop->session().update().pendingInstaller().isEmpty());
    }

    // An update check that fails or that the user stops costs the start nothing: one notice in
    // Italian says so, without the FTP client's own English text, and the search follows.
    void timerUpdateCheckFails_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("notice");
        const QString failed = u"Non è stato possibile controllare se esiste una versione più "
                               u"recente del programma:\r"_s;
        QTest::newRow("folder missing")
            << u"folder missing"_s << failed + u"Cartella o file non accessibile sul server FTP"_s;
        QTest::newRow("silent, stopped")
            << u"silent"_s
            << u"Controllo degli aggiornamenti interrotto: sarà ripetuto al prossimo avvio del "
               u"programma."_s;
    }
    void timerUpdateCheckFails() {
        QFETCH(QString, server);
        QFETCH(QString, notice);
        QDir root(m_shop->ftp().rootDir());
        QTcpServer silent;
        if (server == u"silent"_s) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            m_shop->setUpdatePort(silent.serverPort());
        } else {
            QVERIFY(root.rename(u"Programma"_s, u"Altro"_s));
        }
        const auto putBack = qScopeGuard([this, &root] {
            root.rename(u"Altro"_s, u"Programma"_s);
            m_shop->setUpdatePort(0);
        });
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [] {
            if (FAttendere && FAttendere->BtnInterrompi->isVisible())
                FAttendere->BtnInterrompi->click();
        });
        stopper.start(20);
        ScriptedNotices notices;
        bool searched = false;
        ShopFixture::cancelSearch(&searched);
        TFMain& w = m_shop->start(u"1001"_s, u"demo"_s);
        QTRY_VERIFY(searched);
        QVERIFY(OperationEnds(w));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
        QVERIFY2(notices.notices.at(0).text.startsWith(notice),
                 qPrintable(notices.notices.at(0).text));
        QVERIFY(!notices.notices.at(0).text.contains(u"=========="_s));
        QVERIFY(isWorkingLayout(w));
    }

    // A password of spaces: no check, no search; the customer ID box takes the focus.
    void timerWithBlankPassword() {
        ScriptedNotices notices;
        TFMain& w = m_shop->start(u"1001"_s, u"\"  \""_s);
        QTRY_VERIFY(!TimerStart(w)->isActive());
        QTRY_COMPARE(QApplication::focusWidget(), EditIDCliente(w));
        QVERIFY(isSignInLayout(w));
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void confirmButton_data() {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("agentAfter");
        QTest::addColumn<QString>("titleEnd");
        QTest::newRow("customer") << u"1001"_s << QString() << u"demo"_s << QString() << QString()
                                  << u" - Bologna"_s;
        QTest::newRow("negative agent: the customer's password counts")
            << u"1001"_s << u"-5"_s << u"demo"_s << QString() << u"-5"_s << u" - Bologna"_s;
        QTest::newRow("agent that is no number")
            << u"1002"_s << u"abc"_s << u"demo"_s << QString() << QString() << u" - Modena"_s;
        QTest::newRow("agent for a customer the depot lacks")
            << u"99999"_s << u"501"_s << u"agente"_s << QString() << u"501"_s << u" - "_s;
        QTest::newRow("agent with a wrong password")
            << u"1001"_s << u"501"_s << u"demo"_s
            << u"Password Agente non corretta o ID inesistente!"_s << u"501"_s << QString();
        QTest::newRow("customer password with an apostrophe")
            << u"1001"_s << QString() << u"' OR ''='"_s
            << u"Password non corretta o ID Cliente inesistente!"_s << QString() << QString();
    }
    void confirmButton() {
        QFETCH(QString, customer);
        QFETCH(QString, agent);
        QFETCH(QString, password);
        QFETCH(QString, warning);
        QFETCH(QString, agentAfter);
        QFETCH(QString, titleEnd);
        ScriptedNotices notices;
        TFMain& w = m_shop->start();
        notices.notices.clear();
        confirm(w, customer, agent, password);
        QCOMPARE(EditIdAgente(w)->text(), agentAfter);
        if (warning.isEmpty()) {
            QVERIFY(notices.notices.isEmpty());
            QVERIFY(isWorkingLayout(w));
            QVERIFY(w.windowTitle().endsWith(titleEnd));
            QCOMPARE(freeGiftShown(w), agentAfter.toInt() > 0);
        } else {
            QCOMPARE(notices.notices.size(), 1);
            QCOMPARE(notices.notices.at(0).text, warning);
            QVERIFY(isSignInLayout(w));
            // Nobody is signed in: no agent's free-gift column, whatever was typed.
            QVERIFY(!freeGiftShown(w));
        }
    }

    // Signed in as a customer with a page shown, the user signs in again with a wrong password,
    // as a customer or as an agent: the search dialog, open at once while the depot checks,
    // closes, and the warning comes over the sign-in bar with nothing of the previous customer
    // behind it; the password box is treated alike.
    void wrongPasswordAfterASignIn_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("warning");
        QTest::newRow("customer") << QString() << kWrongCustomerPassword;
        QTest::newRow("agent") << u"501"_s << kWrongAgentPassword;
    }
    void wrongPasswordAfterASignIn() {
        QFETCH(QString, agent);
        QFETCH(QString, warning);
        TFMain& w = m_shop->startAndSearch(u"EditID"_s, u"5"_s);
        QVERIFY(isWorkingLayout(w));
        QVERIFY(gridRows(w) > 0);
        WarningWitness notices(w);
        EditIdAgente(w)->setText(agent);
        EditPassword(w)->setText(u"sbagliata"_s);
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{warning});
        QVERIFY(notices.dialogOpened);
        QVERIFY(!notices.dialogBehind);
        QVERIFY(notices.signInBehind);
        QCOMPARE(notices.rowsBehind, 0);
        QVERIFY(isSignInLayout(w));
        QCOMPARE(EditPassword(w)->text(), u"sbagliata"_s);
        QVERIFY(!w.windowTitle().endsWith(u" - Bologna"_s));
    }

    // Signed in as 1001, the user types another customer and a password and stops the slow
    // check: nobody is signed in (the sign-in bar, an empty grid, the caption without a city),
    // and the close stores the customer last signed in, not what was typed.
    void stoppedCheckSignsOut() {
        TFMain& w = m_shop->startAndSearch(u"EditID"_s, u"5"_s);
        QVERIFY(w.windowTitle().endsWith(u" - Bologna"_s));
        ScriptedNotices notices;
        EditIDCliente(w)->setText(u"1003"_s);
        EditPassword(w)->setText(u"sbagliata"_s);
        const WhenStopOffered stop([] { FAttendere->BtnInterrompi->click(); });
        m_shop->server().freeze(true);
        // The search dialog opens at once; the user leaves it while the check still waits.
        ShopFixture::cancelSearch();
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
        m_shop->server().freeze(false);
        QVERIFY(stop.offered);
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"Operazione interrotta dall'utente."_s});
        QVERIFY(isSignInLayout(w));
        QCOMPARE(gridRows(w), 0);
        QVERIFY(!w.windowTitle().endsWith(u" - Bologna"_s));
        m_shop->closeWindow();
        const TIni stored(SettingsIniPath);
        QCOMPARE(stored.ReadString(u"FMain"_s, u"IdCliente"_s, QString()), u"1001"_s);
        QCOMPARE(stored.ReadString(u"FMain"_s, u"Password"_s, QString()), u"demo"_s);
    }

    // The search dialog, kept from one search to the next, is the window's: it goes with it.
    void searchDialogGoesWithTheWindow() {
        m_shop->startAndSearch(u"EditID"_s, u"5"_s);
        const auto searchDialogs = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::count_if(windows.begin(), windows.end(), [](const QWidget* window) {
                return window->objectName() == u"FSelArtGen"_s;
            });
        };
        QCOMPARE(searchDialogs(), 1);
        m_shop->closeWindow();
        QCOMPARE(searchDialogs(), 0);
    }

    // Only a key that changes the text of an ID box, typed or pasted, empties the password and
    // asks to sign in again: a new ID needs its password. Keys that change nothing (Tab, an
    // arrow, Shift, Esc, or the release of the Enter that closed a message) leave both alone.
    void keyInIdBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("releaseOnly");
        QTest::addColumn<bool>("signsOut");
        const QString customer = u"EditIDCliente"_s;
        const QString agent = u"EditIdAgente"_s;
        const int none = Qt::NoModifier;
        QTest::newRow("digit") << agent << int(Qt::Key_5) << none << false << true;
        QTest::newRow("backspace") << customer << int(Qt::Key_Backspace) << none << false << true;
        QTest::newRow("paste") << customer << int(Qt::Key_V) << int(Qt::ControlModifier) << false
                               << true;
        QTest::newRow("backspace in an empty box")
            << agent << int(Qt::Key_Backspace) << none << false << false;
        QTest::newRow("tab") << customer << int(Qt::Key_Tab) << none << false << false;
        QTest::newRow("arrow") << customer << int(Qt::Key_Left) << none << false << false;
        QTest::newRow("shift") << agent << int(Qt::Key_Shift) << none << false << false;
        QTest::newRow("escape") << agent << int(Qt::Key_Escape) << none << false << false;
        QTest::newRow("release of Enter")
            << customer << int(Qt::Key_Return) << none << true << false;
        QTest::newRow("release of a digit") << customer << int(Qt::Key_5) << none << true << false;
    }
    void keyInIdBoxes() {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, releaseOnly);
        QFETCH(bool, signsOut);
        ScriptedNotices notices;
        TFMain& w = m_shop->start();
        confirm(w, u"1001"_s, QString(), u"demo"_s);
        QVERIFY(isWorkingLayout(w));
        auto* edit = w.findChild<QLineEdit*>(box);
        edit->setFocus();
        edit->end(false);
        QGuiApplication::clipboard()->setText(u"7"_s);
        const auto pressed = static_cast<Qt::Key>(key);
        const auto held = static_cast<Qt::KeyboardModifiers>(modifiers);
        if (releaseOnly)
            QTest::keyRelease(edit, pressed, held);
        else
            QTest::keyClick(edit, pressed, held);
        QCOMPARE(EditPassword(w)->text().isEmpty(), signsOut);
        QCOMPARE(isSignInLayout(w), signsOut);
    }

    // Enter presses Conferma while signing in and Ricerca once signed in.
    void enterPressesTheVisibleButton() {
        ScriptedNotices notices;
        TFMain& w = m_shop->start();
        EditIDCliente(w)->setText(u"1001"_s);
        EditPassword(w)->setText(u"demo"_s);
        const auto pressEnterIn = [&w](QWidget* box) {
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            box->setFocus();
            bool searched = false;
            ShopFixture::cancelSearch(&searched);
            QTest::keyClick(box, Qt::Key_Return);
            QTRY_VERIFY(searched);
            // The dialog opened while the credentials were checked: the check ends the operation.
            QVERIFY(OperationEnds(w));
        };
        pressEnterIn(EditPassword(w));
        QVERIFY(isWorkingLayout(w));
        // Enter in "Righe per pagina" shows the page at the new size instead (tst_pager).

        // A focused toolbar button takes its own Enter: Chiudi closes, no search opens.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        BtnChiudi(w)->setFocus();
        bool searched = false;
        ShopFixture::cancelSearch(&searched);
        QTest::keyClick(BtnChiudi(w), Qt::Key_Return);
        QTRY_VERIFY(!w.isVisible());
        QTest::qWait(100);
        QVERIFY(!searched);
    }
};

QTEST_MAIN(tst_SignIn)
#include "tst_signin.moc"
