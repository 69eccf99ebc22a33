#include "data/Waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// After asking the server to cancel, how long it has to answer before the connection is cut, and
// after the cut how long the call has to end before it is given up: a stop ends the wait within
// a second, whatever the server does.
constexpr qint64 kCancelAnswerMs = 650;
constexpr qint64 kCutAnswerMs = 250;
// Closing the program cuts at once and gives the call this long.
constexpr qint64 kClosingCutAnswerMs = 500;
// How often a waiting user-interface thread looks at the clock.
constexpr int kLookAgainMs = 50;

Waiting::Observer* observer = nullptr;
bool closing = false;
// Counts the presses of the stop button: a wait stops when it changes while it runs.
quint64 stopPresses = 0;
// The stoppable waits of the user-interface thread under way.
int stoppableWaits = 0;
// The waits of the user-interface thread for calls that closing lets finish for a while.
int finishingWaits = 0;
std::atomic<int> silenceLimitSeconds{Waiting::kSilenceLimitSeconds};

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
                   silenceLimitSeconds.load());
    case StoppedError::Reason::Closing:
        break;
    }
    return u"Operazione interrotta alla chiusura del programma."_s;
}

// One call handed to a thread: what the waiting side and the thread share.
struct CallState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::atomic<qint64> lastSign{0};
    // Only on the user-interface thread: the loop to end when the call is over.
    QEventLoop* loop = nullptr;
};

thread_local CallState* runningCall = nullptr;

// The stages of stopping a wait.
enum class Stage { Running, Cancelling, Cut, GivenUp };

} // namespace

StoppedError::StoppedError(Reason reason, bool connectionLost)
    : DatabaseError(stoppedText(reason), 0, connectionLost), m_reason(reason) {}

namespace Waiting {

void SetObserver(Observer* newObserver) {
    observer = newObserver;
}

void RequestStop() {
    ++stopPresses;
}

void BeginClosing() {
    closing = true;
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
    return silenceLimitSeconds.load();
}

void SetSilenceLimitSeconds(int seconds) {
    silenceLimitSeconds = seconds;
}

void NoteActivity() {
    if (runningCall)
        runningCall->lastSign = nowMs();
}

bool OnUserInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

// Tells the observer about a wait once it has gone on long enough, and that it ended.
// Counts it among the stoppable waits while it lasts.
class LongWaitNotice {
public:
    explicit LongWaitNotice(bool stoppable) : m_stoppable(stoppable) {
        m_clock.start();
        if (m_stoppable)
            ++stoppableWaits;
    }
    ~LongWaitNotice() {
        if (m_stoppable)
            --stoppableWaits;
        if (m_told && observer)
            observer->longWaitEnds();
    }
    LongWaitNotice(const LongWaitNotice&) = delete;
    LongWaitNotice& operator=(const LongWaitNotice&) = delete;

    void look() {
        if (!m_told && observer && m_clock.elapsed() >= kStopOfferedAfterMs) {
            m_told = true;
            observer->longWaitBegins(m_stoppable);
        }
    }

private:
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

// The loop of a transfer turns every millisecond to keep the data moving; the window's events
// need a turn far less often.
constexpr qint64 kOwnWaitEventsEveryMs = 10;

struct OwnWait::Notice : LongWaitNotice {
    using LongWaitNotice::LongWaitNotice;
    QElapsedTimer sinceEvents;
};

OwnWait::OwnWait(bool stoppable)
    : m_notice(OnUserInterfaceThread() ? std::make_shared<Notice>(stoppable) : nullptr),
      m_stoppable(stoppable), m_presses(stopPresses) {}

bool OwnWait::step() {
    if (!m_notice)
        return false;
    m_notice->look();
    if (!m_notice->sinceEvents.isValid() ||
        m_notice->sinceEvents.elapsed() >= kOwnWaitEventsEveryMs) {
        QCoreApplication::processEvents();
        m_notice->sinceEvents.start();
    }
    return closing || (m_stoppable && stopPresses != m_presses);
}

StoppedError::Reason OwnWait::reason() const noexcept {
    return closing ? StoppedError::Reason::Closing : StoppedError::Reason::User;
}

void Pause(int ms) {
    if (!OnUserInterfaceThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const quint64 presses = stopPresses;
    LongWaitNotice notice(true);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    bool stopped = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        notice.look();
        if (stopPresses != presses || closing)
            stopped = true;
        if (stopped || clock.elapsed() >= ms)
            loop.quit();
    });
    tick.start(std::min(kLookAgainMs, ms));
    loop.exec();
    if (stopped || clock.elapsed() < ms)
        throw StoppedError(closing ? StoppedError::Reason::Closing : StoppedError::Reason::User,
                           false);
}

namespace {

// The threads whose calls were given up and still run: the program must not end under them.
std::mutex leftBehindMutex;
std::condition_variable leftBehindEnded;
int leftBehind = 0;

} // namespace

void LeftBehindBegins() {
    const std::lock_guard counting(leftBehindMutex);
    ++leftBehind;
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
    std::function<void()> task;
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
                wake.wait(lock, [this] { return quit || task; });
                if (!task) {
                    if (abandoned)
                        LeftBehindEnds();
                    return;
                }
                next = std::exchange(task, nullptr);
            }
            next();
        }
    }

    void hand(std::function<void()> call) {
        {
            const std::lock_guard lock(mutex);
            task = std::move(call);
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

    // Ends the thread once its call is over, without waiting for it. A closing may give up the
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

CallThread::CallThread() = default;

CallThread::~CallThread() {
    if (!m_worker)
        return;
    m_worker->end();
    m_worker->thread.join();
}

void CallThread::run(const std::function<void()>& call, const Cancel& cancel, bool stoppable,
                     int closingGraceMs) {
    if (!OnUserInterfaceThread()) {
        call();
        return;
    }
    if (!m_worker)
        m_worker = Worker::start();
    // The closing may run another call on this thread (a goodbye) while this one waits, and give
    // that one up: the thread is then no longer this object's.
    const std::shared_ptr<Worker> worker = m_worker;
    auto state = std::make_shared<CallState>();
    state->lastSign = nowMs();
    worker->hand([state, call] {
        runningCall = state.get();
        try {
            call();
        } catch (...) {
            state->failure = std::current_exception();
        }
        runningCall = nullptr;
        {
            const std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->ended.notify_all();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [state] {
                    if (state->loop)
                        state->loop->quit();
                },
                Qt::QueuedConnection);
        }
    });

    auto isDone = [&state] {
        const std::lock_guard lock(state->mutex);
        return state->done;
    };
    const quint64 presses = stopPresses;
    LongWaitNotice notice(stoppable);
    const FinishingWait finishing(closingGraceMs > 0);
    // When the closing began, as this wait saw it.
    qint64 closingSince = -1;
    Stage stage = Stage::Running;
    StoppedError::Reason reason = StoppedError::Reason::User;
    qint64 stageSince = 0;
    auto enter = [&](Stage next) {
        stage = next;
        stageSince = nowMs();
    };
    auto cut = [&] { enter(cancel(true) ? Stage::Cut : Stage::GivenUp); };
    // Where the wait stands: the next stage of a stop when its time has come.
    auto look = [&] {
        if (isDone())
            return;
        notice.look();
        const qint64 now = nowMs();
        if (closing && closingSince < 0)
            closingSince = now;
        const bool graceOver = closingSince >= 0 && now - closingSince >= closingGraceMs;
        if (closing && graceOver && stage != Stage::GivenUp &&
            (stage != Stage::Cut || reason != StoppedError::Reason::Closing)) {
            reason = StoppedError::Reason::Closing;
            cut();
        }
        switch (stage) {
        case Stage::Running:
            if (stoppable && stopPresses != presses) {
                reason = StoppedError::Reason::User;
                enter(cancel(false) ? Stage::Cancelling : Stage::GivenUp);
            } else if (now - state->lastSign > qint64(silenceLimitSeconds) * 1000) {
                reason = StoppedError::Reason::Silence;
                enter(cancel(false) ? Stage::Cancelling : Stage::GivenUp);
            }
            break;
        case Stage::Cancelling:
            if (now - stageSince >= kCancelAnswerMs)
                cut();
            break;
        case Stage::Cut:
            if (now - stageSince >=
                (reason == StoppedError::Reason::Closing ? kClosingCutAnswerMs : kCutAnswerMs))
                enter(Stage::GivenUp);
            break;
        case Stage::GivenUp:
            break;
        }
    };

    {
        QEventLoop loop;
        state->loop = &loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            look();
            if (isDone() || stage == Stage::GivenUp)
                loop.quit();
        });
        tick.start(kLookAgainMs);
        look();
        while (!isDone() && stage != Stage::GivenUp) {
            loop.exec();
            if (isDone() || stage == Stage::GivenUp)
                break;
            // The application is ending every event loop: the program is closing.
            closing = true;
            // A commit gets its while to answer before it is cut: a committed order must not look
            // stopped.
            if (closingGraceMs > 0) {
                std::unique_lock lock(state->mutex);
                if (state->ended.wait_for(lock, std::chrono::milliseconds(closingGraceMs),
                                          [&state] { return state->done; }))
                    break;
            }
            reason = StoppedError::Reason::Closing;
            cut();
            if (stage == Stage::Cut) {
                std::unique_lock lock(state->mutex);
                state->ended.wait_for(lock, std::chrono::milliseconds(kClosingCutAnswerMs),
                                      [&state] { return state->done; });
            }
            if (!isDone())
                enter(Stage::GivenUp);
        }
        state->loop = nullptr;
    }

    if (!isDone()) {
        // The call's thread and what it holds are left to it; the next call gets a new thread.
        worker->abandon();
        if (m_worker == worker)
            m_worker.reset();
        m_givenUp = true;
        throw StoppedError(reason, true);
    }
    if (!state->failure)
        return;
    if (stage != Stage::Running)
        throw StoppedError(reason, stage == Stage::Cut);
    std::rethrow_exception(state->failure);
}

} // namespace Waiting
