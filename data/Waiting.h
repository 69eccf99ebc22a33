#pragma once

#include "data/DbErrors.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The coroutines of the program never write a lambda inside a co_await expression: the compiler of
// Debian 12 (GCC 12) destroys what such a lambda captured twice. The lambda is named first, as a
// std::function, and the name is what the co_await expression holds. The same fault was seen with
// the credentials a call returned, made inside the co_await expression for the awaited coroutine,
// with a text made by a conditional operator there, and with `if (co_await task)`: such a value is
// named first, and a task's result is taken into a variable before an `if` tests it.
//
// How the program waits for its servers. A connection's blocking calls run on a thread of its own,
// one after the other; the user-interface thread awaits each as a coroutine and goes on with its
// events meanwhile, while the user's input stays away from the busy window (see UserActions). It
// never waits in a local event loop: what would wait so on it (CallThread::run, Wait) refuses to
// run there. What needs no answer (a goodbye, the end of a transaction let go) is handed to the
// connection's thread without waiting (CallThread::hand); a pause between two tries awaits the
// event loop's turns (Sleep).
//
// Every wait can be stopped: a stop first asks the server to cancel the operation; when the
// server has not answered that within a few seconds the connection is cut on the client's side;
// and when even that does not end the call, the call is given up and its thread left to end by
// itself. A wait that hears nothing from its server for SilenceLimitSeconds is stopped the same
// way. Closing the program stops every wait at once, but for a commit under way, which gets a
// while to bring its answer first.
//
// A wait is told, never polled: the end of a call, the stop button, the closing and whatever a
// wait awaits (a signal, a socket that can be read) resume its awaiter from the event loop as they
// happen, and each limit (the offer of the stop, the silence, the stages of a stop) is a
// single-shot timer set for the moment it falls due.

// A wait that was stopped, by the user or because the server stopped answering. The message is
// the user's; `connectionLost` when the connection had to be cut.
class StoppedError : public DatabaseError {
public:
    enum class Reason { User, Silence, Closing };
    StoppedError(Reason reason, bool connectionLost);
    Reason reason() const noexcept { return m_reason; }

private:
    Reason m_reason;
};

namespace Waiting {

// How long a wait may hear nothing from its server before it is stopped: enough for the slowest
// search of a large catalogue. A whole number of seconds in the environment variable
// kSilenceLimitVariable sets another limit for the process, read as each wait begins.
constexpr int kSilenceLimitSeconds = 60;
inline constexpr char kSilenceLimitVariable[] = "QUELLAN_SILENCE_LIMIT_SECONDS";
// How long a wait runs before the user is offered to stop it.
constexpr int kStopOfferedAfterMs = 1500;

// Whoever shows a wait to the user: told when the wait has gone on long enough to offer the stop
// button, and when that wait ends. Called on the user-interface thread. Each wait is given its
// observer by whoever runs it (a connection's, a flow's); a wait given none is shown to nobody,
// and stops all the same. A wait may outlast its observer (a session replaced while its call
// runs): from the observer's end on, the wait tells nobody.
class Observer {
public:
    Observer() = default;
    virtual ~Observer() { *m_self = nullptr; }
    Observer(const Observer&) {}
    Observer& operator=(const Observer&) { return *this; }
    // `stoppable`: false while the stop button must not be offered (a commit).
    virtual void longWaitBegins(bool stoppable) = 0;
    virtual void longWaitEnds() = 0;

    // What a wait keeps of its observer: the observer while it lasts, null once it has gone.
    using Handle = std::shared_ptr<Observer* const>;
    static Handle handleOf(Observer* observer);

private:
    std::shared_ptr<Observer*> m_self = std::make_shared<Observer*>(this);
};

// The stop button: stops the waits running now.
void RequestStop();
// The program closes: every running and later wait stops quietly, at once or, for a call given
// a grace at the closing (a commit), once that has passed.
void BeginClosing();
bool Closing();
// Whether the user-interface thread waits now for something the user may stop.
bool StoppableWaitRunning();
// Whether the user-interface thread waits now for a call that closing the program lets finish
// for a while (a commit): a close then ends the waits without cutting that call at once.
bool FinishingWaitRunning();
// The silence limit in force: kSilenceLimitSeconds, or the environment's when it sets one.
int SilenceLimitSeconds();

// Called by a running call (on any thread) whenever its server has sent something: the silence
// limit counts from the last such sign.
void NoteActivity();

// Whether the calling thread is the user-interface thread.
bool OnUserInterfaceThread();

// A wait for something that tells when it happens (a signal, a socket that can be read): on the
// user-interface thread the caller awaits next() until what it waits for has happened, and
// whoever sees a change calls tell() (a signal connected with context() as its receiver goes
// with the wait). The wait is offered to be stopped through `observer` once it lasts, like any
// other; the stop button and the program's closing end next() at once.
class SignalledWait {
public:
    explicit SignalledWait(Observer* observer = nullptr, bool stoppable = true);
    ~SignalledWait();
    SignalledWait(const SignalledWait&) = delete;
    SignalledWait& operator=(const SignalledWait&) = delete;

    // What the wait awaits may have happened: the awaiter of next() resumes from the event loop,
    // or the next next() completes at once.
    void tell();
    // Tells the wait once `ms` milliseconds have passed from now, in place of an earlier such
    // alarm.
    void tellIn(qint64 ms);
    // Completes once told since the last completion, with none; or once the user has stopped the
    // wait or the program closes, with the reason, at every call from then on. Only on the
    // user-interface thread.
    QCoro::Task<std::optional<StoppedError::Reason>> next();
    // A receiver that lasts as long as the wait, for the connections that tell it.
    QObject* context() noexcept { return &m_context; }

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    QObject m_context;
};

// Awaits, on the user-interface thread, until `happened` holds, looked at whenever `sender` emits
// `signal`: completes with none then, or with the reason when the user stops the wait, the program
// closes, or SilenceLimitSeconds pass without it. The wait is offered to be stopped through
// `observer` once it lasts.
template <typename Sender, typename Signal>
QCoro::Task<std::optional<StoppedError::Reason>>
Until(const Sender* sender, Signal signal, std::function<bool()> happened, Observer* observer) {
    SignalledWait wait(observer);
    const qint64 limitMs = qint64{SilenceLimitSeconds()} * 1000;
    QObject::connect(sender, signal, wait.context(), [&wait] { wait.tell(); });
    QElapsedTimer clock;
    clock.start();
    while (!happened()) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            co_return StoppedError::Reason::Silence;
        wait.tellIn(left);
        const std::optional<StoppedError::Reason> stopped = co_await wait.next();
        if (stopped)
            co_return stopped;
    }
    co_return std::nullopt;
}

// A wait that the caller runs in steps of its own (a lock tried again now and then, a process
// looked at now and then): between the steps the caller awaits step(), and the window works
// meanwhile, and the wait is offered to be stopped like any other, through `observer`.
class StepWait {
public:
    explicit StepWait(Observer* observer = nullptr, bool stoppable = true);
    // On the user-interface thread, lets the window work for `ms` milliseconds and completes true
    // once the user has stopped the wait or the program closes, at once when that happens
    // meanwhile. Elsewhere it sleeps `ms` and completes false.
    QCoro::Task<bool> step(int ms = 0);
    StoppedError::Reason reason() const noexcept;

private:
    std::shared_ptr<SignalledWait> m_wait;
};

// Completes after `ms` milliseconds; on the user-interface thread the window works meanwhile, and
// the stop button or the program's closing ends the pause early with StoppedError. A pause that
// lasts is offered to be stopped through `observer`. Elsewhere it sleeps.
QCoro::Task<void> Sleep(int ms, Observer* observer = nullptr);

// What a call does to stop: `hard` false asks the server to cancel, true cuts the connection.
// Returns false when there is nothing to cancel (a connect still under way): the call is then
// given up at once.
using Cancel = std::function<bool(bool hard)>;

// Waits up to `ms` for the calls that were given up, or handed without waiting and left to their
// threads, and still run on threads of their own; true when none is left. The program ends only
// once they have, or without running the libraries' clean-up at exit, which would pull a library
// out from under such a call. A process that ends without asking (a test's) has its exit wait a
// while for them all the same.
bool CallsLeftBehindEnd(int ms);
// Counts a thread of the caller's own that was left to end a call by itself among those that
// CallsLeftBehindEnd waits for, until it calls LeftBehindEnds (from any thread).
void LeftBehindBegins();
void LeftBehindEnds();

// Refuses with std::logic_error, naming `what`, on the user-interface thread, which awaits its
// tasks instead of waiting for them. The data layer's blocking wrappers (the functions whose
// coroutine form ends in Async) ask it before they start their task, so that a refused call sends
// nothing to a server.
void RefuseOnUserInterfaceThread(const char* what);

// Runs `task` to its end and passes on its result or what it threw: for a thread other than the
// user-interface thread (the grid's notes and pictures reader, a benchmark's clients), where every
// call of a connection runs on the calling thread and the task ends before Wait returns. On the
// user-interface thread it refuses with std::logic_error, as it does for a task that did not end
// by itself; a task that had begun goes on by itself.
void Wait(QCoro::Task<void> task);

// The same for a task with a result, which it returns.
template <typename T>
T Wait(QCoro::Task<T> task) {
    RefuseOnUserInterfaceThread("Waiting::Wait");
    auto result = std::make_shared<std::optional<T>>();
    Wait([](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
        *into = co_await std::move(running);
    }(std::move(task), result));
    return std::move(**result);
}

// A thread that runs one connection's blocking calls, one at a time, in the order they were handed
// to it.
class CallThread {
public:
    CallThread();
    // Ends the thread. A call handed without waiting that has not ended yet, like a given-up call,
    // keeps the thread until it ends, counted among the calls left behind (CallsLeftBehindEnd).
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Who is told of the calls' waits that last from now on; none by default.
    void setObserver(Observer* observer) noexcept { m_observer = observer; }

    // Runs `work` on the thread and completes when it has ended, passing on what it threw. On the
    // user-interface thread the wait can be stopped: `cancel` is how, and `stoppable` false keeps
    // the stop button away (the watchdog and the closing still apply). Closing the program cuts
    // the call only `closingGraceMs` after it began, so that a commit under way can still bring
    // its answer. A stopped call throws StoppedError; when it had to be given up, givenUp() is
    // true from then on: whatever the call held belongs to its thread, and the thread itself is
    // replaced by a fresh one for the next call. Elsewhere the call runs on the calling thread.
    QCoro::Task<void> call(std::function<void()> work, Cancel cancel, bool stoppable = true,
                           int closingGraceMs = 0);
    // The same, for a thread other than the user-interface thread: runs `call` on the calling
    // thread. On the user-interface thread it refuses with std::logic_error.
    void run(const std::function<void()>& call, const Cancel& cancel, bool stoppable = true,
             int closingGraceMs = 0);
    // Hands `work` to the thread without waiting for it: it runs once the calls handed before it
    // have ended, and the calls handed after it wait for it in turn. Nothing stops it and nobody
    // hears what it throws: it is for what must reach the server but need not be waited for (a
    // goodbye, the end of a transaction let go). Elsewhere it runs on the calling thread at once.
    void hand(std::function<void()> work);
    // True once a call has been given up, until reset.
    bool givenUp() const noexcept { return m_givenUp; }
    void resetGivenUp() noexcept { m_givenUp = false; }

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
    Observer* m_observer = nullptr;
    bool m_givenUp = false;
};

} // namespace Waiting
