#include "support/FtpServer.h"
#include "support/KitDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// A private X server on a display number of its own choosing, for the program's real windows.
struct XServer {
    XServer() {
        m_process.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                    u"-nolisten"_s, u"tcp"_s});
        if (m_process.waitForStarted() &&
            QTest::qWaitFor([this] { return m_process.canReadLine(); }, 20'000))
            display = u":"_s + QString::fromLatin1(m_process.readLine()).trimmed();
    }
    ~XServer() {
        m_process.kill();
        m_process.waitForFinished();
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts `program` on this display, with the window placements kept in `dir`.
    void startOn(QProcess& process, const QString& program, const QTemporaryDir& dir) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"DISPLAY"_s, display);
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program);
    }

    // The names of the windows on the screen, as the window system keeps them.
    QString windowNames() const {
        return run(u"xwininfo"_s, {u"-display"_s, display, u"-root"_s, u"-tree"_s});
    }

    // Gives the shown window named `name` the keyboard and presses Return in it, as a user would;
    // false when no such window is shown.
    bool pressReturnIn(const QString& name) const {
        const QString id = run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s,
                                              u"^"_s + name + u"$"_s})
                               .section(u'\n', 0, 0);
        if (id.isEmpty())
            return false;
        run(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, id});
        run(u"xdotool"_s, {u"key"_s, u"--window"_s, id, u"Return"_s});
        return true;
    }

    QString display;

private:
    QString run(const QString& command, const QStringList& arguments) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, display);
        tool.setProcessEnvironment(environment);
        tool.start(command, arguments);
        tool.waitForFinished();
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    QProcess m_process;
};

} // namespace

// The program itself, started as a user starts it, on the kit's databases and without a display.
class tst_Program : public QObject {
    Q_OBJECT

    // A copy of the program in `dir`/app with the kit's embedded databases and a settings file
    // whose section FMain holds `fmain` and whose section Server ends with `moreServer`; its path,
    // empty when it could not be made.
    static QString install(const QTemporaryDir& dir, const QString& fmain,
                           const QString& moreServer = {}) {
        const KitDatabases kit = KitDatabases::createEmbedded(dir.path(), 20);
        const QString appDir = dir.filePath(u"app"_s);
        const QString program = appDir + u"/Travilo_QuellanShop"_s;
        QFile ini(appDir + u"/Travilo_QuellanShop.Ini"_s);
        if (!QDir().mkpath(appDir) ||
            !QFile::copy(QStringLiteral(QUELLAN_BIN_DIR) + u"/Travilo_QuellanShop"_s, program) ||
            !ini.open(QIODevice::WriteOnly))
            return {};
        ini.write((u"[FMain]\r\n"_s + fmain + u"\r\n\r\n[Server]\r\nCentralDatabase="_s +
                   kit.central + u"\r\nDepotDatabase="_s + kit.depot + u"\r\n"_s + moreServer +
                   u"\r\n"_s)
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

        XServer x;
        QVERIFY2(!x.display.isEmpty(), "Xvfb does not start");
        QProcess process;
        x.startOn(process, program, dir);
        QVERIFY(process.waitForStarted());

        QString names;
        QTRY_VERIFY_WITH_TIMEOUT((names = x.windowNames()).contains(u"\"Informazione\""_s), 30'000);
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

    // The whole self-update on Linux: a newer installer made by scripts/package waits on the FTP
    // service; the program, started from a copy of the build, offers it, the user accepts, and
    // when the program is closed the installer puts the new version into the program's folder
    // and leaves its settings file as it was.
    void updatesItselfAtExit() {
        QTemporaryDir dir;
        FtpServer ftp;
        const QDir ftpRoot(ftp.rootDir());
        QVERIFY(ftpRoot.mkpath(u"Programma"_s));
        const QString fmain = u"IdCliente=1001\r\nPassword=demo\r\nAltezzaRiga=9"_s;
        const QString program =
            install(dir, fmain,
                    u"FtpHost="_s + ftp.host() + u"\r\nFtpPort="_s + QString::number(ftp.port()) +
                        u"\r\nFtpUpdatePort="_s + QString::number(ftp.port()) + u"\r\nFtpUser="_s +
                        ftp.user() + u"\r\nFtpPassword="_s + ftp.password());
        QVERIFY(!program.isEmpty());

        // The new version: the program and a file of its own that tells it apart.
        const QString payload = dir.filePath(u"payload"_s);
        QVERIFY(QDir().mkpath(payload));
        QVERIFY(QFile::copy(QStringLiteral(QUELLAN_BIN_DIR) + u"/Travilo_QuellanShop"_s,
                            payload + u"/Travilo_QuellanShop"_s));
        QFile marker(payload + u"/VERSIONE_9.0102"_s);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QProcess package;
        package.setProcessChannelMode(QProcess::ForwardedChannels);
        package.start(QStringLiteral(QUELLAN_SOURCE_DIR "/scripts/package"),
                      {u"--version"_s, u"9.0102"_s, u"--program-dir"_s, payload,
                       ftpRoot.filePath(u"Programma"_s)});
        QVERIFY(package.waitForFinished(60'000));
        QCOMPARE(package.exitCode(), 0);

        XServer x;
        QVERIFY2(!x.display.isEmpty(), "Xvfb does not start");
        QProcess process;
        x.startOn(process, program, dir);
        QVERIFY(process.waitForStarted());

        // Yes, the default button of the question.
        QTRY_VERIFY_WITH_TIMEOUT(x.windowNames().contains(u"\"Conferma\""_s), 30'000);
        // A key that came before the question could take it is pressed again.
        QTRY_VERIFY_WITH_TIMEOUT(!x.pressReturnIn(u"Conferma"_s), 60'000);
        // Downloaded: the search dialog follows.
        QTRY_VERIFY_WITH_TIMEOUT(x.windowNames().contains(u"\"Ricerca rapida di Articoli\""_s),
                                 60'000);
        QVERIFY(QFile::exists(dir.filePath(u"app/Update/Travilo_QuellanShop_9.0102.run"_s)));

        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"app/VERSIONE_9.0102"_s)), 30'000);
        QFile ini(dir.filePath(u"app/Travilo_QuellanShop.Ini"_s));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString settings = QString::fromUtf8(ini.readAll());
        QVERIFY2(settings.contains(u"AltezzaRiga=9"_s), qPrintable(settings));
        QVERIFY(settings.contains(u"FtpUpdatePort="_s + QString::number(ftp.port())));
    }
};

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
