/*
 * Runs statements on the depot connection through two transactions: m_transaction for writes,
 * started explicitly or by executeAsync(), and m_reading, a read-only committed transaction kept
 * for reads outside it. Each public step goes through guarded(), which closes the connection when
 * an error says it is lost, so the next statement connects again through connectAsync(). begin()
 * retries once when the connection was lost before anything reached the server.
 */
#include "data/DepotDatabase.h"

#include "data/DbErrors.h"
#include "data/Waiting.h"

// The error is always rethrown; closing only prepares the next connection.
QCoro::Task<void> DepotDatabase::guarded(QCoro::Task<void> step) {
    try {
        co_await step;
    } catch (const DatabaseError& e) {
        if (e.connectionLost())
            close();
        throw;
    }
}

QCoro::Task<void> DepotDatabase::begin(fb::Transaction& transaction, fb::Isolation isolation) {
    co_await connectAsync();
    try {
        co_await transaction.startAsync(m_attachment, isolation);
        co_return;
    } catch (const DatabaseError& e) {
        // A lost connection inside a running transaction, or a StoppedError, is not retried, since
        // work would be lost or run twice.
        if (!e.connectionLost() || inTransaction() || dynamic_cast<const StoppedError*>(&e))
            throw;
    }
    // The connection died since the last statement, no transaction of ours went with it and
    // nothing of this statement has reached the server: connecting again runs nothing twice.
    m_attachment.detach();
    co_await connectAsync();
    co_await transaction.startAsync(m_attachment, isolation);
}

QCoro::Task<void> DepotDatabase::connectAsync() {
    if (!connected())
        co_await m_attachment.attachAsync(m_params);
}

// Both transactions are handed their rollbacks before the detach, so they are sent before the
// goodbye.
void DepotDatabase::close() noexcept {
    // Neither the rollbacks nor the goodbye are waited for: the connection's thread sends them in
    // this order, and a connection made after them waits for them there.
    m_transaction.handRollback();
    m_reading.handRollback();
    m_attachment.detach();
}

QCoro::Task<void> DepotDatabase::startTransactionAsync() {
    co_await guarded(begin(m_transaction, fb::Isolation::SnapshotWait));
}

QCoro::Task<void> DepotDatabase::commitAsync() {
    co_await guarded(m_transaction.commitAsync());
}

QCoro::Task<void> DepotDatabase::rollbackAsync() {
    co_await guarded(m_transaction.rollbackAsync());
}

QCoro::Task<void> DepotDatabase::openAsync(QString sql, DataSet& result, QList<Field> row) {
    co_await connectAsync();
    // Inside a write transaction a read sees that transaction's own uncommitted changes.
    if (inTransaction()) {
        co_await guarded(fb::executeRowAsync(m_attachment, m_transaction, sql, row, result));
        co_return;
    }
    co_await guarded(readInReading(sql, result, row));
}

QCoro::Task<void> DepotDatabase::readInReading(const QString& sql, DataSet& result,
                                               const QList<Field>& row) {
    if (!m_reading.isActive())
        co_await begin(m_reading, fb::Isolation::ReadOnlyCommitted);
    // The reconnect step drops m_reading and the attachment, so the retried read starts on a fresh
    // connection.
    const std::function<QCoro::Task<void>()> again = [this] { return reconnect(); };
    co_await fb::readAgainIfLost(m_attachment, m_reading, sql, result, again, row);
}

QCoro::Task<void> DepotDatabase::reconnect() {
    m_reading.abandon();
    m_attachment.detach();
    co_await connectAsync();
}

QCoro::Task<void> DepotDatabase::openWaitingForWritersAsync(QString sql, DataSet& result) {
    co_await guarded(readWaitingForWriters(sql, result));
}

QCoro::Task<void> DepotDatabase::readWaitingForWriters(const QString& sql, DataSet& result) {
    // A transaction of its own, committed after the read, leaves m_reading and m_transaction
    // untouched.
    fb::Transaction reading;
    co_await begin(reading, fb::Isolation::ReadOnlyCommittedWaiting);
    co_await fb::executeAsync(m_attachment, reading, sql, result);
    co_await reading.commitAsync();
}

QCoro::Task<void> DepotDatabase::executeAsync(QString sql) {
    co_await connectAsync();
    // A statement without a transaction opens one, and it stays open until commitAsync() or
    // rollbackAsync().
    if (!inTransaction())
        co_await startTransactionAsync();
    co_await guarded(fb::executeImmediateAsync(m_attachment, m_transaction, sql));
}
