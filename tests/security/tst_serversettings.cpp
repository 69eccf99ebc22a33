#include "data/DbErrors.h"
#include "data/ServerSettings.h"
#include "data/TIni.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The ports of the settings file's Server section: a port or nothing, never a silent default for
// a value nobody can read.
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
};

QTEST_GUILESS_MAIN(tst_ServerSettings)
#include "tst_serversettings.moc"
