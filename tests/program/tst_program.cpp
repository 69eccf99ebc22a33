#include "support/FirebirdServer.h"
#include "support/FtpServer.h"
#include "support/KitDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The environment of the program under test: its window placements kept in `dir`, and its
// embedded engine's lock and shared-memory files there too, apart from those of every other
// process on the machine that opens databases with the embedded engine.
QProcessEnvironment programEnvironment(const QTemporaryDir& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    QDir().mkpath(dir.filePath(u"firebird-lock"_s));
    environment.insert(u"FIREBIRD_LOCK"_s, dir.filePath(u"firebird-lock"_s));
    return environment;
}

// A private X server on a display number of its own choosing, for the program's real windows. Its
// screen is black where no window has painted. It never resets: by default an X server starts
// over each time its last client leaves, and a client that connects meanwhile (the program, just
// after one of the test's tools has looked at the screen) is refused.
struct XServer {
    XServer() {
        m_process.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                    u"-br"_s, u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
        if (m_process.waitForStarted() &&
            QTest::qWaitFor([this] { return m_process.canReadLine(); }, 20'000))
            display = u":"_s + QString::fromLatin1(m_process.readLine()).trimmed();
        // The program connects only once: the server must answer a client first, which on a busy
        // machine may come a moment after it has named its display.
        if (!display.isEmpty() && !QTest::qWaitFor(
                                      [this] {
                                          return run(u"xwininfo"_s,
                                                     {u"-display"_s, display, u"-root"_s})
                                              .contains(u"Window id"_s);
                                      },
                                      20'000))
            display.clear();
    }
    ~XServer() {
        m_windowManager.kill();
        m_windowManager.waitForFinished();
        // Asked to end, the server removes its lock file and socket, which the next one would
        // otherwise find on the display number it picks.
        m_process.terminate();
        if (!m_process.waitForFinished(5'000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts `program` on this display, with the window placements kept in `dir`.
    void startOn(QProcess& process, const QString& program, const QTemporaryDir& dir) const {
        QProcessEnvironment environment = programEnvironment(dir);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"DISPLAY"_s, display);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program);
    }

    // The names of the windows on the screen, as the window system keeps them.
    QString windowNames() const {
        return run(u"xwininfo"_s, {u"-display"_s, display, u"-root"_s, u"-tree"_s});
    }

    // The id of the shown window named `name`; empty when there is none.
    QString shownWindow(const QString& name) const {
        return run(u"xdotool"_s,
                   {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + name + u"$"_s})
            .section(u'\n', 0, 0);
    }

    // The window that has the keyboard, as the window system holds it.
    QString focusedWindow() const { return run(u"xdotool"_s, {u"getwindowfocus"_s}).trimmed(); }

    // Answers the window named `name` with Return, as a user would: waits up to `timeout` ms for
    // it to be shown, gives it the keyboard, presses Return and waits for it to go. The program
    // reads the window system's events in order, so a key goes to the window that had the
    // keyboard when the key was sent, however long the program is busy before it reads it. A
    // press is repeated only when the window lost the keyboard while it stayed (another of the
    // program's windows took it, and the press may have gone there), never because the program
    // is slow to answer: a press repeated then would reach the window that comes next. False,
    // with what the screen showed in `failure`, when the window never came or never went.
    bool answerWithReturn(const QString& name, int timeout, QString& failure) const {
        QString id;
        if (!QTest::qWaitFor([&] { return !(id = shownWindow(name)).isEmpty(); }, timeout)) {
            failure = u"no window \""_s + name + u"\" came:\n"_s + windowNames();
            return false;
        }
        for (int press = 0; press < 5; ++press) {
            run(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, id});
            if (shownWindow(name) != id)
                return true;
            // The key goes to the window that has the keyboard, as a real key does. Named with
            // --window, xdotool would press it for real but release it as a message to that window
            // once the window had gone: the server would hold Return down and repeat it into
            // every window that came next.
            run(u"xdotool"_s, {u"key"_s, u"Return"_s});
            bool lostKeyboard = false;
            if (!QTest::qWaitFor(
                    [&] {
                        if (shownWindow(name) != id)
                            return true;
                        lostKeyboard = focusedWindow() != id;
                        return lostKeyboard;
                    },
                    120'000))
                break;
            if (!lostKeyboard)
                return true;
        }
        failure = u"the window \""_s + name + u"\" did not take Return:\n"_s + windowNames();
        return false;
    }

    // A window manager frames the windows and maps them only once it has: a new window is then
    // exposed later than on the bare server, as on a desktop.
    // False, with what the manager said, when it would not start.
    bool startWindowManager(QString& failure) {
        // Always in the same locale, whatever the shell that runs the tests: in a UTF-8 locale
        // twm needs its X fonts (package xfonts-75dpi), without any it falls back to the server's
        // own, and a test that passes in one shell only proves nothing. A manager that ended
        // before it managed the screen (a busy machine) is started again.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_windowManager.start(u"twm"_s, {u"-display"_s, display});
            if (m_windowManager.waitForStarted() &&
                QTest::qWaitFor(
                    [this] {
                        return windowNames().contains(u"\"TWM Icon Manager\""_s) ||
                               m_windowManager.state() == QProcess::NotRunning;
                    },
                    20'000) &&
                m_windowManager.state() == QProcess::Running)
                return true;
            m_windowManager.kill();
            m_windowManager.waitForFinished();
        }
        // Its last words: the warnings about font sets it can do without come first.
        failure = QString::fromLocal8Bit(m_windowManager.readAll())
                      .split(u'\n', Qt::SkipEmptyParts)
                      .mid(-5)
                      .join(u'\n') +
                  u'\n' + windowNames();
        return false;
    }

    // The share of black pixels in what the screen shows of the window named `name`, read back
    // from the X server; nothing when there is no such window or the screen cannot be read.
    std::optional<double> blackShare(const QString& name) const {
        QString id;
        const QString quoted = u'"' + name + u'"';
        for (const QString& line : windowNames().split(u'\n')) {
            if (line.contains(quoted))
                id = line.trimmed().section(u' ', 0, 0);
        }
        if (id.isEmpty())
            return std::nullopt;
        QRect area;
        const QString info = run(u"xwininfo"_s, {u"-display"_s, display, u"-id"_s, id});
        for (const QString& line : info.split(u'\n')) {
            const int value = line.section(u':', 1).trimmed().toInt();
            if (line.contains(u"Absolute upper-left X:"_s))
                area.moveLeft(value);
            else if (line.contains(u"Absolute upper-left Y:"_s))
                area.moveTop(value);
            else if (line.trimmed().startsWith(u"Width:"_s))
                area.setWidth(value);
            else if (line.trimmed().startsWith(u"Height:"_s))
                area.setHeight(value);
        }
        return blackShareOf(
            runForBytes(u"import"_s, {u"-window"_s, u"root"_s, u"-depth"_s, u"8"_s, u"ppm:-"_s}),
            area);
    }

    QString display;

private:
    QString run(const QString& command, const QStringList& arguments) const {
        return QString::fromUtf8(runForBytes(command, arguments));
    }
    QByteArray runForBytes(const QString& command, const QStringList& arguments) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, display);
        tool.setProcessEnvironment(environment);
        tool.start(command, arguments);
        tool.waitForFinished();
        return tool.readAllStandardOutput();
    }

    // The part `area` of a picture of the whole screen in binary PPM: "P6", the width, the
    // height and the largest value 255, each followed by one blank, then three bytes a pixel.
    static std::optional<double> blackShareOf(const QByteArray& ppm, const QRect& area) {
        const QList<QByteArray> header = ppm.left(64).simplified().split(' ');
        if (header.size() < 4 || header.at(0) != "P6" || header.at(3) != "255")
            return std::nullopt;
        const QRect screen(0, 0, header.at(1).toInt(), header.at(2).toInt());
        qsizetype start = 0;
        for (int blanks = 0; blanks < 4 && start < ppm.size(); ++start) {
            if (QChar::isSpace(uchar(ppm.at(start))) && start > 0 &&
                !QChar::isSpace(uchar(ppm.at(start - 1))))
                ++blanks;
        }
        const qsizetype bytesPerLine = qsizetype(screen.width()) * 3;
        if (area.isEmpty() || !screen.contains(area) ||
            ppm.size() < start + qsizetype(screen.height()) * bytesPerLine)
            return std::nullopt;
        qint64 black = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const char* row = ppm.constData() + start + qsizetype(y) * bytesPerLine;
            for (int x = area.left(); x <= area.right(); ++x) {
                const char* pixel = row + x * 3;
                if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0)
                    ++black;
            }
        }
        return double(black) / (double(area.width()) * double(area.height()));
    }

    QProcess m_process;
    QProcess m_windowManager;
};

// What the program was doing: the stack of each of its threads, for a failure that found it
// waiting where it should have gone on.
QString stacksOf(const QProcess& process) {
    if (process.state() != QProcess::Running)
        return u"the program had ended (exit code "_s + QString::number(process.exitCode()) +
               u")"_s;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(u"gdb"_s, {u"--batch"_s, u"--nx"_s, u"-p"_s, QString::number(process.processId()),
                         u"-ex"_s, u"thread apply all bt"_s});
    gdb.waitForFinished(60'000);
    return u"the program's threads:\n"_s + QString::fromLocal8Bit(gdb.readAll());
}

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
        QProcessEnvironment environment = programEnvironment(dir);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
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

    // Asked to end while its server is frozen (SIGSTOP) during the start's wait, the program ends
    // all the same, with its settings written: the calls it leaves behind do not hold it. The
    // bound is one only a hang would miss; bench_close gives the times.
    void endsWhileTheServerIsFrozen() {
        FirebirdServer server;
        const KitDatabases kit = KitDatabases::createOnServer(server, 20);
        QTemporaryDir dir;
        const QString appDir = dir.filePath(u"app"_s);
        const QString program = appDir + u"/Travilo_QuellanShop"_s;
        QFile ini(appDir + u"/Travilo_QuellanShop.Ini"_s);
        QVERIFY(QDir().mkpath(appDir));
        QVERIFY(QFile::copy(QStringLiteral(QUELLAN_BIN_DIR) + u"/Travilo_QuellanShop"_s, program));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The connection strings name the server: "host/port:path".
        ini.write((u"[FMain]\r\nIdCliente=1001\r\nPassword=demo\r\nAltezzaRiga=8\r\n\r\n"
                   u"[Server]\r\nCentralDatabase="_s +
                   kit.central + u"\r\nCentralPassword="_s + server.password() +
                   u"\r\nDepotDatabase="_s + kit.depot + u"\r\nDepotPassword="_s +
                   server.password() + u"\r\n"_s)
                      .toUtf8());
        ini.close();

        QProcess process;
        QProcessEnvironment environment = programEnvironment(dir);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program);
        QVERIFY(process.waitForStarted());
        const auto thaw = qScopeGuard([&] {
            server.freeze(false);
            process.kill();
            process.waitForFinished(30'000);
        });
        // The window creates its download folder while it is shown, before its first statement.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(appDir + u"/Update"_s).exists(), 30'000);
        server.freeze(true);
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY2(process.waitForFinished(20'000), qPrintable(stacksOf(process)));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(ini.readAll()).contains(u"AltezzaRiga=8"_s));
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
        QTRY_VERIFY2_WITH_TIMEOUT((names = x.windowNames()).contains(u"\"Informazione\""_s),
                                  qPrintable(names), 30'000);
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

    // Asked by the system to end during each kind of wait, the program closes the ordinary way
    // once the wait has ended as the closing ends it: the settings are written and the exit
    // status is 0, which the sanitizer build turns into 1 when the program leaves a coroutine
    // suspended (its frame is a leak) or touches a window or session that has gone.
    void endsDuringEachWait_data() {
        QTest::addColumn<bool>("serversSet");
        QTest::addColumn<bool>("silentDepot");
        QTest::addColumn<QString>("shownWindow");
        QTest::addColumn<int>("thenMs");
        const QString waitWindow = u"Travilo QUELLAN SHOP"_s;
        // The start reads the brands from a depot that accepted the connection and never
        // answers: the end comes as the call begins, within the first second of the wait window
        // (its paint under way), and once the window offers the stop.
        QTest::newRow("server call, at once") << true << true << QString() << 0;
        QTest::newRow("server call, wait window") << true << true << waitWindow << 0;
        QTest::newRow("server call, stop offered") << true << true << waitWindow << 2000;
        // Without stored credentials the start ends with a notice that waits for the user.
        QTest::newRow("notice") << true << false << u"Informazione"_s << 0;
        // Without servers set the start waits in the dialog of the servers.
        QTest::newRow("dialog") << false << false << u"Impostazioni server"_s << 0;
    }

    void endsDuringEachWait() {
        QFETCH(bool, serversSet);
        QFETCH(bool, silentDepot);
        QFETCH(QString, shownWindow);
        QFETCH(int, thenMs);
        const QString fmain = u"AltezzaRiga=7"_s;
        QTcpServer depot;
        QVERIFY(depot.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        const QString program = install(dir, fmain,
                                        silentDepot ? u"DepotHost=127.0.0.1\r\nDepotPort="_s +
                                                          QString::number(depot.serverPort())
                                                    : QString());
        QVERIFY(!program.isEmpty());
        QFile ini(dir.filePath(u"app/Travilo_QuellanShop.Ini"_s));
        if (!serversSet) {
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write((u"[FMain]\r\n"_s + fmain + u"\r\n"_s).toUtf8());
            ini.close();
        }

        XServer x;
        QVERIFY2(!x.display.isEmpty(), "Xvfb does not start");
        QProcess process;
        x.startOn(process, program, dir);
        QVERIFY(process.waitForStarted());
        const auto end = qScopeGuard([&] {
            process.kill();
            process.waitForFinished(30'000);
        });

        std::unique_ptr<QTcpSocket> connection;
        if (silentDepot) {
            QTRY_VERIFY_WITH_TIMEOUT(depot.hasPendingConnections(), 30'000);
            connection.reset(depot.nextPendingConnection());
        }
        if (!shownWindow.isEmpty()) {
            QString names;
            QTRY_VERIFY2_WITH_TIMEOUT((names = x.windowNames()).contains(u'"' + shownWindow + u'"'),
                                      qPrintable(names), 30'000);
        }
        QTest::qWait(thenMs);

        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY2(process.waitForFinished(30'000), qPrintable(stacksOf(process)));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(ini.readAll()).contains(u"AltezzaRiga=7"_s));
    }

    // On a real X server the window is on the screen, painted, before its first statement ends:
    // here the depot accepts the connection for the brand list and never answers, and while the
    // program waits for it the screen shows the window drawn, not black. Asked to end then, it
    // closes the ordinary way, with its settings written.
    void paintedBeforeTheFirstStatement() {
        QTcpServer silentDepot;
        QVERIFY(silentDepot.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        const QString program = install(dir, u"AltezzaRiga=7"_s,
                                        u"DepotHost=127.0.0.1\r\nDepotPort="_s +
                                            QString::number(silentDepot.serverPort()));
        QVERIFY(!program.isEmpty());

        XServer x;
        QVERIFY2(!x.display.isEmpty(), "Xvfb does not start");
        QString failure;
        QVERIFY2(x.startWindowManager(failure), qPrintable(failure));
        QProcess process;
        x.startOn(process, program, dir);
        QVERIFY(process.waitForStarted());
        const auto end = qScopeGuard([&] {
            process.kill();
            process.waitForFinished(30'000);
        });

        QTRY_VERIFY_WITH_TIMEOUT(silentDepot.hasPendingConnections(), 30'000);
        std::unique_ptr<QTcpSocket> connection(silentDepot.nextPendingConnection());
        // The program waits for the depot for 15 seconds before it gives up.
        for (const QString& window :
             {u"Travilo QUELLAN SHOP - 9.01"_s, u"Travilo QUELLAN SHOP"_s}) {
            std::optional<double> black;
            QTRY_VERIFY2_WITH_TIMEOUT((black = x.blackShare(window)).value_or(1.0) < 0.2,
                                      qPrintable(window + u": "_s +
                                                 QString::number(black.value_or(1.0)) +
                                                 x.windowNames()),
                                      10'000);
        }

        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QFile ini(dir.filePath(u"app/Travilo_QuellanShop.Ini"_s));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(ini.readAll()).contains(u"AltezzaRiga=7"_s));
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

        // The new version: the program built as 9.0102 and a file of its own that tells it apart,
        // signed with a key of the test's own.
        const QString payload = dir.filePath(u"payload"_s);
        QVERIFY(QDir().mkpath(payload));
        QVERIFY(
            QFile::copy(QStringLiteral(QUELLAN_NEXT_PROGRAM), payload + u"/Travilo_QuellanShop"_s));
        QFile marker(payload + u"/VERSIONE_9.0102"_s);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        const QString key = dir.filePath(u"update-key.pem"_s);
        QProcess keygen;
        keygen.start(u"openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, key});
        QVERIFY(keygen.waitForFinished(60'000));
        QCOMPARE(keygen.exitCode(), 0);
        QProcess package;
        package.setProcessChannelMode(QProcess::MergedChannels);
        package.start(QStringLiteral(QUELLAN_SOURCE_DIR "/scripts/package"),
                      {u"--version"_s, u"9.0102"_s, u"--program-dir"_s, payload, u"--sign"_s, key,
                       ftpRoot.filePath(u"Programma"_s)});
        // Packing the program takes a while on a machine under load.
        QVERIFY(package.waitForFinished(300'000));
        const QString packaged = QString::fromUtf8(package.readAll());
        QVERIFY2(package.exitCode() == 0, qPrintable(packaged));
        const qsizetype keyLine = packaged.indexOf(u"UpdatePublicKey="_s);
        QVERIFY2(keyLine >= 0, qPrintable(packaged));
        QVERIFY(QFile::exists(ftpRoot.filePath(u"Programma/Travilo_QuellanShop_9.0102.run.sig"_s)));

        const QString fmain = u"IdCliente=1001\r\nPassword=demo\r\nAltezzaRiga=9"_s;
        const QString program =
            install(dir, fmain,
                    u"FtpHost="_s + ftp.host() + u"\r\nFtpPort="_s + QString::number(ftp.port()) +
                        u"\r\nFtpUpdatePort="_s + QString::number(ftp.port()) + u"\r\nFtpUser="_s +
                        ftp.user() + u"\r\nFtpPassword="_s + ftp.password() + u"\r\n"_s +
                        packaged.mid(keyLine).section(u'\n', 0, 0));
        QVERIFY(!program.isEmpty());

        XServer x;
        QVERIFY2(!x.display.isEmpty(), "Xvfb does not start");
        QProcess process;
        x.startOn(process, program, dir);
        QVERIFY(process.waitForStarted());

        // Each window the user meets, in order: the question (Yes is its default button), the
        // notice that the download is complete, then the first search's dialog.
        QString failure;
        if (!x.answerWithReturn(u"Conferma"_s, 30'000, failure))
            QFAIL(qPrintable(failure + stacksOf(process)));
        // The download and then the installer's own check, slow on a machine under load.
        if (!x.answerWithReturn(u"Informazione"_s, 300'000, failure))
            QFAIL(qPrintable(failure + stacksOf(process)));
        QVERIFY(QFile::exists(dir.filePath(u"app/Update/Travilo_QuellanShop_9.0102.run"_s)));
        QString names;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (names = x.windowNames()).contains(u"\"Ricerca rapida di Articoli\""_s),
            qPrintable(names), 30'000);

        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"app/VERSIONE_9.0102"_s)), 30'000);
        // The program in the folder is now the new build, not only a copy beside the old one.
        const auto installedVersion = [&] {
            QProcess installed;
            installed.start(program, {u"--version"_s});
            installed.waitForFinished(30'000);
            return QString::fromLatin1(installed.readAllStandardOutput()).trimmed();
        };
        QTRY_COMPARE_WITH_TIMEOUT(installedVersion(), u"9.0102"_s, 30'000);
        // The new version, once started, deletes the installer that has run.
        QProcess updated;
        x.startOn(updated, program, dir);
        QVERIFY(updated.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(dir.filePath(u"app/Update/Travilo_QuellanShop_9.0102.run"_s)), 30'000);
        ::kill(static_cast<pid_t>(updated.processId()), SIGTERM);
        QVERIFY(updated.waitForFinished(30'000));
        QFile ini(dir.filePath(u"app/Travilo_QuellanShop.Ini"_s));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString settings = QString::fromUtf8(ini.readAll());
        QVERIFY2(settings.contains(u"AltezzaRiga=9"_s), qPrintable(settings));
        QVERIFY(settings.contains(u"FtpUpdatePort="_s + QString::number(ftp.port())));
    }
};

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
