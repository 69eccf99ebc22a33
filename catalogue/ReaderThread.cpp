#include "catalogue/ReaderThread.h"

#include "data/Waiting.h"

#include <QDeadlineTimer>
#include <QThread>

#include <memory>
#include <mutex>

namespace {

// How long a closing program waits for a read under way before it cuts its connection, and after
// the cut for the read to end before the reading thread is left to end by itself.
constexpr qint64 kClosingWaitMs = 300;
constexpr qint64 kCutAnswerMs = 200;

} // namespace

void EndReaderThread(QThread* thread, const std::function<void()>& cut) {
    if (thread->wait(QDeadlineTimer(kClosingWaitMs))) {
        delete thread;
        return;
    }
    cut();
    if (thread->wait(QDeadlineTimer(kCutAnswerMs))) {
        delete thread;
        return;
    }
    // The program's end does not run the database client's clean-up under the thread left.
    Waiting::LeftBehindBegins();
    auto counted = std::make_shared<std::once_flag>();
    const auto ended = [counted] { std::call_once(*counted, Waiting::LeftBehindEnds); };
    QObject::connect(thread, &QThread::finished, thread, ended, Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) {
        ended();
        thread->deleteLater();
    }
}
