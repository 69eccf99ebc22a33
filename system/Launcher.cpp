#include "system/Launcher.h"

#include "data/Notices.h"

#ifdef Q_OS_WIN
#include <string>
#include <windows.h>
#else
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QStringView>

#include <cerrno>
#include <chrono>
#include <future>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#endif

#include <exception>

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN

// Starts the program and waits for it. False when it did not start, with the system's error code
// in `result`; otherwise `result` is the outcome of the wait.
bool startAndWait(const QString& commandLine, quint16 showMode, quint32 timeLimit,
                  quint32& result) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The show mode applies, and the busy cursor shows while the program starts.
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
    startup.wShowWindow = showMode;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring line = commandLine.toStdWString();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &process)) {
        result = GetLastError();
        return false;
    }
    CloseHandle(process.hThread);
    result = WaitForSingleObject(process.hProcess, timeLimit);
    CloseHandle(process.hProcess);
    return true;
}

#else

// Windows' codes for the other start failures.
constexpr quint32 ErrorAccessDenied = 5;
constexpr quint32 ErrorNotEnoughMemory = 8;
constexpr quint32 ErrorGenFailure = 31;
constexpr quint32 ErrorSharingViolation = 32;
constexpr quint32 ErrorBadExeFormat = 193;
constexpr quint32 ErrorFilenameExcedRange = 206;
constexpr quint32 ErrorCantResolveFilename = 1921;

// A start failure as Windows numbers it, so that callers and messages see the same codes on every
// system:
//   ENOENT          2 file not found, or 3 path not found when the program's folder is missing
//                   (a script whose interpreter is missing also reads as file not found)
//   ENOTDIR         3 path not found: a folder of the path is a file
//   EACCES, EPERM   5 access denied: no permission to execute, or a folder
//   ENOMEM, EAGAIN  8 not enough memory, or no room for another process now
//   ETXTBSY         32 sharing violation: the file is open for writing
//   ENOEXEC         193 not a program
//   ENAMETOOLONG, E2BIG 206 name or command line too long
//   ELOOP           1921 the name cannot be resolved: symbolic links in a loop
//   anything else   31 general failure
quint32 windowsErrorCode(int error, const QString& program) {
    switch (error) {
    case ENOENT:
        return program.contains(u'/') && !QFileInfo(program).dir().exists() ? ErrorPathNotFound
                                                                            : ErrorFileNotFound;
    case ENOTDIR:
        return ErrorPathNotFound;
    case EACCES:
    case EPERM:
        return ErrorAccessDenied;
    case ENOMEM:
    case EAGAIN:
        return ErrorNotEnoughMemory;
    case ETXTBSY:
        return ErrorSharingViolation;
    case ENOEXEC:
        return ErrorBadExeFormat;
    case ENAMETOOLONG:
    case E2BIG:
        return ErrorFilenameExcedRange;
    case ELOOP:
        return ErrorCantResolveFilename;
    default:
        return ErrorGenFailure;
    }
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Whether `name` is a program file that posix_spawnp would find: a path as it stands, a bare name
// along PATH.
bool namesProgramFile(const QString& name) {
    if (name.contains(u'/'))
        return QFileInfo(name).isFile();
    return !name.isEmpty() && !QStandardPaths::findExecutable(name).isEmpty();
}

// Splits the arguments the way programs on Windows split their command line, so that a program
// gets the same arguments on every system: blanks separate, double quotes group and two of them
// inside quotes give one, and backslashes are plain unless a quote follows them; then each pair
// gives one backslash, and an odd one left over makes the quote plain.
QStringList splitArguments(QStringView text) {
    QStringList arguments;
    QString argument;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isBlank(c) && !quoted) {
            if (inArgument)
                arguments.append(std::exchange(argument, QString()));
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == u'\\') {
            qsizetype end = i;
            while (end < text.size() && text[end] == u'\\')
                ++end;
            const qsizetype run = end - i;
            const bool beforeQuote = end < text.size() && text[end] == u'"';
            argument.append(QString(beforeQuote ? run / 2 : run, u'\\'));
            if (beforeQuote && run % 2 != 0) {
                // The backslash left over makes the quote a plain one.
                argument.append(u'"');
                i = end;
            } else {
                // A quote after an even run is read in the next round.
                i = end - 1;
            }
        } else if (c == u'"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                argument.append(u'"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            argument.append(c);
        }
    }
    if (inArgument)
        arguments.append(argument);
    return arguments;
}

// The program of a command line and its arguments.
struct ProgramCall {
    QString program;
    QStringList arguments;
};

// Finds the program as Windows does: a quoted path runs to the closing quote; an unquoted one is
// the shortest stretch up to a blank, or the whole line, that names an existing file, so that
// /opt/Nuova cartella/setup starts setup in "Nuova cartella" unless /opt/Nuova is a file. When no
// stretch names one, the first word is the program, and starting it tells what is missing.
ProgramCall parseCommandLine(const QString& commandLine) {
    if (commandLine.startsWith(u'"')) {
        const qsizetype close = commandLine.indexOf(u'"', 1);
        if (close < 0)
            return {commandLine.mid(1), {}};
        return {commandLine.mid(1, close - 1),
                splitArguments(QStringView(commandLine).mid(close + 1))};
    }
    qsizetype firstWord = -1;
    for (qsizetype end = 0; end <= commandLine.size(); ++end) {
        if (end < commandLine.size() && !isBlank(commandLine[end]))
            continue;
        if (firstWord < 0)
            firstWord = end;
        if (namesProgramFile(commandLine.left(end)))
            return {commandLine.left(end), splitArguments(QStringView(commandLine).mid(end))};
    }
    return {commandLine.left(firstWord), splitArguments(QStringView(commandLine).mid(firstWord))};
}

// Starts the program in a session of its own, so that neither the end of the caller nor the end
// of its terminal session reaches it; with every signal at its default and none blocked, and
// without the caller's descriptors beyond the standard three, as a new Windows process inherits
// no handles. Session and closing are glibc's extensions (2.26 and 2.34). Returns 0 or the errno
// of the failure.
int spawnProgram(const ProgramCall& call, pid_t& pid) {
    std::vector<QByteArray> texts{QFile::encodeName(call.program)};
    for (const QString& argument : call.arguments)
        texts.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (error == 0)
        error = posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

// Waits for the program to end and collects it, so that it leaves no zombie behind however long
// it runs; hands the outcome of the wait to whoever still waits for it.
void collectProgram(pid_t pid, std::promise<quint32> ended) {
    pid_t collected = 0;
    do {
        collected = waitpid(pid, nullptr, 0);
    } while (collected < 0 && errno == EINTR);
    // ECHILD: its end was collected elsewhere, by the system when SIGCHLD is ignored or by a wait
    // for any child somewhere in the program. Either way the program has ended.
    ended.set_value(collected == pid || errno == ECHILD ? 0 : ProgramWaitFailed);
}

// Starts the program and waits for it. False when it did not start, with the error code in
// `result`; otherwise `result` is the outcome of the wait. The show mode has no counterpart here.
//
// The wait happens on a thread of its own, which stays when the time limit runs out and collects
// the program whenever it ends. A wait on the calling thread alone would leave a program that
// outlives the limit as a zombie for the rest of the run, and a handler for SIGCHLD would take
// the signal away from the rest of the program (QProcess among them).
bool startAndWait(const ProgramCall& call, [[maybe_unused]] quint16 showMode, quint32 timeLimit,
                  quint32& result) {
    pid_t pid = 0;
    if (const int error = spawnProgram(call, pid); error != 0) {
        result = windowsErrorCode(error, call.program);
        return false;
    }
    std::promise<quint32> ended;
    std::future<quint32> outcome = ended.get_future();
    std::thread(collectProgram, pid, std::move(ended)).detach();
    result = outcome.wait_for(std::chrono::milliseconds(timeLimit)) == std::future_status::ready
                 ? outcome.get()
                 : ProgramStillRunning;
    return true;
}

#endif

// Whether the C runtime would split or drop the argument unless it stands in quotes.
bool needsQuotes(const QString& argument) {
    return argument.isEmpty() || argument.contains(u' ') || argument.contains(u'\t') ||
           argument.contains(u'\n') || argument.contains(u'\v') || argument.contains(u'"');
}

// The argument as the C runtime reads it back unchanged. Backslashes are plain unless a double
// quote follows them, so only a run before a quote (or before the closing quote) is doubled.
QString quotedArgument(const QString& argument) {
    if (!needsQuotes(argument))
        return argument;
    QString quoted(u'"');
    for (qsizetype i = 0;; ++i) {
        qsizetype backslashes = 0;
        while (i < argument.size() && argument[i] == u'\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            // Before the closing quote every backslash is doubled, so that none escapes it.
            quoted += QString(backslashes * 2, u'\\');
            break;
        }
        if (argument[i] == u'"') {
            quoted += QString(backslashes * 2 + 1, u'\\');
            quoted += u'"';
        } else {
            quoted += QString(backslashes, u'\\');
            quoted += argument[i];
        }
    }
    return quoted + u'"';
}

// Runs `start` and tells the user what went wrong, as RunProgram describes.
template <typename Start>
quint32 runAndReport(Start start, const QString& programName, const QString& commandLine,
                     quint32 timeLimit, NoticeSink* notices) {
    quint32 result = 0;
    try {
        if (start(result)) {
            if (result != 0 && timeLimit != 0 && notices)
                notices->showStock(NoticeKind::StockWarning,
                                   u"Programma "_s + programName +
                                       u" non terminato entro il tempo previsto ("_s +
                                       QString::number(timeLimit) + u" msec)"_s);
        } else if (notices) {
            if (result == ErrorFileNotFound || result == ErrorPathNotFound)
                notices->showStock(NoticeKind::StockWarning, u"Non trovato "_s + programName);
            else
                notices->showStock(NoticeKind::StockWarning,
                                   u"Errore durante l'esecuzione di "_s + commandLine);
        }
    } catch (const std::exception& error) {
        // Texts of what() are UTF-8, those of the program's own errors included.
        if (notices)
            notices->showStock(NoticeKind::StockError, u"Errore durante l'esecuzione di "_s +
                                                           commandLine + u'\r' +
                                                           QString::fromUtf8(error.what()));
    }
    return result;
}

} // namespace

QString WindowsCommandLine(const QString& program, const QStringList& arguments) {
    QString line = u'"' + program + u'"';
    for (const QString& argument : arguments)
        line += u' ' + quotedArgument(argument);
    return line;
}

quint32 RunProgram(const QString& commandLine, quint16 showMode, quint32 timeLimit,
                   NoticeSink* notices) {
    return runAndReport(
        [&](quint32& result) {
#ifdef Q_OS_WIN
            return startAndWait(commandLine, showMode, timeLimit, result);
#else
            return startAndWait(parseCommandLine(commandLine), showMode, timeLimit, result);
#endif
        },
        commandLine.section(u' ', 0, 0), commandLine, timeLimit, notices);
}

quint32 RunProgram(const QString& program, const QStringList& arguments, quint16 showMode,
                   quint32 timeLimit, NoticeSink* notices) {
    const QString commandLine = WindowsCommandLine(program, arguments);
    return runAndReport(
        [&](quint32& result) {
#ifdef Q_OS_WIN
            return startAndWait(commandLine, showMode, timeLimit, result);
#else
            return startAndWait(ProgramCall{program, arguments}, showMode, timeLimit, result);
#endif
        },
        program, commandLine, timeLimit, notices);
}
