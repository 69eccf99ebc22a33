/*
 * Runs a server program as a child on a loopback port obtained by asking the system for a free
 * one. It decides whether the server started by reading /proc: the kernel's IPv4 table gives the
 * listening socket's inode, and the child's descriptors show whether it owns that socket. start()
 * tries a new port, up to five times, when another program takes the port or the child ends early;
 * restart() reuses the stored configure step and the same port. The child is killed along with the
 * test process, and kill(), which the destructor also runs, ends it at once.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <csignal>
#include <filesystem>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int Attempts = 5;
constexpr int StartSeconds = 30;

enum class Listener { None, Ours, Foreign };

// Who listens on 127.0.0.1:port: the kernel's table of IPv4 sockets gives the listening socket's
// inode, and the process holds it when one of its descriptors links to that socket.
Listener listenerOn(qint64 pid, quint16 port) {
    QFile table(u"/proc/net/tcp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return Listener::None;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // The kernel's code for a listening socket.
    constexpr QByteArrayView listening = "0A";
    QByteArray inode;
    table.readLine(); // the header
    while (!table.atEnd() && inode.isEmpty()) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() > 9 && fields[1] == local && fields[3] == listening)
            inode = fields[9];
    }
    // Nobody listens yet, so the caller keeps polling.
    if (inode.isEmpty())
        return Listener::None;

    const std::string socket = "socket:[" + inode.toStdString() + "]";
    std::error_code error;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    // An unreadable descriptor folder, as when the child is gone, leaves the loop empty, so the
    // socket counts as another program's.
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
        if (std::filesystem::read_symlink(entry.path(), error) == socket)
            return Listener::Ours;
    }
    return Listener::Foreign;
}

} // namespace

ServerProcess::ServerProcess(QString name, QString logFile)
    : m_name(std::move(name)), m_logFile(std::move(logFile)) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec: the kernel sends it SIGKILL when its parent dies.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

ServerProcess::~ServerProcess() {
    kill();
}

QString ServerProcess::start(const Configure& configure) {
    m_configure = configure;
    QString failure;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return m_name + u": no free port on 127.0.0.1: "_s + probe.errorString();
        // The probe closes before the child binds, so the port may be taken in between;
        // waitUntilListening reports that case.
        m_port = probe.serverPort();
        probe.close();

        configure(m_process, m_port);
        m_process.setStandardOutputFile(m_logFile);
        m_process.start();
        if (!m_process.waitForStarted())
            return m_name + u": "_s + m_process.program() + u" does not start: "_s +
                   m_process.errorString();
        switch (waitUntilListening()) {
        case Outcome::Listening:
            return {};
        case Outcome::PortTaken:
            failure = u"another program took port %1 first"_s.arg(m_port);
            kill();
            break;
        // The child is already gone, so nothing is killed; the reason is kept for the final
        // message and the loop tries a new port.
        case Outcome::Ended:
            failure =
                u"it ended with status %1 before it listened on port %2"_s.arg(m_process.exitCode())
                    .arg(m_port);
            break;
        // A timeout is not retried: the log is returned at once.
        case Outcome::TimedOut:
            kill();
            return m_name +
                   u": it did not listen on port %1 within %2 s\n"_s.arg(m_port).arg(StartSeconds) +
                   log();
        }
    }
    return m_name + u" gave up after %1 attempts, the last one because "_s.arg(Attempts) + failure +
           u'\n' + log();
}

ServerProcess::Outcome ServerProcess::waitUntilListening() {
    const QDeadlineTimer deadline(StartSeconds * 1000);
    for (;;) {
        switch (listenerOn(m_process.processId(), m_port)) {
        case Listener::Ours:
            return Outcome::Listening;
        case Listener::Foreign:
            return Outcome::PortTaken;
        case Listener::None:
            break;
        }
        // waitForFinished(20) paces the poll at about 20 ms and also notices an exit within that
        // time.
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20))
            return Outcome::Ended;
        if (deadline.hasExpired())
            return Outcome::TimedOut;
    }
}

QString ServerProcess::restart() {
    kill();
    m_configure(m_process, m_port);
    // Append keeps the first run's output ahead of the new one in the log.
    m_process.setStandardOutputFile(m_logFile, QIODevice::Append);
    m_process.start();
    if (!m_process.waitForStarted())
        return m_name + u": "_s + m_process.program() + u" does not start again: "_s +
               m_process.errorString();
    switch (waitUntilListening()) {
    case Outcome::Listening:
        return {};
    case Outcome::PortTaken:
        return m_name + u": another program took port %1 while it was down"_s.arg(m_port);
    case Outcome::Ended:
    case Outcome::TimedOut:
        break;
    }
    kill();
    return m_name + u": it did not listen again on port %1\n"_s.arg(m_port) + log();
}

void ServerProcess::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

void ServerProcess::freeze(bool frozen) {
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), frozen ? SIGSTOP : SIGCONT);
}

QString ServerProcess::log() const {
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return u"(no log in %1)"_s.arg(m_logFile);
    return u"--- %1 ---\n"_s.arg(m_logFile) + QString::fromLocal8Bit(file.readAll());
}
