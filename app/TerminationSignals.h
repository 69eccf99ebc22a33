#pragma once

#include <QObject>

#include <thread>

// Turns the system's requests to end the program (SIGTERM at logout or shutdown, SIGINT from a
// terminal) into an ordinary close of the main window, so the settings are stored as on any
// close. Elsewhere than on POSIX systems it does nothing.
//
// The signals are taken by a thread of their own: delivered to a thread that waits on a database
// server, they would break its call off and fail the statement.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Keeps the signals away from every thread started from now on; call it first in main().
    static void blockInAllThreads();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested();

private:
    int m_pipe[2] = {-1, -1};
    std::thread m_waiter;
};
