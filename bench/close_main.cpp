// How long the program takes to end once asked to close: the real program, started as a user
// starts it, on a private Firebird server with the kit's databases, asked to end as the system
// asks (SIGTERM, which closes the window the ordinary way). It is asked when idle, 4 s after the
// window came (the start over, the stored customer's sign-in and the search dialog given time),
// and while the server is frozen (SIGSTOP) during the start's wait or at that idle moment. Prints,
// for each state, the time from the request to the process's end.
//
//   bench_close [--repeat N]      (QT_QPA_PLATFORM of the environment, offscreen when unset)

#include "Figures.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int repeat = 6;
};

// Where the program was when asked to end.
enum class State { Idle, FrozenAtStart, FrozenWhenIdle };

QString nameOf(State state) {
    switch (state) {
    case State::Idle:
        return u"idle, 4 s after the window"_s;
    case State::FrozenAtStart:
        return u"server frozen during the start"_s;
    case State::FrozenWhenIdle:
        break;
    }
    return u"server frozen 4 s after the window"_s;
}

// "host/port:path" as the settings name it: host, port and path apart.
QString serverKeys(const QString& prefix, const QString& connection, const QString& password) {
    const QString host = connection.section(u'/', 0, 0);
    const QString port = connection.section(u'/', 1).section(u':', 0, 0);
    const QString path = connection.section(u':', 1);
    return prefix + u"Host="_s + host + u"\r\n"_s + prefix + u"Port="_s + port + u"\r\n"_s +
           prefix + u"Database="_s + path + u"\r\n"_s + prefix + u"Password="_s + password +
           u"\r\n"_s;
}

// A copy of the program in `dir` with settings that sign customer 1001 in at the start.
QString install(const QTemporaryDir& dir, const FirebirdServer& server, const KitDatabases& kit) {
    const QString program = dir.filePath(u"Travilo_QuellanShop"_s);
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(QUELLAN_BIN_DIR) + u"/Travilo_QuellanShop"_s, program))
        throw std::runtime_error("cannot copy the program");
    QFile ini(dir.filePath(u"Travilo_QuellanShop.Ini"_s));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the settings file");
    ini.write((u"[FMain]\r\nIdCliente=1001\r\nPassword=demo\r\n\r\n[Server]\r\n"_s +
               serverKeys(u"Central"_s, kit.central, server.password()) +
               serverKeys(u"Depot"_s, kit.depot, server.password()))
                  .toUtf8());
    return program;
}

// Starts the program, brings it to `state` and asks it to end; the milliseconds it took to end,
// or -1 when it had not ended after 30 s.
double closeTime(const QString& program, const QTemporaryDir& dir, FirebirdServer& server,
                 State state) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(u"QT_QPA_PLATFORM"_s))
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    environment.insert(u"QUELLAN_SYSTEM_SETTINGS"_s, QString());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program);
    if (!process.waitForStarted())
        throw std::runtime_error("the program does not start");
    // The start: its folder made as the window is shown, before the first statement.
    const QString update = dir.filePath(u"Update"_s);
    QElapsedTimer shown;
    shown.start();
    while (!QDir(update).exists() && shown.elapsed() < 30'000)
        QThread::msleep(10);
    if (state == State::FrozenAtStart)
        server.freeze(true);
    // Idle, 4 s later: the start has long ended, and the stored customer's sign-in with it.
    // Frozen at the start: the request comes while the start waits for the server.
    QThread::msleep(state == State::FrozenAtStart ? 500 : 4000);
    if (state == State::FrozenWhenIdle) {
        server.freeze(true);
        QThread::msleep(500);
    }
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(30'000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    server.freeze(false);
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    QDir(update).removeRecursively();
    return ms;
}

int run(const Options& options) {
    FirebirdServer server;
    const KitDatabases kit = KitDatabases::createOnServer(server, 100);
    const QTemporaryDir dir;
    const QString program = install(dir, server, kit);
    print(u"closing the program, %1 runs per state (ms from the request to the end)"_s.arg(
        options.repeat));
    bool hung = false;
    for (const State state : {State::Idle, State::FrozenAtStart, State::FrozenWhenIdle}) {
        std::vector<double> times;
        QStringList shown;
        for (int run = 0; run < options.repeat; ++run) {
            const double ms = closeTime(program, dir, server, state);
            hung = hung || ms < 0;
            times.push_back(ms);
            shown << (ms < 0 ? u"hung"_s : QString::number(ms, 'f', 0));
        }
        std::sort(times.begin(), times.end());
        print(u"%1: %2 (longest %3)"_s.arg(nameOf(state), shown.join(u", "_s),
                                           QString::number(times.back(), 'f', 0)));
    }
    return hung ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    try {
        Options options;
        parseIntOptions(QCoreApplication::arguments(), {{u"--repeat"_s, &options.repeat}},
                        "bench_close");
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_close: %s\n", e.what());
    }
    return 1;
}
