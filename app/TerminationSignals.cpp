/*
 * Routes SIGTERM and SIGINT to one waiting thread, which writes a byte into a socket pair. A
 * notifier on the other end emits `terminationRequested` in the object's own thread, where Qt code
 * may run. SIGUSR1, sent by the destructor, ends the waiting thread.
 */
#include "app/TerminationSignals.h"

#ifdef Q_OS_UNIX

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGUSR1 only wakes the waiting thread when the program ends without a request.
sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    return set;
}

} // namespace

void TerminationSignals::blockInAllThreads() {
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // If the pair cannot be made, neither the notifier nor the thread is started, and the object
    // never emits.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(m_pipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(m_pipe[1], &byte, 1) == 1)
            Q_EMIT terminationRequested();
    });
    // The thread writes on `m_pipe[0]` while the notifier reads `m_pipe[1]`; a stream socket pair
    // carries bytes both ways.
    m_waiter = std::thread([writeEnd = m_pipe[0]] {
        const sigset_t set = handledSignals();
        for (;;) {
            int signal = 0;
            // `sigwait` only receives signals that are blocked. If `blockInAllThreads` ran after
            // other threads started, those threads could take the signal instead.
            if (sigwait(&set, &signal) != 0 || signal == SIGUSR1)
                return;
            const char byte = 1;
            if (::write(writeEnd, &byte, 1) != 1)
                return;
        }
    });
}

TerminationSignals::~TerminationSignals() {
    if (m_waiter.joinable()) {
        // Wakes `sigwait` with SIGUSR1 so the loop returns and `join` does not hang.
        pthread_kill(m_waiter.native_handle(), SIGUSR1);
        m_waiter.join();
    }
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

#else

void TerminationSignals::blockInAllThreads() {}
TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}
TerminationSignals::~TerminationSignals() = default;

#endif
