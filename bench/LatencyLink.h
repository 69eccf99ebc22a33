#pragma once

#include <QProcess>
#include <QString>

// The link with latency of the benchmarks: bench/latency_proxy.py on 127.0.0.1 between the
// client and a server on loopback, holding each direction for half the round-trip time and
// counting the exchanges: the waits for an answer, as a log of the packets shows them. With
// QUELLAN_LINK_LOG naming a file in the environment, the proxy adds its log of the chunks it
// passes there (see latency_proxy.py). Failures throw std::runtime_error; the proxy ends with this
// object.
class LatencyLink {
public:
    explicit LatencyLink(quint16 targetPort);
    ~LatencyLink();
    LatencyLink(const LatencyLink&) = delete;
    LatencyLink& operator=(const LatencyLink&) = delete;

    quint16 port() const noexcept { return m_port; }
    void setRoundTripMs(int ms);
    // Exchanges since the proxy started: on each connection, every answer of the server to what
    // the client sent since the last one (latency_proxy.py says why that is a wait).
    qint64 roundTrips();
    // Exchanges in a row since the proxy started: those that followed one another, one that
    // overlapped an exchange on another connection counted once with it.
    qint64 roundTripsInARow();

private:
    QString ask(const QString& command);
    qint64 askCount(const QString& command);

    QProcess m_proxy;
    quint16 m_port = 0;
};
