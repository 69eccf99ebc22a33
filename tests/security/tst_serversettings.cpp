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

    TIni settingsWith(const QString& line) {
        const QString path = m_dir.filePath(u"settings.ini"_s);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(
                (u"[Server]\r\nCentralHost=travilo.example.lan\r\n"_s + line + u"\r\n"_s).toUtf8());
        return TIni(path);
    }

private Q_SLOTS:
    void ports_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("port"); // 0: refused
        QTest::newRow("missing key") << u"Altro"_s << u"1"_s << 8948;
        QTest::newRow("empty") << u"CentralPort"_s << QString() << 8948;
        QTest::newRow("a port") << u"CentralPort"_s << u"3050"_s << 3050;
        QTest::newRow("blanks around") << u"CentralPort"_s << u"  3050 "_s << 3050;
        QTest::newRow("highest") << u"DepotPort"_s << u"65535"_s << 65535;
        QTest::newRow("letters") << u"CentralPort"_s << u"abc"_s << 0;
        QTest::newRow("digits then letters") << u"DepotPort"_s << u"80x"_s << 0;
        QTest::newRow("decimal") << u"FtpPort"_s << u"21.5"_s << 0;
        QTest::newRow("zero") << u"FtpUpdatePort"_s << u"0"_s << 0;
        QTest::newRow("negative") << u"CentralPort"_s << u"-1"_s << 0;
        QTest::newRow("beyond 65535") << u"CentralPort"_s << u"65536"_s << 0;
        QTest::newRow("beyond 32 bits") << u"CentralPort"_s << u"99999999999999999999"_s << 0;
    }
    void ports() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, port);
        const TIni ini = settingsWith(key + u'=' + value);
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
        const int read = key == u"DepotPort"_s ? settings.depotPort : settings.centralPort;
        QCOMPARE(read, port);
        QCOMPARE(settings.centralParams().database.section(u':', 0, 0),
                 u"travilo.example.lan/"_s + QString::number(settings.centralPort));
    }

    // Settings that cannot reach a server from this system are explained before anything
    // connects: which file, what is wrong, which keys to set and where they are described.
    void setupProblem_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reason"); // empty: usable
        QTest::newRow("no file") << QString() << u"non ha la sezione [Server]"_s;
        QTest::newRow("no Server section")
            << u"[FMain]\r\nIdCliente=1001\r\n"_s << u"non ha la sezione [Server]"_s;
        QTest::newRow("empty Server section: the Windows defaults")
            << u"[Server]\r\n"_s << u"CentralDatabase=c:\\DbTravilo\\Travilo.fdb indica"_s;
        QTest::newRow("local depot on a drive")
            << u"[Server]\r\nCentralDatabase=/srv/travilo.fdb\r\nDepotDatabase=D:/q.fdb\r\n"_s
            << u"DepotDatabase=D:/q.fdb indica un file sull'unità D:"_s;
        QTest::newRow("a drive on a server is the server's own")
            << u"[Server]\r\nCentralHost=travilo.lan\r\nDepotHost=deposito.lan\r\n"_s << QString();
        QTest::newRow("local files") << u"[sErVeR]\r\nCentralDatabase=/srv/t.fdb\r\n"
                                        u"DepotDatabase=relative/q.fdb\r\n"_s
                                     << QString();
    }
    void setupProblem() {
        QFETCH(QString, content);
        QFETCH(QString, reason);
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
        for (const QString& part : {u"CentralHost"_s, u"DepotDatabase"_s, u"README.md"_s})
            QVERIFY2(problem.contains(part), qPrintable(part));
    }
};

QTEST_GUILESS_MAIN(tst_ServerSettings)
#include "tst_serversettings.moc"
