#include "support/KitDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// The program itself, started as a user starts it, on the kit's databases and without a display.
class tst_Program : public QObject {
    Q_OBJECT

    // A copy of the program in `dir`/app with the kit's embedded databases and a settings file
    // whose section FMain holds `fmain`; its path, empty when it could not be made.
    static QString install(const QTemporaryDir& dir, const QString& fmain) {
        const KitDatabases kit = KitDatabases::createEmbedded(dir.path(), 20);
        const QString appDir = dir.filePath(u"app"_s);
        const QString program = appDir + u"/Travilo_QuellanShop"_s;
        QFile ini(appDir + u"/Travilo_QuellanShop.Ini"_s);
        if (!QDir().mkpath(appDir) ||
            !QFile::copy(QStringLiteral(QUELLAN_BIN_DIR) + u"/Travilo_QuellanShop"_s, program) ||
            !ini.open(QIODevice::WriteOnly))
            return {};
        ini.write((u"[FMain]\r\n"_s + fmain + u"\r\n\r\n[Server]\r\nCentralDatabase="_s +
                   kit.central + u"\r\nDepotDatabase="_s + kit.depot + u"\r\n"_s)
                      .toUtf8());
        return program;
    }

private Q_SLOTS:
    // It starts, signs in with the stored credentials and, asked by the system to end, closes
    // the way a user closes it: the settings are written and the exit status is 0.
    void startsAndCloses() {
        QTemporaryDir dir;
        const QString appDir = dir.filePath(u"app"_s);
        const QString program = install(dir, u"IdCliente=1001\r\nPassword=demo"_s);
        QVERIFY(!program.isEmpty());
        QFile ini(appDir + u"/Travilo_QuellanShop.Ini"_s);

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

    // On a real X server: every window's title, as the window system holds it, is exactly the
    // program's caption; and a request to end, while the credentials notice waits for an answer,
    // still closes the program the ordinary way and stores the settings.
    void captionsAndEndWhileANoticeIsOpen() {
        QTemporaryDir dir;
        const QString program = install(dir, u"AltezzaRiga=7"_s);
        QVERIFY(!program.isEmpty());
        QFile ini(dir.filePath(u"app/Travilo_QuellanShop.Ini"_s));

        // A private X server on a display number of its own choosing.
        QProcess xserver;
        xserver.setProcessChannelMode(QProcess::SeparateChannels);
        xserver.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                                 u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
        QVERIFY2(xserver.waitForStarted(), "Xvfb does not start");
        const auto stopX = qScopeGuard([&xserver] {
            xserver.kill();
            xserver.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), 20'000);
        const QString display = u":"_s + QString::fromLatin1(xserver.readLine()).trimmed();

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"DISPLAY"_s, display);
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program);
        QVERIFY(process.waitForStarted());

        // The names of the windows on the screen, as the window system keeps them.
        const auto windowNames = [&display] {
            QProcess list;
            list.start(u"xwininfo"_s, {u"-display"_s, display, u"-root"_s, u"-tree"_s});
            list.waitForFinished();
            return QString::fromUtf8(list.readAllStandardOutput());
        };
        QString names;
        QTRY_VERIFY_WITH_TIMEOUT((names = windowNames()).contains(u"\"Informazione\""_s), 30'000);
        QVERIFY2(names.contains(u"\"Travilo QUELLAN SHOP - 9.01\""_s), qPrintable(names));
        QVERIFY2(!names.contains(u"9.01 \u2014"_s) && !names.contains(u"9.01 - Travilo"_s),
                 qPrintable(names));

        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString settings = QString::fromUtf8(ini.readAll());
        QVERIFY2(settings.contains(u"AltezzaRiga=7"_s), qPrintable(settings));
        QVERIFY(settings.contains(u"RighePerPagina=10"_s));
    }
};

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
