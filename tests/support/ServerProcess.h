#pragma once

#include <QProcess>
#include <QString>

#include <functional>

// A server program that a test runs as its child on a free port of the loopback interface.
//
// The port is chosen by asking the system for a free one; between that question and the bind of
// the server, another program may take it. The server counts as started only when the process
// itself listens on 127.0.0.1:port, and a port lost that way is given up for another one.
//
// The server dies with the object, and with the test process too when that one is killed or
// aborts, so no server outlives its test. It is killed rather than asked to end: whatever it
// holds is thrown away with it, and a Firebird server may take many seconds over a clean stop.
class ServerProcess {
public:
    // Prepares the process (program, arguments, environment, files) for the port it must use.
    using Configure = std::function<void(QProcess& process, quint16 port)>;

    // The name is for messages; the program's output and errors go to the log file.
    ServerProcess(QString name, QString logFile);
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the program and waits until it listens on its port. Returns why it could not, with
    // its log; nothing when it listens.
    [[nodiscard]] QString start(const Configure& configure);
    // Ends the program at once, as a crash or a pulled cable would.
    void kill();
    // Stops the program where it stands without closing anything, as a server that stops
    // answering (SIGSTOP), or lets it go on (SIGCONT).
    void freeze(bool frozen);
    // Starts the program again on the port it had, as a server that comes back after a crash.
    // Returns why it could not, with its log; nothing when it listens.
    [[nodiscard]] QString restart();

    quint16 port() const { return m_port; }
    QString log() const;

private:
    enum class Outcome { Listening, PortTaken, Ended, TimedOut };
    Outcome waitUntilListening();

    QString m_name;
    QString m_logFile;
    Configure m_configure;
    QProcess m_process;
    quint16 m_port = 0;
};
