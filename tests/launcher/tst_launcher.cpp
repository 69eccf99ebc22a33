#include "data/DbErrors.h"
#include "data/Notices.h"
#include "system/Launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the message box: records what it would show.
class RecordingSink : public NoticeSink {
public:
    void showStock(NoticeKind kind, const QString& text) override {
        (kind == NoticeKind::StockWarning ? plain : errors).append(text);
        if (!failWith.isEmpty())
            throw AppError(std::exchange(failWith, QString()));
    }
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        Q_UNUSED(kind)
        other.append(text);
        co_return false;
    }

    QStringList plain;  // the toolkit's stock warning box
    QStringList errors; // the toolkit's stock error box
    QStringList other; // the program's own notices, which the launcher never uses
    QString failWith;  // makes the next box fail with this error
};

// What the helper program reports: its process id and the arguments it was given.
struct Report {
    pid_t pid = 0;
    QStringList arguments;
};

Report readReport(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
    lines.removeLast();
    return {lines.value(0).toInt(), lines.mid(1)};
}

// Whether the process is alive: it exists and has not ended (an ended child that nobody has
// collected yet is still listed, as a zombie).
bool isRunning(pid_t pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state < text.size() && text[state] != 'Z';
}

// Whether no trace of the process is left, not even a zombie.
bool isGone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

bool writeFile(const QString& path, QFileDevice::Permissions permissions) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("nessun programma\n") > 0 &&
           file.setPermissions(permissions);
}

} // namespace

class TestWinExc32 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_report = inDir(u"rapporto"_s);
        // The helper as a plain path, in a folder whose name has spaces, and with a space in its
        // own name in a folder along PATH.
        const QString helper = QFile::decodeName(LAUNCHER_HELPER);
        QVERIFY(QDir(m_dir.path()).mkpath(u"cartella con spazi"_s));
        QVERIFY(QDir(m_dir.path()).mkpath(u"percorso"_s));
        QVERIFY(QFile::copy(helper, inDir(u"aiuto"_s)));
        QVERIFY(QFile::copy(helper, inDir(u"cartella con spazi/aiuto"_s)));
        QVERIFY(QFile::copy(helper, inDir(u"percorso/aiuto lento"_s)));
        m_savedPath = qgetenv("PATH");
        QVERIFY(qputenv("PATH", QFile::encodeName(inDir(u"percorso"_s)) + ':' + m_savedPath));
        // Files that are no programs: one that may not be executed, one that may but is text.
        QVERIFY(writeFile(inDir(u"testo"_s), QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(
            writeFile(inDir(u"finto"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    void init() { QFile::remove(m_report); }
    void cleanup() {
        if (m_running > 0)
            ::kill(std::exchange(m_running, 0), SIGKILL);
        const QStringList other = std::exchange(m_sink.other, {});
        m_sink.plain.clear();
        m_sink.failWith.clear();
        QCOMPARE(other, QStringList());
    }

    // Every row runs the helper, which ends at once with exit code 3, and checks the arguments
    // it got.
    void endsWithinLimit_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("arguments");

        const QString plain = inDir(u"aiuto"_s);
        const QString spaced = inDir(u"cartella con spazi/aiuto"_s);
        const QString run = u" 0 "_s + m_report;
        QTest::newRow("plain path")
            << QString(plain + run + u" uno due"_s) << QStringList{u"uno"_s, u"due"_s};
        QTest::newRow("unquoted path with spaces")
            << QString(spaced + run + u" uno"_s) << QStringList{u"uno"_s};
        QTest::newRow("quoted path with spaces")
            << QString(u'"' + spaced + u'"' + run + u" uno"_s) << QStringList{u"uno"_s};
        QTest::newRow("name with a space along PATH")
            << QString(u"aiuto lento"_s + run + u" uno"_s) << QStringList{u"uno"_s};
        QTest::newRow("quoted arguments")
            << QString(plain + run + u" \"uno due\" tre"_s) << QStringList{u"uno due"_s, u"tre"_s};
        QTest::newRow("blanks around arguments")
            << QString(plain + run + u" \t uno  \t due \t"_s) << QStringList{u"uno"_s, u"due"_s};
        QTest::newRow("empty argument")
            << QString(plain + run + u" \"\" uno"_s) << QStringList{QString(), u"uno"_s};
        QTest::newRow("quotes inside an argument")
            << QString(plain + run + u" a\"b c\"d"_s) << QStringList{u"ab cd"_s};
        // The arguments read  a\b a\\b  and  a\"b "c\\" d\\\"e  and  "a""b"
        QTest::newRow("backslashes")
            << QString(plain + run + u" a\\b a\\\\b"_s) << QStringList{u"a\\b"_s, u"a\\\\b"_s};
        QTest::newRow("backslashes before quotes")
            << QString(plain + run + u" a\\\"b \"c\\\\\" d\\\\\\\"e"_s)
            << QStringList{u"a\"b"_s, u"c\\"_s, u"d\\\"e"_s};
        QTest::newRow("doubled quote inside quotes")
            << QString(plain + run + u" \"a\"\"b\""_s) << QStringList{u"a\"b"_s};
    }
    void endsWithinLimit() {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, arguments);

        QCOMPARE(RunProgram(commandLine, 5, 60000, &m_sink), 0u);
        QCOMPARE(m_sink.plain, QStringList());
        QCOMPARE(readReport(m_report).arguments, arguments);
    }

    void stillRunningAtLimit_data() {
        QTest::addColumn<quint32>("timeLimit");
        QTest::addColumn<bool>("showMessages");
        QTest::addColumn<QStringList>("messages");

        // The message names the text before the first space, not the program itself.
        const QString message = u"Programma "_s + inDir(u"cartella"_s) +
                                u" non terminato entro il tempo previsto (1000 msec)"_s;
        QTest::newRow("no wait") << 0u << true << QStringList();
        QTest::newRow("limit") << 1000u << true << QStringList{message};
        QTest::newRow("limit, messages off") << 1000u << false << QStringList();
    }
    void stillRunningAtLimit() {
        QFETCH(quint32, timeLimit);
        QFETCH(bool, showMessages);
        QFETCH(QStringList, messages);

        const QString commandLine = inDir(u"cartella con spazi/aiuto"_s) + u" 600000 "_s + m_report;
        QCOMPARE(RunProgram(commandLine, 5, timeLimit, showMessages ? &m_sink : nullptr), 258u);
        QCOMPARE(m_sink.plain, messages);

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_report), 30000);
        m_running = readReport(m_report).pid;
        QVERIFY(m_running > 0);
        QVERIFY(isRunning(m_running));
        // In a session of its own, out of reach of the end of the caller's terminal session.
        QCOMPARE(::getsid(m_running), m_running);
        // Ending later, it is collected: no zombie stays behind.
        QCOMPARE(::kill(m_running, SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(isGone(m_running), 30000);
        m_running = 0;
    }

    // Each row runs with messages on and then off.
    void startFails_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("message");

        const QString missing = inDir(u"mancante"_s);
        QTest::newRow("missing file") << missing << 2u << QString(u"Non trovato "_s + missing);
        QTest::newRow("missing folder") << QString(missing + u"/aiuto uno"_s) << 3u
                                        << QString(u"Non trovato "_s + missing + u"/aiuto"_s);
        QTest::newRow("missing name along PATH")
            << u"quellan-programma-mancante"_s << 2u << u"Non trovato quellan-programma-mancante"_s;
        // The messages name the text before the first space, quote and all.
        QTest::newRow("unquoted path with spaces")
            << inDir(u"Nuova cartella/setup.exe"_s) << 2u
            << QString(u"Non trovato "_s + inDir(u"Nuova"_s));
        QTest::newRow("quoted path in a missing folder")
            << QString(u'"' + missing + u"/con spazi/aiuto\" uno"_s) << 3u
            << QString(u"Non trovato \""_s + missing + u"/con"_s);
        const QString text = inDir(u"testo"_s);
        QTest::newRow("not executable")
            << text << 5u << QString(u"Errore durante l'esecuzione di "_s + text);
        const QString fake = inDir(u"finto"_s) + u" uno"_s;
        QTest::newRow("not a program")
            << fake << 193u << QString(u"Errore durante l'esecuzione di "_s + fake);
    }
    void startFails() {
        QFETCH(QString, commandLine);
        QFETCH(quint32, code);
        QFETCH(QString, message);

        QCOMPARE(RunProgram(commandLine, 5, 60000, &m_sink), code);
        QCOMPARE(m_sink.plain, QStringList{message});
        m_sink.plain.clear();
        QCOMPARE(RunProgram(commandLine, 5, 60000, nullptr), code);
        QCOMPARE(m_sink.plain, QStringList());
    }

    // The program gets the standard descriptors and none of the caller's others, even those
    // left open across exec, as a library may leave its sockets.
    void descriptorsStayWithCaller() {
        const int nullDevice = ::open("/dev/null", O_RDONLY);
        QVERIFY(nullDevice >= 0);
        const int inheritable = ::fcntl(nullDevice, F_DUPFD, 100);
        ::close(nullDevice);
        QVERIFY(inheritable >= 0);
        const QString script =
            u"for fd in 2 %1; do if [ -e /proc/self/fd/$fd ]; then echo $fd; fi; done > %2"_s.arg(
                QString::number(inheritable), m_report);
        const quint32 result = RunProgram(u"/bin/sh -c \""_s + script + u'"', 5, 60000, &m_sink);
        ::close(inheritable);

        QCOMPARE(result, 0u);
        QFile report(m_report);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(report.readAll(), QByteArray("2\n"));
    }

    // Some libraries set SIGCHLD to be ignored; the system then collects ended children itself,
    // and the program's end must still count as an end, not as a failed wait.
    void endsWhileChildSignalIgnored() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction saved = {};
        QCOMPARE(::sigaction(SIGCHLD, &ignore, &saved), 0);
        const quint32 result = RunProgram(inDir(u"aiuto"_s) + u" 100"_s, 5, 60000, &m_sink);
        ::sigaction(SIGCHLD, &saved, nullptr);

        QCOMPARE(result, 0u);
        QCOMPARE(m_sink.plain, QStringList());
    }

    // The message box itself fails: that failure is shown in turn, and the result stands.
    void messageBoxFails() {
        m_sink.failWith = u"Finestra non più disponibile"_s;
        const QString missing = inDir(u"mancante"_s);

        QCOMPARE(RunProgram(missing, 5, 0, &m_sink), 2u);
        QCOMPARE(m_sink.plain, QStringList{u"Non trovato "_s + missing});
        QCOMPARE(m_sink.errors, QStringList{u"Errore durante l'esecuzione di "_s + missing +
                                            u"\rFinestra non più disponibile"_s});
    }

    // The command line for Windows, as the C runtime splits it.
    void windowsCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        const auto row = [](const char* name, const QStringList& arguments, const QString& tail) {
            QTest::newRow(name) << arguments << QString(u"\"C:\\Programmi\\setup.exe\""_s + tail);
        };
        row("no arguments", {}, QString());
        row("plain", {u"uno"_s, u"C:\\Programmi\\Travilo"_s}, u" uno C:\\Programmi\\Travilo"_s);
        row("empty", {QString()}, u" \"\""_s);
        row("space", {u"Nuova cartella"_s}, u" \"Nuova cartella\""_s);
        row("tab", {u"a\tb"_s}, u" \"a\tb\""_s);
        row("quote", {u"app\"x"_s}, u" \"app\\\"x\""_s);
        row("backslash inside", {u"C:\\Nuova cartella\\app"_s}, u" \"C:\\Nuova cartella\\app\""_s);
        row("backslash before a quote", {u"a\\\"b"_s}, u" \"a\\\\\\\"b\""_s);
        row("two backslashes before a quote", {u"a\\\\\"b"_s}, u" \"a\\\\\\\\\\\"b\""_s);
        row("trailing backslash, no blank", {u"C:\\app\\"_s}, u" C:\\app\\"_s);
        row("trailing backslash with a blank", {u"C:\\Nuova cartella\\"_s},
            u" \"C:\\Nuova cartella\\\\\""_s);
        row("trailing backslashes with a quote", {u"a\"b\\\\"_s}, u" \"a\\\"b\\\\\\\\\""_s);
        row("only a quote", {u"\""_s}, u" \"\\\"\""_s);
        row("letters of any script", {u"Cartella Ωμέγα"_s}, u" \"Cartella Ωμέγα\""_s);
    }
    void windowsCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QCOMPARE(WindowsCommandLine(u"C:\\Programmi\\setup.exe"_s, arguments), line);
    }

    // Each row's arguments reach the program whole: as its argument vector, and through the
    // Windows command line, which the command-line form splits by the same rules.
    void argumentsArriveWhole_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("blanks") << QStringList{u"Nuova cartella"_s, u" a \t b "_s};
        QTest::newRow("quotes") << QStringList{u"app\"x"_s, u"\""_s, u"\"\""_s, u"'a'"_s};
        QTest::newRow("backslashes")
            << QStringList{u"app\\"_s, u"a\\\"b"_s, u"a b\\\\"_s, u"\\\\srv\\x"_s};
        QTest::newRow("empty") << QStringList{QString(), u"uno"_s};
        QTest::newRow("shell's own") << QStringList{u"$HOME"_s, u"`id`"_s, u"a;b|c&d"_s, u"*"_s};
        QTest::newRow("other scripts") << QStringList{u"Ωμέγα"_s, u"Программа"_s, u"プログラム"_s};
    }
    void argumentsArriveWhole() {
        QFETCH(QStringList, arguments);
        const QString helper = inDir(u"cartella con spazi/aiuto"_s);
        const QStringList given = QStringList{u"0"_s, m_report} + arguments;

        QCOMPARE(RunProgram(helper, given, 5, 60000, &m_sink), 0u);
        QCOMPARE(readReport(m_report).arguments, arguments);

        QFile::remove(m_report);
        QCOMPARE(RunProgram(WindowsCommandLine(helper, given), 5, 60000, &m_sink), 0u);
        QCOMPARE(readReport(m_report).arguments, arguments);
        QCOMPARE(m_sink.plain, QStringList());
    }

    // The program of an argument vector is the whole path: the messages name it.
    void argumentVectorStartFails() {
        const QString missing = inDir(u"Nuova cartella/setup \"x\""_s);
        QCOMPARE(RunProgram(missing, {u"uno due"_s}, 5, 0, &m_sink), 3u);
        QCOMPARE(m_sink.plain, QStringList{u"Non trovato "_s + missing});
        m_sink.plain.clear();
        const QString text = inDir(u"testo"_s);
        QCOMPARE(RunProgram(text, {u"a b"_s}, 5, 0, &m_sink), 5u);
        QCOMPARE(m_sink.plain,
                 QStringList{u"Errore durante l'esecuzione di \""_s + text + u"\" \"a b\""_s});
    }

private:
    QString inDir(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_report;
    QByteArray m_savedPath;
    RecordingSink m_sink;
    pid_t m_running = 0;
};

QTEST_GUILESS_MAIN(TestWinExc32)
#include "tst_launcher.moc"
