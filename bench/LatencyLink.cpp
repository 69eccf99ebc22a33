/*
 * Runs the latency proxy as a python3 child process and talks to it over its standard input and
 * output, one command line per answer line. The constructor starts it and reads its listening port
 * from the first line. setRoundTripMs and the count readers send commands through ask. The
 * destructor closes the proxy's input and waits for it to end, killing it after the timeout.
 */
#include "LatencyLink.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Every wait on the proxy (start, write, each read, end) gives up after ten seconds.
constexpr int kAnswerMs = 10000;

QString readLine(QProcess& process) {
    // Loops because data may arrive without a full line; the proxy's standard error goes into the
    // exception text.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(kAnswerMs)) {
            throw std::runtime_error("the latency proxy did not answer: " +
                                     process.readAllStandardError().toStdString());
        }
    }
    return QString::fromLatin1(process.readLine()).trimmed();
}

} // namespace

LatencyLink::LatencyLink(quint16 targetPort) {
    m_proxy.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList arguments{QStringLiteral(QUELLAN_LATENCY_PROXY), u"--target-port"_s,
                          QString::number(targetPort)};
    if (const QString log = qEnvironmentVariable("QUELLAN_LINK_LOG"); !log.isEmpty())
        arguments << u"--log"_s << log;
    m_proxy.start(u"python3"_s, arguments);
    if (!m_proxy.waitForStarted(kAnswerMs))
        throw std::runtime_error("the latency proxy did not start");
    bool ok = false;
    // toUShort fails on anything that is not a 16-bit number, and 0 is rejected as a port.
    m_port = readLine(m_proxy).toUShort(&ok);
    if (!ok || m_port == 0)
        throw std::runtime_error("the latency proxy did not say its port");
}

LatencyLink::~LatencyLink() {
    // The proxy ends when its input closes.
    m_proxy.closeWriteChannel();
    if (!m_proxy.waitForFinished(kAnswerMs)) {
        // A proxy that does not end after its input closes is killed, then waited for again.
        m_proxy.kill();
        m_proxy.waitForFinished(kAnswerMs);
    }
}

QString LatencyLink::ask(const QString& command) {
    m_proxy.write((command + u'\n').toLatin1());
    m_proxy.waitForBytesWritten(kAnswerMs);
    return readLine(m_proxy);
}

void LatencyLink::setRoundTripMs(int ms) {
    if (ask(u"rtt "_s + QString::number(ms)) != u"ok"_s)
        throw std::runtime_error("the latency proxy refused the round-trip time");
}

qint64 LatencyLink::roundTrips() {
    return askCount(u"count"_s);
}

qint64 LatencyLink::roundTripsInARow() {
    return askCount(u"row"_s);
}

qint64 LatencyLink::askCount(const QString& command) {
    bool ok = false;
    const qint64 count = ask(command).toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("the latency proxy did not give its count");
    return count;
}
