#include "support/KitDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// The program itself, started as a user starts it, on the kit's databases and without a display.
class tst_Program : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // It starts, signs in with the stored credentials and, asked by the system to end, closes
    // the way a user closes it: the settings are written and the exit status is 0.
    void startsAndCloses() {
        QTemporaryDir dir;
        const KitDatabases kit = KitDatabases::createEmbedded(dir.path(), 20);
        const QString appDir = dir.filePath(u"app"_s);
        QVERIFY(QDir().mkpath(appDir));
        const QString program = appDir + u"/Travilo_QuellanShop"_s;
        QVERIFY(QFile::copy(QStringLiteral(QUELLAN_BIN_DIR) + u"/Travilo_QuellanShop"_s, program));

        QFile ini(appDir + u"/Travilo_QuellanShop.Ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write((u"[FMain]\r\nIdCliente=1001\r\nPassword=demo\r\n\r\n[Server]\r\n"
                   u"CentralDatabase="_s +
                   kit.central + u"\r\nDepotDatabase="_s + kit.depot + u"\r\n"_s)
                      .toUtf8());
        ini.close();

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program);
        QVERIFY(process.waitForStarted());

        // The window creates its download folder while it is shown, before it loads the brands.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(appDir + u"/Update"_s).exists(), 30'000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString settings = QString::fromUtf8(ini.readAll());
        QVERIFY2(settings.contains(u"AltezzaRiga=5"_s), qPrintable(settings));
        QVERIFY(settings.contains(u"RighePerPagina=10"_s));
    }
};

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
