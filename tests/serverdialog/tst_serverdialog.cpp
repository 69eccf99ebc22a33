/*
 * Tests the server settings dialog and the ServerSetup checks behind it against live services on
 * loopback. initTestCase starts a Firebird server with the kit's databases, an FTP server, a TCP
 * listener that never replies, and a port left without a listener. Before each test, init drops
 * the system file and rewrites the user file with only ports, passwords and FTP credentials. Each
 * test then opens a TIni over those files and drives either ServerSetup or the dialog.
 * ScriptedNotices records every message, and the tests check the message text and what ends up in
 * the settings files.
 */
#include "app/TFMain.h"
#include "data/TIni.h"
#include "data/Waiting.h"
#include "forms/ServerSettingsDialog.h"
#include "forms/WaitWindow.h"
#include "shop/ServerSetup.h"
#include "support/Await.h"
#include "support/DialogSteps.h"
#include "support/FirebirdServer.h"
#include "support/FtpServer.h"
#include "support/KitDatabases.h"
#include "support/MainWindowParts.h"
#include "support/ProgramConnections.h"
#include "support/ScriptedNotices.h"
#include "support/SilenceLimit.h"
#include "support/WhenOpen.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Outcome = ProbeResult::Outcome;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one
// compare equal.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Truncates before writing; if the file cannot be opened, it silently writes nothing.
void writeFile(const QString& path, const QString& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content.toUtf8());
}

// Types `typed` into the dialog's boxes.
void typeFields(const QWidget& dialog, const ServerFields& typed) {
    part<QLineEdit>(dialog, u"EditCentralHost"_s)->setText(typed.centralHost);
    part<QLineEdit>(dialog, u"EditCentralDatabase"_s)->setText(typed.centralDatabase);
    part<QLineEdit>(dialog, u"EditDepotHost"_s)->setText(typed.depotHost);
    part<QLineEdit>(dialog, u"EditDepotDatabase"_s)->setText(typed.depotDatabase);
    part<QLineEdit>(dialog, u"EditFtpHost"_s)->setText(typed.ftpHost);
    part<QLineEdit>(dialog, u"EditFtpPort"_s)->setText(typed.ftpPort);
}

// The path of a database that "host/port:path" names.
QString pathOf(const QString& connectionString) {
    return connectionString.section(u':', 1);
}

// How a notice's line of each server ends, by outcome.
QString lineEnd(Outcome outcome) {
    // These suffixes must match, word for word, the text ServerSetup appends to each server's
    // line.
    switch (outcome) {
    case Outcome::Answered:
        return u": risponde."_s;
    case Outcome::NoAnswer:
        return u": non risponde."_s;
    case Outcome::PathRefused:
        return u": il server risponde, ma non apre il database a quel percorso: controllare il "
               u"percorso."_s;
    case Outcome::Refused:
        return u": il server risponde, ma rifiuta l'accesso."_s;
    case Outcome::Stopped:
        return u": prova interrotta dall'utente."_s;
    }
    return {};
}

} // namespace

// The dialog of the servers against a real Firebird server and a real FTP service on loopback,
// a host that takes connections and never answers, and paths the server does not have.
class tst_ServerDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // initTestCase points QSettings' user-scope native settings into this folder, so the program
    // under test keeps its state away from the real one.
    QTemporaryDir m_registry;
    std::unique_ptr<FirebirdServer> m_server;
    std::unique_ptr<FtpServer> m_ftp;
    // Accepts TCP connections on loopback but never reads or replies, so a client waiting for an
    // answer times out and gets NoAnswer.
    QTcpServer m_silent;
    KitDatabases m_kit;
    // A port where nothing listens.
    quint16 m_closedPort = 0;

    // Both settings files live in the temporary folder; the system file exists only in tests that
    // write it.
    QString userPath() const { return m_dir.filePath(u"utente.Ini"_s); }
    QString systemPath() const { return m_dir.filePath(u"sistema.Ini"_s); }

    // The user's file names the ports, passwords and users, which the dialog does not edit;
    // `centralPort` replaces the server's port for the central database.
    QString portsAndPasswords(std::optional<quint16> centralPort = {},
                              const QString& depotPassword = {}) const {
        // With no arguments both database ports are the test server's, and both passwords are its
        // password. An empty `depotPassword` also means the server's password, so this helper
        // cannot write an empty one. Lines end in "\r\n", which saveWritesWhatChanged relies on
        // when it builds the expected file.
        return u"[Server]\r\nCentralPort=%1\r\nDepotPort=%2\r\nCentralPassword=%3\r\n"
               u"DepotPassword=%4\r\nFtpUser=%5\r\nFtpPassword=%6\r\n"_s.arg(
                   QString::number(centralPort.value_or(m_server->port())),
                   QString::number(m_server->port()), m_server->password(),
                   depotPassword.isEmpty() ? m_server->password() : depotPassword, m_ftp->user(),
                   m_ftp->password());
    }

    // The connections the program holds on the kit's depot database.
    int depotConnections() const {
        // firstStartOpensTheDialog uses this count to show that the program had not yet connected
        // to the depot when the dialog opened.
        return ProgramConnections(fb::ConnectionParams{
            m_kit.depot, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
    }

    // What a person types to reach the test's servers.
    ServerFields reachable() const {
        // The central and depot databases sit on the same Firebird server. The paths come from the
        // kit's connection strings with the host/port prefix stripped, and the FTP port is typed
        // as text, as a person would.
        return {m_server->host(),    pathOf(m_kit.central), m_server->host(),
                pathOf(m_kit.depot), m_ftp->host(),         QString::number(m_ftp->port())};
    }

private Q_SLOTS:
    void initTestCase() {
        // Qt's test mode sends standard locations to test folders, so the program's own files land
        // outside the user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_registry.path());
        m_server = std::make_unique<FirebirdServer>();
        m_kit = KitDatabases::createOnServer(*m_server, 0);
        m_ftp = std::make_unique<FtpServer>();
        // Its pending connections are never accepted, which is what makes it silent.
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        // A port is reserved by listening, its number is read, and it is released, so nothing
        // listens there afterwards.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        m_closedPort = closed.serverPort();
        closed.close();
    }
    void init() {
        // Each test starts from the user file alone; tests that need a system file write their
        // own.
        QFile::remove(systemPath());
        // Undoes any rewrite an earlier test made (a silent port, a wrong password, saved server
        // keys).
        writeFile(userPath(), portsAndPasswords());
    }
    // Undoes the 2-second limit set by the silent-central row, so later tests run with the
    // default.
    void cleanup() { DefaultSilenceLimit(); }

    // Prova connessione tries both databases and the FTP service and tells, server by server,
    // which answered, and below each reason in the server's own words.
    void testTellsEachServer_data() {
        // `change` names the single alteration a row makes. `outcomes` lists the expected result
        // for central, depot and FTP, in that order, which is also the order of their lines in the
        // notice.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<Outcome>>("outcomes");
        QTest::addColumn<QString>("detail"); // part of the reason given; empty: none
        QTest::newRow("all answer")
            << QString() << QList{Outcome::Answered, Outcome::Answered, Outcome::Answered}
            << QString();
        QTest::newRow("silent central host")
            << u"silent central"_s << QList{Outcome::NoAnswer, Outcome::Answered, Outcome::Answered}
            << u"Database centrale: Il server non risponde da 2 secondi"_s;
        QTest::newRow("wrong depot path")
            << u"wrong depot path"_s
            << QList{Outcome::Answered, Outcome::PathRefused, Outcome::Answered}
            << u"Database del deposito: I/O error during \"open\" operation for file"_s;
        QTest::newRow("wrong depot password")
            << u"wrong depot password"_s
            << QList{Outcome::Answered, Outcome::Refused, Outcome::Answered}
            << u"Database del deposito: Your user name and password are not defined"_s;
        QTest::newRow("nothing at the FTP port")
            << u"closed FTP port"_s
            << QList{Outcome::Answered, Outcome::Answered, Outcome::NoAnswer}
            << u"Servizio FTP: "_s;
    }
    void testTellsEachServer() {
        QFETCH(QString, change);
        QFETCH(QList<Outcome>, outcomes);
        QFETCH(QString, detail);
        ServerFields fields = reachable();
        // Ports and passwords are not in the dialog, so those rows rewrite the user file. Paths
        // and the FTP port are typed, so those rows change `fields`.
        if (change == u"silent central"_s) {
            writeFile(userPath(), portsAndPasswords(m_silent.serverPort()));
            SetSilenceLimit(2);
        } else if (change == u"wrong depot path"_s) {
            fields.depotDatabase = m_server->dataDir() + u"/nessuno.fdb"_s;
        } else if (change == u"wrong depot password"_s) {
            writeFile(userPath(), portsAndPasswords({}, u"sbagliata"_s));
        } else if (change == u"closed FTP port"_s) {
            fields.ftpPort = QString::number(m_closedPort);
        }
        // Built after the possible rewrite, so it reads the altered port or password.
        TIni settings(userPath());
        ServerSetup setup(settings, ShownNotices());
        ScriptedNotices notices;
        const bool passed = Await(setup.Test(fields));
        // No row expects Stopped, so `all` means every server Answered, and the test must pass
        // exactly then.
        const bool all = !outcomes.contains(Outcome::NoAnswer) &&
                         !outcomes.contains(Outcome::PathRefused) &&
                         !outcomes.contains(Outcome::Refused);
        QCOMPARE(passed, all);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, all ? NoticeKind::Info : NoticeKind::Warning);
        const QStringList lines = notices.notices.at(0).text.split(u'\r');
        QCOMPARE(lines.at(0), all ? u"Prova connessione: tutti i server rispondono."_s
                                  : u"Prova connessione: non tutti i server rispondono."_s);
        const QString ftpPort = fields.ftpPort;
        // The central prefix stops at the colon because its path is checked only through the
        // line's ending. In the silent row it shows the listener's port rather than the server's.
        // The depot line carries the typed path in full, and the FTP line carries the typed port.
        const QStringList servers{
            u"Database centrale (127.0.0.1/%1:"_s.arg(
                change == u"silent central"_s ? m_silent.serverPort() : m_server->port()),
            u"Database del deposito (127.0.0.1/%1:%2)"_s.arg(m_server->port())
                .arg(fields.depotDatabase),
            u"Servizio FTP (127.0.0.1:%1)"_s.arg(ftpPort)};
        for (qsizetype i = 0; i < servers.size(); ++i) {
            QVERIFY2(lines.at(2 + i).startsWith(servers.at(i)), qPrintable(lines.at(2 + i)));
            QVERIFY2(lines.at(2 + i).endsWith(lineEnd(outcomes.at(i))),
                     qPrintable(lines.at(2 + i)));
        }
        if (detail.isEmpty()) {
            QCOMPARE(lines.size(), 5);
        } else {
            QCOMPARE(lines.at(6), u"Dettagli:"_s);
            QVERIFY2(lines.at(7).startsWith(detail), qPrintable(lines.at(7)));
        }
        // Nothing is written by a test.
        QCOMPARE(readFile(userPath()).contains(u"CentralHost"_s), false);
    }

    // Input that cannot be right is told with a message of its own, before any server is tried,
    // and saves nothing; the cursor goes to the box at fault.
    void refusedInput_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("no central host")
            << u"EditCentralHost"_s << u"  "_s
            << u"Indicare l'host del database centrale: il nome o l'indirizzo del suo server."_s;
        QTest::newRow("a port with the host")
            << u"EditDepotHost"_s << u"deposito.lan:3050"_s
            << u"L'host del database del deposito \"deposito.lan:3050\" non è valido: indicare "
               u"solo il nome o l'indirizzo del server, senza porta né percorso."_s;
        QTest::newRow("a path with the host")
            << u"EditCentralHost"_s << u"srv/c:/db.fdb"_s
            << u"L'host del database centrale \"srv/c:/db.fdb\" non è valido: indicare solo il "
               u"nome o l'indirizzo del server, senza porta né percorso."_s;
        QTest::newRow("no depot database")
            << u"EditDepotDatabase"_s << QString()
            << u"Indicare il percorso del database del deposito sul suo server."_s;
        QTest::newRow("a blank in the FTP host")
            << u"EditFtpHost"_s << u"ftp lan"_s
            << u"L'host del servizio FTP \"ftp lan\" non è valido: indicare solo il nome o "
               u"l'indirizzo del server, senza porta né percorso."_s;
        QTest::newRow("no FTP port")
            << u"EditFtpPort"_s << QString()
            << u"Indicare la porta del servizio FTP: un numero da 1 a 65535."_s;
        // Both this row and the next reach the "not a number from 1 to 65535" message, one through
        // a non-digit and one through 65536, the first value past the range.
        QTest::newRow("a port that is no number")
            << u"EditFtpPort"_s << u"21x"_s
            << u"La porta del servizio FTP deve essere un numero da 1 a 65535, non \"21x\"."_s;
        QTest::newRow("a port beyond 65535")
            << u"EditFtpPort"_s << u"65536"_s
            << u"La porta del servizio FTP deve essere un numero da 1 a 65535, non \"65536\"."_s;
    }
    void refusedInput() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The file's content and the FTP session count are taken before the click, to prove
        // afterwards that nothing was saved and no server was contacted.
        const QString before = readFile(userPath());
        const int ftpSessions = m_ftp->sessions();
        TIni settings(userPath());
        TFImpostazioniServer dialog(settings);
        const ServerFields typed = reachable();
        // Every box first gets reachable values, so the single bad box is the only reason for
        // refusal.
        typeFields(dialog, typed);
        auto* edit = dialog.findChild<QLineEdit*>(box);
        QVERIFY(edit);
        edit->setText(text);
        dialog.show();
        ScriptedNotices notices;
        // Prova and Salva must refuse with the same message and the same focus.
        for (QPushButton* button :
             {part<QPushButton>(dialog, u"BtnProva"_s), part<QPushButton>(dialog, u"BtnSalva"_s)}) {
            // Focus is moved away first, so the focus check proves the dialog moved it back. No
            // row names EditCentralDatabase, so the check cannot pass by accident.
            part<QLineEdit>(dialog, u"EditCentralDatabase"_s)->setFocus();
            button->click();
            QVERIFY(OperationEnds(dialog));
            QCOMPARE(notices.notices.size(), 1);
            QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
            QCOMPARE(notices.notices.at(0).text, message);
            QCOMPARE(dialog.focusWidget(), edit);
            // A refused Salva leaves the dialog open.
            QVERIFY(dialog.isVisible());
            // Cleared so the second button's single notice is counted on its own.
            notices.notices.clear();
        }
        QCOMPARE(readFile(userPath()), before);
        QCOMPARE(m_ftp->sessions(), ftpSessions);
    }

    // Salva after a test that passed writes at once; a server that did not answer asks first,
    // and only "Sì" saves. Only the keys the user changed go into the user's file: what the
    // system file gives and was left as it is stays the system file's.
    void saveWritesWhatChanged_data() {
        // `answers` are the replies ScriptedNotices gives to questions, in order. `saved` is what
        // Save must return.
        QTest::addColumn<bool>("testedFirst");
        QTest::addColumn<bool>("depotReachable");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("saved");
        QTest::newRow("tested, then saved") << true << true << QList<bool>{} << true;
        QTest::newRow("saved untested: tried first") << false << true << QList<bool>{} << true;
        QTest::newRow("depot path refused, not saved") << false << false << QList{false} << false;
        QTest::newRow("depot path refused, saved all the same")
            << false << false << QList{true} << true;
        // A failed Test does not stand in for the question: Save asks again.
        QTest::newRow("tested, depot path refused, not saved")
            << true << false << QList{false} << false;
    }
    void saveWritesWhatChanged() {
        QFETCH(bool, testedFirst);
        QFETCH(bool, depotReachable);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, saved);
        // The system file already gives exactly the central host and path that reachable() types,
        // so Save must leave those two keys out of the user file.
        const QString system = u"[Server]\r\nCentralHost=%1\r\nCentralDatabase=%2\r\n"_s.arg(
            m_server->host(), pathOf(m_kit.central));
        writeFile(systemPath(), system);
        const QString user = portsAndPasswords();
        TIni settings(userPath(), systemPath());
        ServerSetup setup(settings, ShownNotices());
        ServerFields fields = reachable();
        if (!depotReachable)
            fields.depotDatabase = m_server->dataDir() + u"/nessuno.fdb"_s;
        ScriptedNotices notices;
        notices.answers = answers;
        // Test's own result notice is counted in `shown`, so only Save's notices are compared
        // below.
        if (testedFirst)
            QCOMPARE(Await(setup.Test(fields)), depotReachable);
        const qsizetype shown = notices.notices.size();
        QCOMPARE(Await(setup.Save(fields)), saved);
        const QStringList questions = notices.texts(NoticeKind::Question);
        // A question appears exactly when the depot path is wrong, whether or not a test ran
        // first.
        QCOMPARE(questions.size(), depotReachable ? 0 : 1);
        if (!questions.isEmpty()) {
            QVERIFY2(questions.at(0).contains(lineEnd(Outcome::PathRefused)),
                     qPrintable(questions.at(0)));
            QVERIFY(questions.at(0).endsWith(u"\r\rSalvare comunque queste impostazioni?"_s));
        }
        // Apart from the question, Save shows nothing. In the untested row it tries the servers
        // silently when all answer.
        QCOMPARE(notices.notices.size(), shown + questions.size());
        // Saving never writes the system file.
        QCOMPARE(readFile(systemPath()), system);
        if (!saved) {
            QCOMPARE(readFile(userPath()), user);
            return;
        }
        // Expected file: the ports-and-passwords text with its final "\r\n" removed, then the four
        // keys that differ from the system file, in this order, inside the same [Server] section.
        QCOMPARE(readFile(userPath()),
                 user.chopped(2) + u"\r\nDepotHost=%1\r\nDepotDatabase=%2\r\nFtpHost=%3\r\n"
                                   u"FtpPort=%4\r\n"_s.arg(m_server->host(), fields.depotDatabase,
                                                           m_ftp->host(),
                                                           QString::number(m_ftp->port())));
        // A new ServerSetup over the same settings, merging the system and user files, must read
        // back exactly the typed fields.
        QCOMPARE(ServerSetup(settings, ShownNotices()).Current(), fields);
    }

    // A stop of the wait ends the test: the server waited for is told as stopped, the ones after
    // it as not tried.
    void stopEndsTheTest() {
        // The central port points at the silent listener, so the first try waits long enough for
        // the stop button to be pressed.
        writeFile(userPath(), portsAndPasswords(m_silent.serverPort()));
        TIni settings(userPath());
        ScriptedNotices notices;
        bool offered = false;
        // Polls every 20 ms for the wait window's stop button and clicks it only once; `offered`
        // proves the button was ever visible.
        QTimer press;
        connect(&press, &QTimer::timeout, [&offered] {
            if (!offered && FAttendere && FAttendere->BtnInterrompi->isVisible()) {
                offered = true;
                FAttendere->BtnInterrompi->click();
            }
        });
        press.start(20);
        WaitStopOffer offer;
        const QList<ServerSetup::Answer> answers =
            Await(ServerSetup::TryServers(settings, reachable(), &offer));
        QVERIFY(offered);
        // One answer per server. The stopped one has a result marked Stopped, and the two after it
        // have no result at all.
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers.at(0).result->outcome, Outcome::Stopped);
        QVERIFY(!answers.at(1).result);
        QVERIFY(!answers.at(2).result);
        const QStringList lines = ServerSetup::AnswersText(answers).split(u'\r');
        QVERIFY2(lines.at(2).endsWith(lineEnd(Outcome::Stopped)), qPrintable(lines.at(2)));
        QVERIFY2(lines.at(3).endsWith(u": non provato."_s), qPrintable(lines.at(3)));
        QVERIFY2(lines.at(4).endsWith(u": non provato."_s), qPrintable(lines.at(4)));
    }

    // The window: it opens on the settings as the program reads them, the test works while the
    // window keeps working, and Salva closes it once saved.
    void dialogWindow() {
        // The system file names only the central host, so the other boxes must show the program's
        // defaults.
        writeFile(systemPath(), u"[Server]\r\nCentralHost=sistema.lan\r\n"_s);
        TIni settings(userPath(), systemPath());
        TFImpostazioniServer dialog(settings);
        QCOMPARE(dialog.windowTitle(), u"Impostazioni server"_s);
        QCOMPARE(part<QLineEdit>(dialog, u"EditCentralHost"_s)->text(), u"sistema.lan"_s);
        QCOMPARE(part<QLineEdit>(dialog, u"EditCentralDatabase"_s)->text(),
                 u"c:\\DbTravilo\\Travilo.fdb"_s);
        QCOMPARE(part<QLineEdit>(dialog, u"EditFtpHost"_s)->text(), QString());
        QCOMPARE(part<QLineEdit>(dialog, u"EditFtpPort"_s)->text(), u"2148"_s);
        QCOMPARE(part<QPushButton>(dialog, u"BtnProva"_s)->text(), u"Prova connessione"_s);
        QCOMPARE(part<QPushButton>(dialog, u"BtnSalva"_s)->text(), u"Salva"_s);

        const ServerFields typed = reachable();
        typeFields(dialog, typed);
        dialog.show();
        ScriptedNotices notices;
        // A passing test shows one Info notice and leaves the dialog open.
        part<QPushButton>(dialog, u"BtnProva"_s)->click();
        QVERIFY(OperationEnds(dialog));
        QCOMPARE(notices.texts(NoticeKind::Info).size(), 1);
        QVERIFY(dialog.isVisible());
        // Salva right after a passing test shows no further notice, accepts the dialog and hides
        // it.
        part<QPushButton>(dialog, u"BtnSalva"_s)->click();
        QVERIFY(OperationEnds(dialog));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // The typed host differs from the system file's "sistema.lan", so it must have been
        // written to the user file.
        QCOMPARE(TIni(userPath()).ReadString(u"Server"_s, u"CentralHost"_s, QString()),
                 m_server->host());
    }

    // A first start without servers opens the dialog before anything connects; saved, the start
    // goes on with the servers saved. Later Ctrl+I opens it again from the main window.
    void firstStartOpensTheDialog() {
        // The program's own settings file beside the executable names a customer but no servers,
        // which makes this a first start.
        const QString settingsPath = QCoreApplication::applicationDirPath() + u'/' +
                                     QCoreApplication::applicationName() + u".Ini"_s;
        writeFile(settingsPath, u"[FMain]\r\nIdCliente=1001\r\n"_s);
        const auto removeSettings = qScopeGuard([&settingsPath] { QFile::remove(settingsPath); });
        // The ports and passwords come as an administrator would ship them, in the system file
        // that the first window of a run finds.
        writeFile(systemPath(), portsAndPasswords());
        // The environment variable points the program at the test's system file, and SettingsIni
        // is reset so it reads that file again. The guard below undoes both.
        qputenv("QUELLAN_SYSTEM_SETTINGS", systemPath().toLocal8Bit());
        SettingsIni.reset();
        const auto unset = qScopeGuard([] {
            qputenv("QUELLAN_SYSTEM_SETTINGS", QByteArray());
            SettingsIni.reset();
        });

        ScriptedNotices notices;
        std::optional<int> depotConnectionsWhenOpened;
        ShopSession session(TFMain::ProgramPlaces());
        const ServerFields typed = reachable();
        std::optional<WhenOpen<TFImpostazioniServer>> answer;
        answer.emplace(u"FImpostazioniServer"_s, [&](TFImpostazioniServer& dialog) {
            // Counted when the dialog appears; it must be 0 to show the dialog opened before any
            // connection.
            depotConnectionsWhenOpened = depotConnections();
            typeFields(dialog, typed);
            part<QPushButton>(dialog, u"BtnSalva"_s)->click();
        });
        TFMain window(session);
        window.show();
        // The start ends either by arming its timer or by showing a notice. The timer is then
        // stopped so the start goes no further.
        QTRY_VERIFY_WITH_TIMEOUT(TimerStart(window)->isActive() || !notices.notices.isEmpty(),
                                 30'000);
        TimerStart(window)->stop();
        QCOMPARE(answer->opened, 1);
        answer.reset();
        QCOMPARE(depotConnectionsWhenOpened, std::optional<int>(0));
        QCOMPARE(depotConnections(), 1);
        QCOMPARE(notices.notices.size(), 1);
        // The only notice is the login prompt, which shows the start went on past the servers.
        QCOMPARE(notices.notices.at(0).text, u"Inserire IdCliente e Password forniti da QUELLAN"_s);
        // The typed path was saved into the program's settings file, not into the system file.
        QCOMPARE(TIni(settingsPath).ReadString(u"Server"_s, u"DepotDatabase"_s, QString()),
                 typed.depotDatabase);

        // Ctrl+I opens it again, at once on the servers saved; left, nothing changes.
        WhenOpen<TFImpostazioniServer> leave(
            u"FImpostazioniServer"_s, [](TFImpostazioniServer& dialog) {
                // The dialog opens on the servers saved during the first start.
                QCOMPARE(part<QLineEdit>(dialog, u"EditDepotHost"_s)->text(), u"127.0.0.1"_s);
                part<QPushButton>(dialog, u"BtnAnnulla"_s)->click();
            });
        auto* button = window.findChild<QAbstractButton*>(u"BtnImpostazioniServer"_s);
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->toolTip(), u"Impostazioni server (Ctrl+I)"_s);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier);
        QTRY_COMPARE(leave.opened, 1);
        // Waits until the cancelled dialog is gone. Afterwards, no new notice and no extra depot
        // connection must appear.
        QTRY_VERIFY(!OpenWindow<TFImpostazioniServer>(u"FImpostazioniServer"_s));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(depotConnections(), 1);
        window.close();
    }
};

QTEST_MAIN(tst_ServerDialog)
#include "tst_serverdialog.moc"
