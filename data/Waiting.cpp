#include "data/Waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// After asking the server to cancel, how long it has to answer before the connection is cut, and
// after the cut how long the call has to end before it is given up: a stop ends the wait within
// a second, whatever the server does.
constexpr qint64 kCancelAnswerMs = 650;
constexpr qint64 kCutAnswerMs = 250;
// Closing the program cuts at once and gives the call this long.
constexpr qint64 kClosingCutAnswerMs = 500;

bool closing = false;
// Counts the presses of the stop button: a wait stops when it changes while it runs.
quint64 stopPresses = 0;
// The stoppable waits of the user-interface thread under way.
int stoppableWaits = 0;
// The waits of the user-interface thread for calls that closing lets finish for a while.
int finishingWaits = 0;

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString stoppedText(StoppedError::Reason reason) {
    switch (reason) {
    case StoppedError::Reason::User:
        return u"Operazione interrotta dall'utente."_s;
    case StoppedError::Reason::Silence:
        return u"Il server non risponde da %1 secondi: operazione interrotta.\r"
               u"Controlla la funzionalità di Internet e riprova."_s.arg(
                   Waiting::SilenceLimitSeconds());
    case StoppedError::Reason::Closing:
        break;
    }
    return u"Operazione interrotta alla chiusura del programma."_s;
}

// One call handed to a thread: what the waiting side and the thread share.
struct CallState {
    std::mutex mutex;
    bool done = false;
    std::exception_ptr failure;
    std::atomic<qint64> lastSign{0};
    // Set once the wait has given the call up: a call whose turn had not come yet is not run.
    std::atomic<bool> givenUp{false};

    bool isDone() {
        const std::lock_guard lock(mutex);
        return done;
    }
};

thread_local CallState* runningCall = nullptr;

// The stages of stopping a wait.
enum class Stage { Running, Cancelling, Cut, GivenUp };

// What a coroutine of the user-interface thread that waits, suspended, shares with whatever may
// resume it. On the user-interface thread alone.
struct Resumption {
    std::coroutine_handle<> waiter;
    // Something was told since the coroutine last went on: its next await completes at once.
    bool told = false;
    // A resumption was posted to the event loop and has not run yet.
    bool posted = false;
};

// Resumes the waiting coroutine now, from an event of its own; one that is not suspended finds
// its next await complete.
void resumeNow(const std::shared_ptr<Resumption>& resumption) {
    resumption->told = true;
    if (const std::coroutine_handle<> waiter = std::exchange(resumption->waiter, nullptr))
        waiter.resume();
}

// Resumes the waiting coroutine from the event loop, never from inside whoever tells it (a timer
// it owns, a signal's sender it may let go of).
void resumeLater(const std::shared_ptr<Resumption>& resumption) {
    resumption->told = true;
    if (!resumption->waiter || std::exchange(resumption->posted, true))
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [resumption] {
            resumption->posted = false;
            resumeNow(resumption);
        },
        Qt::QueuedConnection);
}

// The waits that a stop or the closing must wake.
std::vector<std::shared_ptr<Resumption>> listening;

void wakeListening() {
    for (const std::shared_ptr<Resumption>& resumption : listening)
        resumeLater(resumption);
}

// Where a waiting coroutine of the user-interface thread suspends until something may have
// changed for it: a stop, the closing, its alarm, or whatever tells it. It then looks again.
class Wake {
public:
    Wake() : m_resumption(std::make_shared<Resumption>()) {
        listening.push_back(m_resumption);
        m_alarm.setSingleShot(true);
        m_alarm.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_alarm, &QTimer::timeout,
                         [resumption = m_resumption] { resumeLater(resumption); });
    }
    ~Wake() {
        m_resumption->waiter = nullptr;
        std::erase(listening, m_resumption);
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    void tell() { resumeLater(m_resumption); }
    // Tells the wait once `ms` have passed, or never when none.
    void alarmIn(std::optional<qint64> ms) {
        if (ms)
            m_alarm.start(std::chrono::milliseconds(std::max<qint64>(*ms, 0)));
        else
            m_alarm.stop();
    }
    const std::shared_ptr<Resumption>& resumption() const noexcept { return m_resumption; }

    struct Awaiter {
        Resumption& resumption;
        bool await_ready() const noexcept { return resumption.told; }
        void await_suspend(std::coroutine_handle<> waiter) const noexcept {
            resumption.waiter = waiter;
        }
        void await_resume() const noexcept { resumption.told = false; }
    };
    Awaiter operator co_await() const noexcept { return {*m_resumption}; }

private:
    std::shared_ptr<Resumption> m_resumption;
    QTimer m_alarm;
};

} // namespace

StoppedError::StoppedError(Reason reason, bool connectionLost)
    : DatabaseError(stoppedText(reason), 0, connectionLost), m_reason(reason) {}

namespace Waiting {

void RequestStop() {
    ++stopPresses;
    wakeListening();
}

void BeginClosing() {
    closing = true;
    wakeListening();
}

bool Closing() {
    return closing;
}

bool StoppableWaitRunning() {
    return stoppableWaits > 0;
}

bool FinishingWaitRunning() {
    return finishingWaits > 0;
}

int SilenceLimitSeconds() {
    bool set = false;
    const int seconds = qEnvironmentVariableIntValue(kSilenceLimitVariable, &set);
    return set && seconds > 0 ? seconds : kSilenceLimitSeconds;
}

void NoteActivity() {
    if (runningCall)
        runningCall->lastSign = nowMs();
}

Observer::Handle Observer::handleOf(Observer* observer) {
    static const Handle nobody = std::make_shared<Observer* const>(nullptr);
    return observer ? observer->m_self : nobody;
}

bool OnUserInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

// Tells the wait's observer, if it has one, about the wait once it has gone on long enough, and
// that it ended. Counts it among the stoppable waits while it lasts.
class LongWaitNotice {
public:
    LongWaitNotice(Observer* observer, bool stoppable)
        : m_observer(Observer::handleOf(observer)), m_stoppable(stoppable) {
        m_clock.start();
        if (m_stoppable)
            ++stoppableWaits;
    }
    ~LongWaitNotice() {
        if (m_stoppable)
            --stoppableWaits;
        if (m_told && *m_observer)
            (*m_observer)->longWaitEnds();
    }
    LongWaitNotice(const LongWaitNotice&) = delete;
    LongWaitNotice& operator=(const LongWaitNotice&) = delete;

    void look() {
        if (!m_told && *m_observer && m_clock.elapsed() >= kStopOfferedAfterMs) {
            m_told = true;
            (*m_observer)->longWaitBegins(m_stoppable);
        }
    }
    // How long until the wait is to be told to its observer; none when there is nothing to tell.
    std::optional<qint64> untilTold() const {
        if (m_told || !*m_observer)
            return std::nullopt;
        return std::max<qint64>(kStopOfferedAfterMs - m_clock.elapsed(), 0);
    }

private:
    const Observer::Handle m_observer;
    bool m_stoppable;
    bool m_told = false;
    QElapsedTimer m_clock;
};

// Counts a wait among those that closing lets finish for a while, as long as it lasts.
class FinishingWait {
public:
    explicit FinishingWait(bool counted) : m_counted(counted) {
        if (m_counted)
            ++finishingWaits;
    }
    ~FinishingWait() {
        if (m_counted)
            --finishingWaits;
    }
    FinishingWait(const FinishingWait&) = delete;
    FinishingWait& operator=(const FinishingWait&) = delete;

private:
    bool m_counted;
};

} // namespace

struct SignalledWait::Parts {
    Parts(Observer* observer, bool stops)
        : notice(observer, stops), stoppable(stops), presses(stopPresses) {
        alarm.setSingleShot(true);
        alarm.setTimerType(Qt::PreciseTimer);
    }

    LongWaitNotice notice;
    Wake wake;
    // tellIn's.
    QTimer alarm;
    bool told = false;
    bool stoppable;
    quint64 presses;
};

SignalledWait::SignalledWait(Observer* observer, bool stoppable)
    : m_parts(std::make_unique<Parts>(observer, stoppable)) {
    QObject::connect(&m_parts->alarm, &QTimer::timeout, &m_context, [this] { tell(); });
}

SignalledWait::~SignalledWait() = default;

void SignalledWait::tell() {
    m_parts->told = true;
    m_parts->wake.tell();
}

void SignalledWait::tellIn(qint64 ms) {
    m_parts->alarm.start(std::chrono::milliseconds(std::max<qint64>(ms, 0)));
}

QCoro::Task<std::optional<StoppedError::Reason>> SignalledWait::next() {
    Parts& parts = *m_parts;
    for (;;) {
        parts.notice.look();
        if (closing)
            co_return StoppedError::Reason::Closing;
        if (parts.stoppable && stopPresses != parts.presses)
            co_return StoppedError::Reason::User;
        if (std::exchange(parts.told, false))
            co_return std::nullopt;
        parts.wake.alarmIn(parts.notice.untilTold());
        co_await parts.wake;
    }
}

StepWait::StepWait(Observer* observer, bool stoppable)
    : m_wait(OnUserInterfaceThread() ? std::make_shared<SignalledWait>(observer, stoppable)
                                     : nullptr) {}

QCoro::Task<bool> StepWait::step(int ms) {
    if (!m_wait) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        co_return false;
    }
    m_wait->tellIn(ms);
    const std::optional<StoppedError::Reason> stopped = co_await m_wait->next();
    co_return stopped.has_value();
}

StoppedError::Reason StepWait::reason() const noexcept {
    return closing ? StoppedError::Reason::Closing : StoppedError::Reason::User;
}

QCoro::Task<void> Sleep(int ms, Observer* observer) {
    if (!OnUserInterfaceThread()) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        co_return;
    }
    SignalledWait wait(observer);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        wait.tellIn(ms - clock.elapsed());
        const std::optional<StoppedError::Reason> stopped = co_await wait.next();
        if (stopped)
            throw StoppedError(*stopped, false);
        if (clock.elapsed() >= ms)
            co_return;
    }
}

namespace {

// The threads whose calls were given up and still run: the program must not end under them.
std::mutex leftBehindMutex;
std::condition_variable leftBehindEnded;
int leftBehind = 0;
bool exitWaits = false;

// How long the exit of a process that did not wait for the calls left behind waits for them.
constexpr int kLeftBehindAtExitMs = 10'000;

// Registered once the first call is left behind, after the libraries' own clean-up at exit: it
// runs before that clean-up, which a call still under way must not meet. The program has waited
// by then and finds none left; a test's process ends without asking.
void waitForLeftBehindAtExit() {
    CallsLeftBehindEnd(kLeftBehindAtExitMs);
}

} // namespace

void LeftBehindBegins() {
    const std::lock_guard counting(leftBehindMutex);
    ++leftBehind;
    if (!std::exchange(exitWaits, true))
        std::atexit(waitForLeftBehindAtExit);
}

void LeftBehindEnds() {
    const std::lock_guard counting(leftBehindMutex);
    --leftBehind;
    leftBehindEnded.notify_all();
}

bool CallsLeftBehindEnd(int ms) {
    std::unique_lock lock(leftBehindMutex);
    return leftBehindEnded.wait_for(lock, std::chrono::milliseconds(ms),
                                    [] { return leftBehind == 0; });
}

struct CallThread::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // A call taken from `tasks` runs now.
    bool running = false;
    bool quit = false;
    // Left to end its call by itself, and counted among the threads left behind until it has.
    bool abandoned = false;
    std::thread thread;

    static std::shared_ptr<Worker> start() {
        auto worker = std::make_shared<Worker>();
        worker->thread = std::thread([worker] { worker->loop(); });
        return worker;
    }

    void loop() {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || !tasks.empty(); });
                if (tasks.empty()) {
                    if (abandoned)
                        LeftBehindEnds();
                    return;
                }
                next = std::move(tasks.front());
                tasks.pop_front();
                running = true;
            }
            next();
            next = nullptr;
            const std::lock_guard lock(mutex);
            running = false;
        }
    }

    // Whether a call runs or waits for its turn.
    bool busy() {
        const std::lock_guard lock(mutex);
        return running || !tasks.empty();
    }

    // Queues `call` behind those handed before it: a call never replaces another.
    void hand(std::function<void()> call) {
        {
            const std::lock_guard lock(mutex);
            tasks.push_back(std::move(call));
        }
        wake.notify_one();
    }

    void end() {
        {
            const std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_one();
    }

    // Ends the thread once its calls are over, without waiting for them. A closing may give up the
    // call of a thread whose earlier call was given up already: it is left once.
    void abandon() {
        {
            const std::lock_guard lock(mutex);
            if (abandoned)
                return;
            quit = true;
            abandoned = true;
            LeftBehindBegins();
        }
        wake.notify_one();
        thread.detach();
    }
};

namespace {

// Where the wait for a call stands: the stages of its stop, each taken when its time has come.
class StopStages {
public:
    StopStages(std::shared_ptr<CallState> state, Cancel cancel, Observer* observer, bool stoppable,
               int closingGraceMs)
        : m_state(std::move(state)), m_cancel(std::move(cancel)), m_stoppable(stoppable),
          m_closingGraceMs(closingGraceMs), m_notice(observer, stoppable),
          m_finishing(closingGraceMs > 0), m_presses(stopPresses),
          m_silenceMs(qint64{SilenceLimitSeconds()} * 1000) {}

    bool done() const { return m_state->isDone(); }
    // The call has ended, or the wait has given it up.
    bool over() const { return done() || m_stage == Stage::GivenUp; }
    Stage stage() const noexcept { return m_stage; }
    StoppedError::Reason reason() const noexcept { return m_reason; }

    void look() {
        if (done())
            return;
        m_notice.look();
        const qint64 now = nowMs();
        if (closing && m_closingSince < 0)
            m_closingSince = now;
        const bool graceOver = m_closingSince >= 0 && now - m_closingSince >= m_closingGraceMs;
        if (closing && graceOver && m_stage != Stage::GivenUp &&
            (m_stage != Stage::Cut || m_reason != StoppedError::Reason::Closing)) {
            m_reason = StoppedError::Reason::Closing;
            cut();
        }
        switch (m_stage) {
        case Stage::Running:
            if (m_stoppable && stopPresses != m_presses) {
                m_reason = StoppedError::Reason::User;
                enter(m_cancel(false) ? Stage::Cancelling : Stage::GivenUp);
            } else if (now - m_state->lastSign > m_silenceMs) {
                m_reason = StoppedError::Reason::Silence;
                enter(m_cancel(false) ? Stage::Cancelling : Stage::GivenUp);
            }
            break;
        case Stage::Cancelling:
            if (now - m_stageSince >= kCancelAnswerMs)
                cut();
            break;
        case Stage::Cut:
            if (now - m_stageSince >= cutAnswerMs())
                enter(Stage::GivenUp);
            break;
        case Stage::GivenUp:
            break;
        }
    }

    // How long until look() has something to do if nothing is told meanwhile; none when nothing
    // falls due by itself.
    std::optional<qint64> untilDue() const {
        std::optional<qint64> due = m_notice.untilTold();
        const qint64 now = nowMs();
        const auto sooner = [&due, now](qint64 at) {
            const qint64 in = std::max<qint64>(at - now, 0);
            if (!due || in < *due)
                due = in;
        };
        if (m_closingSince >= 0 && now - m_closingSince < m_closingGraceMs)
            sooner(m_closingSince + m_closingGraceMs);
        switch (m_stage) {
        case Stage::Running:
            sooner(m_state->lastSign + m_silenceMs + 1);
            break;
        case Stage::Cancelling:
            sooner(m_stageSince + kCancelAnswerMs);
            break;
        case Stage::Cut:
            sooner(m_stageSince + cutAnswerMs());
            break;
        case Stage::GivenUp:
            break;
        }
        return due;
    }

private:
    qint64 cutAnswerMs() const {
        return m_reason == StoppedError::Reason::Closing ? kClosingCutAnswerMs : kCutAnswerMs;
    }
    void enter(Stage next) {
        m_stage = next;
        m_stageSince = nowMs();
    }
    void cut() { enter(m_cancel(true) ? Stage::Cut : Stage::GivenUp); }

    std::shared_ptr<CallState> m_state;
    Cancel m_cancel;
    bool m_stoppable;
    int m_closingGraceMs;
    LongWaitNotice m_notice;
    const FinishingWait m_finishing;
    quint64 m_presses;
    // When the closing began, as this wait saw it.
    qint64 m_closingSince = -1;
    // The silence limit in force as the wait began.
    qint64 m_silenceMs;
    Stage m_stage = Stage::Running;
    StoppedError::Reason m_reason = StoppedError::Reason::User;
    qint64 m_stageSince = 0;
};

} // namespace

CallThread::CallThread() = default;

CallThread::~CallThread() {
    if (!m_worker)
        return;
    // A call handed without waiting is not waited for now either.
    if (m_worker->busy()) {
        m_worker->abandon();
        return;
    }
    m_worker->end();
    m_worker->thread.join();
}

void CallThread::hand(std::function<void()> work) {
    const auto quietly = [](const std::function<void()>& call) {
        try {
            call();
        } catch (...) {
            // Handed without waiting: nobody is left to hear of it.
        }
    };
    if (!OnUserInterfaceThread()) {
        quietly(work);
        return;
    }
    if (!m_worker)
        m_worker = Worker::start();
    m_worker->hand([quietly, work = std::move(work)] { quietly(work); });
}

QCoro::Task<void> CallThread::call(std::function<void()> work, Cancel cancel, bool stoppable,
                                   int closingGraceMs) {
    if (!OnUserInterfaceThread()) {
        work();
        co_return;
    }
    if (!m_worker)
        m_worker = Worker::start();
    // The closing may run another call on this thread (a goodbye) while this one waits, and give
    // that one up: the thread is then no longer this object's.
    const std::shared_ptr<Worker> worker = m_worker;
    auto state = std::make_shared<CallState>();
    state->lastSign = nowMs();
    Wake wake;
    worker->hand([state, work = std::move(work), told = wake.resumption()] {
        runningCall = state.get();
        try {
            // A call given up before its turn came is not made at all: nobody waits for it.
            if (!state->givenUp)
                work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        runningCall = nullptr;
        {
            const std::lock_guard lock(state->mutex);
            state->done = true;
        }
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [told] { resumeNow(told); }, Qt::QueuedConnection);
    });

    StopStages stages(state, std::move(cancel), m_observer, stoppable, closingGraceMs);
    for (stages.look(); !stages.over(); stages.look()) {
        wake.alarmIn(stages.untilDue());
        co_await wake;
    }

    if (!stages.done()) {
        // The call's thread and what it holds are left to it; the next call gets a new thread.
        state->givenUp = true;
        worker->abandon();
        if (m_worker == worker)
            m_worker.reset();
        m_givenUp = true;
        throw StoppedError(stages.reason(), true);
    }
    if (!state->failure)
        co_return;
    if (stages.stage() != Stage::Running)
        throw StoppedError(stages.reason(), stages.stage() == Stage::Cut);
    std::rethrow_exception(state->failure);
}

void RefuseOnUserInterfaceThread(const char* what) {
    if (OnUserInterfaceThread())
        throw std::logic_error(std::string(what) +
                               " would wait on the user-interface thread, which never waits: "
                               "await its coroutine form instead");
}

namespace {

// What a task run by Wait came to.
struct Settled {
    bool done = false;
    std::exception_ptr failure;
};

QCoro::Task<void> settle(QCoro::Task<void> task, Settled& settled) {
    try {
        co_await std::move(task);
    } catch (...) {
        settled.failure = std::current_exception();
    }
    settled.done = true;
}

} // namespace

void CallThread::run(const std::function<void()>& call, const Cancel&, bool, int) {
    RefuseOnUserInterfaceThread("Waiting::CallThread::run");
    call();
}

void Wait(QCoro::Task<void> task) {
    RefuseOnUserInterfaceThread("Waiting::Wait");
    Settled settled;
    const QCoro::Task<void> settling = settle(std::move(task), settled);
    if (!settled.done)
        throw std::logic_error("Waiting::Wait was given a task that does not end by itself on "
                               "this thread");
    if (settled.failure)
        std::rethrow_exception(settled.failure);
}

} // namespace Waiting
