#include "data/Detached.h"

#include "data/DbErrors.h"
#include "data/ErrorLog.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Detached tasks run on the one user-interface thread of the program: their count is the program's.
int running = 0;

// Counts the task among those running for as long as its frame lasts.
class Counted {
public:
    Counted() { ++running; }
    ~Counted() { --running; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

QCoro::Task<void> runLogged(QCoro::Task<void> task, QString what) {
    const Counted counted;
    try {
        co_await std::move(task);
    } catch (const SilentAbort&) {
        // Ended on purpose, and told already where it had to be.
    } catch (const std::exception& failure) {
        WriteErrorLog(what + u": "_s + QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        WriteErrorLog(what + u": an exception of an unknown kind"_s);
    }
}

} // namespace

void Detach(QCoro::Task<void> task, QString what) {
    // The frame ends by itself once the task has: the task object let go here does not hold it.
    const QCoro::Task<void> detached = runLogged(std::move(task), std::move(what));
}

int DetachedTasksRunning() noexcept {
    return running;
}
