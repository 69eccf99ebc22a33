#pragma once

#include "data/FbClient.h"

#include <QCoroTask>
#include <QString>

// Tries whether a server answers the way the program will reach it, to tell someone who sets the
// servers up which one is wrong and why. Each try waits as every call of the program does: the
// window keeps working and the wait can be stopped; a wait that lasts is told to `waits`.
struct ProbeResult {
    enum class Outcome {
        Answered,    // connected and signed in
        NoAnswer,    // nothing answered at that host and port, or not in time
        PathRefused, // the database server answered but has no database at that path for us
        Refused,     // the server answered and refused us (user, password, role)
        Stopped,     // the user stopped the wait
    };
    Outcome outcome = Outcome::Answered;
    // The server's or the client library's own words; empty when it answered.
    QString detail;
};

// Attaches to the database of `params` and detaches again.
QCoro::Task<ProbeResult> ProbeDatabase(fb::ConnectionParams params,
                                       Waiting::Observer* waits = nullptr);

// Logs in to the FTP service at `host`:`port` and out again.
QCoro::Task<ProbeResult> ProbeFtp(QString host, int port, QString user, QString password,
                                  Waiting::Observer* waits = nullptr);
