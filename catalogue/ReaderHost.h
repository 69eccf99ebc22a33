#pragma once

#include "data/FbClient.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

// Ends `thread`, which runs the calls of a reader on a connection of its own (the grid's notes and
// pictures, the pages read ahead) and has been asked to close that connection and quit. A read
// that waits on a server that no longer answers would hold the closing program: after a short
// wait the connection is cut with `cut` (safe from another thread), and the read ends at once. A
// connect to a host that does not answer cannot be cut: the thread is then left to end by itself,
// counted among the calls left behind, and frees itself.
void EndReaderThread(QThread* thread, const std::function<void()>& cut);

// What a reader's thread and the reader's owner share: once the owner has gone, a read that ends
// has nobody to tell.
struct ReaderLink {
    std::mutex mutex;
    bool gone = false;
};

// A reader (a QObject that is a ReaderConnection) in a thread of its own, started when the host is
// made. The host's end tells the reads still under way that nobody listens any more, closes the
// connection and ends the thread as EndReaderThread says. As its owner's last member it ends
// before the owner's other members.
template <typename Reader>
class ReaderHost {
public:
    ReaderHost()
        : m_thread(new QThread), m_reader(new Reader), m_link(std::make_shared<ReaderLink>()) {
        m_reader->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
        m_thread->start();
    }
    ~ReaderHost() {
        {
            const std::lock_guard lock(m_link->mutex);
            m_link->gone = true;
        }
        QMetaObject::invokeMethod(m_reader, [reader = m_reader] { reader->close(); });
        m_thread->quit();
        EndReaderThread(m_thread, [reader = m_reader] { reader->cut(); });
    }
    ReaderHost(const ReaderHost&) = delete;
    ReaderHost& operator=(const ReaderHost&) = delete;

    // Lives in the reader's thread: called there, but for cut.
    Reader* reader() const noexcept { return m_reader; }
    const std::shared_ptr<ReaderLink>& link() const noexcept { return m_link; }
    // Makes the reader's connection ready with `params` in its thread, ahead of the first read.
    void readyAhead(const fb::ConnectionParams& params) const {
        QMetaObject::invokeMethod(m_reader,
                                  [reader = m_reader, params] { reader->readyAhead(params); });
    }

private:
    // Freed with the host, unless a read that cannot be cut holds it: it is then left to end by
    // itself and frees itself.
    QThread* m_thread;
    Reader* m_reader;
    std::shared_ptr<ReaderLink> m_link;
};
