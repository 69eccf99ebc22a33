/*
 * Checks how ServerSettings::read fills the server keys from TIni settings files in a temporary
 * folder. A key is looked up in the user's file, then a system file, then the built-in Windows
 * defaults. Writes go only to the user's file. Ports that are not whole numbers from 1 to 65535
 * raise an AppError naming the file and the key. setupProblem explains settings that cannot work.
 * The helpers write each file fresh before a TIni is built on it, and the QTemporaryDir member
 * lasts the whole run, so one row's files are overwritten by the next.
 */
#include "data/DbErrors.h"
#include "data/ServerSettings.h"
#include "data/TIni.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The settings file's Server section: a port or nothing, never a silent default for a value nobody
// can read; settings that cannot work on this system are explained.
class tst_ServerSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The fixed CentralHost lets the ports slot check that the port read reaches the database
    // string as "travilo.example.lan/<port>".
    TIni settingsWith(const QString& line) {
        const QString path = m_dir.filePath(u"settings.ini"_s);
        QFile file(path);
        // Truncate keeps a longer line from an earlier row from leaving its tail in the file.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(
                (u"[Server]\r\nCentralHost=travilo.example.lan\r\n"_s + line + u"\r\n"_s).toUtf8());
        return TIni(path);
    }

    // Writes `content` to `name` in the test's folder, or removes the file for a null content;
    // the file's path.
    QString fileWith(const QString& name, const QString& content) {
        const QString path = m_dir.filePath(name);
        // The old file is removed first, so a null content really means no file for the TIni to
        // find.
        QFile::remove(path);
        if (!content.isNull()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(content.toUtf8());
        }
        // The path comes back even when no file was written, so TIni can be given a file that does
        // not exist.
        return path;
    }

private Q_SLOTS:
    // Each key of the servers comes from the user's settings file, else from the system file, else
    // from the values built in for the Windows deployment.
    void readOrder_data() {
        QTest::addColumn<QString>("user");   // null: no file
        QTest::addColumn<QString>("system"); // null: no file; "=user": the user's file itself
        QTest::addColumn<QString>("centralHost");
        QTest::addColumn<QString>("centralDatabase");
        QTest::addColumn<int>("ftpPort");
        // windowsDatabase is the CentralDatabase expected when no file sets it. In these rows,
        // 2148 is the FtpPort expected when no readable FtpPort is found in either file.
        const QString windowsDatabase = u"c:\\DbTravilo\\Travilo.fdb"_s;
        const QString system = u"[Server]\r\nCentralHost=sistema.lan\r\nFtpPort=2100\r\n"_s;
        QTest::newRow("the user's key over the system's")
            << u"[Server]\r\nCentralHost=utente.lan\r\n"_s << system << u"utente.lan"_s
            << windowsDatabase << 2100;
        QTest::newRow("the system's where the user's file lacks the key")
            << u"[Server]\r\nCentralDatabase=/srv/t.fdb\r\n"_s << system << u"sistema.lan"_s
            << u"/srv/t.fdb"_s << 2100;
        // An empty value in the user's file still hides the system's key. CentralHost comes out
        // empty instead of sistema.lan, and the empty FtpPort falls to 2148, not the system's
        // 2100.
        QTest::newRow("the user's empty value counts")
            << u"[Server]\r\nCentralHost=\r\nFtpPort=\r\n"_s << system << QString()
            << windowsDatabase << 2148;
        QTest::newRow("a key of another section of the user's file does not")
            << u"[FMain]\r\nCentralHost=utente.lan\r\n"_s << system << u"sistema.lan"_s
            << windowsDatabase << 2100;
        QTest::newRow("no user file")
            << QString() << system << u"sistema.lan"_s << windowsDatabase << 2100;
        // The system file's section and key match despite their case, and the user's unrelated
        // [FMain] section changes nothing. With FtpPort in neither file, it takes 2148.
        QTest::newRow("the system file's section and key in other case")
            << u"[FMain]\r\nIdCliente=1001\r\n"_s << u"[sErVeR]\r\ncentralhost=sistema.lan\r\n"_s
            << u"sistema.lan"_s << windowsDatabase << 2148;
        QTest::newRow("no system file")
            << u"[Server]\r\nFtpPort=21\r\n"_s << QString() << QString() << windowsDatabase << 21;
        QTest::newRow("neither file: the Windows defaults")
            << QString() << QString() << QString() << windowsDatabase << 2148;
        // With both paths the same, the system file adds nothing beyond the user's keys, so
        // FtpPort is the default.
        QTest::newRow("the user's file named as the system file")
            << u"[Server]\r\nCentralHost=utente.lan\r\n"_s << u"=user"_s << u"utente.lan"_s
            << windowsDatabase << 2148;
    }
    void readOrder() {
        QFETCH(QString, user);
        QFETCH(QString, system);
        QFETCH(QString, centralHost);
        QFETCH(QString, centralDatabase);
        QFETCH(int, ftpPort);
        const QString userPath = fileWith(u"utente.ini"_s, user);
        // The "=user" marker reuses the user's path instead of writing a separate system file.
        const QString systemPath =
            system == u"=user"_s ? userPath : fileWith(u"sistema.ini"_s, system);
        const TIni ini(userPath, systemPath);
        const ServerSettings settings = ServerSettings::read(ini);
        QCOMPARE(settings.centralHost, centralHost);
        QCOMPARE(settings.centralDatabase, centralDatabase);
        QCOMPARE(settings.ftpPort, ftpPort);
    }

    // A write goes to the user's file alone, and from then on its value is the one read.
    void writesGoToTheUsersFile() {
        const QString system = u"[Server]\r\nCentralHost=sistema.lan\r\n"_s;
        const QString systemPath = fileWith(u"sistema.ini"_s, system);
        // The user's file does not exist before the write, so the write must create it.
        TIni ini(fileWith(u"utente.ini"_s, QString()), systemPath);
        ini.WriteString(u"Server"_s, u"CentralHost"_s, u"utente.lan"_s);
        QCOMPARE(ini.ReadString(u"Server"_s, u"CentralHost"_s, QString()), u"utente.lan"_s);
        QFile file(systemPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The system file is compared with its original text, so any write that reached it fails
        // here.
        QCOMPARE(QString::fromUtf8(file.readAll()), system);
    }

    // The servers set in the system file alone are set; set in neither, the notice names both
    // files and the command that asks for them.
    void setupProblemWithASystemFile() {
        // The user's file has no [Server] section, so both hosts come from the system file alone
        // and no problem is reported.
        const QString userPath = fileWith(u"utente.ini"_s, u"[FMain]\r\nIdCliente=1\r\n"_s);
        const QString systemPath =
            fileWith(u"sistema.ini"_s, u"[Server]\r\nCentralHost=c.lan\r\nDepotHost=d.lan\r\n"_s);
        const TIni set(userPath, systemPath);
        QVERIFY(ServerSettings::read(set).setupProblem(set).isEmpty());

        // The system file now holds only a comment line, so neither file has [Server] and the
        // notice must name both paths.
        fileWith(u"sistema.ini"_s, u"; nulla ancora\r\n"_s);
        const TIni unset(userPath, systemPath);
        const QString problem = ServerSettings::read(unset).setupProblem(unset);
        QVERIFY2(problem.startsWith(u"Impostazioni del server mancanti o non valide nel file\r"_s +
                                    userPath + u"\re nel file di sistema\r"_s + systemPath +
                                    u"\rNessuno dei due file ha la sezione [Server]."_s),
                 qPrintable(problem));
        QVERIFY2(problem.contains(u"\"Impostazioni server\" (Ctrl+I)"_s), qPrintable(problem));
    }

    // A refused port names the file it was read from, the system file when the user's lacks it.
    void refusedPortNamesItsFile() {
        // The user's file has only a valid DepotPort, so CentralPort=abc is found in the system
        // file, and the error must name that file.
        const QString userPath = fileWith(u"utente.ini"_s, u"[Server]\r\nDepotPort=3050\r\n"_s);
        const QString systemPath =
            fileWith(u"sistema.ini"_s, u"[Server]\r\nCentralPort=abc\r\nDepotPort=x\r\n"_s);
        const TIni ini(userPath, systemPath);
        try {
            ServerSettings::read(ini);
            QFAIL("a port that is not a number was taken");
        } catch (const AppError& error) {
            QVERIFY2(error.message().startsWith(u"Impostazione non valida nel file "_s + systemPath +
                                                u", sezione [Server]: CentralPort=abc"_s),
                     qPrintable(error.message()));
        }
        // The same TIni is read again after the user's file changes. The error must now name the
        // user's file with CentralPort=y, because the user's key comes first.
        fileWith(u"utente.ini"_s, u"[Server]\r\nCentralPort=y\r\n"_s);
        try {
            ServerSettings::read(ini);
            QFAIL("a port that is not a number was taken");
        } catch (const AppError& error) {
            QVERIFY2(error.message().startsWith(u"Impostazione non valida nel file "_s + userPath +
                                                u", sezione [Server]: CentralPort=y"_s),
                     qPrintable(error.message()));
        }
    }

    void ports_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("port"); // 0: refused
        // A missing key and an empty value both leave CentralPort at 8948.
        QTest::newRow("missing key") << u"Altro"_s << u"1"_s << 8948;
        QTest::newRow("empty") << u"CentralPort"_s << QString() << 8948;
        QTest::newRow("a port") << u"CentralPort"_s << u"3050"_s << 3050;
        // Blanks around the digits are trimmed before the check, and the refusal message at 508
        // quotes the trimmed value.
        QTest::newRow("blanks around") << u"CentralPort"_s << u"  3050 "_s << 3050;
        QTest::newRow("highest") << u"DepotPort"_s << u"65535"_s << 65535;
        QTest::newRow("letters") << u"CentralPort"_s << u"abc"_s << 0;
        QTest::newRow("digits then letters") << u"DepotPort"_s << u"80x"_s << 0;
        QTest::newRow("decimal") << u"FtpPort"_s << u"21.5"_s << 0;
        QTest::newRow("zero") << u"FtpUpdatePort"_s << u"0"_s << 0;
        QTest::newRow("negative") << u"CentralPort"_s << u"-1"_s << 0;
        // Accepted ports run from 1 to 65535. Zero, negatives, decimals, trailing letters, 65536
        // and a value too long for 32 bits are all refused, the last rather than wrapped.
        QTest::newRow("beyond 65535") << u"CentralPort"_s << u"65536"_s << 0;
        QTest::newRow("beyond 32 bits") << u"CentralPort"_s << u"99999999999999999999"_s << 0;
    }
    void ports() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, port);
        const TIni ini = settingsWith(key + u'=' + value);
        // A zero port marks a row that must be refused: read must throw, and the message must
        // carry the key, the trimmed value and the file name.
        if (port == 0) {
            try {
                ServerSettings::read(ini);
                QFAIL("the port was taken");
            } catch (const AppError& e) {
                QVERIFY2(e.message().contains(u"[Server]: "_s + key + u'=' + value.trimmed()),
                         qPrintable(e.message()));
                QVERIFY(e.message().contains(ini.fileName()));
            }
            return;
        }
        const ServerSettings settings = ServerSettings::read(ini);
        // Rows for keys other than DepotPort check centralPort, so the "Altro" row checks its 8948
        // default.
        const int read = key == u"DepotPort"_s ? settings.depotPort : settings.centralPort;
        QCOMPARE(read, port);
        // Taking the database string up to its first colon gives host and port, e.g.
        // "travilo.example.lan/3050" for the "a port" row, showing the port read is the one used
        // to connect.
        QCOMPARE(settings.centralParams().database.section(u':', 0, 0),
                 u"travilo.example.lan/"_s + QString::number(settings.centralPort));
    }

    // Settings that cannot reach a server from this system are explained before anything
    // connects: which file, what is wrong, which keys to set, and the command that asks for them.
    void setupProblem_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reason"); // empty: usable
        QTest::newRow("no file") << QString() << u"non ha la sezione [Server]"_s;
        QTest::newRow("no Server section")
            << u"[FMain]\r\nIdCliente=1001\r\n"_s << u"non ha la sezione [Server]"_s;
        // An empty section leaves CentralDatabase at the Windows path, and the notice quotes that
        // key and value.
        QTest::newRow("empty Server section: the Windows defaults")
            << u"[Server]\r\n"_s << u"CentralDatabase=c:\\DbTravilo\\Travilo.fdb indica"_s;
        QTest::newRow("local depot on a drive")
            << u"[Server]\r\nCentralDatabase=/srv/travilo.fdb\r\nDepotDatabase=D:/q.fdb\r\n"_s
            << u"DepotDatabase=D:/q.fdb indica un file sull'unità D:"_s;
        // With hosts set, the built-in Windows database paths lie on those servers, so no problem
        // is reported.
        QTest::newRow("a drive on a server is the server's own")
            << u"[Server]\r\nCentralHost=travilo.lan\r\nDepotHost=deposito.lan\r\n"_s << QString();
        // Paths without a drive letter, one of them relative, are accepted, and the section name
        // matches in any case.
        QTest::newRow("local files") << u"[sErVeR]\r\nCentralDatabase=/srv/t.fdb\r\n"
                                        u"DepotDatabase=relative/q.fdb\r\n"_s
                                     << QString();
    }
    void setupProblem() {
        QFETCH(QString, content);
        QFETCH(QString, reason);
        // A file name of its own keeps this slot's file apart from those written by fileWith.
        const QString path = m_dir.filePath(u"setup.ini"_s);
        QFile::remove(path);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.toUtf8());
        }
        const TIni ini(path);
        const QString problem = ServerSettings::read(ini).setupProblem(ini);
        if (reason.isEmpty()) {
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            return;
        }
        QVERIFY2(problem.startsWith(u"Impostazioni del server mancanti o non valide nel file\r"_s +
                                    path + u"\r"_s),
                 qPrintable(problem));
        QVERIFY2(problem.contains(reason), qPrintable(problem));
        // Every problem text, whatever its reason, must name CentralHost, DepotDatabase and the
        // settings command.
        for (const QString& part :
             {u"CentralHost"_s, u"DepotDatabase"_s, u"\"Impostazioni server\" (Ctrl+I)"_s})
            QVERIFY2(problem.contains(part), qPrintable(part));
    }
};

QTEST_GUILESS_MAIN(tst_ServerSettings)
#include "tst_serversettings.moc"
