/*
 * Ends a reader's thread when the program closes and runs the reader's own database connection.
 * EndReaderThread waits for a read under way, cuts the connection, and waits again; a thread still
 * running after both waits is left to end by itself and is counted through Waiting until it does.
 * ReaderConnection keeps the connection settings, an attachment, a read-only transaction and one
 * batch statement. ready() builds these in that order, because each needs the one before it, and
 * close() takes them down in reverse. Every read goes through the kept transaction, so a read only
 * runs and fetches.
 */
#include "catalogue/ReaderThread.h"

#include "catalogue/ArticleQuery.h"
#include "data/Waiting.h"

#include <QDeadlineTimer>
#include <QThread>

#include <memory>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// How long a closing program waits for a read under way before it cuts its connection, and after
// the cut for the read to end before the reading thread is left to end by itself.
constexpr qint64 kClosingWaitMs = 300;
constexpr qint64 kCutAnswerMs = 200;

} // namespace

// Deletes the thread at once when it ends within either wait; only a thread that outlives both is
// deleted later, on its own finished signal.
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
    // The shared once flag ends the left-behind count a single time, even when both the finished
    // signal and the isFinished check below call `ended`.
    auto counted = std::make_shared<std::once_flag>();
    const auto ended = [counted] { std::call_once(*counted, Waiting::LeftBehindEnds); };
    QObject::connect(thread, &QThread::finished, thread, ended, Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A thread that finished before the connects were made never emits finished again, so its end
    // is handled here.
    if (thread->isFinished()) {
        ended();
        thread->deleteLater();
    }
}

void ReaderConnection::use(const fb::ConnectionParams& params) {
    // The same settings keep the open connection; new ones close it, so the next ready() attaches
    // with them.
    if (m_params == params)
        return;
    close();
    m_params = params;
}

void ReaderConnection::readyAhead(const fb::ConnectionParams& params) {
    use(params);
    try {
        ready();
    } catch (const DatabaseError&) {
        close();
    }
}

void ReaderConnection::ready() {
    if (!m_attachment.isAttached())
        m_attachment.attach(m_params);
    if (!m_transaction.isActive())
        m_transaction.start(m_attachment, fb::Isolation::ReadOnlyCommitted);
    if (!m_statement.isPrepared())
        m_statement.prepare(m_attachment, m_transaction,
                            ArticleQuery::ArticleBlobsStatement(ArticleBlobs::kBatch));
}

void ReaderConnection::close() noexcept {
    // The statement is freed before its transaction ends, and the transaction before the detach. A
    // commit that fails is abandoned, so close() never throws.
    m_statement.free();
    if (m_transaction.isActive()) {
        try {
            m_transaction.commit();
        } catch (const DatabaseError&) {
            m_transaction.abandon();
        }
    }
    m_attachment.detach();
}

void ReaderConnection::execute(const QString& sql, DataSet& rows) {
    fb::execute(m_attachment, m_transaction, sql, rows);
}

QHash<qint64, ArticleNotesAndPicture> ReaderConnection::notesAndPictures(const QList<qint64>& ids) {
    QList<std::optional<qint64>> keys(ids.cbegin(), ids.cend());
    // The statement was prepared for exactly ArticleBlobs::kBatch parameters, so missing keys are
    // padded with empty ones: with a batch of N, 3 ids give 3 keys and N-3 empty ones.
    keys.resize(ArticleBlobs::kBatch);
    DataSet rows;
    m_statement.run(m_transaction, keys, rows);
    QHash<qint64, ArticleNotesAndPicture> found;
    for (rows.first(); !rows.eof(); rows.next())
        found.insert(rows.asInteger(u"ID"_s), NotesAndPictureOf(rows));
    // An id the query returned no row for still gets an empty entry.
    for (const qint64 id : ids) {
        if (!found.contains(id))
            found.insert(id, {});
    }
    return found;
}
