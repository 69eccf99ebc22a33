#include "app/TFMain.h"
#include "data/DepotDatabase.h"
#include "data/ProgramValues.h"
#include "data/TIni.h"
#include "data/Waiting.h"
#include "forms/ArticleGrid.h"
#include "forms/ServerSettingsDialog.h"
#include "forms/UserActions.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/KitDatabases.h"
#include "support/MainWindowParts.h"
#include "support/ProgramConnections.h"
#include "support/ScriptedNotices.h"
#include "support/WhenOpen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kCredentialsNotice = u"Inserire IdCliente e Password forniti da QUELLAN"_s;

// The settings file the program reads beside its executable.
QString settingsPath() {
    return QCoreApplication::applicationDirPath() + u'/' + QCoreApplication::applicationName() +
           u".Ini"_s;
}

} // namespace

// The main window's start-up and close against the kit's databases on the embedded engine.
class tst_MainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_registry;
    QTemporaryDir m_data;
    KitDatabases m_kit;

    void writeSettings(const QString& fmain, const QString& depot) {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((fmain + u"\r\n[Server]\r\nCentralDatabase="_s + m_kit.central +
                    u"\r\nDepotDatabase="_s + depot + u"\r\n"_s)
                       .toUtf8());
    }

    // Shows a fresh main window as the program does, on a session of its own. Signing in and
    // searching, which its start timer begins, are left to the sign-in tests: here the timer is
    // stopped once it is set.
    std::unique_ptr<TFMain> start() {
        m_session = std::make_unique<ShopSession>(TFMain::ProgramPlaces());
        auto window = std::make_unique<TFMain>(*m_session);
        bool started = false;
        QObject::connect(window.get(), &TFMain::Started, [&started] { started = true; });
        window->show();
        // The start-up runs as the window's first operation, once the window is on the screen.
        if (!QTest::qWaitFor([&] { return started && !UserActionRunning(*window); }, 60'000))
            qFatal("the main window's start-up did not end");
        m_timerWasSet = TimerStart(*window)->isActive();
        TimerStart(*window)->stop();
        return window;
    }
    bool m_timerWasSet = false;
    // The session of the window start() showed last; it outlives that window.
    std::unique_ptr<ShopSession> m_session;

    // The connections the program holds on the kit's central and depot database.
    int centralConnections() const { return ProgramConnections(kitDatabase(m_kit.central)); }
    int depotConnections() const { return ProgramConnections(kitDatabase(m_kit.depot)); }
    static fb::ConnectionParams kitDatabase(const QString& path) {
        return {path, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3};
    }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_registry.path());
        m_kit = KitDatabases::createEmbedded(m_data.path(), 20);
    }

    void cleanup() { QFile::remove(settingsPath()); }

    // A port that is no number stops the start-up with a message that names the key and the
    // value, before anything connects.
    void unreadablePort() {
        writeSettings(QString(), m_kit.depot + u"\r\nDepotPort=80x"_s);
        ScriptedNotices notices;
        auto window = start();
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Error);
        QVERIFY2(notices.notices.at(0).text.contains(u"[Server]: DepotPort=80x"_s),
                 qPrintable(notices.notices.at(0).text));
        QVERIFY(!m_timerWasSet);
        QCOMPARE(depotConnections(), 0);
    }

    void startWithoutSettings() {
        writeSettings(QString(), m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        QCOMPARE(window->windowTitle(), u"Travilo QUELLAN SHOP - 9.01"_s);
        QCOMPARE(TrackBar(*window)->value(), 5);
        QCOMPARE(EditRighePerPagina(*window)->value(), 10);
        QVERIFY(EditIDCliente(*window)->text().isEmpty());
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Info);
        QCOMPARE(notices.notices.at(0).text, kCredentialsNotice);
        QVERIFY(PanelPassword(*window)->isVisible());
        QVERIFY(!PanelToolbar(*window)->isVisible());
        QVERIFY(!PanelMain(*window)->isVisible());
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + u"/Update"_s));
        QVERIFY(m_timerWasSet);
    }

    void startWithSettings() {
        writeSettings(u"[FMain]\r\nAltezzaRiga=12\r\nRighePerPagina=25\r\nIdCliente=1001\r\n"
                      u"Password=demo"_s,
                      m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        QCOMPARE(TrackBar(*window)->value(), 12);
        QCOMPARE(DbGrid(*window)->dataRowHeight(), 120);
        QCOMPARE(EditRighePerPagina(*window)->value(), 25);
        QCOMPARE(EditIDCliente(*window)->text(), u"1001"_s);
        QCOMPARE(EditPassword(*window)->text(), u"demo"_s);
        QVERIFY(notices.notices.isEmpty());
        QVERIFY(m_timerWasSet);
    }

    // A password of spaces counts as no password.
    void blankPasswordGivesTheNotice() {
        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=\"   \""_s, m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).text, kCredentialsNotice);
    }

    // Brands come trimmed, upper-cased and once each, sorted as people read them: an accented
    // letter among the plain ones.
    void brandList() {
        {
            DepotDatabase depot;
            depot.setParams({m_kit.depot, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
            Await(
                depot.executeAsync(u"INSERT INTO Articoli(ID, Marca) VALUES (990001, 'ÉLITE')"_s));
            Await(
                depot.executeAsync(u"INSERT INTO Articoli(ID, Marca) VALUES (990002, 'EXTRA')"_s));
            Await(depot.commitAsync());
            depot.close();
        }
        writeSettings(QString(), m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        const QStringList& brands = m_session->brands();
        QVERIFY(brands.indexOf(u"ÉLITE"_s) >= 0);
        QVERIFY(brands.indexOf(u"ÉLITE"_s) < brands.indexOf(u"EXTRA"_s));
        QVERIFY(brands.indexOf(u"EXTRA"_s) < brands.indexOf(u"FILA"_s));
        QCOMPARE(brands.count(u"ABC"_s), 1);
        QCOMPARE(brands.count(u"FILA"_s), 1);
        QVERIFY(brands.contains(u"L'ORO"_s));
        QVERIFY(brands.contains(u"BIC"_s));
        for (const QString& brand : std::as_const(brands))
            QCOMPARE(brand, brand.trimmed().toUpper());
        QVERIFY(brands.indexOf(u"ABC"_s) < brands.indexOf(u"BIC"_s));
    }

    // Without the depot the window still opens and shows the stored settings, so that closing
    // it keeps them, but starts nothing: after the failure it offers the dialog of the servers,
    // which is left here.
    void depotUnreachable() {
        writeSettings(u"[FMain]\r\nAltezzaRiga=12\r\nIdCliente=1001\r\nPassword=demo"_s,
                      m_data.filePath(u"nessuno.fdb"_s));
        ScriptedNotices notices;
        qsizetype noticesBefore = -1;
        const WhenOpen<TFImpostazioniServer> leave(
            u"FImpostazioniServer"_s, [&](TFImpostazioniServer& dialog) {
                noticesBefore = notices.notices.size();
                dialog.findChild<QPushButton*>(u"BtnAnnulla"_s)->click();
            });
        auto window = start();
        QVERIFY(window->isVisible());
        QCOMPARE(leave.opened, 1);
        QCOMPARE(noticesBefore, 1);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Error);
        QVERIFY(notices.notices.at(0).text.startsWith(u"Errore rilevato durante la query SQL:\r"
                                                      u"SELECT DISTINCT Marca FROM Articoli"_s));
        QCOMPARE(TrackBar(*window)->value(), 12);
        QCOMPARE(DbGrid(*window)->dataRowHeight(), 120);
        QCOMPARE(EditIDCliente(*window)->text(), u"1001"_s);
        QCOMPARE(EditPassword(*window)->text(), u"demo"_s);
        QVERIFY(!m_timerWasSet);

        window->close();
        const TIni settings(settingsPath());
        QCOMPARE(settings.ReadString(u"FMain"_s, u"IdCliente"_s, QString()), u"1001"_s);
        QCOMPARE(settings.ReadString(u"FMain"_s, u"Password"_s, QString()), u"demo"_s);
    }

    // A first start on a machine whose settings file says nothing of the servers opens the
    // dialog of the servers before any statement; left, the notice says what to edit, the stored
    // credentials stay, and once the file is put right the next press of Conferma reaches the
    // depot without a restart.
    void startWithoutServerSettings() {
        {
            QFile file(settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[FMain]\r\nIdCliente=1001\r\nPassword=sbagliata\r\n");
        }
        ScriptedNotices notices;
        std::optional<int> depotConnectionsWhenOpened;
        qsizetype noticesBefore = -1;
        const WhenOpen<TFImpostazioniServer> leave(
            u"FImpostazioniServer"_s, [&](TFImpostazioniServer& dialog) {
                depotConnectionsWhenOpened = depotConnections();
                noticesBefore = notices.notices.size();
                dialog.findChild<QPushButton*>(u"BtnAnnulla"_s)->click();
            });
        auto window = start();
        QCOMPARE(leave.opened, 1);
        QCOMPARE(depotConnectionsWhenOpened, std::optional<int>(0));
        QCOMPARE(noticesBefore, 0);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
        QVERIFY2(notices.notices.at(0).text.startsWith(
                     u"Impostazioni del server mancanti o non valide nel file\r"_s +
                     settingsPath() + u"\rIl file non ha la sezione [Server]."_s),
                 qPrintable(notices.notices.at(0).text));
        QVERIFY(!m_timerWasSet);
        QCOMPARE(depotConnections(), 0);
        QCOMPARE(EditIDCliente(*window)->text(), u"1001"_s);

        auto* conferma = window->findChild<QAbstractButton*>(u"BtnConferma"_s);
        QVERIFY(conferma);
        conferma->click();
        QVERIFY(OperationEnds(*window));
        QCOMPARE(notices.notices.size(), 2);
        QCOMPARE(notices.notices.at(1).text, notices.notices.at(0).text);
        QCOMPARE(depotConnections(), 0);
        // The dialog opens at the start and by its command, not at every Conferma.
        QCOMPARE(leave.opened, 1);

        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=sbagliata"_s, m_kit.depot);
        conferma->click();
        QVERIFY(OperationEnds(*window));
        QCOMPARE(depotConnections(), 1);
        QVERIFY(m_session->brands().contains(u"BIC"_s));
        // The wrong password is told as usual, no longer the settings.
        QCOMPARE(notices.notices.size(), 3);
        QVERIFY(!notices.notices.at(2).text.startsWith(u"Impostazioni del server"_s));
    }

    // Closing stores the settings, and of the credentials those last signed in: an ID and a
    // password typed and never checked are not stored, nor is an agent's password; a refused
    // sign-in leaves none stored.
    void closeWritesSettings_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("storedPassword");
        QTest::newRow("customer signed in")
            << QString() << u"demo2"_s << true << u"1002"_s << u"demo2"_s;
        QTest::newRow("agent signed in")
            << u"501"_s << u"agente"_s << true << u"1002"_s << u"demo"_s;
        QTest::newRow("typed, not checked")
            << QString() << u"nuova"_s << false << u"1001"_s << u"demo"_s;
        QTest::newRow("refused") << QString() << u"nuova"_s << true << QString() << QString();
    }
    void closeWritesSettings() {
        QFETCH(QString, agent);
        QFETCH(QString, password);
        QFETCH(bool, confirmed);
        QFETCH(QString, storedId);
        QFETCH(QString, storedPassword);
        DepotDatabase depot;
        depot.setParams({m_kit.depot, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        Await(depot.executeAsync(u"UPDATE Clienti SET Password='demo2' WHERE ID=1002"_s));
        Await(depot.commitAsync());
        const auto restore = qScopeGuard([&depot] {
            Await(depot.executeAsync(u"UPDATE Clienti SET Password='demo' WHERE ID=1002"_s));
            Await(depot.commitAsync());
            depot.close();
        });
        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=demo"_s, m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        TrackBar(*window)->setValue(7);
        EditRighePerPagina(*window)->setValue(40);
        EditIDCliente(*window)->setText(u"1002"_s);
        EditIdAgente(*window)->setText(agent);
        EditPassword(*window)->setText(password);
        if (confirmed) {
            // The search dialog that follows a sign-in is cancelled.
            QTimer cancel;
            QObject::connect(&cancel, &QTimer::timeout, [] {
                if (QWidget* dialog = QApplication::activeModalWidget())
                    dialog->close();
            });
            cancel.start(20);
            window->findChild<QAbstractButton*>(u"BtnConferma"_s)->click();
            QVERIFY(OperationEnds(*window));
        }
        window->close();
        const TIni ini(settingsPath());
        QCOMPARE(ini.ReadInteger(u"FMain"_s, u"AltezzaRiga"_s, 0), 7);
        QCOMPARE(ini.ReadInteger(u"FMain"_s, u"RighePerPagina"_s, 0), 40);
        QCOMPARE(ini.ReadString(u"FMain"_s, u"IdCliente"_s, QString()), storedId);
        QCOMPARE(ini.ReadString(u"FMain"_s, u"Password"_s, QString()), storedPassword);
        QVERIFY(ini.SectionExists(u"Server"_s));
        // The goodbyes go on the connections' own threads; the notes and pictures reader, which a
        // sign-in connects on a thread of its own, counts until its statement is prepared.
        QTRY_COMPARE(ProgramConnections(depot), 0);
        QTRY_COMPARE(centralConnections(), 0);
    }

    // What the user does with the identity boxes decides what the close stores: a sign-out (an ID
    // changed, which empties the password) or a password emptied clears what was stored, before
    // or after a sign-in; only a sign-in that succeeds stores anew.
    void closeAfterTheBoxesChanged_data() {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QString>("idKeys");
        QTest::addColumn<bool>("emptyPassword");
        QTest::addColumn<QString>("passwordKeys");
        QTest::addColumn<bool>("signInAgain");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("storedPassword");
        QTest::newRow("ID changed after a sign-in")
            << true << u"2"_s << false << QString() << false << QString() << QString();
        QTest::newRow("ID changed before any sign-in")
            << false << u"2"_s << false << QString() << false << QString() << QString();
        QTest::newRow("password emptied after a sign-in")
            << true << QString() << true << QString() << false << u"1001"_s << QString();
        QTest::newRow("password emptied before any sign-in")
            << false << QString() << true << QString() << false << u"1001"_s << QString();
        QTest::newRow("another password typed, not checked")
            << true << QString() << true << u"altra"_s << false << u"1001"_s << u"demo"_s;
        QTest::newRow("signed in again as another customer")
            << true << u"\b2"_s << false << u"demo"_s << true << u"1002"_s << u"demo"_s;
    }
    void closeAfterTheBoxesChanged() {
        QFETCH(bool, signIn);
        QFETCH(QString, idKeys);
        QFETCH(bool, emptyPassword);
        QFETCH(QString, passwordKeys);
        QFETCH(bool, signInAgain);
        QFETCH(QString, storedId);
        QFETCH(QString, storedPassword);
        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=demo"_s, m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        const auto confirm = [&window] {
            // The search dialog that follows a sign-in is cancelled.
            QTimer cancel;
            QObject::connect(&cancel, &QTimer::timeout, [] {
                if (QWidget* dialog = QApplication::activeModalWidget())
                    dialog->close();
            });
            cancel.start(20);
            window->findChild<QAbstractButton*>(u"BtnConferma"_s)->click();
            return OperationEnds(*window);
        };
        if (signIn) {
            QVERIFY(confirm());
            QVERIFY(PanelMain(*window)->isVisible());
        }
        // The user's keys: a change of an ID box brings the sign-in bar back.
        for (const QChar key : idKeys) {
            if (key == u'\b')
                QTest::keyClick(EditIDCliente(*window), Qt::Key_Backspace);
            else
                QTest::keyClicks(EditIDCliente(*window), QString(key));
        }
        if (emptyPassword) {
            EditPassword(*window)->setFocus();
            QTest::keyClick(EditPassword(*window), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(EditPassword(*window), Qt::Key_Backspace);
            QCOMPARE(EditPassword(*window)->text(), QString());
        }
        QTest::keyClicks(EditPassword(*window), passwordKeys);
        if (signInAgain)
            QVERIFY(confirm());
        window->close();
        QVERIFY(notices.texts(NoticeKind::Error).isEmpty());
        const TIni ini(settingsPath());
        QCOMPARE(ini.ReadString(u"FMain"_s, u"IdCliente"_s, u"-"_s), storedId);
        QCOMPARE(ini.ReadString(u"FMain"_s, u"Password"_s, u"-"_s), storedPassword);
    }

    // What an administrator writes into the settings file while the program runs stays when it
    // closes, byte for byte: the program writes only its own keys, each into the file as it is
    // then, and never the Server section.
    void closeKeepsWhatOthersWrote() {
        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=demo"_s, m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        TrackBar(*window)->setValue(7);

        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const qsizetype server = before.indexOf("[Server]");
        QVERIFY(server > 0);
        const QByteArray serverSection =
            before.mid(server) + "; porta cambiata dall'amministratore\nDepotPort=3051\n";
        const QByteArray edited = "; impostazioni della postazione\n" + before.left(server) +
                                  "AltraChiave=valore\r\n" + serverSection;
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edited);
        file.close();

        window->close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        QVERIFY2(after.startsWith("; impostazioni della postazione\n[FMain]\r\n"), after);
        QVERIFY2(after.endsWith(serverSection), after);
        QVERIFY2(after.contains("AltraChiave=valore\r\n"), after);
        const TIni ini(settingsPath());
        QCOMPARE(ini.ReadInteger(u"FMain"_s, u"AltezzaRiga"_s, 0), 7);
        QCOMPARE(ini.ReadString(u"FMain"_s, u"Password"_s, QString()), u"demo"_s);
        QCOMPARE(ini.ReadString(u"Server"_s, u"DepotPort"_s, QString()), u"3051"_s);
    }

    // A start-up error closed with Enter: the release of that Enter lands in the customer's box
    // and changes nothing there, so the stored password stays at the close.
    void startupErrorKeepsThePassword() {
        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=demo"_s,
                      m_kit.depot + u"\r\nDepotPort=80x"_s);
        ScriptedNotices notices;
        auto window = start();
        QCOMPARE(notices.texts(NoticeKind::Error).size(), 1);
        EditIDCliente(*window)->setFocus();
        QTest::keyRelease(EditIDCliente(*window), Qt::Key_Return);
        QCOMPARE(EditPassword(*window)->text(), u"demo"_s);
        window->close();
        QCOMPARE(TIni(settingsPath()).ReadString(u"FMain"_s, u"Password"_s, QString()), u"demo"_s);
    }

    // A notes column stored wider than 700 pixels comes back at 300; 700 stays.
    void notesColumnWidth_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("701") << 701 << 300;
        QTest::newRow("700") << 700 << 700;
    }
    void notesColumnWidth() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        writeSettings(QString(), m_kit.depot);
        FormRegistry()->setValue(u"FMain/DbGridDBTableViewNOTE/Width"_s, stored);
        ScriptedNotices notices;
        auto window = start();
        QCOMPARE(DbGrid(*window)->columnWidth(ArticleTableModel::indexOf(ArticleColumn::Note)),
                 shown);
    }

    // Widths the user gave the grid's columns are there again at the next start, on the window
    // as the program makes it (on a session that outlives it).
    void columnWidthsKept() {
        writeSettings(QString(), m_kit.depot);
        ScriptedNotices notices;
        const int description = ArticleTableModel::indexOf(ArticleColumn::Descrizione);
        const int brand = ArticleTableModel::indexOf(ArticleColumn::Marca);
        int designBrand = 0;
        {
            auto window = start();
            designBrand = DbGrid(*window)->columnWidth(brand);
            DbGrid(*window)->setColumnWidth(description, 345);
            window->close();
        }
        auto window = start();
        QCOMPARE(DbGrid(*window)->columnWidth(description), 345);
        QCOMPARE(DbGrid(*window)->columnWidth(brand), designBrand);
    }

    // The keys of the toolbar and of the bar under it wait for the sign-in, as their buttons do:
    // before it they neither sign in nor list, move the focus or show the cart. The servers' key
    // works from the start.
    void keysBeforeTheSignIn_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Ctrl+P") << int(Qt::Key_P) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Ctrl+D") << int(Qt::Key_D) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Ctrl+K") << int(Qt::Key_K) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Alt+P") << int(Qt::Key_P) << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::newRow("Alt+A") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::AltModifier);
    }
    void keysBeforeTheSignIn() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=demo"_s, m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        EditPassword(*window)->setFocus();
        const bool cartShown = mainWindowPart<QAbstractButton>(*window, "BtnCarrello")->isChecked();

        QTest::keyClick(EditPassword(*window), static_cast<Qt::Key>(key), modifiers);
        QCoreApplication::processEvents();
        QVERIFY(notices.notices.isEmpty());
        QVERIFY(!m_session->account().signedIn());
        QVERIFY(PanelPassword(*window)->isVisible());
        QVERIFY(!PanelMain(*window)->isVisible());
        QCOMPARE(window->focusWidget(), EditPassword(*window));
        QCOMPARE(mainWindowPart<QAbstractButton>(*window, "BtnCarrello")->isChecked(), cartShown);

        const WhenOpen<TFImpostazioniServer> leave(
            u"FImpostazioniServer"_s, [](TFImpostazioniServer& dialog) {
                dialog.findChild<QPushButton*>(u"BtnAnnulla"_s)->click();
            });
        QTest::keyClick(EditPassword(*window), Qt::Key_I, Qt::ControlModifier);
        QTRY_COMPARE(leave.opened, 1);
        QTRY_VERIFY(!OpenWindow<TFImpostazioniServer>(u"FImpostazioniServer"_s));
    }

    // Plain Esc leaves the main window open; Shift+Esc closes it and stores the settings.
    void escapeKeys() {
        writeSettings(u"[FMain]\r\nIdCliente=1001\r\nPassword=demo"_s, m_kit.depot);
        ScriptedNotices notices;
        auto window = start();
        QTest::keyClick(EditIDCliente(*window), Qt::Key_Escape);
        QVERIFY(window->isVisible());
        TrackBar(*window)->setValue(3);
        QTest::keyClick(EditIDCliente(*window), Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(!window->isVisible());
        QCOMPARE(TIni(settingsPath()).ReadInteger(u"FMain"_s, u"AltezzaRiga"_s, 0), 3);
    }

    // The window manager's close button while the start waits for a depot that takes the
    // connection and never answers: the wait ends at once, the window closes with the stored
    // settings kept, and nothing is shown after it has gone. Last: the program is closing from
    // here on.
    void closeWhileTheStartWaits() {
        QTcpServer silentDepot;
        QVERIFY(silentDepot.listen(QHostAddress::LocalHost));
        writeSettings(u"[FMain]\r\nAltezzaRiga=7\r\nIdCliente=1001\r\nPassword=demo"_s,
                      u"127.0.0.1/%1:/nessuno.fdb"_s.arg(silentDepot.serverPort()));
        ScriptedNotices notices;
        std::unique_ptr<TFMain> window;
        bool closed = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (closed || !window || !silentDepot.hasPendingConnections())
                return;
            closed = true;
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);
            QApplication::instance()->notify(window.get(), &close);
        });
        closer.start(20);
        m_session = std::make_unique<ShopSession>(TFMain::ProgramPlaces());
        window = std::make_unique<TFMain>(*m_session);
        window->show();
        QTRY_VERIFY(closed);
        // The close ends every wait of the program, and the start with them.
        QTRY_VERIFY(!window->isVisible() && !UserActionRunning(*window));
        QVERIFY(Waiting::Closing());
        QVERIFY(notices.notices.isEmpty());
        QVERIFY(!TimerStart(*window)->isActive());
        const TIni settings(settingsPath());
        QCOMPARE(settings.ReadInteger(u"FMain"_s, u"AltezzaRiga"_s, 0), 7);
        QCOMPARE(settings.ReadString(u"FMain"_s, u"Password"_s, QString()), u"demo"_s);
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
